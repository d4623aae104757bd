#include <vovoze/input/detail/StrictChecker.h>

#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/module/EModule.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Character data is searched 32 bytes a step where the processor has AVX2 (chosen when the
// checker is made), 16 otherwise.
#define VOVOZE_STRICT_WIDE 1
#define VOVOZE_WIDE __attribute__((target("avx2")))
#include <immintrin.h>
#endif

#include <atomic>

namespace vovoze::detail {

using namespace std::string_view_literals;

namespace {

constexpr std::size_t kNone = std::string_view::npos;
// Up to this many attributes, a tag's names are compared one by one.
constexpr std::size_t kFewAttributes = 16;
// From this many attributes on, the values of a tag of a known shape are read 64 bytes at a time.
constexpr unsigned int kWindowAttributes = 3;
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Message ids shared with the lenient parser, for the same faults.
constexpr unsigned int kTagInterrupted = 28109;
constexpr unsigned int kUnexpectedEnd = 28110;
constexpr unsigned int kUnfinishedMarkup = 28111;
constexpr unsigned int kNoEqual = 28116;
constexpr unsigned int kBadSpace = 28117;
constexpr unsigned int kEndTagUnnamed = 28119;
constexpr unsigned int kEndTagMalformed = 28120;
constexpr unsigned int kOpenElements = 28122;
constexpr unsigned int kEndTagMismatch = 28123;
constexpr unsigned int kUnfinishedCData = 28125;

// Classes of the bytes of character data.
enum : unsigned char {
    kStop = 1,       // "<" and "&": the data ends
    kControl = 2,    // a C0 control other than tab, line feed and carriage return
    kBracket = 4,    // "]", which may begin "]]>"
    kHighEF = 8,     // 0xEF, which may begin U+FFFE or U+FFFF in UTF-8
    kNonBlank = 16,  // anything but space, tab, line feed, carriage return
    kTagStop = 32,   // ">", "<" and the quotes: where the search for a tag's end stops
    kRefEnd = 64,    // ";", blanks, "<", "&" and the quotes: where a reference ends, well or not
    kHyphen = 128    // "-", which may begin "--" in a comment
};

struct DataClasses {
    unsigned char of[256] = {};
    constexpr DataClasses()
    {
        for (int c = 0; c < 256; ++c) of[c] = kNonBlank;
        for (int c = 0; c < 0x20; ++c) of[c] |= kControl;
        for (char c : {' ', '\t', '\n', '\r'}) of[static_cast<unsigned char>(c)] = 0;
        of[static_cast<unsigned char>('<')] |= kStop;
        of[static_cast<unsigned char>('&')] |= kStop;
        of[static_cast<unsigned char>(']')] |= kBracket;
        of[0xEF] |= kHighEF;
        of[static_cast<unsigned char>('>')] |= kTagStop;
        of[static_cast<unsigned char>('<')] |= kTagStop;
        of[static_cast<unsigned char>('"')] |= kTagStop;
        of[static_cast<unsigned char>('\'')] |= kTagStop;
        for (char c : {';', ' ', '\t', '\r', '\n', '<', '&', '"', '\''}) of[static_cast<unsigned char>(c)] |= kRefEnd;
        of[static_cast<unsigned char>('-')] |= kHyphen;
    }
};

constexpr DataClasses kData;

inline unsigned char DataClass(char c) noexcept { return kData.of[static_cast<unsigned char>(c)]; }

// Classes of the bytes of a quick tag: ASCII name characters other than ":", and blanks.
enum : unsigned char { kQuickStart = 1, kQuickName = 2, kQuickBlank = 4 };

struct QuickClasses {
    unsigned char of[256] = {};
    constexpr QuickClasses()
    {
        for (int c = 0; c < 0x80; ++c) {
            if (c == ':') continue;
            if (IsNameStartChar(static_cast<char32_t>(c))) of[c] |= kQuickStart;
            if (IsNameChar(static_cast<char32_t>(c))) of[c] |= kQuickName;
        }
        for (char c : {' ', '\t', '\n', '\r'}) of[static_cast<unsigned char>(c)] = kQuickBlank;
    }
};

constexpr QuickClasses kQuick;

inline unsigned char QuickClass(char c) noexcept { return kQuick.of[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__)
// The bytes of `v` that are C0 controls other than tab, line feed and carriage return.
inline __m128i ControlsButBlanks(__m128i v) noexcept
{
    __m128i const top = _mm_set1_epi8(0x1F), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r');
    __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, top), top);
    __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    return _mm_andnot_si128(blank, control);
}

// One bit for each of the 16 bytes at `p` that needs a look in character data: "<", "&", "]",
// `high` (0xEF in UTF-8, else "<" again) and the controls but for blanks.
inline unsigned int DataSpecials(char const* p, __m128i high) noexcept
{
    __m128i const less = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), bracket = _mm_set1_epi8(']');
    __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, less), _mm_cmpeq_epi8(v, amp)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmpeq_epi8(v, high)));
    return static_cast<unsigned int>(_mm_movemask_epi8(_mm_or_si128(special, ControlsButBlanks(v))));
}
#endif

#if defined(__SSE2__)
// As DataSpecials, and tabs and carriage returns too: fewer steps for the block, and those
// two are rare in most text (line feeds, the common blank, are not among them).
inline unsigned int DataStops(char const* p, __m128i high) noexcept
{
    __m128i const less = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), bracket = _mm_set1_epi8(']'),
                  top = _mm_set1_epi8(0x1F), lf = _mm_set1_epi8('\n');
    __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, less), _mm_cmpeq_epi8(v, amp)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmpeq_epi8(v, high)));
    __m128i control = _mm_andnot_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(_mm_max_epu8(v, top), top));
    return static_cast<unsigned int>(_mm_movemask_epi8(_mm_or_si128(special, control)));
}
#endif

// The first byte of p[pos, end) in a class of `mask` (that of character data inside the root:
// kStop | kControl | kBracket, and kHighEF in UTF-8), or `end`.
inline std::size_t SkipPlainData(char const* p, std::size_t pos, std::size_t end, unsigned char mask,
                                 bool utf8) noexcept
{
    std::size_t i = pos;
#if defined(__SSE2__)
    __m128i const high = _mm_set1_epi8(utf8 ? static_cast<char>(0xEF) : '<');
    while (i + 16 <= end) {
        unsigned int found = DataSpecials(p + i, high);
        if (found) return i + static_cast<unsigned int>(__builtin_ctz(found));
        i += 16;
    }
#else
    (void)utf8;
#endif
    while (i + 4 <= end) {
        if (DataClass(p[i]) & mask) return i;
        if (DataClass(p[i + 1]) & mask) return i + 1;
        if (DataClass(p[i + 2]) & mask) return i + 2;
        if (DataClass(p[i + 3]) & mask) return i + 3;
        i += 4;
    }
    while (i < end && !(DataClass(p[i]) & mask)) ++i;
    return i;
}

// Four characters as they lie in memory, read as one word.
constexpr std::uint32_t Word(char const (&text)[5]) noexcept
{
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
        int shift = std::endian::native == std::endian::little ? 8 * k : 8 * (3 - k);
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[k])) << shift;
    }
    return word;
}

constexpr std::uint32_t kLtWord = Word("&lt;");
constexpr std::uint32_t kGtWord = Word("&gt;");

// How many tag shapes the checker keeps, and how deep entities within entities may be checked.
constexpr std::size_t kShapes = 8;
constexpr unsigned int kMaxEntityDepth = 256;

// Which of the checker's tag shapes an element name of `length` bytes at `name` takes.
inline unsigned int ShapeSlot(char const* name, std::size_t length) noexcept
{
    unsigned int first = static_cast<unsigned char>(name[0]), last = static_cast<unsigned char>(name[length - 1]);
    return (static_cast<unsigned int>(length) + 3 * first + 5 * last) & (kShapes - 1);
}

// Whether the three bytes at `p` are U+FFFE or U+FFFF in UTF-8.
inline bool IsNoCharacter(char const* p) noexcept
{
    return static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBF &&
           (static_cast<unsigned char>(p[2]) & 0xFE) == 0xBE;
}

#if defined(__SSE2__)
// One bit for each of the 16 bytes at `p` that begins "&lt;", "&gt;" or a decimal character
// reference of three digits without leading zero (always to a legal character). Reads 21 bytes.
inline unsigned int PlainReferences(char const* p) noexcept
{
    auto at = [p](int k) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + k)); };
    auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    // Bytes from `low` to `low` + `span`.
    auto in = [](__m128i v, char low, char span) {
        return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, _mm_set1_epi8(low)), _mm_set1_epi8(span)),
                              _mm_setzero_si128());
    };
    unsigned int amp = static_cast<unsigned int>(_mm_movemask_epi8(is(at(0), '&')));
    if (!amp) return 0;
    __m128i one = at(1), two = at(2), three = at(3);
    __m128i entity =
        _mm_and_si128(_mm_or_si128(is(one, 'l'), is(one, 'g')), _mm_and_si128(is(two, 't'), is(three, ';')));
    __m128i digits = _mm_and_si128(_mm_and_si128(is(one, '#'), in(two, '1', 8)),
                                   _mm_and_si128(in(three, '0', 9), in(at(4), '0', 9)));
    __m128i decimal = _mm_and_si128(digits, is(at(5), ';'));
    return amp & static_cast<unsigned int>(_mm_movemask_epi8(_mm_or_si128(entity, decimal)));
}
#endif

// Finds the bytes of character data inside the root that need a look (those SkipPlainData
// stops at), 16 at a time, and keeps what the last block showed for the next search, since
// the next such byte is mostly near.
class DataScanner {
public:
    DataScanner(char const* p, std::size_t n, bool utf8) noexcept
        : m_p(p),
          m_n(n),
          m_mask(kStop | kControl | kBracket | (utf8 ? kHighEF : 0))
#if defined(__SSE2__)
          ,
          m_high(_mm_set1_epi8(utf8 ? static_cast<char>(0xEF) : '<'))
#endif
    {
    }

