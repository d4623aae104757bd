#include <vovoze/support/detail/ArenaText.h>

#include <cstring>

namespace vovoze::detail {

Chaine ArenaText::Copy(BlockArena& arena, char const* text, unsigned int length)
{
    using Header = Chaine::Header;
    // The piece is rounded up to whole 8 bytes, and the text may use the rest of it.
    std::size_t const bytes = (sizeof(Header) + length + 1 + 7) & ~std::size_t(7);
    std::uint32_t offset = 0;
    auto* h = static_cast<Header*>(arena.AllocateText(bytes, offset));
    h->refs = 1;
    h->length = length;
    h->capacity = static_cast<std::uint32_t>(bytes - sizeof(Header) - 1);
    h->arena = offset;  // never 0: the block starts with the arena's address
    char* data = reinterpret_cast<char*>(h + 1);
    // Most values are short: up to 16 bytes they are copied as two words that may overlap,
    // without a call.
    if (length >= 8 && length <= 16) {
        std::memcpy(data, text, 8);
        std::memcpy(data + length - 8, text + length - 8, 8);
    } else if (length >= 4 && length < 8) {
        std::memcpy(data, text, 4);
        std::memcpy(data + length - 4, text + length - 4, 4);
    } else {
        std::memcpy(data, text, length);
    }
    data[length] = 0;
    Chaine result;
    result.m_data = data;
    return result;
}

}  // namespace vovoze::detail
