#include <vovoze/input/EXMLParserToken.h>
#include <vovoze/input/detail/ParserTokenizer.h>
#include <vovoze/support/TextCodePage.h>

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

thread_local unsigned long long t_replacedReferences = 0;

int HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character code of a numeric reference: `ref` is what stands between "&#" and ";". A code
// beyond Unicode comes out as 0x110000 (the count saturates rather than wrapping round to a
// small code).
unsigned long ReferenceCode(std::string_view ref) noexcept
{
    constexpr unsigned long kBeyond = 0x110000;
    unsigned long code = 0;
    if (!ref.empty() && (ref[0] == 'x' || ref[0] == 'X')) {
        // At most eight hexadecimal digits, up to the first other character.
        for (size_t i = 1; i < ref.size() && i <= 8; ++i) {
            int d = HexDigit(ref[i]);
            if (d < 0) break;
            code = code * 16 + static_cast<unsigned long>(d);
        }
        return code < kBeyond ? code : kBeyond;
    }
    // Decimal, spaces ignored, up to the first other character.
    for (char c : ref) {
        if (c == ' ') continue;
        if (c < '0' || c > '9') break;
        code = code * 10 + static_cast<unsigned long>(c - '0');
        if (code >= kBeyond) return kBeyond;
    }
    return code;
}

// Appends the character `code` of a reference to `out` as text in the code page. Code 0,
// surrogates, codes beyond U+10FFFF and, in Windows-1252 text, characters it lacks give '?' (a
// reference must not put a NUL byte inside the text). The one place where a reference becomes text.
void AppendReferencedCharacter(unsigned long code, Chaine& out)
{
    auto const cp = static_cast<std::uint32_t>(code);
    ETextCodePage::AppendCodePoint(cp, out);
    bool const character = cp != 0 && (cp < 0xD800 || cp > 0xDFFF) && cp < 0x110000;
    if (!character || (!ETextCodePage::IsUtf8() && !ETextCodePage::HasCp1252(cp))) ++t_replacedReferences;
}

// The character of a named reference (`ref` is what stands between "&" and ";"); 0 for a name
// this parser does not know (such a reference is dropped).
char NamedReference(std::string_view ref) noexcept
{
    if (ref == "quot") return '"';
    if (ref == "amp") return '&';
    if (ref == "apos") return '\'';
    if (ref == "lt") return '<';
    if (ref == "gt") return '>';
    return 0;
}

}  // namespace

EXMLParserToken::EXMLParserToken() : type(eTokEnd), position{0, 0} {}

EXMLParserToken::EXMLParserToken(EXMLParserToken const& other) = default;

EXMLParserToken& EXMLParserToken::operator=(EXMLParserToken const& other) = default;

EXMLParserToken::~EXMLParserToken() = default;

void EXMLParserToken::Set(eTokType newType, Chaine const& newContent, EInetStreamPosition const& newPosition)
{
    type = newType;
    content = newContent;
    position = newPosition;
}

Chaine EXMLParserToken::Text() const
{
    std::string_view text = content.View();
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    else if (text.find('&') == std::string_view::npos)
        return content;  // shares the buffer
    Chaine out;
    DecodeEntitiesInto(text, out);
    return out;
}

Chaine EXMLParserToken::DecodeEntities(Chaine const& text)
{
    if (text.Find('&') < 0) return text;
    Chaine out;
    DecodeEntitiesInto(text.View(), out);
    return out;
}

unsigned long long EXMLParserToken::ReplacedReferenceCount() noexcept { return t_replacedReferences; }

void EXMLParserToken::DecodeEntitiesInto(std::string_view text, Chaine& out)
{
    size_t amp = text.find('&');
    if (amp == std::string_view::npos) {
        out += text;
        return;
    }
    out.Reserve(out.Length() + static_cast<unsigned int>(text.size()));
    size_t from = 0;
    while (amp != std::string_view::npos) {
        out += text.substr(from, amp - from);
        size_t semi = text.find(';', amp + 1);
        if (semi == std::string_view::npos) {
            // No reference can end: the rest stays as it is.
            from = amp;
            break;
        }
        std::string_view ref = text.substr(amp + 1, semi - amp - 1);
        if (ref.size() >= 2 && ref[0] == '#') {
            AppendReferencedCharacter(ReferenceCode(ref.substr(1)), out);
        } else if (char named = NamedReference(ref)) {
            out += named;
        }
        // Any other reference is dropped.
        from = semi + 1;
        amp = text.find('&', from);
    }
    out += text.substr(from);
}