    // The first such byte at or after `i`, or n. Calls come with `i` never going back.
    std::size_t Next(std::size_t i) noexcept
    {
#if defined(__SSE2__)
        if (i < m_blockEnd) {
            std::uint32_t rest = m_bits & (~0u << (i - m_blockStart));
            if (rest) return m_blockStart + static_cast<unsigned int>(__builtin_ctz(rest));
            i = m_blockEnd;
        }
        // 32 bytes a round while they last: one branch on what they hold, not foreseeable in text.
        while (i + 37 <= m_n) {
            std::uint32_t bits = DataStops(m_p + i, m_high) | DataStops(m_p + i + 16, m_high) << 16;
            if (bits) {
                // References that need no look are text like any other: looked for when the
                // first byte to look at is a reference, in one pass without a branch per
                // reference (which kind comes next is not foreseeable either).
                if (m_p[i + static_cast<unsigned int>(__builtin_ctz(bits))] == '&')
                    bits &= ~(PlainReferences(m_p + i) | PlainReferences(m_p + i + 16) << 16);
                if (bits) return Keep(i, 32, bits);
            }
            i += 32;
        }
        while (i + 16 <= m_n) {
            std::uint32_t bits = DataStops(m_p + i, m_high);
            if (bits && m_p[i + static_cast<unsigned int>(__builtin_ctz(bits))] == '&' && i + 21 <= m_n)
                bits &= ~PlainReferences(m_p + i);
            if (bits) return Keep(i, 16, bits);
            i += 16;
        }
#endif
        while (i < m_n && !(DataClass(m_p[i]) & m_mask)) ++i;
        return i;
    }

private:
    char const* m_p;
    std::size_t m_n;
    unsigned char m_mask;
#if defined(__SSE2__)
    __m128i m_high;
    // Keeps what the `length` bytes read at `at` showed, and returns the first to look at.
    std::size_t Keep(std::size_t at, std::size_t length, std::uint32_t bits) noexcept
    {
        m_blockStart = at;
        m_blockEnd = at + length;
        m_bits = bits;
        return at + static_cast<unsigned int>(__builtin_ctz(bits));
    }

    std::size_t m_blockStart = 0;  // the bytes last read, from here
    std::size_t m_blockEnd = 0;    // to here, 0 before the first
    std::uint32_t m_bits = 0;      // one bit for each of them that needs a look
#endif
};

#if defined(VOVOZE_STRICT_WIDE)
// DataStops for the 32 bytes at `p`.
VOVOZE_WIDE inline std::uint32_t WideDataStops(char const* p, __m256i high) noexcept
{
    __m256i const less = _mm256_set1_epi8('<'), amp = _mm256_set1_epi8('&'), bracket = _mm256_set1_epi8(']'),
                  top = _mm256_set1_epi8(0x1F), lf = _mm256_set1_epi8('\n');
    __m256i v = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p));
    __m256i special = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, less), _mm256_cmpeq_epi8(v, amp)),
                                      _mm256_or_si256(_mm256_cmpeq_epi8(v, bracket), _mm256_cmpeq_epi8(v, high)));
    __m256i control = _mm256_andnot_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(_mm256_max_epu8(v, top), top));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(special, control)));
}

// The 32 bytes at p[k], the bytes equal to `c`, and those from `low` to `low` + `span`.
VOVOZE_WIDE inline __m256i WideAt(char const* p, int k) noexcept
{
    return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + k));
}
VOVOZE_WIDE inline __m256i WideIs(__m256i v, char c) noexcept { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }
VOVOZE_WIDE inline __m256i WideIn(__m256i v, char low, char span) noexcept
{
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_sub_epi8(v, _mm256_set1_epi8(low)), _mm256_set1_epi8(span)),
                             _mm256_setzero_si256());
}

// PlainReferences for the 32 bytes at `p`. Reads 37 bytes.
VOVOZE_WIDE inline std::uint32_t WidePlainReferences(char const* p) noexcept
{
    __m256i one = WideAt(p, 1), two = WideAt(p, 2), three = WideAt(p, 3);
    __m256i entity = _mm256_and_si256(_mm256_or_si256(WideIs(one, 'l'), WideIs(one, 'g')),
                                      _mm256_and_si256(WideIs(two, 't'), WideIs(three, ';')));
    __m256i digits = _mm256_and_si256(_mm256_and_si256(WideIs(one, '#'), WideIn(two, '1', 8)),
                                      _mm256_and_si256(WideIn(three, '0', 9), WideIn(WideAt(p, 4), '0', 9)));
    __m256i decimal = _mm256_and_si256(digits, WideIs(WideAt(p, 5), ';'));
    __m256i plain = _mm256_and_si256(WideIs(WideAt(p, 0), '&'), _mm256_or_si256(entity, decimal));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(plain));
}

// DataScanner with AVX2: 32 bytes first, then 64 a round, the last bytes as DataScanner does.
class WideDataScanner {
public:
    VOVOZE_WIDE WideDataScanner(char const* p, std::size_t n, bool utf8) noexcept
        : m_p(p), m_n(n), m_high(_mm256_set1_epi8(utf8 ? static_cast<char>(0xEF) : '<')), m_tail(p, n, utf8)
    {
    }

    std::size_t Next(std::size_t i) noexcept
    {
        if (i < m_blockEnd) {
            std::uint64_t rest = m_bits & (~std::uint64_t(0) << (i - m_blockStart));
            if (rest) return m_blockStart + static_cast<unsigned int>(std::countr_zero(rest));
            i = m_blockEnd;
        }
        return Read(i);
    }

private:
    // Reads on from `i`, past the bytes last read.
    VOVOZE_WIDE __attribute__((noinline)) std::size_t Read(std::size_t i) noexcept
    {
        if (i + 37 <= m_n) {
            std::uint64_t bits = WideDataStops(m_p + i, m_high);
            if (bits && m_p[i + static_cast<unsigned int>(std::countr_zero(bits))] == '&')
                bits &= ~static_cast<std::uint64_t>(WidePlainReferences(m_p + i));
            if (bits) return Keep(i, 32, bits);
            i += 32;
        }
        while (i + 69 <= m_n) {
            std::uint64_t bits =
                WideDataStops(m_p + i, m_high) | static_cast<std::uint64_t>(WideDataStops(m_p + i + 32, m_high)) << 32;
            if (bits) {
                if (m_p[i + static_cast<unsigned int>(std::countr_zero(bits))] == '&')
                    bits &= ~(WidePlainReferences(m_p + i) |
                              static_cast<std::uint64_t>(WidePlainReferences(m_p + i + 32)) << 32);
                if (bits) return Keep(i, 64, bits);
            }
            i += 64;
        }
        return m_tail.Next(i);
    }

    VOVOZE_WIDE std::size_t Keep(std::size_t at, std::size_t length, std::uint64_t bits) noexcept
    {
        m_blockStart = at;
        m_blockEnd = at + length;
        m_bits = bits;
        return at + static_cast<unsigned int>(std::countr_zero(bits));
    }

    char const* m_p;
    std::size_t m_n;
    __m256i m_high;
    DataScanner m_tail;  // for the last bytes
    std::size_t m_blockStart = 0;
    std::size_t m_blockEnd = 0;
    std::uint64_t m_bits = 0;
};

std::atomic<bool> g_wideScans{true};

bool WideScans() noexcept
{
    static bool const supported = __builtin_cpu_supports("avx2");
    return supported && g_wideScans.load(std::memory_order_relaxed);
}
#else
bool WideScans() noexcept { return false; }
#endif

inline std::size_t QuickReference(char const* p, std::size_t pos, std::size_t n) noexcept
{
    // The end of a predefined entity or character reference to a legal character at `pos`
    // ("&"), else 0.
    std::size_t i = pos + 1;
    if (i >= n) return 0;
    if (p[i] == '#') {
        ++i;
        bool hex = i < n && p[i] == 'x';
        if (hex) ++i;
        std::size_t digits = i;
        std::uint32_t code;
        i = CharReferenceDigits(p, i, n, hex, code);
        if (i == digits || i >= n || p[i] != ';' || !IsXmlChar(code)) return 0;
        return i + 1;
    }
    std::size_t left = n - i;
    switch (p[i]) {
    case 'l':
    case 'g':
        return left >= 3 && p[i + 1] == 't' && p[i + 2] == ';' ? i + 3 : 0;
    case 'a':
        if (left >= 4 && p[i + 1] == 'm' && p[i + 2] == 'p' && p[i + 3] == ';') return i + 4;
        return left >= 5 && p[i + 1] == 'p' && p[i + 2] == 'o' && p[i + 3] == 's' && p[i + 4] == ';' ? i + 5 : 0;
    case 'q':
        return left >= 5 && p[i + 1] == 'u' && p[i + 2] == 'o' && p[i + 3] == 't' && p[i + 4] == ';' ? i + 5 : 0;
    default:
        return 0;
    }
}

// Reads attribute values in quick tags: the index of the closing quote of a value without
// "<", controls or U+FFFE/U+FFFF, whose references are all predefined or character
// references; 0 otherwise.
class ValueScanner {
public:
    explicit ValueScanner(bool utf8) noexcept
        : m_mask(kStop | kControl | kTagStop | (utf8 ? kHighEF : 0))
#if defined(__SSE2__)
          ,
          m_high(_mm_set1_epi8(utf8 ? static_cast<char>(0xEF) : '<'))
#endif
    {
    }

#if defined(__SSE2__)
    // One bit for each of the 16 bytes at `p` that needs a look in a value: the quotes, "&",
    // "<", 0xEF in UTF-8 and every control (blanks are legal, and rare in values).
    unsigned int Specials(char const* p) const noexcept
    {
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        __m128i quotes = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
        __m128i special = _mm_or_si128(_mm_or_si128(quotes, _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, m_high)));
        __m128i top = _mm_set1_epi8(0x1F);
        special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_max_epu8(v, top), top));
        return static_cast<unsigned int>(_mm_movemask_epi8(special));
    }
