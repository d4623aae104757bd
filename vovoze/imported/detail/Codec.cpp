#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/detail/Codec.h>

#include <iconv.h>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vovoze::detail {

char16_t const kCp1252ToUnicode[256] = {
    0x0000,
    0x0001,
    0x0002,
    0x0003,
    0x0004,
    0x0005,
    0x0006,
    0x0007,
    0x0008,
    0x0009,
    0x000A,
    0x000B,
    0x000C,
    0x000D,
    0x000E,
    0x000F,
    0x0010,
    0x0011,
    0x0012,
    0x0013,
    0x0014,
    0x0015,
    0x0016,
    0x0017,
    0x0018,
    0x0019,
    0x001A,
    0x001B,
    0x001C,
    0x001D,
    0x001E,
    0x001F,
    0x0020,
    0x0021,
    0x0022,
    0x0023,
    0x0024,
    0x0025,
    0x0026,
    0x0027,
    0x0028,
    0x0029,
    0x002A,
    0x002B,
    0x002C,
    0x002D,
    0x002E,
    0x002F,
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    0x0040,
    0x0041,
    0x0042,
    0x0043,
    0x0044,
    0x0045,
    0x0046,
    0x0047,
    0x0048,
    0x0049,
    0x004A,
    0x004B,
    0x004C,
    0x004D,
    0x004E,
    0x004F,
    0x0050,
    0x0051,
    0x0052,
    0x0053,
    0x0054,
    0x0055,
    0x0056,
    0x0057,
    0x0058,
    0x0059,
    0x005A,
    0x005B,
    0x005C,
    0x005D,
    0x005E,
    0x005F,
    0x0060,
    0x0061,
    0x0062,
    0x0063,
    0x0064,
    0x0065,
    0x0066,
    0x0067,
    0x0068,
    0x0069,
    0x006A,
    0x006B,
    0x006C,
    0x006D,
    0x006E,
    0x006F,
    0x0070,
    0x0071,
    0x0072,
    0x0073,
    0x0074,
    0x0075,
    0x0076,
    0x0077,
    0x0078,
    0x0079,
    0x007A,
    0x007B,
    0x007C,
    0x007D,
    0x007E,
    0x007F,
    // 0x80 - 0x9F
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
    // 0xA0 - 0xFF: the Latin-1 characters of the same value
    0x00A0,
    0x00A1,
    0x00A2,
    0x00A3,
    0x00A4,
    0x00A5,
    0x00A6,
    0x00A7,
    0x00A8,
    0x00A9,
    0x00AA,
    0x00AB,
    0x00AC,
    0x00AD,
    0x00AE,
    0x00AF,
    0x00B0,
    0x00B1,
    0x00B2,
    0x00B3,
    0x00B4,
    0x00B5,
    0x00B6,
    0x00B7,
    0x00B8,
    0x00B9,
    0x00BA,
    0x00BB,
    0x00BC,
    0x00BD,
    0x00BE,
    0x00BF,
    0x00C0,
    0x00C1,
    0x00C2,
    0x00C3,
    0x00C4,
    0x00C5,
    0x00C6,
    0x00C7,
    0x00C8,
    0x00C9,
    0x00CA,
    0x00CB,
    0x00CC,
    0x00CD,
    0x00CE,
    0x00CF,
    0x00D0,
    0x00D1,
    0x00D2,
    0x00D3,
    0x00D4,
    0x00D5,
    0x00D6,
    0x00D7,
    0x00D8,
    0x00D9,
    0x00DA,
    0x00DB,
    0x00DC,
    0x00DD,
    0x00DE,
    0x00DF,
    0x00E0,
    0x00E1,
    0x00E2,
    0x00E3,
    0x00E4,
    0x00E5,
    0x00E6,
    0x00E7,
    0x00E8,
    0x00E9,
    0x00EA,
    0x00EB,
    0x00EC,
    0x00ED,
    0x00EE,
    0x00EF,
    0x00F0,
    0x00F1,
    0x00F2,
    0x00F3,
    0x00F4,
    0x00F5,
    0x00F6,
    0x00F7,
    0x00F8,
    0x00F9,
    0x00FA,
    0x00FB,
    0x00FC,
    0x00FD,
    0x00FE,
    0x00FF,
};

