// The character rules of well-formed XML 1.0 (fifth edition) over the library's 8-bit text:
// legal characters, the Name and NCName productions, character references, and the message ids
// of the strict checks. Text is in either text code page: UTF-8, or Windows-1252 (each byte one
// character, its Unicode value by the code page's table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vovoze::detail {

// Message ids of the violations that only the strict checks find.
enum StrictId : unsigned int {
    kStrictBadName = 28128,             // a name that breaks the Name rule
    kStrictBadChar = 28129,             // a character that XML does not allow
    kStrictMisplacedDecl = 28130,       // an XML declaration elsewhere than at the very start
    kStrictBadDecl = 28131,             // an XML declaration out of its grammar
    kStrictUnquotedValue = 28132,       // an attribute value without quotes
    kStrictLessInValue = 28133,         // "<" in an attribute value
    kStrictDuplicateAttribute = 28134,  // an attribute given twice in one tag
    kStrictBadReference = 28135,        // "&" that does not begin a well-formed reference
    kStrictBadCharReference = 28136,    // a character reference to a character XML does not allow
    kStrictUndeclaredEntity = 28137,    // a reference to an entity that is not declared
    kStrictDoubleHyphen = 28138,        // "--" inside a comment
    kStrictCDataEnd = 28139,            // "]]>" in character data
    kStrictReservedTarget = 28140,      // a processing instruction named "xml" in another case
    kStrictUnboundPrefix = 28141,       // a namespace prefix that no declaration binds
    kStrictBadNamespace = 28142,        // a namespace declaration that the namespace rules forbid
    kStrictNotQName = 28143,            // a name with a misplaced colon
    kStrictOutsideRoot = 28144,         // text, reference or CDATA outside the root element
    kStrictSecondRoot = 28145,          // a second root element
    kStrictNoRoot = 28146,              // a document without root element
    kStrictBadDeclaration = 28147,      // a markup declaration of the DTD out of its grammar
    kStrictPERefInDecl = 28148,         // a parameter-entity reference inside a declaration
    kStrictMisplacedDoctype = 28149,    // a document type declaration after the root or twice
    kStrictRecursiveEntity = 28150,     // an entity that refers to itself
    kStrictUnparsedReference = 28151,   // a reference to an unparsed entity, or to an external one in a value
    kStrictEntityNotBalanced = 28152,   // an entity whose text is not well-formed where it is used
    kStrictBadMarkup = 28153,           // "<!" opening no known construct
    kStrictBadPI = 28154,               // a processing instruction without target or blank after it
    kStrictBadTag = 28155,              // a start or end tag out of its grammar
    kStrictBadEncoding = 28156,         // bytes that are no character of the document's encoding
    kStrictEntityTooDeep = 28157,       // entities within entities deeper than the checker goes
    kStrictEncodingMismatch = 28158     // a declared encoding that the byte order mark or first bytes contradict
};

// A violation found at `offset` bytes into the text that was being checked.
struct StrictError {
    unsigned int id;
    std::size_t offset;
};

[[noreturn]] inline void StrictFail(unsigned int id, std::size_t offset) { throw StrictError{id, offset}; }

// Value of a character that cannot be decoded.
constexpr char32_t kNoChar = 0xFFFFFFFF;

// The Unicode value of a Windows-1252 byte (the five bytes the code page leaves undefined keep
// their C1 value).
char32_t Cp1252Char(unsigned char byte) noexcept;

// The character at text[pos], its value, and pos moved past it; kNoChar for a broken UTF-8
// sequence (pos moves one byte). Precondition: pos < text.size().
inline char32_t NextChar(std::string_view text, std::size_t& pos, bool utf8) noexcept
{
    unsigned char b = static_cast<unsigned char>(text[pos++]);
    if (b < 0x80) return b;
    if (!utf8) return Cp1252Char(b);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0 || pos + static_cast<std::size_t>(extra) > text.size()) return kNoChar;
    char32_t cp = b & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if ((c & 0xC0) != 0x80) return kNoChar;
        cp = (cp << 6) | (c & 0x3F);
        ++pos;
    }
    return cp;
}

// Char: tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD, U+10000 to U+10FFFF.
constexpr bool IsXmlChar(char32_t c) noexcept
{
    return c >= 0x20 ? (c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF))
                     : (c == 0x9 || c == 0xA || c == 0xD);
}

