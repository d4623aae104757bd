// Escaping of values and attribute values for the writer: " & ' < > become the five
// predefined entities, control bytes other than tab, line feed and carriage return become
// "???" (they cannot stand in XML 1.0 at all), every other byte is kept. In attribute values,
// tab, line feed and carriage return become &#9; &#10; &#13;: a reader folds them into spaces
// when they stand raw in a value, so only references keep them on a round trip.
#pragma once

#include <vovoze/support/Chaine.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vovoze::detail {

// The UTF-8 form of a byte of Windows-1252 text (1 to 3 bytes).
struct Utf8Bytes {
    unsigned char length;
    char bytes[3];
};
// The UTF-8 form of each Windows-1252 byte.
Utf8Bytes const* Cp1252Utf8() noexcept;

// For each byte, 0 when it is written unchanged, else the index of its replacement in `text`;
// kToUtf8 for the bytes from 0x80 on when the text is written as UTF-8 on its way.
struct XMLEscapeTable {
    static constexpr unsigned char kToUtf8 = 10;
    unsigned char cls[256];
    char const* text[10];
    unsigned char length[10];
    bool attribute;
    bool toUtf8;

    constexpr XMLEscapeTable(bool attribute, bool utf8)
        : cls(),
          text{"", "&quot;", "&amp;", "&apos;", "&lt;", "&gt;", "???", "&#9;", "&#10;", "&#13;"},
          length{0, 6, 5, 6, 4, 4, 3, 4, 5, 5},
          attribute(attribute),
          toUtf8(utf8)
    {
        if (utf8) {
            for (int c = 0x80; c < 0x100; ++c) cls[c] = kToUtf8;
        }
        for (int c = 0; c < 0x20; ++c) cls[c] = 6;
        cls[static_cast<unsigned char>('\t')] = attribute ? 7 : 0;
        cls[static_cast<unsigned char>('\n')] = attribute ? 8 : 0;
        cls[static_cast<unsigned char>('\r')] = attribute ? 9 : 0;
        cls[static_cast<unsigned char>('"')] = 1;
        cls[static_cast<unsigned char>('&')] = 2;
        cls[static_cast<unsigned char>('\'')] = 3;
        cls[static_cast<unsigned char>('<')] = 4;
        cls[static_cast<unsigned char>('>')] = 5;
    }
};

// Element values, and attribute values; the same converted into UTF-8.
inline constexpr XMLEscapeTable kXMLEscape{false, false};
inline constexpr XMLEscapeTable kXMLAttributeEscape{true, false};
inline constexpr XMLEscapeTable kXMLEscapeUtf8{false, true};
inline constexpr XMLEscapeTable kXMLAttributeEscapeUtf8{true, true};

// Writes the UTF-8 form of the Windows-1252 bytes [p, p + length) at `out` (room for 3 bytes a
// byte); returns the end of what was written.
inline char* CopyUtf8(char* out, char const* p, size_t length) noexcept
{
    Utf8Bytes const* utf8 = nullptr;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            continue;
        }
        if (!utf8) utf8 = Cp1252Utf8();
        Utf8Bytes const& form = utf8[c];
        for (unsigned int k = 0; k < form.length; ++k) *out++ = form.bytes[k];
    }
    return out;
}

// True when a byte of [p, p + length) is 0x80 or above.
bool HasHighByte(char const* p, size_t length) noexcept;

// Copies `length` bytes; short copies (the usual tag, name and value) are done inline without
// reading or writing outside the two ranges. With kSeeHigh, `*high` tells whether a byte copied
// is 0x80 or above. Returns the end of the copy.
template <bool kSeeHigh>
inline char* CopyShortBytes(char* to, char const* from, size_t length, bool* high) noexcept
{
    std::uint64_t bits = 0;
    if (length > 16) {
        std::memcpy(to, from, length);
        if (kSeeHigh) *high = HasHighByte(from, length);
        return to + length;
    } else if (length >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + length - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + length - 8, &b, 8);
        bits = a | b;
    } else if (length >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + length - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + length - 4, &b, 4);
        bits = a | b;
    } else if (length) {
        to[0] = from[0];
        to[length / 2] = from[length / 2];
        to[length - 1] = from[length - 1];
        bits = static_cast<unsigned char>(from[0] | from[length / 2] | from[length - 1]);
    }
    if (kSeeHigh) *high = (bits & 0x8080808080808080ull) != 0;
    return to + length;
}