#endif

    // Takes the byte to look at in a value, p[at]: where the value goes on after it; `at`
    // itself for the closing `quote`, 0 when the value is none of the quick kind.
    static std::size_t Take(char const* p, std::size_t at, std::size_t n, char quote) noexcept
    {
        char c = p[at];
        if (c == quote) return at;
        if (c == '&') return QuickReference(p, at, n);
        if (c == '>' || c == '"' || c == '\'' || IsXmlBlank(c)) return at + 1;
        if (static_cast<unsigned char>(c) == 0xEF && at + 2 < n && !IsNoCharacter(p + at)) return at + 1;
        return 0;
    }

    // The value begins at p[pos], after its `quote`.
    std::size_t Close(char const* p, std::size_t pos, std::size_t n, char quote) const noexcept
    {
        std::size_t i = pos;
        for (;;) {
            bool hit = false;  // the block search found the next byte to look at
#if defined(__SSE2__)
            // 16 characters at a time: the quotes, "&", "<", 0xEF in UTF-8 and every control
            // (blanks are legal, and rare in values).
            while (i + 16 <= n) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i));
                __m128i quotes =
                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
                __m128i special =
                    _mm_or_si128(_mm_or_si128(quotes, _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, m_high)));
                __m128i top = _mm_set1_epi8(0x1F);
                special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_max_epu8(v, top), top));
                unsigned int bits = static_cast<unsigned int>(_mm_movemask_epi8(special));
                if (bits) {
                    i += static_cast<unsigned int>(__builtin_ctz(bits));
                    hit = true;
                    break;
                }
                i += 16;
            }
#endif
            if (!hit) {
                while (i < n && !(DataClass(p[i]) & m_mask)) ++i;
                if (i >= n) return 0;
            }
            char c = p[i];
            if (c == quote) return i;
            if (c == '&') {
                i = QuickReference(p, i, n);
                if (!i) return 0;
            } else if (c == '>' || c == '"' || c == '\'' || IsXmlBlank(c)) {
                ++i;
            } else if (static_cast<unsigned char>(c) == 0xEF && i + 2 < n && !IsNoCharacter(p + i)) {
                ++i;
            } else {
                return 0;
            }
        }
    }

private:
    unsigned char m_mask;
#if defined(__SSE2__)
    __m128i m_high;
#endif
};

#if defined(__SSE2__)
// The `count` pieces (each of `lengths` bytes, see StrictChecker::TagShape) and values of a
// tag of a known shape from p[j] on, the values' bytes to look at found 64 at a time with
// loads that need not wait for where each value ends: the end of the last value, else 0.
// `looks` gives the bits of the 64 bytes at a pointer.
template <class Looks>
__attribute__((always_inline)) inline std::size_t ShapeValuesWith(char const* p, std::size_t n, std::size_t j,
                                                                  unsigned char const (*pieces)[16],
                                                                  std::uint8_t const* lengths, unsigned int count,
                                                                  ValueScanner const& values, Looks looks64) noexcept
{
    std::size_t base = 0;
    std::size_t read = 0;  // the bits of `looks` stand for p[base, read)
    std::uint64_t looks = 0;
    for (unsigned int k = 0; k < count; ++k) {
        std::size_t length = lengths[k];
        if (n - j < 16) return 0;
        __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + j));
        __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(pieces[k]));
        if (~static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & ((1u << length) - 1)) return 0;
        char const quote = static_cast<char>(pieces[k][length - 1]);
        std::size_t v = j + length;  // the next byte of the value not taken yet
        for (;;) {
            if (v >= read) {
                if (n - v < 64) {
                    v = values.Close(p, v, n, quote);
                    if (!v) return 0;
                    break;
                }
                base = v;
                read = v + 64;
                looks = looks64(p + v);
            }
            std::uint64_t rest = looks >> (v - base);
            if (!rest) {
                v = read;
                continue;
            }
            std::size_t at = v + static_cast<unsigned int>(__builtin_ctzll(rest));
            if (p[at] == quote) {
                v = at;
                break;
            }
            v = ValueScanner::Take(p, at, n, quote);
            if (!v) return 0;
        }
        j = v + 1;
    }
    return j;
}

__attribute__((noinline)) std::size_t ShapeValues(char const* p, std::size_t n, std::size_t j,
                                                  unsigned char const (*pieces)[16], std::uint8_t const* lengths,
                                                  unsigned int count, ValueScanner const& values) noexcept
{
    return ShapeValuesWith(p, n, j, pieces, lengths, count, values, [&values](char const* at) {
        return static_cast<std::uint64_t>(values.Specials(at)) |
               static_cast<std::uint64_t>(values.Specials(at + 16)) << 16 |
               static_cast<std::uint64_t>(values.Specials(at + 32)) << 32 |
               static_cast<std::uint64_t>(values.Specials(at + 48)) << 48;
    });
}
#endif

#if defined(VOVOZE_STRICT_WIDE)
// ValueScanner::Specials for the 32 bytes at `p`, `high` 0xEF in UTF-8, else "<".
VOVOZE_WIDE inline std::uint32_t WideValueSpecials(char const* p, char high) noexcept
{
    __m256i v = WideAt(p, 0);
    __m256i top = _mm256_set1_epi8(0x1F);
    __m256i special =
        _mm256_or_si256(_mm256_or_si256(WideIs(v, '"'), WideIs(v, '\'')),
                        _mm256_or_si256(WideIs(v, '&'), _mm256_or_si256(WideIs(v, '<'), WideIs(v, high))));
    special = _mm256_or_si256(special, _mm256_cmpeq_epi8(_mm256_max_epu8(v, top), top));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(special));
}

// ShapeValues with the values' bytes to look at found 32 at a time.
VOVOZE_WIDE __attribute__((noinline)) std::size_t WindowedWideShapeValues(
    char const* p, std::size_t n, std::size_t j, unsigned char const (*pieces)[16], std::uint8_t const* lengths,
    unsigned int count, ValueScanner const& values, bool utf8) noexcept
{
    char const high = utf8 ? static_cast<char>(0xEF) : '<';
    return ShapeValuesWith(p, n, j, pieces, lengths, count, values, [high](char const* at) VOVOZE_WIDE {
        return WideValueSpecials(at, high) | static_cast<std::uint64_t>(WideValueSpecials(at + 32, high)) << 32;
    });
}

// ShapeValues for tags of values in double quotes, up to 256 bytes from the name's end: the
// quotes and the bytes to look at are found for the whole tag first, 64 bytes at a time, with
// loads that do not wait for where each value ends, so that the walk from value to value only
// takes bits. Other tags, and those near the end of the text held, are read by
// WindowedWideShapeValues.
VOVOZE_WIDE __attribute__((noinline)) std::size_t WideShapeValues(char const* p, std::size_t n, std::size_t j,
                                                                  unsigned char const (*pieces)[16],
                                                                  std::uint8_t const* lengths, unsigned int count,
                                                                  ValueScanner const& values, bool utf8) noexcept
{
    constexpr unsigned int kWords = 4;
    std::size_t const base = j;
    std::uint64_t quotes[kWords], looks[kWords];
    unsigned int words = 0;
    __m256i const top = _mm256_set1_epi8(0x1F), dq = _mm256_set1_epi8('"'), amp = _mm256_set1_epi8('&'),
                  less = _mm256_set1_epi8('<'), high = _mm256_set1_epi8(utf8 ? static_cast<char>(0xEF) : '<');
    for (unsigned int k = 0; k < count; ++k) {
        std::size_t length = lengths[k];
        if (n - j < 16 || pieces[k][length - 1] != '"')
            return WindowedWideShapeValues(p, n, base, pieces, lengths, count, values, utf8);
        __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + j));
        __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(pieces[k]));
        if (~static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & ((1u << length) - 1)) return 0;
        // The closing quote: the next double quote.
        std::size_t r = j + length - base;
        for (;;) {
            unsigned int w = static_cast<unsigned int>(r >> 6);
            if (w >= words) {
                std::size_t from = base + 64 * static_cast<std::size_t>(words);
                if (words == kWords || n - from < 64)
                    return WindowedWideShapeValues(p, n, base, pieces, lengths, count, values, utf8);
                __m256i lo = WideAt(p + from, 0), hi = WideAt(p + from, 32);
                __m256i lookLo = _mm256_or_si256(
                    _mm256_or_si256(_mm256_cmpeq_epi8(lo, amp), _mm256_cmpeq_epi8(lo, less)),
                    _mm256_or_si256(_mm256_cmpeq_epi8(lo, high), _mm256_cmpeq_epi8(_mm256_max_epu8(lo, top), top)));
                __m256i lookHi = _mm256_or_si256(
                    _mm256_or_si256(_mm256_cmpeq_epi8(hi, amp), _mm256_cmpeq_epi8(hi, less)),
                    _mm256_or_si256(_mm256_cmpeq_epi8(hi, high), _mm256_cmpeq_epi8(_mm256_max_epu8(hi, top), top)));
                quotes[words] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, dq))) |
                                static_cast<std::uint64_t>(
                                    static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, dq))))
                                    << 32;
                looks[words] = static_cast<std::uint32_t>(_mm256_movemask_epi8(lookLo)) |
                               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lookHi)))
                                   << 32;
                ++words;
                continue;
            }
            std::uint64_t rest = quotes[w] >> (r & 63);
            if (rest) {
                r += static_cast<unsigned int>(std::countr_zero(rest));
                break;
            }
            r = static_cast<std::size_t>(w + 1) * 64;
        }
        j = base + r + 1;
    }
    // The bytes in the values that need a look (the pieces between them hold none): references,
    // blanks and 0xEF that does not begin U+FFFE or U+FFFF pass; anything else is no quick value.
    std::size_t const end = j - base;
    for (unsigned int w = 0; w * 64 < end; ++w) {
        std::uint64_t keep = end - w * 64 >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << (end - w * 64)) - 1;
        for (std::uint64_t bits = looks[w] & keep; bits; bits &= bits - 1) {
            std::size_t at = base + w * 64 + static_cast<unsigned int>(std::countr_zero(bits));
            char c = p[at];
            if (c == '&') {
                if (!QuickReference(p, at, n)) return 0;
            } else if (!IsXmlBlank(c) &&
                       !(static_cast<unsigned char>(c) == 0xEF && at + 2 < n && !IsNoCharacter(p + at))) {
                return 0;
            }
        }
    }
    return j;
}
#endif

bool StartsWith(std::string_view text, std::size_t pos, std::string_view word) noexcept
{
    return text.size() - pos >= word.size() && text.compare(pos, word.size(), word) == 0;
}

std::size_t SkipBlanks(std::string_view text, std::size_t pos) noexcept
{
    while (pos < text.size() && IsXmlBlank(text[pos])) ++pos;
    return pos;
}

