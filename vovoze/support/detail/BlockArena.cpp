#include <vovoze/support/detail/BlockArena.h>

#include <new>

namespace vovoze::detail {

namespace {

// New blocks double in size up to this.
constexpr std::size_t kLargestBlock = 256u << 10;
// Each block starts with its arena's address, in room aligned for any object.
constexpr std::size_t kBlockHead = alignof(std::max_align_t);
static_assert(kBlockHead >= sizeof(void*));  // room for the arena's address
// The owners counted ahead at a time: a message-sized tree needs one batch.
constexpr std::size_t kCreditBatch = 4096;

}  // namespace

// This thread's spare arena (see Create); deleted when the thread ends. A tree freed later on
// (a static one, at process exit) frees its arena instead.
struct BlockArena::Spare {
    BlockArena* arena = nullptr;
    bool ended = false;
    ~Spare();
};

thread_local BlockArena::Spare BlockArena::t_spare;

BlockArena* BlockArena::Create()
{
    if (BlockArena* arena = t_spare.arena) {
        t_spare.arena = nullptr;
        return arena;
    }
    return new BlockArena();
}

void BlockArena::Recycle() noexcept
{
    if (t_spare.ended) {
        delete this;
        return;
    }
    std::size_t kept = 0;
    std::size_t keep = 0;
    while (keep < m_blocks.size() && kept + m_blocks[keep].size <= kKept) kept += m_blocks[keep++].size;
    for (std::size_t i = keep; i < m_blocks.size(); ++i) ::operator delete(m_blocks[i].at);
    m_blocks.resize(keep);
    m_used = 0;
    m_blockStart = nullptr;
    m_next = nullptr;
    m_left = 0;
    m_credits = 0;
    m_owners.store(1, std::memory_order_relaxed);
    delete t_spare.arena;
    t_spare.arena = this;
}

BlockArena::~BlockArena()
{
    for (Block const& block : m_blocks) ::operator delete(block.at);
}

BlockArena::Spare::~Spare()
{
    delete arena;
    arena = nullptr;
    ended = true;
}

void BlockArena::Credit() noexcept
{
    m_owners.fetch_add(kCreditBatch, std::memory_order_relaxed);
    m_credits = kCreditBatch;
}

void* BlockArena::CarveInNextBlock(std::size_t bytes)
{
    std::size_t const needed = kBlockHead + bytes;
    if (m_used < m_blocks.size() && m_blocks[m_used].size >= needed) {
        // A kept block; the rest of the current one is left unused, as for a new block.
        m_blockStart = m_blocks[m_used].at;
        m_left = m_blocks[m_used].size - kBlockHead;
    } else {
        std::size_t size = m_blockSize;
        while (size < needed) size *= 2;
        m_blocks.reserve(m_blocks.size() + 1);  // so that the insertion below cannot fail
        char* block = static_cast<char*>(::operator new(size));
        // A kept block too small for this request stays behind the new one.
        m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(m_used), Block{block, size});
        new (block) BlockArena*(this);
        m_blockStart = block;
        m_left = size - kBlockHead;
        if (m_blockSize < kLargestBlock) m_blockSize *= 2;
    }
    ++m_used;
    m_next = m_blockStart + kBlockHead;
    // The block's start is aligned for any object, so the piece needs no skip.
    return Carve(bytes, 8);
}

}  // namespace vovoze::detail
