/*
 * Reads 8-bit XML text by offset, in UTF-8 or Windows-1252 as the `utf8` flag tells. The scanning
 * functions return the place where they stopped, so a result equal to the starting offset means
 * that nothing was found there. The checks build on them and report a violation by throwing
 * through StrictFail, at `base` plus the offset in the piece, which places it in the larger text
 * the piece was cut from. Tables worked out at compile time settle the common ASCII bytes, and
 * only bytes from 0x80 up are decoded to a code point.
 */
#include <vovoze/input/detail/StrictText.h>

#include <cstring>

namespace vovoze::detail {

using namespace std::string_view_literals;

namespace {

// Windows-1252 bytes 0x80 to 0x9F.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ASCII name characters: 1 name start, 2 name character.
struct AsciiNames {
    unsigned char of[128] = {};
    constexpr AsciiNames()
    {
        for (int c = 0; c < 128; ++c) {
            if (IsNameStartChar(static_cast<char32_t>(c))) of[c] |= 1;
            if (IsNameChar(static_cast<char32_t>(c))) of[c] |= 2;
        }
    }
};

constexpr AsciiNames kAsciiNames;

// Bytes that may stand for a character XML refuses: 1 the C0 controls other than tab, line feed
// and carriage return; 2 the first byte of U+FFFE and U+FFFF in UTF-8.
struct Suspects {
    // Indexed by the raw byte, so a scan does one lookup per byte and looks closer only where the
    // entry is not 0.
    unsigned char of[256] = {};
    constexpr Suspects()
    {
        for (int c = 0; c < 0x20; ++c) of[c] = 1;
        for (char c : {'\t', '\n', '\r'}) of[static_cast<unsigned char>(c)] = 0;
        of[0xEF] = 2;
    }
};

constexpr Suspects kSuspects;

}  // namespace

// Holds the same classes as kAsciiNames, but with external linkage, so that the inline NameEnd of
// the header can read it.
unsigned char const kAsciiNameClass[128] = {
#define VOVOZE_NAME_CLASS(c) static_cast<unsigned char>((IsNameStartChar(c) ? 1 : 0) | (IsNameChar(c) ? 2 : 0))
#define VOVOZE_NAME_CLASS8(c)                                                                                   \
    VOVOZE_NAME_CLASS((c)), VOVOZE_NAME_CLASS((c) + 1), VOVOZE_NAME_CLASS((c) + 2), VOVOZE_NAME_CLASS((c) + 3), \
        VOVOZE_NAME_CLASS((c) + 4), VOVOZE_NAME_CLASS((c) + 5), VOVOZE_NAME_CLASS((c) + 6), VOVOZE_NAME_CLASS((c) + 7)
    VOVOZE_NAME_CLASS8(0),  VOVOZE_NAME_CLASS8(8),   VOVOZE_NAME_CLASS8(16),
    VOVOZE_NAME_CLASS8(24), VOVOZE_NAME_CLASS8(32),  VOVOZE_NAME_CLASS8(40),
    VOVOZE_NAME_CLASS8(48), VOVOZE_NAME_CLASS8(56),  VOVOZE_NAME_CLASS8(64),
    VOVOZE_NAME_CLASS8(72), VOVOZE_NAME_CLASS8(80),  VOVOZE_NAME_CLASS8(88),
    VOVOZE_NAME_CLASS8(96), VOVOZE_NAME_CLASS8(104), VOVOZE_NAME_CLASS8(112),
    VOVOZE_NAME_CLASS8(120)
#undef VOVOZE_NAME_CLASS8
#undef VOVOZE_NAME_CLASS
};

char32_t Cp1252Char(unsigned char byte) noexcept
{
    // 0x80 gives U+20AC through the table, while 0xE9 is outside it and is its own value, U+00E9.
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

std::size_t NameCharsEnd(std::string_view text, std::size_t pos, bool utf8, bool start) noexcept
{
    std::size_t i = pos;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // Only the character at `pos` can be held to the stricter start rule. NameEnd passes
        // `start` as false when it hands over in the middle of a name, where a digit or "-" is
        // allowed.
        unsigned char mask = start && i == pos ? 1 : 2;
        if (b < 0x80) {
            if (!(kAsciiNames.of[b] & mask)) break;
            ++i;
            continue;
        }
        // Decoding moves a copy, so that a refused character leaves `i` on its first byte. A
        // broken sequence decodes to kNoChar, which is in no name range and so ends the name.
        std::size_t next = i;
        char32_t c = NextChar(text, next, utf8);
        if (!(mask == 1 ? IsNameStartChar(c) : IsNameChar(c))) break;
        i = next;
    }
    return i;
}

std::size_t FindIllegalChar(std::string_view text, bool utf8) noexcept
{
    char const* p = text.data();
    std::size_t n = text.size();
    // In Windows-1252 the byte 0xEF is an ordinary letter, so its class is masked out there.
    unsigned char const mask = utf8 ? 3 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(p[i]);
        if (!(kSuspects.of[b] & mask)) continue;
        if (b < 0x20) return i;
        // Clearing the low bit lets one comparison take both EF BF BE and EF BF BF; EF BF BD, the
        // legal U+FFFD, does not pass it.
        if (b == 0xEF) {
            // U+FFFE and U+FFFF are the only UTF-8 sequences of legal form that XML refuses
            // (the decoder lets no surrogate through).
            if (i + 2 < n && static_cast<unsigned char>(p[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(p[i + 2]) & 0xFE) == 0xBE)
                return i;
        }
    }
    return std::string_view::npos;
}

void CheckProcessingInstruction(std::string_view pi, bool utf8, std::size_t base)
{
    std::size_t end = NameEnd(pi, 2, utf8);
    if (end == 2) StrictFail(kStrictBadPI, base + 2);
    std::string_view target = pi.substr(2, end - 2);
    // Setting bit 0x20 folds ASCII case: "xml" itself is reported as a misplaced declaration,
    // "XML" or "Xml" as a reserved target.
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
        StrictFail(target == "xml"sv ? kStrictMisplacedDecl : kStrictReservedTarget, base);
    if (target.find(':') != std::string_view::npos) StrictFail(kStrictNotQName, base + 2);
    // The two bytes left for "?>" mean no content: in "<?a?>" `end` is 3 and the size 5, so no
    // blank is asked for. "<?a+b?>" fails at offset 3.
    if (end + 2 < pi.size() && !IsXmlBlank(pi[end])) StrictFail(kStrictBadPI, base + end);
}

void CheckComment(std::string_view comment, std::size_t base)
{
    // The comment ends at its first "-->"; a "--" before it, or a "-" just before it, breaks
    // the rule that "--" stands only in the closing mark.
    std::size_t hyphens = comment.find("--", 4);
    // The search starts past "<!--". In "<!--a-->" it finds 5, and 5 + 3 is the size, 8; in
    // "<!--a--->" it also finds 5, but the size is 9.
    if (hyphens + 3 != comment.size()) StrictFail(kStrictDoubleHyphen, base + hyphens);
}

char PredefinedEntity(std::string_view name) noexcept
{
    if (name == "lt"sv) return '<';
    if (name == "gt"sv) return '>';
    if (name == "amp"sv) return '&';
    if (name == "apos"sv) return '\'';
    if (name == "quot"sv) return '"';
    return 0;
}

std::size_t ReadReference(std::string_view text, std::size_t pos, bool utf8, std::size_t base, char32_t& value,
                          std::string_view& name)
{
    std::size_t i = pos + 1;
    // 0 marks an entity reference without ambiguity, since IsXmlChar refuses "&#0;" below.
    value = 0;
    name = {};
    if (i < text.size() && text[i] == '#') {
        ++i;
        bool hex = i < text.size() && text[i] == 'x';
        if (hex) ++i;
        std::size_t digits = i;
        std::uint32_t code;
        i = CharReferenceDigits(text.data(), i, text.size(), hex, code);
        // Catches "&#;", "&#x;" and a missing ";". An upper-case "X" is not taken as the hex mark,
        // so "&#X41;" stops here too, with no digits.
        if (i == digits || i >= text.size() || text[i] != ';') StrictFail(kStrictBadReference, base + pos);
        if (!IsXmlChar(code)) StrictFail(kStrictBadCharReference, base + pos);
        value = code;
        return i + 1;
    }
    std::size_t end = NameEnd(text, i, utf8);
    if (end == i || end >= text.size() || text[end] != ';') StrictFail(kStrictBadReference, base + pos);
    // A view into `text`, valid only as long as the storage behind it.
    name = text.substr(i, end - i);
    return end + 1;
}

void AppendChar(char32_t c, bool utf8, std::string& out)
{
    if (!utf8) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            return;
        }
        // U+20AC is found at index 0 and written as 0x80. U+0080 is not in the table, so it
        // becomes "?" rather than a byte that would read back as another character.
        for (unsigned int i = 0; i < 32; ++i) {
            if (kCp1252High[i] == c) {
                out += static_cast<char>(0x80 + i);
                return;
            }
        }
        out += '?';
        return;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace vovoze::detail