// "xmlns" or "xmlns:..." (most names are told apart by their first letter).
bool IsNamespaceDeclaration(std::string_view name) noexcept
{
    return name.size() >= 5 && name[0] == 'x' && name.compare(0, 5, "xmlns") == 0 &&
           (name.size() == 5 || name[5] == ':');
}

std::size_t FindColon(std::string_view name) noexcept
{
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == ':') return i;
    return kNone;
}

void CheckChars(std::string_view text, bool utf8, std::size_t base)
{
    std::size_t bad = FindIllegalChar(text, utf8);
    if (bad != kNone) StrictFail(kStrictBadChar, base + bad);
}

}  // namespace

StrictChecker::StrictChecker(bool utf8)
    : m_utf8(utf8),
      m_wide(WideScans()),
      m_shapes(std::make_unique<TagShape[]>(kShapes)),
      m_ownDtd(std::make_unique<StrictDtd>(utf8))
{
    m_dtd = m_ownDtd.get();
}

StrictChecker::StrictChecker(bool utf8, StrictChecker const& parent)
    : m_utf8(utf8),
      m_wide(parent.m_wide),
      m_fragment(true),
      m_atStart(false),
      m_depth(parent.m_depth + 1),
      m_bindings(parent.m_bindings),
      m_dtd(parent.m_dtd)
{
}

StrictChecker::~StrictChecker() = default;

void StrictChecker::AllowWideScans(bool allowed) noexcept
{
#if defined(VOVOZE_STRICT_WIDE)
    g_wideScans.store(allowed, std::memory_order_relaxed);
#else
    (void)allowed;
#endif
}

// ---------------------------------------------------------------- feeding

EInetStreamPosition StrictChecker::PositionIn(std::string_view text, std::size_t offset) const noexcept
{
    EInetStreamPosition at = m_position;
    std::size_t length = std::min(offset, text.size());
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            ++at.line;
            at.column = 1;
        } else {
            ++at.column;
        }
    }
    return at;
}

void StrictChecker::Throw(StrictError const& error, std::string_view text) const
{
    throw EXMLParsingException(error.id, VovozeModuleHandle(), PositionIn(text, error.offset));
}

void StrictChecker::Advance(std::string_view text, std::size_t length)
{
    // One counting pass, 16 characters at a time where SSE2 is there, then the last line feed.
    char const* p = text.data();
    unsigned int lines = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each lane counts down by one per line feed (at most 255 blocks at a time), then the
    // lanes are summed.
    __m128i const lf = _mm_set1_epi8('\n');
    auto count = [p, lf](std::size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p + at)), lf);
    };
    while (i + 16 <= length) {
        __m128i counts = _mm_setzero_si128();
        // Eight blocks a round while they last (31 rounds at most), then one at a time.
        std::size_t rounds = std::min<std::size_t>((length - i) / 128, 31);
        for (std::size_t round = 0; round < rounds; ++round, i += 128) {
            __m128i four =
                _mm_add_epi8(_mm_add_epi8(count(i), count(i + 16)), _mm_add_epi8(count(i + 32), count(i + 48)));
            __m128i more =
                _mm_add_epi8(_mm_add_epi8(count(i + 64), count(i + 80)), _mm_add_epi8(count(i + 96), count(i + 112)));
            counts = _mm_sub_epi8(counts, _mm_add_epi8(four, more));
        }
        for (unsigned int blocks = 0; blocks < 7 && i + 16 <= length; ++blocks, i += 16)
            counts = _mm_sub_epi8(counts, count(i));
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        lines += static_cast<unsigned int>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < length; ++i) lines += p[i] == '\n';
    if (lines == 0) {
        m_position.column += static_cast<unsigned int>(length);
        return;
    }
    m_position.line += lines;
    std::size_t last = length;
    while (p[last - 1] != '\n') --last;
    m_position.column = 1 + static_cast<unsigned int>(length - last);
}

namespace {

// Whether `reference`, cut before its ";", may still become a well-formed reference: its
// characters so far fit a character reference or a name. Characters beyond ASCII are taken to fit.
bool PendingReferenceMayGoOn(std::string_view reference) noexcept
{
    auto digit = [](unsigned char c, bool hex) {
        return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    };
    std::size_t i = 1;
    if (i < reference.size() && reference[i] == '#') {
        bool const hex = ++i < reference.size() && reference[i] == 'x';
        for (i += hex ? 1 : 0; i < reference.size(); ++i)
            if (!digit(static_cast<unsigned char>(reference[i]), hex)) return false;
        return true;
    }
    for (; i < reference.size(); ++i) {
        auto const c = static_cast<unsigned char>(reference[i]);
        if (c < 0x80 && !(kAsciiNameClass[c] & (i == 1 ? 1 : 2))) return false;
    }
    return true;
}

}  // namespace

void StrictChecker::Feed(std::string_view text, unsigned long long replaced)
{
    if (text.empty()) return;
    if (m_utf8 && replaced > m_replaced) {
        m_replaced = replaced;
        // Where the piece begins: past the text kept from before.
        EInetStreamPosition now = m_position;
        Advance(m_carry, m_carry.size());
        EInetStreamPosition start = m_position;
        // The first '?' that does not open or close a processing instruction, else the first.
        std::size_t at = text.find('?');
        for (std::size_t i = at; i < text.size(); ++i) {
            if (text[i] == '?' && (i == 0 || text[i - 1] != '<') && (i + 1 == text.size() || text[i + 1] != '>')) {
                at = i;
                break;
            }
        }
        if (at == std::string_view::npos) at = 0;
        m_position = start;
        EInetStreamPosition const bad = PositionIn(text, at);
        m_position = now;
        // Another fault of the piece, or of the construct it leaves unfinished, is reported
        // instead when it stands at or before the lost bytes: the first fault wins, whatever the
        // size of the pieces the text came in.
        try {
            Feed(text);
            if (!m_carry.empty()) CheckUnfinished();
        } catch (EXMLParsingException const& error) {
            EInetStreamPosition const& found = error.Position();
            if (found.line < bad.line || (found.line == bad.line && found.column <= bad.column)) throw;
        }
        throw EXMLParsingException(kStrictBadEncoding, VovozeModuleHandle(), bad);
    }
    auto step = [this](std::string_view buffer, std::size_t stopAt) {
        std::size_t done;
        try {
            done = Run(buffer, false, stopAt);
        } catch (StrictError const& error) {
            Throw(error, buffer);
        }
        Advance(buffer, done);
        return done;
    };
    if (!m_carry.empty()) {
        // Finish the construct kept from the last piece, then go on in the new piece itself:
        // the construct mostly ends soon, so only the start of the piece is copied at first.
        std::size_t kept = m_carry.size();
        std::size_t copied = std::min<std::size_t>(text.size(), 512);
        m_carry.append(text.substr(0, copied));
        std::size_t done = step(m_carry, kept);
        if (done < kept) {
            m_carry.erase(0, done);
            kept -= done;
            if (copied == text.size()) return;
            m_carry.append(text.substr(copied));
            done = step(m_carry, kept);
            if (done < kept) {
                m_carry.erase(0, done);
                return;
            }
        }
        text.remove_prefix(done - kept);
        m_carry.clear();
    }
    std::size_t done = step(text, kNone);
    m_carry.assign(text.substr(done));
}

void StrictChecker::Finish()
{
    m_finished = true;
    if (!m_carry.empty()) {
        // A tag or declaration that the text leaves unfinished: a fault inside it stands before
        // the end of the text, and is reported first whatever size the pieces had.
        CheckUnfinished();
        std::size_t done;
        try {
            done = Run(m_carry, true, kNone);
        } catch (StrictError const& error) {
            Throw(error, m_carry);
        }
        Advance(m_carry, done);
        m_carry.clear();
    }
    if (!m_open.empty()) Throw(StrictError{kOpenElements, 0}, {});
    if (!m_seenRoot) Throw(StrictError{kStrictNoRoot, 0}, {});
}

void StrictChecker::CheckUnfinished()
{
    if (m_carry.size() > 9 && m_carry.compare(0, 9, "<!DOCTYPE") == 0) {
        // The declaration as far as it goes: a fault found only where it stops is none.
        try {
            StrictDtd(m_utf8).Check(m_carry, m_standalone);
        } catch (StrictError const& error) {
            if (error.offset < m_carry.size()) Throw(error, m_carry);
        }
        return;
    }
    // A reference still waiting for its ";" that can no longer become one is a fault at its
    // "&", as it is when the ";" has come.
    if (!m_carry.empty() && m_carry[0] == '&') {
        if (!PendingReferenceMayGoOn(m_carry)) Throw(StrictError{kStrictBadReference, 0}, m_carry);
        return;
    }
    if (m_carry.size() < 2 || m_carry[0] != '<' || m_carry[1] == '!' || m_carry[1] == '?') return;
    // The tag as if it ended here; a violation found only at the added end is none.
    std::string tag = m_carry;
    if (m_pending.quote) tag += m_pending.quote;
    tag += '>';
    try {
        if (tag[1] == '/')
            EndTag(tag, 0);
        else
            StartTag(tag, 0);
    } catch (StrictError const& error) {
        if (error.offset < m_carry.size()) Throw(error, m_carry);
    }
}

void StrictChecker::CheckFragment(std::string_view text)
{
    Run(text, true, kNone);
    if (!m_open.empty()) StrictFail(kStrictEntityNotBalanced, 0);
}

// ---------------------------------------------------------------- content

std::size_t StrictChecker::Run(std::string_view text, bool final, std::size_t stopAt)
{
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (stopAt != kNone && i >= stopAt) return i;
        char c = text[i];
        if (!m_open.empty() && stopAt == kNone) {
            i = QuickContent(text, i);
            if (i >= n) return n;
            c = text[i];
        } else if (c == '<' && !m_open.empty()) {
            std::size_t end = QuickTag(text, i);
            if (end) {
                m_pending = Pending();
                i = end;
                continue;
            }
        }
        if (c == '<' || c == '&') {
            std::size_t end = c == '<' ? Markup(text, i, final) : Reference(text, i, final);
            if (end == kNone) return i;
            m_pending = Pending();
            m_atStart = false;
            i = end;
            continue;
        }
        // Character data may be cut anywhere: past the kept construct, only a little of it is
        // taken here, the rest is checked where it stands.
        std::size_t limit = n;
        bool whole = final;
        if (stopAt != kNone && stopAt + 3 < n) {
            limit = stopAt + 3;
            whole = false;
        }
        std::size_t end = CharacterData(text, i, limit, whole);
        m_atStart = false;
        if (end < limit && text[end] != '<' && text[end] != '&') return end;  // might go on
        i = end;
    }
    return n;
}

