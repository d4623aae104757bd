// The pull parser's scanner of held text: the character classes of the token layer, searches
// over the decoded text a stream holds, position counting, and the cursor (Held) through which
// the object layer takes whole names, attributes and texts straight from that text. Nothing
// here reads input or knows about tokens: each function works on a pointer and a length.
#pragma once

#include <vovoze/imported/EInetStream.h>
#include <vovoze/support/Chaine.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vovoze::detail {

// Character classes of the token layer.
enum : unsigned char {
    kContentDelimiter = 1,  // < > space ' " tab CR LF: end a word of text
    kTagDelimiter = 2,      // the same plus = and /: end a name inside a tag
    kBlank = 4,             // space, tab, CR, LF
    kLess = 8,              // <
    kAmpersand = 16,        // &
    kQuote = 32,            // ' "
    kLineEnd = 64,          // CR, LF
    kControl = 128          // the other control characters (below space, and DEL)
};

// What a name never holds: markup characters, blanks, controls, references.
inline constexpr unsigned char kNotInName = kTagDelimiter | kAmpersand | kControl;

struct CharClasses {
    unsigned char of[256] = {};
    constexpr CharClasses()
    {
        for (char c : std::string_view("<> '\"\t\r\n"))
            of[static_cast<unsigned char>(c)] |= kContentDelimiter | kTagDelimiter;
        of[static_cast<unsigned char>('=')] |= kTagDelimiter;
        of[static_cast<unsigned char>('/')] |= kTagDelimiter;
        for (char c : std::string_view(" \t\r\n")) of[static_cast<unsigned char>(c)] |= kBlank;
        of[static_cast<unsigned char>('<')] |= kLess;
        of[static_cast<unsigned char>('&')] |= kAmpersand;
        of[static_cast<unsigned char>('\'')] |= kQuote;
        of[static_cast<unsigned char>('"')] |= kQuote;
        of[static_cast<unsigned char>('\r')] |= kLineEnd;
        of[static_cast<unsigned char>('\n')] |= kLineEnd;
        for (int c = 0; c < 0x20; ++c)
            if (c != '\t' && c != '\r' && c != '\n') of[c] |= kControl;
        of[0x7F] |= kControl;
    }
};

inline constexpr CharClasses kClasses;

inline unsigned char ClassOf(char c) noexcept { return kClasses.of[static_cast<unsigned char>(c)]; }

// The index of the first character at or after `from` (below `size`) in `mask`, or `size`.
inline unsigned int FindClass(char const* text, unsigned int from, unsigned int size, unsigned char mask) noexcept
{
    unsigned int i = from;
    while (i + 4 <= size) {
        if (ClassOf(text[i]) & mask) return i;
        if (ClassOf(text[i + 1]) & mask) return i + 1;
        if (ClassOf(text[i + 2]) & mask) return i + 2;
        if (ClassOf(text[i + 3]) & mask) return i + 3;
        i += 4;
    }
    while (i < size && !(ClassOf(text[i]) & mask)) ++i;
    return i;
}

// The index of the first of `quote`, "&", CR or LF in text[from, size) (from <= size), or
// `size`: where a quoted value ends or holds what is not copied as it is. Sixteen characters
// at a time.
inline unsigned int FindValueStop(char const* text, unsigned int from, unsigned int size, char quote) noexcept
{
    unsigned int i = from;
#if defined(__SSE2__)
    __m128i const q = _mm_set1_epi8(quote);
    __m128i const amp = _mm_set1_epi8('&');
    __m128i const cr = _mm_set1_epi8('\r');
    __m128i const lf = _mm_set1_epi8('\n');
    while (size - i >= 16) {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text + i));
        __m128i const stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, amp)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        unsigned int const mask = static_cast<unsigned int>(_mm_movemask_epi8(stops));
        if (mask) return i + static_cast<unsigned int>(__builtin_ctz(mask));
        i += 16;
    }
#endif
    while (i < size && text[i] != quote && text[i] != '&' && text[i] != '\r' && text[i] != '\n') ++i;
    return i;
}

// The first "<" in text[from, size), or null. Texts between tags are mostly short: the first
// sixteen characters are looked at without a call.
inline char const* FindLess(char const* text, unsigned int from, unsigned int size) noexcept
{
#if defined(__SSE2__)
    if (size - from >= 16) {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text + from));
        unsigned int const mask = static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
        if (mask) return text + from + __builtin_ctz(mask);
        from += 16;
    }
