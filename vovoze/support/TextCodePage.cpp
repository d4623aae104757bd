/*
 * Settles whether the process's text is Windows-1252 or UTF-8, and converts between that text and
 * Unicode code points. Resolve reads the setting under a lock and keeps the answer in s_current;
 * the methods that depend on the code page branch on IsUtf8. DecodeUtf8 is the strict decoder
 * beneath Next and ValidUtf8Length, and EncodeUtf8 the writer beneath the append methods. The XML
 * name checks read through Next, so they follow the current code page too.
 */
#include <vovoze/imported/EInetException.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/support/TextCodePage.h>

#include <mutex>

// 0 means not settled yet, so a stored page has to be nonzero.
std::atomic<int> ETextCodePage::s_current{0};

namespace {

// The Unicode code points of the bytes 0x80 to 0x9F; the five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value, so that
// every byte survives a trip through Unicode. The other bytes are their own code point.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// These code points equal their own byte but lie below 0x100, where HighCp1252 answers 0, so
// callers test them separately.
bool IsUndefinedCp1252(std::uint32_t cp) noexcept
{
    return cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D;
}

// The Windows-1252 byte of a code point above 0xFF that it holds, 0 for the others.
unsigned char HighCp1252(std::uint32_t cp) noexcept
{
    // 0x2122 is the largest entry of kHigh, so anything above it needs no search. 0x20AC matches
    // entry 0 and gives byte 0x80; a match is never 0, which leaves 0 free to mean none.
    if (cp < 0x100 || cp > 0x2122) return 0;
    for (unsigned int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::mutex g_resolveLock;

}  // namespace

ETextCodePage::eCodePage ETextCodePage::Resolve()
{
    std::lock_guard<std::mutex> guard(g_resolveLock);
    // Read again under the lock: a thread that waited here takes the page the first one stored
    // instead of reading the setting again.
    int v = s_current.load(std::memory_order_acquire);
    if (v) return static_cast<eCodePage>(v);
    Chaine value = EProcessSettings::Get("Text.CodePage", "windows-1252");
    eCodePage page;
    if (EqualsAsciiNoCase(value.View(), "windows-1252"))
        page = eWindows1252;
    else if (EqualsAsciiNoCase(value.View(), "utf-8"))
        page = eUTF8;
    else
        throw EInetException(Chaine("Unknown text code page in the setting Text.CodePage: \"") + value +
                             "\" (\"windows-1252\" or \"utf-8\")");
    // Reached only for a recognised value. After the throw above, s_current is still 0 and the
    // next call reads the setting again.
    s_current.store(page, std::memory_order_release);
    return page;
}

ETextCodePage::eCodePage ETextCodePage::ResolveNoThrow() noexcept
{
    try {
        return Resolve();
    } catch (...) {
        // The fallback is not stored, so a later Resolve still reads the setting and can still
        // throw.
        return eWindows1252;
    }
}

char const* ETextCodePage::Name() { return IsUtf8() ? "utf-8" : "windows-1252"; }

std::uint32_t ETextCodePage::Cp1252ToUnicode(unsigned char byte) noexcept
{
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : byte;
}

bool ETextCodePage::HasCp1252(std::uint32_t cp) noexcept
{
    // The same test as in UnicodeToCp1252, and the two must stay in step. Code point 0x80 is
    // refused, because byte 0x80 stands for 0x20AC.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF) || IsUndefinedCp1252(cp)) return true;
    return HighCp1252(cp) != 0;
}

unsigned char ETextCodePage::UnicodeToCp1252(std::uint32_t cp) noexcept
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF) || IsUndefinedCp1252(cp)) return static_cast<unsigned char>(cp);
    unsigned char b = HighCp1252(cp);
    // A code point without a byte becomes '?', which looks the same as a real '?'; HasCp1252 tells
    // them apart beforehand.
    return b ? b : '?';
}