namespace {

using CP = ETextCodePage;

bool IsUndefinedCp1252(std::uint32_t cp) noexcept
{
    return cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D;
}

// Copies the leading ASCII bytes of [in, in + limit) to out; returns how many. May write up to
// 31 bytes more than it reports (never beyond out + limit), which the caller overwrites.
inline std::size_t CopyAsciiRun(unsigned char const* in, char* out, std::size_t limit) noexcept
{
    std::size_t k = 0;
#if defined(__SSE2__)
    // Thirty-two bytes a round while the text is ASCII (one test for both halves), then sixteen.
    while (k + 32 <= limit) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + k));
        __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + k + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 16), b);
        if (_mm_movemask_epi8(_mm_or_si128(a, b))) {
            unsigned int const mask = static_cast<unsigned int>(_mm_movemask_epi8(a)) |
                                      (static_cast<unsigned int>(_mm_movemask_epi8(b)) << 16);
            return k + static_cast<std::size_t>(__builtin_ctz(mask));
        }
        k += 32;
    }
    while (k + 16 <= limit) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
        int mask = _mm_movemask_epi8(v);
        if (mask) return k + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned int>(mask)));
        k += 16;
    }
#else
    while (k + 8 <= limit) {
        std::uint64_t w;
        std::memcpy(&w, in + k, 8);
        std::memcpy(out + k, &w, 8);
        std::uint64_t high = w & 0x8080808080808080ULL;
        if (high) return k + static_cast<std::size_t>(__builtin_ctzll(high) / 8);
        k += 8;
    }
#endif
    while (k < limit && in[k] < 0x80) {
        out[k] = static_cast<char>(in[k]);
        ++k;
    }
    return k;
}

// Copies the ASCII run at in[i] to out[o], moving both on; true when a byte above 0x7F stops it
// with room left in both.
inline bool CopyAsciiPart(unsigned char const* in, std::size_t size, char* out, std::size_t outSize, std::size_t& i,
                          std::size_t& o) noexcept
{
    std::size_t limit = size - i < outSize - o ? size - i : outSize - o;
    std::size_t run = CopyAsciiRun(in + i, out + o, limit);
    i += run;
    o += run;
    return run != limit;
}

// Length of the leading ASCII run of [p, p + size).
inline std::size_t AsciiRunLength(char const* p, std::size_t size) noexcept
{
    std::size_t k = 0;
#if defined(__SSE2__)
    while (k + 16 <= size) {
        int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p + k)));
        if (mask) return k + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned int>(mask)));
        k += 16;
    }
#endif
    while (k < size && static_cast<unsigned char>(p[k]) < 0x80) ++k;
    return k;
}