constexpr bool IsXmlBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// NameStartChar of the fifth edition (":" included).
constexpr bool IsNameStartChar(char32_t c) noexcept
{
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// NameChar of the fifth edition.
constexpr bool IsNameChar(char32_t c) noexcept
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
               c == '-' || c == '.';
    return IsNameStartChar(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The end of the run of name characters that begins at `pos` (pos itself when there is none).
// With `start`, the first one must be a name start character.
std::size_t NameCharsEnd(std::string_view text, std::size_t pos, bool utf8, bool start) noexcept;

// ASCII name characters: bit 1 name start, bit 2 name character.
extern unsigned char const kAsciiNameClass[128];

// The end of the Name at `pos`, or `pos` when no name begins there. Names of ASCII letters are
// read here; others go on in NameCharsEnd.
inline std::size_t NameEnd(std::string_view text, std::size_t pos, bool utf8) noexcept
{
    std::size_t n = text.size();
    if (pos >= n) return pos;
    unsigned char first = static_cast<unsigned char>(text[pos]);
    if (first >= 0x80 || !(kAsciiNameClass[first] & 1)) return NameCharsEnd(text, pos, utf8, true);
    std::size_t i = pos + 1;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) return NameCharsEnd(text, i, utf8, false);
        if (!(kAsciiNameClass[c] & 2)) break;
        ++i;
    }
    return i;
}

// Whether all of `text` is one Name.
inline bool IsName(std::string_view text, bool utf8) noexcept
{
    return !text.empty() && NameEnd(text, 0, utf8) == text.size();
}

// Whether all of `text` is one Nmtoken (name characters, any first one).
inline bool IsNmtoken(std::string_view text, bool utf8) noexcept
{
    return !text.empty() && NameCharsEnd(text, 0, utf8, false) == text.size();
}

// The offset of the first character in `text` that XML does not allow, or npos.
std::size_t FindIllegalChar(std::string_view text, bool utf8) noexcept;

// Runs `check` over a construct `text` found at `base`, and reports whichever comes first: its
// violation or a character XML does not allow.
template <class Check>
void CheckInOrder(std::string_view text, bool utf8, std::size_t base, Check check)
{
    std::size_t bad = FindIllegalChar(text, utf8);
    try {
        check();
    } catch (StrictError const& error) {
        if (bad != std::string_view::npos && base + bad < error.offset) StrictFail(kStrictBadChar, base + bad);
        throw;
    }
    if (bad != std::string_view::npos) StrictFail(kStrictBadChar, base + bad);
}

// The end of the decimal (or `hex`) digits of a character reference from p[pos] (before
// p[n]), and their value in `code`; a value beyond U+10FFFF stays beyond it, however many
// digits follow.
inline std::size_t CharReferenceDigits(char const* p, std::size_t pos, std::size_t n, bool hex,
                                       std::uint32_t& code) noexcept
{
    code = 0;
    std::size_t i = pos;
    for (; i < n; ++i) {
        char c = p[i];
        unsigned int d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned int>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<unsigned int>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<unsigned int>(c - 'A' + 10);
        else
            break;
        code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + d;
    }
    return i;
}

// Checks the reference at text[pos] ("&" first); returns its end (past ";"). For a character
// reference, `value` gets the character; for an entity reference, `value` is 0 and `name` the
// name. Throws StrictError (at `base` + the offset in `text`) for a reference out of its grammar
// or to a character XML does not allow.
std::size_t ReadReference(std::string_view text, std::size_t pos, bool utf8, std::size_t base, char32_t& value,
                          std::string_view& name);

// Checks a whole processing instruction ("<?" to "?>"): a target that is a Name without colon,
// other than "xml" in any case, and a blank between the target and any content. Throws
// StrictError at `base` + the offset in `pi`.
void CheckProcessingInstruction(std::string_view pi, bool utf8, std::size_t base);

// Checks a whole comment ("<!--" to the first "-->"): no "--" inside, none before the "-->".
void CheckComment(std::string_view comment, std::size_t base);

// The character of a predefined entity ("lt", "gt", "amp", "apos", "quot"), or 0.
char PredefinedEntity(std::string_view name) noexcept;

// Appends `c` to `out` as text of the code page ("?" where Windows-1252 has no such character).
void AppendChar(char32_t c, bool utf8, std::string& out);

}  // namespace vovoze::detail
