// BlockArena: the storage of the levels of one read tree, carved from a few large blocks and
// released together. Each level made in it counts as one owner, and so does the builder while it
// builds; the blocks are freed when the last owner lets go. A level that a caller changes after
// sharing is cloned into ordinary storage as any shared level is, so the arena's levels are
// never written after the tree is built except by their sole owner. Blocks are carved by one
// thread, the builder's; the count of owners is atomic, so that parts of one tree that share no
// level may be dropped on different threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace vovoze::detail {

class BlockArena {
public:
    // A new arena with one owner (the caller).
    static BlockArena* Create() { return new BlockArena(); }
    BlockArena(BlockArena const&) = delete;
    BlockArena& operator=(BlockArena const&) = delete;

    // The largest request served from the blocks; larger ones are the caller's to allocate.
    static constexpr std::size_t kLargest = 32u << 10;
    // `bytes` (at most kLargest) of storage aligned for any object; the arena gains an owner.
    void* Allocate(std::size_t bytes);
    // One owner lets go; the last frees every block.
    void Release() noexcept
    {
        if (m_owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    BlockArena() = default;
    ~BlockArena();

    std::atomic<std::size_t> m_owners{1};
    std::vector<char*> m_blocks;
    char* m_next = nullptr;
    std::size_t m_left = 0;
    std::size_t m_blockSize = 4u << 10;  // doubled for each new block, up to 256 KiB
};

}  // namespace vovoze::detail