// Copies the longest prefix of [p, p + n) that is whole, valid UTF-8 to out, in one pass, and
// returns its length: ASCII goes sixteen bytes at a time, the other sequences are checked in
// place. May write up to 31 bytes more than it reports (never beyond out + n).
inline std::size_t CopyValidUtf8(unsigned char const* p, char* out, std::size_t n) noexcept
{
    auto continuation = [p](std::size_t at) { return (p[at] & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < n) {
        i += CopyAsciiRun(p + i, out + i, n - i);
        if (i >= n) break;
        unsigned char b = p[i];
        std::size_t length;
        if (b >= 0xC2 && b <= 0xDF) {
            if (i + 1 >= n || !continuation(i + 1)) return i;
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // The second byte rules out overlong forms (after 0xE0) and surrogates (after 0xED).
            unsigned char low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
            if (i + 2 >= n || p[i + 1] < low || p[i + 1] > high || !continuation(i + 2)) return i;
            length = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // ... and overlong forms (after 0xF0) and values beyond U+10FFFF (after 0xF4).
            unsigned char low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
            if (i + 3 >= n || p[i + 1] < low || p[i + 1] > high || !continuation(i + 2) || !continuation(i + 3))
                return i;
            length = 4;
        } else {
            return i;
        }
        std::memcpy(out + i, p + i, length);
        i += length;
    }
    return i;
}

// The number of UTF-8 bytes of a code point.
inline std::size_t Utf8Length(std::uint32_t cp) noexcept
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes the character `cp` of the input (kInvalid for an invalid sequence) as text: false when
// there is no room left for it. `replaced` counts the '?' written for what the text cannot hold.
template <bool kUtf8>
inline bool Put(std::uint32_t cp, char* out, std::size_t outSize, std::size_t& o, std::size_t& replaced) noexcept
{
    if (cp == CP::kInvalid) {
        out[o++] = '?';
        ++replaced;
        return true;
    }
    if constexpr (kUtf8) {
        if (outSize - o < Utf8Length(cp)) return false;
        o += CP::EncodeUtf8(cp, out + o);
    } else {
        unsigned char b = CP::UnicodeToCp1252(cp);
        if (b == '?' && cp != '?') ++replaced;
        out[o++] = static_cast<char>(b);
    }
    return true;
}

// Walks UTF-8 text: each ASCII run goes to `ascii(p, n)`, each other character to
// `other(cp)`, an invalid sequence as kInvalid.
template <class Ascii, class Other>
inline void WalkUtf8(char const* text, std::size_t size, Ascii ascii, Other other)
{
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = AsciiRunLength(text + i, size - i);
        if (run) {
            ascii(text + i, run);
            i += run;
            if (i >= size) break;
        }
        std::size_t length = 0;
        other(CP::DecodeUtf8(text + i, size - i, length));
        i += length;
    }
}

// UTF-8 input to UTF-8 text: the valid part is copied as it is, and each invalid sequence is
// one '?'.
std::size_t ValidateUtf8(unsigned char const* in, std::size_t size, char* out, std::size_t outSize, bool final,
                         std::size_t& consumed, std::size_t& replaced) noexcept
{
    std::size_t i = 0, o = 0;
    while (i < size && o < outSize) {
        std::size_t n = size - i < outSize - o ? size - i : outSize - o;
        std::size_t valid = CopyValidUtf8(in + i, out + o, n);
        i += valid;
        o += valid;
        if (i >= size || o >= outSize) break;
        // A sequence that the input or the room cut, or an invalid one.
        std::size_t length = 0;
        std::uint32_t cp = CP::DecodeUtf8(reinterpret_cast<char const*>(in + i), size - i, length);
        if (cp != CP::kInvalid) {
            if (outSize - o < length) break;
            std::memcpy(out + o, in + i, length);
            o += length;
        } else if (!final && i + length == size && in[i] >= 0xC2 && in[i] < 0xF5) {
            break;  // the sequence goes on in input not yet received
        } else {
            out[o++] = '?';
            ++replaced;
        }
        i += length;
    }
    consumed = i;
    return o;
}

// UTF-8 input to Windows-1252 text.
std::size_t DecodeUtf8Into(unsigned char const* in, std::size_t size, char* out, std::size_t outSize, bool final,
                           std::size_t& consumed, std::size_t& replaced) noexcept
{
    std::size_t i = 0, o = 0;
    while (i < size && o < outSize && CopyAsciiPart(in, size, out, outSize, i, o)) {
        unsigned char b = in[i];
        if ((b & 0xFE) == 0xC2 && i + 1 < size && (in[i + 1] & 0xC0) == 0x80) {
            // The Latin-1 range, two bytes each: the code point is the Windows-1252 byte, but
            // for the C1 controls.
            unsigned int cp = ((b & 1u) << 6) | (in[i + 1] & 0x3Fu) | 0x80u;
            Put<false>(cp, out, outSize, o, replaced);
            i += 2;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = CP::DecodeUtf8(reinterpret_cast<char const*>(in + i), size - i, length);
        if (cp == CP::kInvalid && !final && i + length == size && b >= 0xC2 && b < 0xF5)
            break;  // the sequence goes on in input not yet received
        Put<false>(cp, out, outSize, o, replaced);
        i += length;  // an invalid part is one '?'; the byte that broke it is read again
    }
    consumed = i;
    return o;
}

template <bool kUtf8>
std::size_t DecodeUtf16Into(bool bigEndian, unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                            bool final, std::size_t& consumed, std::size_t& replaced) noexcept
{
    std::size_t i = 0, o = 0;
    int const hi = bigEndian ? 0 : 1;
    int const lo = bigEndian ? 1 : 0;
    auto unit = [&](std::size_t at) { return (static_cast<std::uint32_t>(in[at + hi]) << 8) | in[at + lo]; };
    while (o < outSize && i + 2 <= size) {
#if defined(__SSE2__)
        // Eight units at a time while they all are characters of one byte in the text: below
        // 0x80 in UTF-8; below 0x80 or 0xA0 to 0xFF in Windows-1252.
        while (o + 8 <= outSize && i + 16 <= size) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + i));
            if (bigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF00))),
                                                  _mm_setzero_si128())) != 0xFFFF)
                break;
            __m128i bytes = _mm_packus_epi16(v, v);
            if constexpr (kUtf8) {
                if (_mm_movemask_epi8(bytes) & 0xFF) break;
            } else {
                __m128i c1 = _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
                                            _mm_set1_epi8(static_cast<char>(0x80)));
                if (_mm_movemask_epi8(c1) & 0xFF) break;
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), bytes);
            i += 16;
            o += 8;
        }
        if (o >= outSize || i + 2 > size) break;