inline std::size_t StrictChecker::QuickName(char const* p, std::size_t pos, std::size_t n, std::size_t& colon) noexcept
{
    // A Name of ASCII characters with at most one colon, neither first nor last; what stands
    // after it is for the caller to judge (a byte from 0x80, a second colon: no quick tag).
    colon = 0;
    if (!(QuickClass(p[pos]) & kQuickStart)) return 0;
    std::size_t j = pos + 1;
    while (j < n && QuickClass(p[j]) & kQuickName) ++j;
    if (j < n && p[j] == ':') {
        colon = j++;
        if (j >= n || !(QuickClass(p[j]) & kQuickStart)) return 0;
        ++j;
        while (j < n && QuickClass(p[j]) & kQuickName) ++j;
    }
    return j;
}

inline void StrictChecker::Push(char const* name, std::size_t length, std::size_t readable, std::size_t bindings)
{
    // The buffer keeps 16 bytes to spare past the names, so that a short name is copied (and
    // later compared) as one block.
    if (m_namesUsed + length + 16 > m_openNames.size()) GrowNames(length);
    char* to = m_openNames.data() + m_namesUsed;
    if (length <= 16 && readable >= 16)
        std::memcpy(to, name, 16);
    else
        std::memcpy(to, name, length);
    m_open.push_back(OpenElement{static_cast<std::uint32_t>(m_namesUsed), static_cast<std::uint32_t>(length),
                                 static_cast<std::uint32_t>(bindings)});
    m_namesUsed += length;
}

void StrictChecker::GrowNames(std::size_t length)
{
    m_openNames.resize(std::max(2 * m_openNames.size(), m_namesUsed + length + 64));
}

inline void StrictChecker::Close()
{
    OpenElement const& top = m_open.back();
    m_namesUsed = top.nameStart;
    if (m_bindings.size() != top.bindings) DropBindings(top.bindings);
    m_open.pop_back();
}

void StrictChecker::DropBindings(std::size_t kept)
{
    m_bindings.resize(kept);
    ++m_bindingsVersion;
}

inline std::size_t StrictChecker::KnownEntity(char const* p, std::size_t pos, std::size_t n) const noexcept
{
    std::size_t length = m_knownEntity.size();
#if defined(__SSE2__)
    // A short name and its ";" in one block, against the copy kept in m_knownBlock.
    if (length < sizeof(m_knownBlock) && n - pos > sizeof(m_knownBlock)) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + pos + 1));
        __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(m_knownBlock));
        unsigned int equal = static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        return length && !(~equal & ((2u << length) - 1)) ? pos + length + 2 : 0;
    }
#endif
    if (!length || n - pos <= length + 1 || p[pos + 1 + length] != ';' ||
        std::memcmp(p + pos + 1, m_knownEntity.data(), length) != 0)
        return 0;
    return pos + length + 2;
}

inline std::size_t StrictChecker::QuickComment(char const* p, std::size_t pos, std::size_t n) const noexcept
{
    // "<!--" up to the first "--", which must be that of "-->", with legal characters only.
    unsigned char const mask = kControl | kHyphen | (m_utf8 ? kHighEF : 0);
    std::size_t j = pos + 4;
#if defined(__SSE2__)
    // Outside UTF-8, `high` looks for NUL, a control anyway.
    __m128i const hyphen = _mm_set1_epi8('-'), high = _mm_set1_epi8(m_utf8 ? static_cast<char>(0xEF) : 0);
#endif
    for (;;) {
#if defined(__SSE2__)
        // 16 characters at a time up to "--", 0xEF in UTF-8 or a control but for blanks.
        while (j + 17 <= n) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + j));
            __m128i next = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + j + 1));
            __m128i special = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v, hyphen), _mm_cmpeq_epi8(next, hyphen)),
                                           _mm_cmpeq_epi8(v, high));
            special = _mm_or_si128(special, ControlsButBlanks(v));
            unsigned int bits = static_cast<unsigned int>(_mm_movemask_epi8(special));
            if (bits) {
                j += static_cast<unsigned int>(__builtin_ctz(bits));
                break;
            }
            j += 16;
        }
#endif
        while (j < n && !(DataClass(p[j]) & mask)) ++j;
        if (j + 2 >= n) return 0;
        if (p[j] == '-') {
            if (p[j + 1] == '-') return p[j + 2] == '>' ? j + 3 : 0;
            ++j;
        } else if (static_cast<unsigned char>(p[j]) == 0xEF && !IsNoCharacter(p + j)) {
            ++j;
        } else {
            return 0;
        }
    }
}

inline std::size_t StrictChecker::QuickCData(char const* p, std::size_t pos, std::size_t n) const noexcept
{
    // "<![CDATA[" up to the first "]]>", with legal characters only.
    unsigned char const mask = kControl | kBracket | (m_utf8 ? kHighEF : 0);
    std::size_t j = pos + 9;
    for (;;) {
        while (j < n && !(DataClass(p[j]) & mask)) ++j;
        if (j + 2 >= n) return 0;
        if (p[j] == ']') {
            if (p[j + 1] == ']' && p[j + 2] == '>') return j + 3;
            ++j;
        } else if (static_cast<unsigned char>(p[j]) == 0xEF && !IsNoCharacter(p + j)) {
            ++j;
        } else {
            return 0;
        }
    }
}

inline std::size_t StrictChecker::QuickEndTag(char const* p, std::size_t pos, std::size_t n)
{
    // "</name>" of the open element, whole in the text (the name was checked when it opened):
    // its end, else 0.
    OpenElement const& top = m_open.back();
    std::size_t length = top.nameLength;
    char const* open = m_openNames.data() + top.nameStart;
    std::size_t i = pos + 2;
    if (n - i <= length || p[i + length] != '>') return 0;
#if defined(__SSE2__)
    if (length <= 16 && n - i >= 16) {
        // The names buffer keeps 16 bytes past every name, so both loads stay inside.
        __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(open));
        unsigned int differ = ~static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFFu;
        if (differ & ((1u << length) - 1)) return 0;
    } else
#endif
    {
        for (std::size_t k = 0; k < length; ++k)
            if (p[i + k] != open[k]) return 0;
    }
    Close();
    return i + length + 1;
}

inline std::size_t StrictChecker::QuickTag(std::string_view text, std::size_t pos)
{
    // The tags of most documents, inside the root: ASCII names, values in quotes with at most
    // predefined and character references, prefixes already bound. Nothing is changed before
    // the tag is known to be well-formed; anything else (and every fault) returns 0 and takes
    // the general way, which then finds the same verdict it always did.
    char const* p = text.data();
    std::size_t const n = text.size();
    std::size_t i = pos + 1;
    if (i >= n) return 0;
    if (p[i] == '/') return QuickEndTag(p, pos, n);
    std::size_t colon;
    std::size_t nameEnd = QuickName(p, i, n, colon);
    if (!nameEnd || nameEnd >= n) return 0;
    if (p[nameEnd] == '>') {
        // A tag without attributes.
        if (colon && !Lookup(std::string_view(p + i, colon - i))) return 0;
        Push(p + i, nameEnd - i, n - i, m_bindings.size());
        return nameEnd + 1;
    }
    if (std::size_t end = QuickShape(p, n, i, nameEnd)) return end;
    return QuickAttributes(p, n, i, nameEnd, colon);
}

std::size_t StrictChecker::QuickContent(std::string_view text, std::size_t pos)
{
#if defined(VOVOZE_STRICT_WIDE)
    if (m_wide) return WideQuickContent(text, pos);
#endif
    return QuickContentWith<DataScanner>(text, pos);
}

#if defined(VOVOZE_STRICT_WIDE)
VOVOZE_WIDE std::size_t StrictChecker::WideQuickContent(std::string_view text, std::size_t pos)
{
    return QuickContentWith<WideDataScanner>(text, pos);
}
#endif

template <class Scanner>
__attribute__((always_inline)) inline std::size_t StrictChecker::QuickContentWith(std::string_view text,
                                                                                  std::size_t pos)
{
    // Inside the root, as long as nothing needs a closer look: character data, the common
    // tags, predefined and character references, the entity last referred to, and comments.
    // Returns where the general way takes over (the end of the text when it need not).
    char const* p = text.data();
    std::size_t const n = text.size();
    std::size_t i = pos;
    Scanner scanner(p, n, m_utf8);
    while (!m_open.empty()) {  // a quick end tag may close the root
        i = scanner.Next(i);
        if (i >= n) break;
        char c = p[i];
        std::size_t end = 0;
        if (c == '<') {
            if (i + 1 < n && p[i + 1] == '/')
                end = QuickEndTag(p, i, n);
            else if (i + 3 < n && p[i + 1] == '!' && p[i + 2] == '-' && p[i + 3] == '-')
                end = QuickComment(p, i, n);
            else if (n - i > 9 && p[i + 1] == '!' && std::memcmp(p + i + 2, "[CDATA[", 7) == 0)
                end = QuickCData(p, i, n);
            else
                end = QuickTag(text, i);
        } else if (c == '&') {
            std::uint32_t word = 0;
            if (n - i >= 4) std::memcpy(&word, p + i, 4);
            if (word == kLtWord || word == kGtWord) {
                end = i + 4;
            } else {
                end = QuickReference(p, i, n);
                if (!end) end = KnownEntity(p, i, n);
            }
        } else if (c == '\t' || c == '\r') {
            end = i + 1;
        } else if (i + 2 < n) {
            // "]" that does not begin "]]>", 0xEF that does not begin U+FFFE or U+FFFF.
            bool plain = c == ']' ? !(p[i + 1] == ']' && p[i + 2] == '>')
                                  : static_cast<unsigned char>(c) == 0xEF && !IsNoCharacter(p + i);
            if (plain) end = i + 1;
        }
        if (!end) break;
        i = end;
    }
    if (i > pos) m_pending = Pending();
    return i;
}