// `size` must be at least 1, since the first byte is read unchecked. `length` is at least 1 even
// when the result is kInvalid, so a loop that adds it to its position always moves on.
std::uint32_t ETextCodePage::DecodeUtf8(char const* text, std::size_t size, std::size_t& length) noexcept
{
    auto const* p = reinterpret_cast<unsigned char const*>(text);
    unsigned char b = p[0];
    if (b < 0x80) {
        length = 1;
        return b;
    }
    std::size_t need = b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
    if (need == 0) {  // a continuation byte, an overlong lead or a byte never used
        length = 1;
        return kInvalid;
    }
    // Keeps the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. E2 82 AC starts at 0x2, then becomes 0x82, then 0x20AC.
    std::uint32_t cp = b & (0x7Fu >> need);
    std::size_t j = 1;
    for (; j < need && j < size; ++j) {
        unsigned char c = p[j];
        unsigned char low = 0x80, high = 0xBF;
        if (j == 1) {  // the second byte rules out overlong forms, surrogates and values above 0x10FFFF
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
            else if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        }
        // Stops before consuming the offending byte, so it is decoded afresh next time: E2 82 41
        // gives kInvalid with length 2, and the 'A' survives.
        if (c < low || c > high) break;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    // Text that ends inside a sequence also leaves `j` below `need` and gives kInvalid.
    length = j;
    return j == need ? cp : kInvalid;
}

std::size_t ETextCodePage::ValidUtf8Length(std::string_view text) noexcept
{
    std::size_t i = 0, n = text.size();
    while (i < n) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Returns the offset where the bad sequence starts, so a character cut off at the end is
        // left out of the valid length as a whole.
        if (DecodeUtf8(text.data() + i, n - i, length) == kInvalid) return i;
        i += length;
    }
    return n;
}

// `out` needs room for 4 bytes. The value is not checked: surrogates and values above 0x10FFFF
// must be filtered by the caller, as CodePointText does.
unsigned int ETextCodePage::EncodeUtf8(std::uint32_t cp, char* out) noexcept
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void ETextCodePage::AppendUtf8(std::uint32_t cp, std::string& out)
{
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
}

namespace {

// The text of a code point in the current code page, into `bytes` (room for 4); its length.
unsigned int CodePointText(std::uint32_t cp, char* bytes)
{
    // Zero, surrogates and values above 0x10FFFF become '?' in either code page.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        bytes[0] = '?';
        return 1;
    }
    if (ETextCodePage::IsUtf8()) return ETextCodePage::EncodeUtf8(cp, bytes);
    bytes[0] = static_cast<char>(ETextCodePage::UnicodeToCp1252(cp));
    return 1;
}

}  // namespace

void ETextCodePage::AppendCodePoint(std::uint32_t cp, std::string& out)
{
    char bytes[4];
    out.append(bytes, CodePointText(cp, bytes));
}

void ETextCodePage::AppendCodePoint(std::uint32_t cp, Chaine& out)
{
    char bytes[4];
    out.Append(bytes, CodePointText(cp, bytes));
}

// `pos` must be below text.size(); it moves past the character read, or past the bad bytes when
// UTF-8 decoding gives kInvalid.
std::uint32_t ETextCodePage::Next(std::string_view text, std::size_t& pos)
{
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    if (!IsUtf8()) {
        ++pos;
        return Cp1252ToUnicode(b);
    }
    std::size_t length = 0;
    std::uint32_t cp = DecodeUtf8(text.data() + pos, text.size() - pos, length);
    pos += length;
    return cp;
}

bool ETextCodePage::FitsCp1252(std::string_view text)
{
    // Text already in Windows-1252 fits by definition, so only UTF-8 is scanned.
    if (!IsUtf8()) return true;
    for (std::size_t pos = 0; pos < text.size();) {
        std::uint32_t cp = Next(text, pos);
        if (cp == kInvalid || !HasCp1252(cp)) return false;
    }
    return true;
}

// The ranges are those of NameStartChar in XML 1.0. 0xD7 and 0xF7, the multiplication and division
// signs, fall in the gaps.
bool ETextCodePage::IsNameStartChar(std::uint32_t c) noexcept
{
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ':' || c == '_';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool ETextCodePage::IsNameChar(std::uint32_t c) noexcept
{
    if (IsNameStartChar(c)) return true;
    return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}

bool ETextCodePage::IsXmlName(std::string_view text)
{
    if (text.empty()) return false;
    std::size_t pos = 0;
    // The first character has the narrower rule: "a-1" is a name, "-a1" is not.
    if (!IsNameStartChar(Next(text, pos))) return false;
    while (pos < text.size())
        if (!IsNameChar(Next(text, pos))) return false;
    return true;
}