#endif
        std::uint32_t u = unit(i);
        std::uint32_t cp = u;
        std::size_t step = 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 4 > size) {
                if (!final) break;
                cp = CP::kInvalid;  // a lone high surrogate at the end
            } else {
                std::uint32_t v = unit(i + 2);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    cp = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
                    step = 4;
                } else {
                    cp = CP::kInvalid;  // a lone high surrogate
                }
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            cp = CP::kInvalid;  // a lone low surrogate
        }
        if (!Put<kUtf8>(cp, out, outSize, o, replaced)) break;
        i += step;
    }
    if (final && o < outSize && i + 1 == size) {  // an odd byte at the end of the input
        out[o++] = '?';
        ++replaced;
        ++i;
    }
    consumed = i;
    return o;
}

}  // namespace

// ---------------------------------------------------------------- decoding

std::size_t DecodeUtf8(unsigned char const* in, std::size_t size, char* out, std::size_t outSize, bool final,
                       std::size_t& consumed, std::size_t& replaced)
{
    return CP::IsUtf8() ? ValidateUtf8(in, size, out, outSize, final, consumed, replaced)
                        : DecodeUtf8Into(in, size, out, outSize, final, consumed, replaced);
}

std::size_t DecodeUtf16(bool bigEndian, unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                        bool final, std::size_t& consumed, std::size_t& replaced)
{
    return CP::IsUtf8() ? DecodeUtf16Into<true>(bigEndian, in, size, out, outSize, final, consumed, replaced)
                        : DecodeUtf16Into<false>(bigEndian, in, size, out, outSize, final, consumed, replaced);
}

std::size_t DecodeAscii(unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                        std::size_t& consumed, std::size_t& replaced) noexcept
{
    std::size_t n = size < outSize ? size : outSize;
    std::size_t i = 0;
    while (i < n) {
        i += CopyAsciiRun(in + i, out + i, n - i);
        if (i < n) {
            out[i++] = '?';
            ++replaced;
        }
    }
    consumed = n;
    return n;
}

std::size_t DecodeCp1252(unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                         std::size_t& consumed)
{
    if (!CP::IsUtf8()) return DecodeCopy(in, size, out, outSize, consumed);
    std::size_t i = 0, o = 0;
    while (i < size && o < outSize && CopyAsciiPart(in, size, out, outSize, i, o)) {
        std::uint32_t cp = kCp1252ToUnicode[in[i]];
        if (outSize - o < Utf8Length(cp)) break;
        o += CP::EncodeUtf8(cp, out + o);
        ++i;
    }
    consumed = i;
    return o;
}

std::size_t DecodeCopy(unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                       std::size_t& consumed) noexcept
{
    std::size_t n = size < outSize ? size : outSize;
    std::memcpy(out, in, n);
    consumed = n;
    return n;
}

