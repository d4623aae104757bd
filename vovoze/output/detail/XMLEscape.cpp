#include <vovoze/output/detail/XMLEscape.h>

#include <vovoze/imported/detail/Codec.h>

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

char* EscapeLonger(char* out, std::string_view text, XMLEscapeTable const& table) noexcept
{
    unsigned char const* const begin = reinterpret_cast<unsigned char const*>(text.data());
    unsigned char const* p = begin;
    unsigned char const* end = p + text.size();
    while (p != end) {
        unsigned char const* stop = SkipPlainBytes(begin, p, end, table);
        out = CopyBytes(out, reinterpret_cast<char const*>(p), static_cast<size_t>(stop - p));
        p = stop;
        if (p == end) break;
        unsigned char cls = table.cls[*p];
        if (cls == 0) {
            *out++ = static_cast<char>(*p++);
            continue;
        }
        if (cls == XMLEscapeTable::kToUtf8) {
            out = CopyUtf8(out, reinterpret_cast<char const*>(p), 1);
        } else {
            out = CopyBytes(out, table.text[cls], table.length[cls]);
        }
        ++p;
    }
    return out;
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
