#include <vovoze/imported/detail/Codec.h>
#include <vovoze/imported/EInetException.h>

#include <cerrno>
#include <cstring>
#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vovoze::detail {

char16_t const kCp1252ToUnicode[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D,
    0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x001B,
    0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x007F,
    // 0x80 - 0x9F
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D,
    0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
    0x0153, 0x009D, 0x017E, 0x0178,
    // 0xA0 - 0xFF: the Latin-1 characters of the same value
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD,
    0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3,
    0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

namespace {

// Windows-1252 byte of the code points above 0xFF that it holds, 0 for the others.
unsigned char HighCp1252(std::uint32_t cp) noexcept
{
    switch (cp) {
    case 0x20AC: return 0x80;
    case 0x201A: return 0x82;
    case 0x0192: return 0x83;
    case 0x201E: return 0x84;
    case 0x2026: return 0x85;
    case 0x2020: return 0x86;
    case 0x2021: return 0x87;
    case 0x02C6: return 0x88;
    case 0x2030: return 0x89;
    case 0x0160: return 0x8A;
    case 0x2039: return 0x8B;
    case 0x0152: return 0x8C;
    case 0x017D: return 0x8E;
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x201C: return 0x93;
    case 0x201D: return 0x94;
    case 0x2022: return 0x95;
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    case 0x02DC: return 0x98;
    case 0x2122: return 0x99;
    case 0x0161: return 0x9A;
    case 0x203A: return 0x9B;
    case 0x0153: return 0x9C;
    case 0x017E: return 0x9E;
    case 0x0178: return 0x9F;
    default: return 0;
    }
}

bool IsUndefinedCp1252(std::uint32_t cp) noexcept
{
    return cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D;
}

// Copies the leading ASCII bytes of [in, in + limit) to out; returns how many. May write up to
// 15 bytes more than it reports (never beyond out + limit), which the caller overwrites.
inline std::size_t CopyAsciiRun(unsigned char const* in, char* out, std::size_t limit) noexcept
{
    std::size_t k = 0;
#if defined(__SSE2__)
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

}  // namespace

bool HasCp1252(std::uint32_t cp) noexcept
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF) || IsUndefinedCp1252(cp)) return true;
    return HighCp1252(cp) != 0;
}

unsigned char UnicodeToCp1252(std::uint32_t cp) noexcept
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF) || IsUndefinedCp1252(cp)) return static_cast<unsigned char>(cp);
    unsigned char b = HighCp1252(cp);
    return b ? b : '?';
}

// ---------------------------------------------------------------- decoding

std::size_t DecodeUtf8(unsigned char const* in, std::size_t size, char* out, std::size_t outSize, bool final,
                       std::size_t& consumed) noexcept
{
    std::size_t i = 0, o = 0;
    while (i < size && o < outSize) {
        std::size_t limit = size - i < outSize - o ? size - i : outSize - o;
        std::size_t run = CopyAsciiRun(in + i, out + o, limit);
        i += run;
        o += run;
        if (run == limit) break;

        unsigned char b = in[i];
        if ((b & 0xFE) == 0xC2 && i + 1 < size && (in[i + 1] & 0xC0) == 0x80) {
            // The Latin-1 range, two bytes each: the code point is the Windows-1252 byte, but
            // for the C1 controls.
            unsigned int cp = ((b & 1u) << 6) | (in[i + 1] & 0x3Fu) | 0x80u;
            out[o++] = static_cast<char>(cp >= 0xA0 ? cp : UnicodeToCp1252(cp));
            i += 2;
            continue;
        }
        std::size_t length = b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
        if (length == 0) {  // a continuation byte, an overlong lead or a byte never used
            out[o++] = '?';
            ++i;
            continue;
        }
        std::size_t available = size - i;
        std::uint32_t cp = b & (0x7Fu >> length);
        std::size_t j = 1;
        for (; j < length && j < available; ++j) {
            unsigned char c = in[i + j];
            unsigned char low = 0x80, high = 0xBF;
            if (j == 1) {  // the second byte rules out overlong forms, surrogates and values above 0x10FFFF
                if (b == 0xE0) low = 0xA0;
                else if (b == 0xED) high = 0x9F;
                else if (b == 0xF0) low = 0x90;
                else if (b == 0xF4) high = 0x8F;
            }
            if (c < low || c > high) break;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        if (j == length) {
            out[o++] = static_cast<char>(UnicodeToCp1252(cp));
            i += length;
        } else if (j == available && !final) {
            break;  // the sequence goes on in input not yet received
        } else {
            out[o++] = '?';
            i += j;  // the valid beginning of the broken sequence; the offending byte is read again
        }
    }
    consumed = i;
    return o;
}

std::size_t DecodeUtf16(bool bigEndian, unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                        bool final, std::size_t& consumed) noexcept
{
    std::size_t i = 0, o = 0;
    int const hi = bigEndian ? 0 : 1;
    int const lo = bigEndian ? 1 : 0;
    while (o < outSize && i + 2 <= size) {
#if defined(__SSE2__)
        // Eight units at a time while they all are characters of the same value in Windows-1252
        // (below 0x80, or 0xA0 to 0xFF).
        while (o + 8 <= outSize && i + 16 <= size) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + i));
            if (bigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF00))),
                                                  _mm_setzero_si128())) != 0xFFFF)
                break;
            __m128i bytes = _mm_packus_epi16(v, v);
            __m128i c1 = _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
                                        _mm_set1_epi8(static_cast<char>(0x80)));
            if (_mm_movemask_epi8(c1) & 0xFF) break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), bytes);
            i += 16;
            o += 8;
        }
        if (o >= outSize || i + 2 > size) break;