// ---------------------------------------------------------------- encoding

void AppendCharacterReference(std::uint32_t cp, std::string& out)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + cp % 10);
        cp /= 10;
    } while (cp);
    out += "&#";
    while (n) out += digits[--n];
    out += ';';
}

namespace {

// Encodes UTF-8 text into an ASCII-compatible encoding: ASCII runs are copied, every other
// character goes to `put(cp)`, and an invalid sequence is written as '?'.
template <class Put>
void EncodeFromUtf8(char const* text, std::size_t size, std::string& out, Put put)
{
    out.reserve(out.size() + size);
    WalkUtf8(
        text, size, [&](char const* p, std::size_t n) { out.append(p, n); },
        [&](std::uint32_t cp) {
            if (cp == CP::kInvalid)
                out += '?';
            else
                put(cp);
        });
}

}  // namespace

void EncodeUtf8(char const* text, std::size_t size, std::string& out)
{
    if (CP::IsUtf8()) {
        EncodeFromUtf8(text, size, out, [&](std::uint32_t cp) { CP::AppendUtf8(cp, out); });
        return;
    }
    out.reserve(out.size() + size + size / 8 + 16);
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = AsciiRunLength(text + i, size - i);
        out.append(text + i, run);
        i += run;
        while (i < size && static_cast<unsigned char>(text[i]) >= 0x80)
            CP::AppendUtf8(kCp1252ToUnicode[static_cast<unsigned char>(text[i++])], out);
    }
}