std::size_t StrictChecker::QuickAttributes(char const* p, std::size_t n, std::size_t i, std::size_t nameEnd,
                                           std::size_t colon)
{
    struct Seen {
        std::uint32_t start;
        std::uint32_t length;
        std::uint32_t local;
        std::uint32_t piece;     // where the bytes before the value's quote begin (see TagShape)
        std::string const* uri;  // of a prefixed name
    };
    Seen seen[kFewAttributes];
    unsigned char withPrefix[kFewAttributes];  // the indexes in `seen` of the prefixed names
    unsigned int count = 0;
    unsigned int prefixed = 0;
    std::uint64_t names = 0;
    bool empty = false;
    ValueScanner values(m_utf8);
    std::size_t j = nameEnd;
    for (;;) {
        // A blank, then an attribute or the end; without blank, only the end.
        std::size_t piece = j;
        if (j >= n) return 0;
        char c = p[j];
        if (QuickClass(c) & kQuickBlank) {
            do ++j;
            while (j < n && QuickClass(p[j]) & kQuickBlank);
            if (j >= n) return 0;
            c = p[j];
        } else if (c != '>' && c != '/') {
            return 0;
        }
        if (c == '>') break;
        if (c == '/') {
            if (j + 1 >= n || p[j + 1] != '>') return 0;
            empty = true;
            ++j;
            break;
        }
        if (count == kFewAttributes) return 0;
        std::size_t start = j;
        std::size_t attrColon;
        j = QuickName(p, j, n, attrColon);
        if (!j || j >= n) return 0;
        std::size_t length = j - start;
        // Namespace declarations take the general way.
        if (length >= 5 && p[start] == 'x' && std::memcmp(p + start, "xmlns", 5) == 0 &&
            (length == 5 || attrColon == start + 5))
            return 0;
        if (p[j] != '=') {
            while (j < n && QuickClass(p[j]) & kQuickBlank) ++j;
            if (j >= n || p[j] != '=') return 0;
        }
        ++j;
        if (j >= n) return 0;
        char quote = p[j];
        if (quote != '"' && quote != '\'') {
            while (j < n && QuickClass(p[j]) & kQuickBlank) ++j;
            if (j >= n || (p[j] != '"' && p[j] != '\'')) return 0;
            quote = p[j];
        }
        j = values.Close(p, j + 1, n, quote);
        if (!j) return 0;
        ++j;
        // One bit per name, by its length and its first and last characters: the names are
        // compared only when the bit was set before.
        std::uint32_t key = static_cast<std::uint32_t>(length) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(p[start])) << 8 |
                            static_cast<unsigned char>(p[start + length - 1]);
        std::uint64_t bit = std::uint64_t(1) << ((key * 0x9E3779B1u) >> 26);
        if (names & bit) {
            for (unsigned int k = 0; k < count; ++k)
                if (seen[k].length == length && std::memcmp(p + seen[k].start, p + start, length) == 0) return 0;
        }
        names |= bit;
        Seen& entry = seen[count++];
        entry.start = static_cast<std::uint32_t>(start);
        entry.length = static_cast<std::uint32_t>(length);
        entry.piece = static_cast<std::uint32_t>(piece);
        if (attrColon) {
            entry.uri = Lookup(std::string_view(p + start, attrColon - start));
            if (!entry.uri) return 0;
            entry.local = static_cast<std::uint32_t>(attrColon + 1);
            withPrefix[prefixed++] = static_cast<unsigned char>(count - 1);
        }
    }
    if (colon && !Lookup(std::string_view(p + i, colon - i))) return 0;
    // Two names whose prefixes are bound to one namespace name, with one local part.
    for (unsigned int a = 1; a < prefixed; ++a) {
        Seen const& one = seen[withPrefix[a]];
        std::string_view local(p + one.local, one.start + one.length - one.local);
        for (unsigned int b = 0; b < a; ++b) {
            Seen const& other = seen[withPrefix[b]];
            if (local == std::string_view(p + other.local, other.start + other.length - other.local) &&
                *one.uri == *other.uri)
                return 0;
        }
    }
#if defined(__SSE2__)
    // The shape of the tag, for the next of its kind: pieces of at most 16 bytes, each a name
    // right before "=" and the quote, kept as blocks of 16 bytes (those past the piece unused).
    std::size_t nameLength = nameEnd - i;
    bool fits = m_shapes && nameLength <= sizeof(TagShape::name) && n - i >= 16;
    for (unsigned int k = 0; fits && k < count; ++k)
        fits = seen[k].start + seen[k].length + 2 - seen[k].piece <= 16 && n - seen[k].piece >= 16;
    if (fits) {
        TagShape& shape = m_shapes[ShapeSlot(p + i, nameLength)];
        for (unsigned int k = 0; k < count; ++k) {
            std::size_t at = seen[k].piece;
            std::size_t length = seen[k].start + seen[k].length + 2 - at;
            char quote = p[at + length - 1];
            if (p[at + length - 2] != '=' || (quote != '"' && quote != '\'')) {
                fits = false;
                break;
            }
            std::memcpy(shape.pieces[k], p + at, 16);
            shape.lengths[k] = static_cast<std::uint8_t>(length);
        }
        if (fits) {
            std::memcpy(shape.name, p + i, 16);
            shape.nameLength = static_cast<std::uint8_t>(nameLength);
            shape.count = static_cast<std::uint8_t>(count);
            shape.version = m_bindingsVersion;
        } else {
            shape.count = 0;
        }
    }
#endif
    if (!empty) Push(p + i, nameEnd - i, n - i, m_bindings.size());
    return j + 1;
}

std::size_t StrictChecker::QuickShape(char const* p, std::size_t n, std::size_t i, std::size_t nameEnd)
{
#if defined(__SSE2__)
    // Whether the first `length` of the 16 bytes at `text` are those of `kept`.
    auto same = [](char const* text, unsigned char const* kept, std::size_t length) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text));
        __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(kept));
        unsigned int equal = static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        return (~equal & ((1u << length) - 1)) == 0;
    };
    std::size_t nameLength = nameEnd - i;
    if (!m_shapes || nameLength > sizeof(TagShape::name) || n - i < 16) return 0;
    TagShape const& shape = m_shapes[ShapeSlot(p + i, nameLength)];
    if (!shape.count || shape.version != m_bindingsVersion || shape.nameLength != nameLength ||
        !same(p + i, shape.name, nameLength))
        return 0;
    ValueScanner values(m_utf8);
    std::size_t j = nameEnd;
    if (shape.count >= kWindowAttributes) {
#if defined(VOVOZE_STRICT_WIDE)
        if (m_wide)
            j = WideShapeValues(p, n, nameEnd, shape.pieces, shape.lengths, shape.count, values, m_utf8);
        else
#endif
            j = ShapeValues(p, n, nameEnd, shape.pieces, shape.lengths, shape.count, values);
        if (!j) return 0;
    } else {
        for (unsigned int k = 0; k < shape.count; ++k) {
            std::size_t length = shape.lengths[k];
            if (n - j < 16 || !same(p + j, shape.pieces[k], length)) return 0;
            j = values.Close(p, j + length, n, p[j + length - 1]);
            if (!j) return 0;
            ++j;
        }
    }
    // The end, perhaps after blanks; anything else is not the shape.
    if (j < n && QuickClass(p[j]) & kQuickBlank) {
        do ++j;
        while (j < n && QuickClass(p[j]) & kQuickBlank);
    }
    if (j >= n) return 0;
    bool empty = p[j] == '/';
    if (empty && (j + 1 >= n || p[++j] != '>')) return 0;
    if (p[j] != '>') return 0;
    if (!empty) Push(p + i, nameLength, n - i, m_bindings.size());
    return j + 1;
#else
    (void)p, (void)n, (void)i, (void)nameEnd;
    return 0;
#endif
}

