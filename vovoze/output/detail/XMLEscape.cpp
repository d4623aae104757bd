#include <vovoze/output/detail/XMLEscape.h>

#include <vovoze/imported/detail/Codec.h>
#include <vovoze/support/TextCodePage.h>

#include <cstring>

namespace vovoze::detail {

Utf8Bytes const* Cp1252Utf8() noexcept
{
    struct Table {
        Utf8Bytes forms[256];
        Table() noexcept
        {
            for (unsigned int c = 0; c < 256; ++c) {
                std::uint32_t cp = kCp1252ToUnicode[c];
                Utf8Bytes& form = forms[c];
                if (cp < 0x80) {
                    form = {1, {static_cast<char>(cp), 0, 0}};
                } else if (cp < 0x800) {
                    form = {2, {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}};
                } else {
                    form = {3,
                            {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                             static_cast<char>(0x80 | (cp & 0x3F))}};
                }
            }
        }
    };
    static Table const table;
    return table.forms;
}

namespace {

// What one byte becomes in the escaped text: up to 7 bytes (the byte itself when it stays), so
// that it is written with one 8-byte store.
struct EscapeForm {
    char bytes[7];
    unsigned char length;
};
static_assert(sizeof(EscapeForm) == 8);

// The forms of every byte for each of the four tables (attribute or not, converted into UTF-8 or
// not), made from the tables and Cp1252Utf8 when the library is loaded.
struct EscapeForms {
    EscapeForm forms[4][256];

    EscapeForms() noexcept
    {
        XMLEscapeTable const* const tables[4] = {&kXMLEscape, &kXMLAttributeEscape, &kXMLEscapeUtf8,
                                                 &kXMLAttributeEscapeUtf8};
        Utf8Bytes const* utf8 = Cp1252Utf8();
        for (unsigned int t = 0; t < 4; ++t) {
            XMLEscapeTable const& table = *tables[t];
            for (unsigned int c = 0; c < 256; ++c) {
                EscapeForm& form = forms[t][c];
                form = {};
                unsigned char cls = table.cls[c];
                if (cls == 0) {
                    form.bytes[0] = static_cast<char>(c);
                    form.length = 1;
                } else if (cls == XMLEscapeTable::kToUtf8) {
                    std::memcpy(form.bytes, utf8[c].bytes, utf8[c].length);
                    form.length = utf8[c].length;
                } else {
                    std::memcpy(form.bytes, table.text[cls], table.length[cls]);
                    form.length = table.length[cls];
                }
            }
        }
    }

    EscapeForm const* Of(XMLEscapeTable const& table) const noexcept
    {
        return forms[(table.toUtf8 ? 2 : 0) + (table.attribute ? 1 : 0)];
    }
};

EscapeForms const kEscapeForms;

// Writes the forms of a block's bytes: `out` already holds the block's 16 bytes as they are,
// `block` holds them (16 readable bytes and 16 more after them), `mask` marks the bytes with a
// form of their own, `n` is how many of the bytes count. Between two marked bytes the bytes
// already in place are kept; after each form the rest of the block is copied again.
inline char* EscapeBlock(char* out, unsigned char const* block, unsigned int mask, unsigned int n,
                         EscapeForm const* forms) noexcept
{
    unsigned int pos = 0;
    do {
        unsigned int const i = static_cast<unsigned int>(__builtin_ctz(mask));
        out += i - pos;
        EscapeForm const& form = forms[block[i]];
        std::memcpy(out, &form, sizeof form);
        out += form.length;
        pos = i + 1;
        std::memcpy(out, block + pos, 16);
        mask &= mask - 1;
    } while (mask);
    return out + (n - pos);
}

}  // namespace

char* EscapeLonger(char* out, std::string_view text, XMLEscapeTable const& table) noexcept
{
    EscapeForm const* const forms = kEscapeForms.Of(table);
    unsigned char const* p = reinterpret_cast<unsigned char const*>(text.data());
    unsigned char const* const end = p + text.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time: stored as they are, then the special ones replaced. A block with
    // special bytes is first put where its copies may read past it.
    alignas(16) unsigned char block[32] = {};
    for (; end - p >= 16; p += 16) {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        unsigned int const mask = SpecialByteMask(v, table.toUtf8);
        if (!mask) {
            out += 16;
            continue;
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(block), v);
        out = EscapeBlock(out, block, mask, 16, forms);
    }
    if (p == end) return out;
    // The last 1 to 15 bytes, so that nothing after the text is read: in a longer text, the
    // sixteen bytes that end it, the bytes before `p` left out; in a short one, a copy.
    unsigned int const n = static_cast<unsigned int>(end - p);
    unsigned char const* tail = block;
    if (text.size() >= 16) {
        _mm_store_si128(reinterpret_cast<__m128i*>(block), _mm_loadu_si128(reinterpret_cast<__m128i const*>(end - 16)));
        tail = block + (16 - n);
    } else {
        CopyBytes(reinterpret_cast<char*>(block), reinterpret_cast<char const*>(p), n);
    }
    __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(tail));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    unsigned int const mask = SpecialByteMask(v, table.toUtf8) & ((1u << n) - 1);
    if (!mask) return out + n;
    return EscapeBlock(out, tail, mask, n, forms);
#else
    for (; p != end; ++p) {
        EscapeForm const& form = forms[*p];
        std::memcpy(out, &form, sizeof form);
        out += form.length;
    }
    return out;
#endif
}

namespace {

// The length of the valid UTF-8 text at the start of [p, p + size): ASCII sixteen bytes at a
// time, other sequences one at a time.
size_t ValidUtf8Prefix(char const* p, size_t size) noexcept
{
    size_t i = 0;
    while (i < size) {
#if defined(__SSE2__)
        while (size - i >= 16) {
            unsigned int const high =
                static_cast<unsigned int>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i))));
            if (high) {
                i += static_cast<size_t>(__builtin_ctz(high));
                break;
            }
            i += 16;
        }
#endif
        while (i < size && static_cast<unsigned char>(p[i]) < 0x80) ++i;
        if (i == size) break;
        // Two-byte sequences (the accented letters) without the call.
        unsigned char const lead = static_cast<unsigned char>(p[i]);
        if (lead >= 0xC2 && lead < 0xE0 && size - i >= 2 && (static_cast<unsigned char>(p[i + 1]) & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        size_t length = 0;
        if (ETextCodePage::DecodeUtf8(p + i, size - i, length) == ETextCodePage::kInvalid) return i;
        i += length;
    }
    return size;
}

}  // namespace

size_t MendUtf8(char* text, size_t size) noexcept
{
    size_t read = ValidUtf8Prefix(text, size);
    size_t written = read;
    while (read < size) {
        size_t length = 0;
        if (ETextCodePage::DecodeUtf8(text + read, size - read, length) == ETextCodePage::kInvalid) {
            text[written++] = '?';
            read += length;
            continue;
        }
        size_t const valid = length + ValidUtf8Prefix(text + read + length, size - read - length);
        std::memmove(text + written, text + read, valid);
        written += valid;
        read += valid;
    }
    return written;
}

bool HasHighByte(char const* p, size_t length) noexcept
{
    if (length == 0) return false;
#if defined(__SSE2__)
    if (length < 16) return _mm_movemask_epi8(LoadShort(p, length)) != 0;
    char const* end = p + length;
    int mask = 0;
    for (; end - p > 16; p += 16) mask |= _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p)));
    return (mask | _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(end - 16)))) != 0;
#else
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80) return true;
    }
    return false;
#endif
}

}  // namespace vovoze::detail