#endif
    return static_cast<char const*>(std::memchr(text + from, '<', size - from));
}

// The index of `pattern` in text[from, size), or -1.
inline int FindText(char const* text, unsigned int from, unsigned int size, std::string_view pattern) noexcept
{
    if (from >= size) return -1;
    size_t at = std::string_view(text, size).find(pattern, from);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The index of `c` in text[from, size), or -1.
inline int FindChar(char const* text, unsigned int from, unsigned int size, char c) noexcept
{
    if (from >= size) return -1;
    void const* at = std::memchr(text + from, c, size - from);
    return at ? static_cast<int>(static_cast<char const*>(at) - text) : -1;
}

// Moves a position over a blank met between tokens: a line end starts the column count again.
inline void StepBlank(EInetStreamPosition& position, char c) noexcept
{
    if (c == '\n') {
        ++position.line;
        position.column = 1;
    } else if (c == '\r') {
        position.column = 1;
    } else {
        ++position.column;
    }
}

// Moves a position over the characters of a token, as the stream counts them.
inline void StepToken(EInetStreamPosition& position, char const* text, unsigned int length) noexcept
{
    char const* end = text + length;
    for (;;) {
        void const* lf = std::memchr(text, '\n', static_cast<size_t>(end - text));
        if (!lf) break;
        ++position.line;
        position.column = 1;
        text = static_cast<char const*>(lf) + 1;
    }
    position.column += static_cast<unsigned int>(end - text);
}

inline constexpr std::string_view kCDataOpen = "<![CDATA[";

// Appends `text` to `out` with each line end made one space: LF, a lone CR; a CR before LF (or
// before CR LF) gives nothing of its own.
void AppendLineEndsAsSpaces(char const* text, unsigned int length, Chaine& out);

// A position kept as one word with the layout of EInetStreamPosition, so that it is always
// stored and loaded whole: loading a whole position right after storing one of its halves
// makes the processor wait for the store.
class PackedPosition {
public:
    static_assert(sizeof(EInetStreamPosition) == 8 && offsetof(EInetStreamPosition, column) == 4);
    explicit PackedPosition(EInetStreamPosition const& position) noexcept
        : m_bits(std::bit_cast<std::uint64_t>(position))
    {
    }
    PackedPosition& operator=(EInetStreamPosition const& position) noexcept
    {
        m_bits = std::bit_cast<std::uint64_t>(position);
        return *this;
    }
    EInetStreamPosition Get() const noexcept { return std::bit_cast<EInetStreamPosition>(m_bits); }
    void Advance(unsigned int columns) noexcept { m_bits += static_cast<std::uint64_t>(columns) << kColumnShift; }

private:
    static constexpr int kColumnShift = std::endian::native == std::endian::little ? 32 : 0;
    std::uint64_t m_bits;
};

// A cursor over the text a stream holds: what was taken from it stays in the stream until the
// cursor is handed back (the token layer's EndHeld), which removes it and sets the position.
struct Held {
    char const* text;    // the held text
    unsigned int size;   // its length
    unsigned int taken;  // characters taken but not yet removed from the stream
    PackedPosition at;   // the position after them
};

// The index of the first character at or after `i` (below `size`) that is not a blank, or
// `size`, moving `at` over the blanks as StepBlank does. A run of spaces (indentation) is
// measured eight characters at a time.
inline unsigned int SkipBlankRun(char const* text, unsigned int i, unsigned int size, EInetStreamPosition& at) noexcept
{
    constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
    while (i < size) {
        char const c = text[i];
        if (c == ' ') {
            unsigned int run = 1;
            if (size - i > 8 && text[i + 1] == ' ') {
                std::uint64_t word;
                std::memcpy(&word, text + i + 1, 8);
                word ^= kSpaces;
                run += word ? static_cast<unsigned int>(__builtin_ctzll(word)) / 8 : 8;
            }
            i += run;
            at.column += run;
            continue;
        }
        if (c == '\n') {
            ++at.line;
            at.column = 1;
        } else if (c == '\t') {
            ++at.column;
        } else if (c == '\r') {
            at.column = 1;
        } else {
            break;
        }
        ++i;
    }
    return i;
}

// Takes the blanks at the cursor.
inline void SkipHeldBlanks(Held& held) noexcept
{
    unsigned int const i = held.taken;
    if (i >= held.size || !(ClassOf(held.text[i]) & kBlank)) return;
    // (One space, as between attributes, taken at once.)
    if (held.text[i] == ' ' && i + 1 < held.size && !(ClassOf(held.text[i + 1]) & kBlank)) {
        held.taken = i + 1;
        held.at.Advance(1);
        return;
    }
    EInetStreamPosition at = held.at.Get();
    held.taken = SkipBlankRun(held.text, i, held.size, at);
    held.at = at;
}

// The length of the name at `from`: any text up to a tag delimiter, free of references and
// controls, with its end held; 0 when there is none.
inline unsigned int HeldName(Held const& held, unsigned int from) noexcept
{
    if (from >= held.size || (ClassOf(held.text[from]) & kNotInName)) return 0;
    unsigned int end = FindClass(held.text, from + 1, held.size, kNotInName);
    if (end == held.size || (ClassOf(held.text[end]) & (kAmpersand | kControl))) return 0;
    return end - from;
}

// Whether a[0, n) and b[0, n) hold the same bytes. Names are short: up to 16 bytes they are
// compared as two overlapping words, without a call.
inline bool SameBytes(char const* a, char const* b, unsigned int n) noexcept
{
    auto word = [](char const* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    auto half = [](char const* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        return word(a) == word(b) && word(a + n - 8) == word(b + n - 8);
    }
    if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

// The length of `name` when the held text at `from` is that name, ending where a name ends (a
// tag delimiter, held); else 0. `name` holds none of the characters a name never holds.
inline unsigned int HeldNameIs(Held const& held, unsigned int from, Chaine const& name) noexcept
{
    unsigned int n = name.Length();
    if (n == 0 || from >= held.size || n >= held.size - from) return 0;
    if (!SameBytes(held.text + from, name.c_str(), n) || !(ClassOf(held.text[from + n]) & kTagDelimiter)) return 0;
    return n;
}

// Whether `name` holds none of the characters a name never holds.
inline bool IsPlainName(std::string_view name) noexcept
{
    for (char c : name)
        if (ClassOf(c) & kNotInName) return false;
    return true;
}

#if defined(__SSE2__)
// A mask of the characters of text[0, 16) that the joining rules do not copy as they are: tab,
// CR, LF, and a space followed by a blank or "<". Reads text[0, 17). `ampersands` gets the mask
// of the "&" among the sixteen.
inline unsigned int IrregularBlanks(char const* text, unsigned int& ampersands) noexcept
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text));
    __m128i w = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text + 1));
    auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    ampersands = static_cast<unsigned int>(_mm_movemask_epi8(eq(v, '&')));
    __m128i breaks = _mm_or_si128(eq(v, '\t'), _mm_or_si128(eq(v, '\r'), eq(v, '\n')));
    __m128i after = _mm_or_si128(_mm_or_si128(eq(w, ' '), eq(w, '\t')),
                                 _mm_or_si128(_mm_or_si128(eq(w, '\r'), eq(w, '\n')), eq(w, '<')));
    __m128i irregular = _mm_or_si128(breaks, _mm_and_si128(eq(v, ' '), after));
    return static_cast<unsigned int>(_mm_movemask_epi8(irregular));
}
#endif

// Copies from[0, n) to `to`, for short texts (n <= 16) without a call.
inline void CopyShort(char* to, char const* from, unsigned int n) noexcept
{
    if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Joins the text rest[0, limit) (which ends before a tag) by the rules of the tokens of text:
// its words with each run of blanks between them made one space and the blanks at the end
// dropped. rest[0, readable) may be read (readable > limit). Writes to out (room for `limit` + 16
// characters) and returns the number written; `at` moves over the text, `blankAtEnd` tells
// whether blanks ended it and `references` whether it holds an "&".
unsigned int JoinWholeText(char const* rest, unsigned int limit, unsigned int readable, char* out,
                           EInetStreamPosition& at, bool& blankAtEnd, bool& references) noexcept;

// Joins the words at the cursor, each up to the next delimiter, by the same rules, up to the
// first "<" or to a word that might go on in text not received yet (the blanks before it are
// taken). Writes to out (room for the held text plus one) and returns the number written; a
// space joins the first word to what went before when `any`. The cursor moves past what was
// joined; `blankAtEnd` is set when blanks stood before where it stopped.
unsigned int JoinHeldWords(Held& held, char* out, bool any, bool& blankAtEnd) noexcept;

}  // namespace vovoze::detail