#endif
        std::uint32_t u = (static_cast<std::uint32_t>(in[i + hi]) << 8) | in[i + lo];
        if (u < 0xD800 || u > 0xDFFF) {
            out[o++] = static_cast<char>(UnicodeToCp1252(u));
            i += 2;
        } else if (u <= 0xDBFF) {
            if (i + 4 > size) {
                if (!final) break;
                out[o++] = '?';  // a lone high surrogate at the end
                i += 2;
                continue;
            }
            std::uint32_t v = (static_cast<std::uint32_t>(in[i + 2 + hi]) << 8) | in[i + 2 + lo];
            out[o++] = '?';  // a character beyond the Basic Multilingual Plane, or a lone surrogate
            i += (v >= 0xDC00 && v <= 0xDFFF) ? 4 : 2;
        } else {
            out[o++] = '?';  // a lone low surrogate
            i += 2;
        }
    }
    if (final && o < outSize && i + 1 == size) {  // an odd byte at the end of the input
        out[o++] = '?';
        ++i;
    }
    consumed = i;
    return o;
}

std::size_t DecodeAscii(unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                        std::size_t& consumed) noexcept
{
    std::size_t n = size < outSize ? size : outSize;
    std::size_t i = 0;
    while (i < n) {
        i += CopyAsciiRun(in + i, out + i, n - i);
        if (i < n) out[i++] = '?';
    }
    consumed = n;
    return n;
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

void EncodeUtf8(char const* text, std::size_t size, std::string& out)
{
    out.reserve(out.size() + size + size / 8 + 16);
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = AsciiRunLength(text + i, size - i);
        out.append(text + i, run);
        i += run;
        while (i < size && static_cast<unsigned char>(text[i]) >= 0x80) {
            std::uint32_t cp = kCp1252ToUnicode[static_cast<unsigned char>(text[i++])];
            if (cp < 0x800) {
                out += static_cast<char>(0xC0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
    }
}

void EncodeUtf16(bool bigEndian, char const* text, std::size_t size, std::string& out)
{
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
    out.reserve(out.size() + size);
    std::size_t i = 0;
    while (i < size) {
        std::size_t start = i;
        while (i < size) {
            unsigned char b = static_cast<unsigned char>(text[i]);
            if (b >= 0x80 && b <= 0x9F && !IsUndefinedCp1252(b)) break;  // not a Latin-1 character
            ++i;
        }
        out.append(text + start, i - start);
        if (i < size) AppendCharacterReference(kCp1252ToUnicode[static_cast<unsigned char>(text[i++])], out);
    }
}

void EncodeAscii(char const* text, std::size_t size, std::string& out)
{
    out.reserve(out.size() + size);
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = AsciiRunLength(text + i, size - i);
        out.append(text + i, run);
        i += run;
        if (i < size) AppendCharacterReference(kCp1252ToUnicode[static_cast<unsigned char>(text[i++])], out);
    }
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

IconvDecoder::IconvDecoder(char const* name)
{
    iconv_t cd = iconv_open(kUnicode, name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw EInetException(Chaine::Format("Unknown encoding name: \"%s\"", name));
    m_cd = cd;
}

IconvDecoder::~IconvDecoder() { iconv_close(Handle(m_cd)); }

std::size_t IconvDecoder::Decode(unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                                 bool final, std::size_t& consumed)
{
    constexpr std::size_t kChunk = 512;
    char units[kChunk * 4];
    std::size_t i = 0, o = 0;
    while (i < size && o < outSize) {
        std::size_t room = outSize - o < kChunk ? outSize - o : kChunk;
        char* ip = const_cast<char*>(reinterpret_cast<char const*>(in + i));
        std::size_t il = size - i;
        char* op = units;
        std::size_t ol = room * 4;
        std::size_t r = iconv(Handle(m_cd), &ip, &il, &op, &ol);
        int error = r == static_cast<std::size_t>(-1) ? errno : 0;
        std::size_t got = static_cast<std::size_t>(op - units) / 4;
        for (std::size_t k = 0; k < got; ++k) out[o++] = static_cast<char>(UnicodeToCp1252(ReadLE32(units + 4 * k)));
        i = static_cast<std::size_t>(reinterpret_cast<unsigned char const*>(ip) - in);
        if (!error) continue;
        if (error == E2BIG) {
            if (got == 0) break;  // no room for the next character's output
            continue;
        }
        if (error == EINVAL) {  // an incomplete sequence at the end
            if (!final) break;
            if (o < outSize) {
                out[o++] = '?';
                i = size;
            }
            break;
        }
        // EILSEQ: an invalid byte, replaced and stepped over
        if (o >= outSize) break;
        out[o++] = '?';
        ++i;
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
    std::size_t i = 0;
    while (i < size) {
        std::size_t n = size - i < 512 ? size - i : 512;
        for (std::size_t k = 0; k < n; ++k) cps[k] = kCp1252ToUnicode[static_cast<unsigned char>(text[i + k])];
        Convert(cps, n, out);
        i += n;
    }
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