void EncodeUtf16(bool bigEndian, char const* text, std::size_t size, std::string& out)
{
    auto put = [&](std::uint32_t u) {
        char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    if (CP::IsUtf8()) {
        out.reserve(out.size() + 2 * size);
        WalkUtf8(
            text, size,
            [&](char const* p, std::size_t n) {
                for (std::size_t k = 0; k < n; ++k) put(static_cast<unsigned char>(p[k]));
            },
            [&](std::uint32_t cp) {
                if (cp == CP::kInvalid) {
                    put('?');
                } else if (cp >= 0x10000) {
                    put(0xD800 + ((cp - 0x10000) >> 10));
                    put(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    put(cp);
                }
            });
        return;
    }
    std::size_t start = out.size();
    out.resize(start + 2 * size);
    char* p = out.data() + start;
    for (std::size_t i = 0; i < size; ++i) {
        char16_t u = kCp1252ToUnicode[static_cast<unsigned char>(text[i])];
        char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        p[2 * i] = bigEndian ? high : low;
        p[2 * i + 1] = bigEndian ? low : high;
    }
}

void EncodeLatin1(char const* text, std::size_t size, std::string& out)
{
    // ISO-8859-1 input is read as Windows-1252, so the bytes 0x80 to 0x9F that Windows-1252
    // gives a character of its own are written as references.
    auto held = [](std::uint32_t cp) { return cp <= 0xFF && (cp < 0x80 || cp > 0x9F || IsUndefinedCp1252(cp)); };
    if (CP::IsUtf8()) {
        EncodeFromUtf8(text, size, out, [&](std::uint32_t cp) {
            if (held(cp))
                out += static_cast<char>(cp);
            else
                AppendCharacterReference(cp, out);
        });
        return;
    }
    out.reserve(out.size() + size);
    std::size_t i = 0;
    while (i < size) {
        std::size_t start = i;
        while (i < size && held(static_cast<unsigned char>(text[i]))) ++i;
        out.append(text + start, i - start);
        if (i < size) AppendCharacterReference(kCp1252ToUnicode[static_cast<unsigned char>(text[i++])], out);
    }
}

void EncodeAscii(char const* text, std::size_t size, std::string& out)
{
    if (CP::IsUtf8()) {
        EncodeFromUtf8(text, size, out, [&](std::uint32_t cp) { AppendCharacterReference(cp, out); });
        return;
    }
    out.reserve(out.size() + size);
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = AsciiRunLength(text + i, size - i);
        out.append(text + i, run);
        i += run;
        if (i < size) AppendCharacterReference(kCp1252ToUnicode[static_cast<unsigned char>(text[i++])], out);
    }
}

void EncodeCp1252(char const* text, std::size_t size, std::string& out)
{
    if (!CP::IsUtf8()) {
        out.append(text, size);
        return;
    }
    EncodeFromUtf8(text, size, out, [&](std::uint32_t cp) {
        if (CP::HasCp1252(cp))
            out += static_cast<char>(CP::UnicodeToCp1252(cp));
        else
            AppendCharacterReference(cp, out);
    });
}

std::size_t IncompleteTail(char const* text, std::size_t size)
{
    if (!CP::IsUtf8()) return 0;
    for (std::size_t k = 1; k <= 3 && k <= size; ++k) {
        unsigned char b = static_cast<unsigned char>(text[size - k]);
        if (b < 0x80) return 0;
        if (b >= 0xC0) {
            std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
            return need > k ? k : 0;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- iconv

namespace {

// Code points travel between us and iconv as UTF-32 in little-endian order.
char const kUnicode[] = "UTF-32LE";

iconv_t Handle(void* cd) { return static_cast<iconv_t>(cd); }

std::uint32_t ReadLE32(char const* p)
{
    auto const* u = reinterpret_cast<unsigned char const*>(p);
    return static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
           (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
}

void WriteLE32(std::uint32_t v, char* p)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
    p[2] = static_cast<char>((v >> 16) & 0xFF);
    p[3] = static_cast<char>((v >> 24) & 0xFF);
}

}  // namespace

bool IconvKnows(char const* name)
{
    iconv_t cd = iconv_open(kUnicode, name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

namespace {

// The bytes of `count` code points written in `name` by a fresh converter, or -1.
long IconvWrittenSize(iconv_t cd, std::uint32_t const* cps, std::size_t count)
{
    char units[16];
    for (std::size_t k = 0; k < count; ++k) WriteLE32(cps[k], units + 4 * k);
    char buffer[64];
    char* ip = units;
    std::size_t il = 4 * count;
    char* op = buffer;
    std::size_t ol = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return -1;
    return static_cast<long>(op - buffer);
}

}  // namespace

unsigned int IconvUnitSize(char const* name)
{
    iconv_t cd = iconv_open(name, kUnicode);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    // The difference between writing "A" and "AA" is the size of one unit, whatever byte order
    // mark the encoding puts in front (a letter, which even UTF-7 writes as itself).
    std::uint32_t const letters[2] = {'A', 'A'};
    long one = IconvWrittenSize(cd, letters, 1);
    long two = IconvWrittenSize(cd, letters, 2);
    iconv_close(cd);
    if (one < 0 || two <= one) return 1;
    return static_cast<unsigned int>(two - one);
}

bool IconvCanHold(char const* name, char const* text, std::size_t size)
{
    iconv_t cd = iconv_open(name, kUnicode);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    bool held = true;
    for (std::size_t pos = 0; held && pos < size;) {
        std::uint32_t cp = ETextCodePage::Next(std::string_view(text, size), pos);
        held = cp != ETextCodePage::kInvalid && IconvWrittenSize(cd, &cp, 1) >= 0;
    }
    iconv_close(cd);
    return held;
}

IconvDecoder::IconvDecoder(char const* name)
{
    iconv_t cd = iconv_open(kUnicode, name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw EInetException(Chaine::Format("Unknown encoding name: \"%s\"", name));
    m_cd = cd;
}

IconvDecoder::~IconvDecoder() { iconv_close(Handle(m_cd)); }

std::size_t IconvDecoder::Decode(unsigned char const* in, std::size_t size, char* out, std::size_t outSize, bool final,
                                 std::size_t& consumed, std::size_t& replaced)
{
    constexpr std::size_t kChunk = 512;
    char units[kChunk * 4];
    bool const utf8 = ETextCodePage::IsUtf8();
    std::size_t const perChar = utf8 ? 4 : 1;  // the most text bytes one character can take
    std::size_t i = 0, o = 0;
    while (i < size && outSize - o >= perChar) {
        std::size_t room = (outSize - o) / perChar;
        if (room > kChunk) room = kChunk;
        char* ip = const_cast<char*>(reinterpret_cast<char const*>(in + i));
        std::size_t il = size - i;
        char* op = units;
        std::size_t ol = room * 4;
        std::size_t r = iconv(Handle(m_cd), &ip, &il, &op, &ol);
        int error = r == static_cast<std::size_t>(-1) ? errno : 0;
        std::size_t got = static_cast<std::size_t>(op - units) / 4;
        for (std::size_t k = 0; k < got; ++k) {
            std::uint32_t cp = ReadLE32(units + 4 * k);
            if (utf8)
                Put<true>(cp, out, outSize, o, replaced);
            else
                Put<false>(cp, out, outSize, o, replaced);
        }
        i = static_cast<std::size_t>(reinterpret_cast<unsigned char const*>(ip) - in);
        if (!error) continue;
        if (error == E2BIG) {
            if (got == 0) break;  // no room for the next character's output
            continue;
        }
        if (error == EINVAL && !final) break;  // an incomplete sequence waits for more input
        // An invalid sequence (EILSEQ), or an incomplete one at the end of the input (EINVAL):
        // one '?', and the converter starts afresh after it so that the rest is read as new.
        iconv(Handle(m_cd), nullptr, nullptr, nullptr, nullptr);
        if (o >= outSize) break;
        out[o++] = '?';
        ++replaced;
        i = error == EINVAL ? size : i + 1;
    }
    consumed = i;
    return o;
}

IconvEncoder::IconvEncoder(char const* name)
{
    iconv_t cd = iconv_open(name, kUnicode);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw EInetException(Chaine::Format("Unknown encoding name: \"%s\"", name));
    m_cd = cd;
}

IconvEncoder::~IconvEncoder() { iconv_close(Handle(m_cd)); }

bool IconvEncoder::ConvertOne(std::uint32_t cp, std::string& out)
{
    char unit[4];
    WriteLE32(cp, unit);
    char buffer[32];
    char* ip = unit;
    std::size_t il = 4;
    char* op = buffer;
    std::size_t ol = sizeof buffer;
    if (iconv(Handle(m_cd), &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return false;
    out.append(buffer, static_cast<std::size_t>(op - buffer));
    return true;
}

void IconvEncoder::Convert(std::uint32_t const* cps, std::size_t count, std::string& out)
{
    char units[512 * 4];
    std::size_t done = 0;
    while (done < count) {
        std::size_t n = count - done < 512 ? count - done : 512;
        for (std::size_t k = 0; k < n; ++k) WriteLE32(cps[done + k], units + 4 * k);
        char* ip = units;
        std::size_t il = n * 4;
        while (il) {
            char buffer[4096];
            char* op = buffer;
            std::size_t ol = sizeof buffer;
            std::size_t r = iconv(Handle(m_cd), &ip, &il, &op, &ol);
            int error = r == static_cast<std::size_t>(-1) ? errno : 0;
            out.append(buffer, static_cast<std::size_t>(op - buffer));
            if (!error || error == E2BIG) continue;
            // The character at ip has no form in the target: write a character reference instead.
            std::uint32_t cp = ReadLE32(ip);
            std::string reference;
            AppendCharacterReference(cp, reference);
            for (char c : reference)
                if (!ConvertOne(static_cast<unsigned char>(c), out)) break;
            ip += 4;
            il -= 4;
        }
        done += n;
    }
}

void IconvEncoder::Encode(char const* text, std::size_t size, std::string& out)
{
    std::uint32_t cps[512];
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < size;) {
        std::uint32_t cp = ETextCodePage::Next(std::string_view(text, size), pos);
        cps[n++] = cp == ETextCodePage::kInvalid ? '?' : cp;
        if (n == 512) {
            Convert(cps, n, out);
            n = 0;
        }
    }
    if (n) Convert(cps, n, out);
}

void IconvEncoder::Finish(std::string& out)
{
    char buffer[64];
    char* op = buffer;
    std::size_t ol = sizeof buffer;
    iconv(Handle(m_cd), nullptr, nullptr, &op, &ol);
    out.append(buffer, static_cast<std::size_t>(op - buffer));
}

}  // namespace vovoze::detail