inline char* CopyBytes(char* to, char const* from, size_t length) noexcept
{
    return CopyShortBytes<false>(to, from, length, nullptr);
}

inline char* CopyBytesSeeingHigh(char* to, char const* from, size_t length, bool& high) noexcept
{
    return CopyShortBytes<true>(to, from, length, &high);
}

#if defined(__SSE2__)
// Lane i set (SpecialBytes) or bit i set (SpecialByteMask) when byte i of `v` may need
// escaping: 0x00-0x1F (tab, LF and CR included: the caller tells them apart), " & ' < >, and
// with `high` the bytes from 0x80 on.
inline __m128i SpecialBytes(__m128i v, bool high = false) noexcept
{
    __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8('\'')));  // & and '
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
    if (high) hit = _mm_or_si128(hit, v);  // bytes from 0x80 on: their top bit
    return hit;
}

inline unsigned int SpecialByteMask(__m128i v, bool high = false) noexcept
{
    return static_cast<unsigned int>(_mm_movemask_epi8(SpecialBytes(v, high)));
}
#endif

#if defined(__SSE2__)
// Bit i set when byte i of `v` cannot stand in a name (controls, the space, DEL and
// " & ' / < = >); bit 16 + i when it is 0x80 or above.
inline unsigned int NameByteMask(__m128i v) noexcept
{
    __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x20)), v);  // 0x00-0x20
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8('\'')));  // & and '
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
    __m128i fromLess = _mm_sub_epi8(v, _mm_set1_epi8('<'));  // < = > as 0, 1, 2
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(fromLess, _mm_set1_epi8(2)), fromLess));
    // 0x00-0x20 compares as unsigned; bytes from 0x80 on are not below 0x20 that way.
    return static_cast<unsigned int>(_mm_movemask_epi8(hit)) | (static_cast<unsigned int>(_mm_movemask_epi8(v)) << 16);
}
#endif

#if defined(__SSE2__)
// The bytes [p, p + length), 1 to 15 of them, in a vector whose other lanes repeat some of them
// (two overlapping loads), reading nothing outside the range.
inline __m128i LoadShort(char const* p, size_t length) noexcept
{
    if (length >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + length - 8, 8);
        return _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
    }
    std::uint32_t a, b;
    if (length >= 4) {
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + length - 4, 4);
    } else {
        unsigned char const* u = reinterpret_cast<unsigned char const*>(p);
        a = b = u[0] | (u[length / 2] << 8) | (u[length - 1] << 16) | (std::uint32_t(u[0]) << 24);
    }
    return _mm_set_epi32(static_cast<int>(b), static_cast<int>(a), static_cast<int>(b), static_cast<int>(a));
}
#endif

// The same for a name's bytes: low 16 bits nonzero when a byte cannot stand in a name, high
// bits nonzero when a byte is 0x80 or above. Reads only the `length` bytes at `p`.
inline unsigned int NameByteMask(char const* p, size_t length) noexcept
{
    if (length == 0) return 0;
#if defined(__SSE2__)
    if (length < 16) return NameByteMask(LoadShort(p, length));
    unsigned int mask = 0;
    char const* end = p + length;
    for (; end - p > 16; p += 16) mask |= NameByteMask(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p)));
    return mask | NameByteMask(_mm_loadu_si128(reinterpret_cast<__m128i const*>(end - 16)));
#else
    unsigned int mask = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        bool refused =
            c <= 0x20 || c == 0x7F || c == '"' || c == '&' || c == '\'' || c == '/' || c == '<' || c == '=' || c == '>';
        mask |= (refused ? 1u : 0u) | (c >= 0x80 ? 0x10000u : 0u);
    }
    return mask;
#endif
}

