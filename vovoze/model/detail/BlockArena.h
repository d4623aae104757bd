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
    // A new arena with one owner (the caller). The arena last freed on this thread, kept with
    // its first blocks, is taken when there is one, so that reading one small document after
    // another (messages) does not allocate and free the arena and its blocks each time.
    static BlockArena* Create();
    BlockArena(BlockArena const&) = delete;
    BlockArena& operator=(BlockArena const&) = delete;

    // The largest request served from the blocks; larger ones are the caller's to allocate.
    static constexpr std::size_t kLargest = 32u << 10;
    // `bytes` (at most kLargest) of storage aligned for any object; the arena gains an owner.
    void* Allocate(std::size_t bytes);
    // One owner lets go; the last frees every block.
    void Release() noexcept
    {
        if (m_owners.fetch_sub(1, std::memory_order_acq_rel) == 1) Recycle();
    }

private:
    BlockArena() = default;
    ~BlockArena();
    // The last owner let go: keeps the arena, emptied, with its first blocks (up to kKept bytes),
    // as this thread's spare (deleting the spare it had, if any).
    void Recycle() noexcept;
    // The bytes of blocks that a spare arena keeps.
    static constexpr std::size_t kKept = 60u << 10;
    // Holds a thread's spare arena.
    struct Spare;
    static thread_local Spare t_spare;

    std::atomic<std::size_t> m_owners{1};
    struct Block {
        char* at;
        std::size_t size;
    };
    // The blocks in the order they are carved; those from m_used on are kept from an earlier use
    // of the arena (see Recycle) and wait to be carved again.
    std::vector<Block> m_blocks;
    std::size_t m_used = 0;
    char* m_next = nullptr;
    std::size_t m_left = 0;
    std::size_t m_blockSize = 4u << 10;  // the next new block's; doubled for each, up to 256 KiB
};

}  // namespace vovoze::detail
