/*
 * Hands out aligned memory by advancing a pointer through growing blocks, which the destructor
 * frees together without destroying what was built in them.
 */
#include <vovoze/model/detail/BlockArena.h>

#include <new>

namespace vovoze::detail {

BlockArena::~BlockArena()
{
    for (char* block : m_blocks) ::operator delete(block);
}

void* BlockArena::Allocate(std::size_t bytes)
{
    constexpr std::size_t align = alignof(std::max_align_t);
    // Rounds up to the alignment: with 16, a request for 20 bytes takes 32.
    bytes = (bytes + align - 1) & ~(align - 1);
    if (bytes > m_left) {
        std::size_t size = m_blockSize;
        while (size < bytes) size *= 2;
        m_blocks.reserve(m_blocks.size() + 1);  // so that the push below cannot fail
        char* block = static_cast<char*>(::operator new(size));
        m_blocks.push_back(block);
        // Whatever was left of the previous block is given up.
        m_next = block;
        m_left = size;
        if (m_blockSize < (256u << 10)) m_blockSize *= 2;
    }
    void* at = m_next;
    m_next += bytes;
    m_left -= bytes;
    m_owners.fetch_add(1, std::memory_order_relaxed);
    return at;
}

}  // namespace vovoze::detail