// The first byte at or after `p` that may need escaping (tab, LF and CR are false alarms), or
// `end`; `begin` is the start of the whole text (at or before `p`). Sixteen bytes at a time; the
// last few are checked in the sixteen bytes that end the text, so nothing outside it is read.
inline unsigned char const* SkipPlainBytes(unsigned char const* begin, unsigned char const* p, unsigned char const* end,
                                           XMLEscapeTable const& table) noexcept
{
#if defined(__SSE2__)
    while (end - p >= 16) {
        unsigned int mask = SpecialByteMask(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p)), table.toUtf8);
        if (mask) return p + __builtin_ctz(mask);
        p += 16;
    }
    if (p == end) return end;
    if (end - begin >= 16) {
        unsigned int n = static_cast<unsigned int>(end - p);  // 1 to 15 bytes left
        unsigned int mask =
            SpecialByteMask(_mm_loadu_si128(reinterpret_cast<__m128i const*>(end - 16)), table.toUtf8) >> (16 - n);
        return mask ? p + __builtin_ctz(mask) : end;
    }
#else
    (void)begin;
#endif
    while (p != end && table.cls[*p] == 0) ++p;
    return p;
}

// The bytes that EscapeInto may write beyond the escaped text (but within the room it is given):
// it copies sixteen bytes at a time and writes each replacement as eight.
inline constexpr size_t kEscapeSlack = 16;

// Writes the escaped form of `text` at `out`, which has room for 6 bytes per byte of `text` and
// kEscapeSlack more; returns the end of what was written. EscapeLonger does the work for text
// that is not a short run of plain bytes.
char* EscapeLonger(char* out, std::string_view text, XMLEscapeTable const& table) noexcept;
inline char* EscapeInto(char* out, std::string_view text, XMLEscapeTable const& table = kXMLEscape) noexcept
{
#if defined(__SSE2__)
    // The usual short value without a special byte: one test, one copy.
    size_t const n = text.size();
    char const* p = text.data();
    if (n < 16) {
        if (n && !SpecialByteMask(LoadShort(p, n), table.toUtf8)) return CopyBytes(out, p, n);
    } else if (n <= 32) {
        __m128i const head = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        __m128i const tail = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + n - 16));
        if (!_mm_movemask_epi8(_mm_or_si128(SpecialBytes(head, table.toUtf8), SpecialBytes(tail, table.toUtf8)))) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), tail);
            return out + n;
        }
    }
#endif
    return EscapeLonger(out, text, table);
}

// Replaces, in place, each invalid sequence of the UTF-8 text [text, text + size) by one "?"
// (a sequence as ETextCodePage::DecodeUtf8 delimits it: what the encoding into UTF-8 does), and
// returns the new length; valid text is left as it is.
size_t MendUtf8(char* text, size_t size) noexcept;

// Calls sink(data, length) for each piece of the escaped form of `text` (with a table without
// the conversion into UTF-8): each run of unchanged bytes in one piece, each replacement in one
// piece. Text without special bytes is one call.
template <class Sink>
inline void ForEachEscapedPiece(std::string_view text, XMLEscapeTable const& table, Sink&& sink)
{
    unsigned char const* const begin = reinterpret_cast<unsigned char const*>(text.data());
    unsigned char const* p = begin;
    unsigned char const* end = p + text.size();
    unsigned char const* run = p;
    while (p != end) {
        p = SkipPlainBytes(begin, p, end, table);
        if (p == end) break;
        unsigned char cls = table.cls[*p];
        if (cls == 0) {
            ++p;
            continue;
        }
        if (p != run) sink(reinterpret_cast<char const*>(run), static_cast<unsigned int>(p - run));
        sink(table.text[cls], table.length[cls]);
        run = ++p;
    }
    if (p != run) sink(reinterpret_cast<char const*>(run), static_cast<unsigned int>(p - run));
}

// Appends the escaped form of `text` to `out`.
inline void AppendEscaped(Chaine& out, std::string_view text, XMLEscapeTable const& table = kXMLEscape)
{
    ForEachEscapedPiece(text, table, [&out](char const* data, unsigned int length) { out.Append(data, length); });
}

}  // namespace vovoze::detail