namespace vovoze::detail {

namespace {

// Copies the text from `r` (w <= r) down to `w` up to the next '&' or `length`, and returns where
// it stopped; `w` moves on by as much. Sixteen bytes at a time while no '&' is among them: a whole
// block is read before it is written, and written no further than it was read from.
inline std::size_t CopyUpToReference(char* p, std::size_t r, std::size_t length, std::size_t& w) noexcept
{
#if defined(__SSE2__)
    __m128i const ampersand = _mm_set1_epi8('&');
    while (length - r >= 16) {
        __m128i const block = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + r));
        unsigned int const found = static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, ampersand)));
        if (found) {
            // The bytes before the '&': written as the whole block when it ends before `r`
            // (the written text lags 16 bytes or more behind), else in words of 8 that end
            // before the '&', else one by one, so that the reference is never overwritten.
            unsigned int const n = static_cast<unsigned int>(__builtin_ctz(found));
            std::size_t const lag = r - w;
            if (lag >= 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + w), block);
            } else if (lag >= 8) {
                for (unsigned int i = 0; i < n; i += 8) std::memcpy(p + w + i, p + r + i, 8);
            } else {
                for (unsigned int i = 0; i < n; ++i) p[w + i] = p[r + i];
            }
            w += n;
            return r + n;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + w), block);
        r += 16;
        w += 16;
    }
#endif
    while (r < length && p[r] != '&') p[w++] = p[r++];
    return r;
}

// The character of one of the five named references that starts at p[r] ('&'), its ';' included,
// recognised by its bytes; `size` is set to the reference's length. 0 for any other text.
inline char PlainReference(char const* p, std::size_t r, std::size_t length, std::size_t& size) noexcept
{
    std::size_t const rest = length - r;
    char const* ref = p + r + 1;
    if (rest >= 4 && ref[1] == 't' && ref[2] == ';' && (ref[0] == 'l' || ref[0] == 'g')) {
        size = 4;
        return ref[0] == 'l' ? '<' : '>';
    }
    if (rest >= 5 && std::memcmp(ref, "amp;", 4) == 0) {
        size = 5;
        return '&';
    }
    if (rest >= 6 && ref[4] == ';') {
        size = 6;
        if (std::memcmp(ref, "quot", 4) == 0) return '"';
        if (std::memcmp(ref, "apos", 4) == 0) return '\'';
    }
    return 0;
}

}  // namespace

void DecodeReferencesInPlace(Chaine& text, Chaine& scratch)
{
    unsigned int const length = text.Length();
    void const* first = std::memchr(text.c_str(), '&', length);
    if (!first) return;
    size_t w = static_cast<size_t>(static_cast<char const*>(first) - text.c_str());
    size_t r = w;
    // What is read (from `r` on) stays ahead of what is written (up to `w`): a reference never
    // gives more bytes than it is long ("&#128;" is the shortest that gives two, "&#2048;" three,
    // "&#65536;" four), so the text is rewritten in its own buffer.
    char* p = text.GetBufferSetLength(length);
    std::string_view const all(p, length);
    while (r < length) {
        // p[r] is '&'. The five plain references, by far the most common, are known by their
        // bytes; any other ends at the next ';'.
        size_t size = 0;
        if (char plain = PlainReference(p, r, length, size)) {
            p[w++] = plain;
            r += size;
        } else {
            size_t const semi = all.find(';', r + 1);
            if (semi == std::string_view::npos) {
                // No reference can end: the rest stays as it is.
                std::memmove(p + w, p + r, length - r);
                w += length - r;
                break;
            }
            std::string_view const ref = all.substr(r + 1, semi - r - 1);
            if (ref.size() >= 2 && ref[0] == '#') {
                scratch.Truncate(0);
                AppendReferencedCharacter(ReferenceCode(ref.substr(1)), scratch);
                std::memcpy(p + w, scratch.c_str(), scratch.Length());
                w += scratch.Length();
            } else if (char named = NamedReference(ref)) {
                p[w++] = named;
            }
            // Any other reference is dropped.
            r = semi + 1;
        }
        // Then the text up to the next reference.
        r = CopyUpToReference(p, r, length, w);
    }
    text.Truncate(static_cast<unsigned int>(w));
}

}  // namespace vovoze::detail