std::size_t StrictChecker::CharacterData(std::string_view text, std::size_t pos, std::size_t end, bool final)
{
    bool inside = m_fragment || !m_open.empty();
    unsigned char mask = inside ? (kStop | kControl | kBracket | (m_utf8 ? kHighEF : 0)) : (kStop | kNonBlank);
    char const* p = text.data();
    std::size_t i = pos;
    for (;;) {
        if (inside)
            i = SkipPlainData(p, i, end, mask, m_utf8);
        else
            while (i < end && !(DataClass(p[i]) & mask)) ++i;
        if (i >= end) return end;
        unsigned char kind = DataClass(p[i]) & mask;
        if (kind & kStop) return i;
        if (!inside) StrictFail(kStrictOutsideRoot, i);
        if (kind & kControl) StrictFail(kStrictBadChar, i);
        if (i + 2 >= end && !final) return i;  // "]]>" or U+FFFE might be cut here
        if (kind & kBracket) {
            if (i + 2 < end && p[i + 1] == ']' && p[i + 2] == '>') StrictFail(kStrictCDataEnd, i);
        } else if (i + 2 < end && static_cast<unsigned char>(p[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(p[i + 2]) & 0xFE) == 0xBE) {
            StrictFail(kStrictBadChar, i);
        }
        ++i;
    }
}

std::size_t StrictChecker::Reference(std::string_view text, std::size_t pos, bool final)
{
    if (!m_fragment && m_open.empty()) StrictFail(kStrictOutsideRoot, pos);
    // A reference ends at ";"; a blank, markup or quote ends it too, as a fault.
    std::size_t from = pos + std::max<std::size_t>(1, m_pending.from);
    std::size_t stop = from;
    while (stop < text.size() && !(DataClass(text[stop]) & kRefEnd)) ++stop;
    if (stop == text.size() && !final) {
        m_pending.from = text.size() - pos;
        return kNone;
    }
    char32_t value;
    std::string_view name;
    std::size_t end = ReadReference(text, pos, m_utf8, 0, value, name);
    if (value || PredefinedEntity(name)) return end;
    StrictEntity const* entity = m_dtd ? m_dtd->Entity(name) : nullptr;
    if (!entity) {
        if (!m_dtd || m_dtd->UndeclaredIsError()) StrictFail(kStrictUndeclaredEntity, pos);
    } else if (entity->kind == StrictEntity::eUnparsed) {
        StrictFail(kStrictUnparsedReference, pos);
    } else if (entity->kind == StrictEntity::eInternal) {
        CheckEntityContent(*entity, pos);
        // Well-formed where it is used: the next reference to it is taken at once.
        if (!m_fragment && name != m_knownEntity) {
            m_knownEntity.assign(name);
            if (name.size() < sizeof(m_knownBlock)) {
                std::memcpy(m_knownBlock, name.data(), name.size());
                m_knownBlock[name.size()] = ';';
            }
        }
    }
    return end;
}

void StrictChecker::CheckEntityContent(StrictEntity const& entity, std::size_t at)
{
    if (entity.contentState == 2) return;
    if (entity.contentState == 1) StrictFail(kStrictRecursiveEntity, at);
    // Each entity within an entity is checked by a checker of its own, on the machine stack.
    if (m_depth >= kMaxEntityDepth) StrictFail(kStrictEntityTooDeep, at);
    entity.contentState = 1;
    try {
        StrictChecker nested(m_utf8, *this);
        nested.CheckFragment(entity.text);
    } catch (StrictError& error) {
        if (error.id == kEndTagMismatch) error.id = kStrictEntityNotBalanced;
        error.offset = at;
        throw;
    }
    entity.contentState = 2;
}

// ---------------------------------------------------------------- markup

std::size_t StrictChecker::Markup(std::string_view text, std::size_t pos, bool final)
{
    std::size_t n = text.size();
    std::size_t held = n - pos;
    if (held < 2) {
        if (!final) return kNone;
        StrictFail(kUnexpectedEnd, pos);
    }
    char second = text[pos + 1];
    // Searches `pattern` from `start` (offset from pos) on, resuming where the last search
    // of the same construct stopped; kNone (and where to resume) when it is not held yet.
    auto search = [&](std::string_view pattern, std::size_t start) -> std::size_t {
        std::size_t from = pos + std::max(start, m_pending.from);
        std::size_t found = from <= n ? text.find(pattern, from) : kNone;
        if (found == kNone) {
            std::size_t resume = n - pos >= pattern.size() ? n - pos - (pattern.size() - 1) : 0;
            m_pending.from = std::max(start, resume);
        }
        return found;
    };

    if (second == '/') {
        // Mostly "</name>", whole in the text held: no search needed.
        std::size_t nameEnd = NameEnd(text, pos + 2, m_utf8);
        if (nameEnd < n && text[nameEnd] == '>') {
            EndTag(text.substr(pos, nameEnd + 1 - pos), pos);
            return nameEnd + 1;
        }
        std::size_t close = search(">", 2);
        if (close == kNone) {
            if (final) StrictFail(kUnexpectedEnd, pos);
            return kNone;
        }
        EndTag(text.substr(pos, close + 1 - pos), pos);
        return close + 1;
    }
    if (second == '?') {
        std::size_t close = search("?>", 2);
        if (close == kNone) {
            if (final) StrictFail(kUnfinishedMarkup, pos);
            return kNone;
        }
        std::string_view pi = text.substr(pos, close + 2 - pos);
        CheckInOrder(pi, m_utf8, pos, [&] {
            if (m_atStart && StartsWith(pi, 0, "<?xml") && (IsXmlBlank(pi[5]) || pi[5] == '?'))
                XmlDeclaration(pi, pos);
            else
                CheckProcessingInstruction(pi, m_utf8, pos);
        });
        return close + 2;
    }
    if (second != '!') {
        if (!m_fragment && m_open.empty() && m_seenRoot) StrictFail(kStrictSecondRoot, pos);
        std::size_t close = FindTagEnd(text, pos);
        if (close == kNone) {
            if (final) StrictFail(kUnexpectedEnd, pos);
            return kNone;
        }
        StartTag(text.substr(pos, close + 1 - pos), pos);
        return close + 1;
    }
    // "<!": a comment, a CDATA section or the document type declaration.
    static constexpr std::string_view kOpeners[] = {"<!--", "<![CDATA[", "<!DOCTYPE"};
    std::string_view opener;
    for (std::string_view candidate : kOpeners) {
        std::size_t length = std::min(held, candidate.size());
        if (text.compare(pos, length, candidate.substr(0, length)) == 0) {
            opener = candidate;
            break;
        }
    }
    if (opener.empty()) StrictFail(kStrictBadMarkup, pos);
    if (held < opener.size()) {
        if (final) StrictFail(opener[2] == '[' ? kUnfinishedCData : kUnfinishedMarkup, pos);
        return kNone;
    }
    if (opener[2] == '-') {
        std::size_t close = search("-->", 4);
        if (close == kNone) {
            if (final) StrictFail(kUnfinishedMarkup, pos);
            return kNone;
        }
        std::string_view comment = text.substr(pos, close + 3 - pos);
        CheckInOrder(comment, m_utf8, pos, [&] { CheckComment(comment, pos); });
        return close + 3;
    }
    if (opener[2] == '[') {
        if (!m_fragment && m_open.empty()) StrictFail(kStrictOutsideRoot, pos);
        std::size_t close = search("]]>", 9);
        if (close == kNone) {
            if (final) StrictFail(kUnfinishedCData, pos);
            return kNone;
        }
        CheckChars(text.substr(pos, close + 3 - pos), m_utf8, pos);
        return close + 3;
    }
    if (m_fragment || m_seenDoctype || m_seenRoot) StrictFail(kStrictMisplacedDoctype, pos);
    std::size_t close = FindDoctypeEnd(text, pos);
    if (close == kNone) {
        if (final) StrictFail(kUnfinishedMarkup, pos);
        return kNone;
    }
    auto dtd = std::make_unique<StrictDtd>(m_utf8);
    try {
        dtd->Check(text.substr(pos, close + 1 - pos), m_standalone);
    } catch (StrictError& error) {
        error.offset += pos;
        throw;
    }
    m_ownDtd = std::move(dtd);
    m_dtd = m_ownDtd.get();
    m_seenDoctype = true;
    return close + 1;
}

std::size_t StrictChecker::FindTagEnd(std::string_view text, std::size_t pos)
{
    // A tag ends at the first ">" outside its quoted values; a quote opens a value only after
    // "=", so that a stray quote is reported where it stands rather than swallowing the tag.
    std::size_t n = text.size();
    std::size_t i = pos + std::max<std::size_t>(1, m_pending.from);
    char quote = m_pending.quote;
    while (i < n) {
        if (quote) {
            std::size_t close = text.find(quote, i);
            if (close == kNone) {
                i = n;
                break;
            }
            quote = 0;
            i = close + 1;
            continue;
        }
        std::size_t j = i;
        while (j < n && !(DataClass(text[j]) & kTagStop)) ++j;
        if (j == n) {
            i = n;
            break;
        }
        char c = text[j];
        if (c == '>') return j;
        if (c == '<') {
            // A fault of the tag before the "<" comes first.
            std::string tag(text.substr(pos, j - pos));
            tag += '>';
            try {
                StartTag(tag, pos);
            } catch (StrictError const& error) {
                if (error.offset < j) throw;
            }
            StrictFail(kTagInterrupted, j);
        }
        std::size_t before = j;
        while (before > pos && IsXmlBlank(text[before - 1])) --before;
        if (text[before - 1] == '=') quote = c;
        i = j + 1;
    }
    m_pending.from = i - pos;
    m_pending.quote = quote;
    return kNone;
}

std::size_t StrictChecker::FindDoctypeEnd(std::string_view text, std::size_t pos)
{
    // The declaration ends at the ">" after its internal subset; inside the subset, literals,
    // comments and processing instructions may hold "]" and ">".
    std::size_t n = text.size();
    std::size_t i = pos + std::max<std::size_t>(9, m_pending.from);
    Pending state = m_pending;
    while (i < n) {
        if (state.quote) {
            std::size_t close = text.find(state.quote, i);
            if (close == kNone) {
                i = n;
                break;
            }
            state.quote = 0;
            i = close + 1;
        } else if (state.inside == 1) {
            std::size_t close = text.find("-->", i);
            if (close == kNone) {
                i = std::max(i, n - 2);
                break;
            }
            state.inside = 0;
            i = close + 3;
        } else if (state.inside == 2) {
            std::size_t close = text.find("?>", i);
            if (close == kNone) {
                i = std::max(i, n - 1);
                break;
            }
            state.inside = 0;
            i = close + 2;
        } else {
            std::size_t j = text.find_first_of(state.subset ? "\"'<]" : "\"'[>", i);
            if (j == kNone) {
                i = n;
                break;
            }
            char c = text[j];
            if (c == '>') return j;
            if (c == '[') {
                state.subset = true;
                i = j + 1;
            } else if (c == ']') {
                state.subset = false;
                i = j + 1;
            } else if (c == '<') {
                if (j + 3 >= n) {
                    i = j;
                    break;
                }
                if (text[j + 1] == '?') {
                    state.inside = 2;
                    i = j + 2;
                } else if (text.compare(j + 1, 3, "!--") == 0) {
                    state.inside = 1;
                    i = j + 4;
                } else {
                    i = j + 1;
                }
            } else {
                state.quote = c;
                i = j + 1;
            }
        }
    }
    state.from = i - pos;
    m_pending = state;
    return kNone;
}

void StrictChecker::XmlDeclaration(std::string_view decl, std::size_t base)
{
    // version, then encoding and standalone if given, in this order, each as
    // name S? = S? quoted value.
    std::size_t end = decl.size() - 2;
    std::size_t p = 5;
    auto pseudo = [&](std::string_view name, bool required) -> std::string_view {
        std::size_t q = SkipBlanks(decl, p);
        if (q >= end || !StartsWith(decl, q, name)) {
            if (required) StrictFail(kStrictBadDecl, base + q);
            return {};
        }
        if (q == p) StrictFail(kStrictBadDecl, base + q);
        q = SkipBlanks(decl, q + name.size());
        if (q >= end || decl[q] != '=') StrictFail(kStrictBadDecl, base + q);
        q = SkipBlanks(decl, q + 1);
        char quote = q < end ? decl[q] : 0;
        if (quote != '"' && quote != '\'') StrictFail(kStrictBadDecl, base + q);
        std::size_t close = decl.find(quote, q + 1);
        if (close == kNone || close >= end) StrictFail(kStrictBadDecl, base + q);
        p = close + 1;
        return decl.substr(q + 1, close - q - 1);
    };
    std::string_view version = pseudo("version", true);
    bool goodVersion = version.size() > 2 && version.substr(0, 2) == "1."sv;
    for (std::size_t i = 2; goodVersion && i < version.size(); ++i)
        goodVersion = version[i] >= '0' && version[i] <= '9';
    if (!goodVersion) StrictFail(kStrictBadDecl, base + p - version.size() - 1);
    std::string_view encoding = pseudo("encoding", false);
    if (encoding.data()) {
        bool good = !encoding.empty() && ((encoding[0] | 0x20) >= 'a' && (encoding[0] | 0x20) <= 'z');
        for (char c : encoding)
            good = good && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                            c == '_' || c == '-');
        if (!good) StrictFail(kStrictBadDecl, base + p - encoding.size() - 1);
        if (m_encodingFits && !m_encodingFits(encoding))
            StrictFail(kStrictEncodingMismatch, base + p - encoding.size() - 1);
    }
    std::string_view standalone = pseudo("standalone", false);
    if (standalone.data()) {
        if (standalone != "yes"sv && standalone != "no"sv) StrictFail(kStrictBadDecl, base + p - standalone.size() - 1);
        m_standalone = standalone == "yes"sv;
    }
    std::size_t q = SkipBlanks(decl, p);
    if (q != end) StrictFail(kStrictBadDecl, base + q);
}

// ---------------------------------------------------------------- tags

void StrictChecker::CheckValue(std::string_view value, std::size_t base) const
{
    CheckInOrder(value, m_utf8, base, [&] { m_dtd->CheckAttributeValue(value, base); });
}

void StrictChecker::StartTag(std::string_view tag, std::size_t base)
{
    // Names and blanks hold only legal characters; the values are checked on their own.
    std::size_t nameEnd = NameEnd(tag, 1, m_utf8);
    if (nameEnd == 1) StrictFail(kStrictBadName, base + 1);
    std::size_t last = tag.size() - 1;
    bool empty = last - 1 >= nameEnd && tag[last - 1] == '/';
    std::size_t contentEnd = empty ? last - 1 : last;
    m_attributes.clear();
    bool namespaced = false;  // some attribute has a prefix or declares a namespace
    std::size_t p = nameEnd;
    for (;;) {
        std::size_t q = SkipBlanks(tag, p);
        if (q >= contentEnd) break;
        if (q == p) StrictFail(kStrictBadTag, base + q);
        std::size_t attrEnd = NameEnd(tag, q, m_utf8);
        if (attrEnd == q) {
            char c = tag[q];
            StrictFail(c == '"' || c == '\'' || c == '=' || c == '/' ? kStrictBadTag : kStrictBadName, base + q);
        }
        std::size_t r = SkipBlanks(tag, attrEnd);
        if (r >= contentEnd || tag[r] != '=') StrictFail(kNoEqual, base + r);
        r = SkipBlanks(tag, r + 1);
        char quote = r < contentEnd ? tag[r] : 0;
        if (quote != '"' && quote != '\'') StrictFail(kStrictUnquotedValue, base + r);
        // The value up to its quote, in one pass that also notes whether it needs a closer
        // look (a reference, "<", a character XML may refuse).
        std::size_t close = r + 1;
        bool plain = true;
        unsigned char const mask = kStop | kControl | kTagStop | (m_utf8 ? kHighEF : 0);
        for (;;) {
            while (close < contentEnd && !(DataClass(tag[close]) & mask)) ++close;
            if (close >= contentEnd) StrictFail(kStrictBadTag, base + r);
            char c = tag[close];
            if (c == quote) break;
            if (c != '>' && c != '"' && c != '\'') plain = false;
            ++close;
        }
        std::string_view value = tag.substr(r + 1, close - r - 1);
        if (!plain) CheckValue(value, base + r + 1);
        std::string_view name = tag.substr(q, attrEnd - q);
        // The reading itself knows only these two values of xml:space.
        if (name == "xml:space"sv && value != "default"sv && value != "preserve"sv) StrictFail(kBadSpace, base + r);
        std::uint32_t hash = 2166136261u;
        for (char c : name) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
            namespaced |= c == ':';
        }
        namespaced |= name.size() == 5 && name[0] == 'x';  // "xmlns" perhaps
        if (m_attributes.size() < kFewAttributes) {
            for (Attribute const& other : m_attributes)
                if (other.hash == hash && other.name == name) StrictFail(kStrictDuplicateAttribute, base + q);
        } else {
            if (m_attributes.size() == kFewAttributes) {
                m_attributeNames.clear();
                for (Attribute const& other : m_attributes) m_attributeNames.insert(other.name);
            }
            if (!m_attributeNames.insert(name).second) StrictFail(kStrictDuplicateAttribute, base + q);
        }
        m_attributes.push_back(Attribute{name, value, base + q, hash});
        p = close + 1;
    }
    std::string_view name = tag.substr(1, nameEnd - 1);
    if (!namespaced) {
        // The common tag: only the element's own prefix to look at.
        Namespaces(name, base + 1);
        Open(name, empty, m_bindings.size());
        return;
    }

    // Namespaces: the declarations of this tag first, then every name's prefix.
    std::size_t bindingsBefore = m_bindings.size();
    for (Attribute const& a : m_attributes) {
        if (!IsNamespaceDeclaration(a.name)) continue;
        bool isDefault = a.name.size() == 5;
        std::string_view prefix = isDefault ? std::string_view() : a.name.substr(6);
        if (!isDefault && (prefix.empty() || FindColon(prefix) != kNone || NameEnd(prefix, 0, m_utf8) != prefix.size()))
            StrictFail(kStrictNotQName, a.offset);
        if (prefix == "xmlns"sv) StrictFail(kStrictBadNamespace, a.offset);
        if (prefix == "xml"sv) {
            if (a.value != kXmlNamespace) StrictFail(kStrictBadNamespace, a.offset);
            continue;
        }
        if (a.value == kXmlNamespace || a.value == kXmlnsNamespace || (!isDefault && a.value.empty()))
            StrictFail(kStrictBadNamespace, a.offset);
        // Namespace names are compared as the attribute values they are, references replaced.
        std::string uri;
        m_dtd->AppendValue(a.value, uri);
        if (uri == kXmlNamespace || uri == kXmlnsNamespace) StrictFail(kStrictBadNamespace, a.offset);
        m_bindings.push_back(Binding{std::string(prefix), std::move(uri)});
        ++m_bindingsVersion;
    }
    Namespaces(name, base + 1);
    unsigned int prefixed = 0;
    for (Attribute& a : m_attributes) {
        if (IsNamespaceDeclaration(a.name)) continue;
        Namespaces(a.name, a.offset);
        std::size_t colon = FindColon(a.name);
        if (colon == kNone) continue;
        ++prefixed;
        std::string_view prefix = a.name.substr(0, colon);
        a.uri = prefix == "xml"sv ? kXmlNamespace : std::string_view(*Lookup(prefix));
        a.local = a.name.substr(colon + 1);
    }
    if (prefixed > 1) {
        // Two attributes whose names differ only in prefixes bound to one namespace.
        std::unordered_set<std::string> expanded;
        for (std::size_t i = 0; i < m_attributes.size(); ++i) {
            Attribute const& a = m_attributes[i];
            if (a.local.empty()) continue;
            if (prefixed <= kFewAttributes) {
                for (std::size_t j = 0; j < i; ++j)
                    if (m_attributes[j].local == a.local && m_attributes[j].uri == a.uri)
                        StrictFail(kStrictDuplicateAttribute, a.offset);
                continue;
            }
            std::string key(a.uri);
            key += '\0';
            key += a.local;
            if (!expanded.insert(std::move(key)).second) StrictFail(kStrictDuplicateAttribute, a.offset);
        }
    }
    Open(name, empty, bindingsBefore);
}

void StrictChecker::Open(std::string_view name, bool empty, std::size_t bindingsBefore)
{
    if (!m_fragment && m_open.empty()) m_seenRoot = true;
    if (empty) {
        if (m_bindings.size() != bindingsBefore) {
            m_bindings.resize(bindingsBefore);
            ++m_bindingsVersion;
        }
        return;
    }
    Push(name.data(), name.size(), name.size(), bindingsBefore);
}

std::string const* StrictChecker::Lookup(std::string_view prefix) const
{
    for (std::size_t i = m_bindings.size(); i-- > 0;) {
        std::string const& bound = m_bindings[i].prefix;
        if (bound.size() != prefix.size()) continue;
        std::size_t k = 0;
        while (k < prefix.size() && bound[k] == prefix[k]) ++k;
        if (k == prefix.size()) return &m_bindings[i].uri;
    }
    return nullptr;
}

void StrictChecker::Namespaces(std::string_view name, std::size_t base)
{
    std::size_t colon = FindColon(name);
    if (colon == kNone) return;
    std::string_view local = name.substr(colon + 1);
    if (colon == 0 || local.empty() || FindColon(local) != kNone || NameEnd(local, 0, m_utf8) != local.size())
        StrictFail(kStrictNotQName, base);
    std::string_view prefix = name.substr(0, colon);
    if (prefix == "xml"sv) return;
    if (prefix == "xmlns"sv) StrictFail(kStrictBadNamespace, base);
    std::string const* uri = Lookup(prefix);
    if (!uri) StrictFail(kStrictUnboundPrefix, base);
}

void StrictChecker::EndTag(std::string_view tag, std::size_t base)
{
    // A name, blanks and ">" hold only legal characters: anything else is a malformed tag.
    std::size_t nameEnd = NameEnd(tag, 2, m_utf8);
    if (nameEnd == 2) StrictFail(kEndTagUnnamed, base + 2);
    std::size_t q = SkipBlanks(tag, nameEnd);
    if (q != tag.size() - 1) StrictFail(kEndTagMalformed, base + q);
    std::string_view name = tag.substr(2, nameEnd - 2);
    if (m_open.empty()) StrictFail(kEndTagMismatch, base + 2);
    std::string_view open(m_openNames.data() + m_open.back().nameStart, m_open.back().nameLength);
    bool same = open.size() == name.size();
    for (std::size_t i = 0; same && i < name.size(); ++i) same = open[i] == name[i];
    if (!same) StrictFail(kEndTagMismatch, base + 2);
    Close();
}

}  // namespace vovoze::detail
