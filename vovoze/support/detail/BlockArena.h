// BlockArena: the storage of one read tree, its levels and the texts of its values, carved from a
// few large blocks and released together. Each piece carved counts as one owner, and so does the
// creator (the builder) until it finishes; the blocks are freed when the last owner lets go. A
// level that a caller changes after sharing is cloned into ordinary storage as any shared level
// is, and a text that outgrows its piece moves to the heap, so pieces are only ever written by
// their sole owner. Blocks are carved by one thread, the creator's; the count of owners is
// atomic, so that parts of one tree that share no level may be dropped on different threads.
//
// The attribute tables of the tree are carved from it too (FNamedArray), each block one owner: a
// shared table that a caller changes, or a table that outgrows its block, moves to the heap.
//
// Each block begins with the address of its arena: a piece that knows how far it lies from its
// block's start finds its arena (a string keeps that distance in its header).
#pragma once

#include <vovoze/support/detail/TreePieces.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vovoze::detail {

class BlockArena : private PieceSource {
public:
    // A new arena with one owner (the caller, who lets go with Finish). The arena last freed on
    // this thread, kept with its first blocks, is taken when there is one, so that reading one
    // small document after another (messages) does not allocate and free the arena and its
    // blocks each time.
    static BlockArena* Create();
    BlockArena(BlockArena const&) = delete;
    BlockArena& operator=(BlockArena const&) = delete;

    // The largest request served from the blocks; larger ones are the caller's to allocate.
    static constexpr std::size_t kLargest = 32u << 10;
    // `bytes` (at most kLargest) of storage aligned for any object; the arena gains an owner.
    // Only the creator's thread carves, until it finishes.
    void* Allocate(std::size_t bytes) { return Carve(bytes, alignof(std::max_align_t)); }
    // As Allocate, aligned for 8 bytes only (a string's header of 32-bit words and its text):
    // the piece starts `offset` bytes after the start of its block.
    void* AllocateText(std::size_t bytes, std::uint32_t& offset)
    {
        // Every piece is a multiple of 8 bytes long, so the next one is always aligned for 8.
        void* at = Carve(bytes, 8);
        offset = static_cast<std::uint32_t>(static_cast<char*>(at) - m_blockStart);
        return at;
    }
    // The arena of a piece that starts `offset` bytes after the start of its block.
    static BlockArena* Of(void const* piece, std::uint32_t offset) noexcept
    {
        return *reinterpret_cast<BlockArena* const*>(static_cast<char const*>(piece) - offset);
    }

    // One owner (a piece) lets go; the last frees every block. Any thread. While this thread
    // destroys a tree of this arena (DeferReleases), the release is only counted.
    void Release() noexcept
    {
        if (t_deferred.arena == this) {
            ++t_deferred.count;
            return;
        }
        ReleaseMany(1);
    }
    // `count` owners (at least 1) let go at once; the last frees every block. Any thread.
    void ReleaseMany(std::size_t count) noexcept
    {
        if (m_owners.fetch_sub(count, std::memory_order_acq_rel) == count) Recycle();
    }

    // While one lives, the releases of `arena`'s pieces on this thread are counted rather than
    // made, and given back in one atomic operation when it ends: destroying a tree then costs one
    // such operation, not one per string, table and level. The arena outlives the scope however
    // the count goes, as the releases held back keep it alive. Within another one (or for a null
    // arena) it does nothing, so that the outermost one gives everything back. Releases on other
    // threads, and of other arenas, are made as usual.
    class DeferReleases {
    public:
        explicit DeferReleases(BlockArena* arena) noexcept : m_mine(arena && BeginDeferring(*arena)) {}
        ~DeferReleases()
        {
            if (m_mine) EndDeferring();
        }
        DeferReleases(DeferReleases const&) = delete;
        DeferReleases& operator=(DeferReleases const&) = delete;

    private:
        bool m_mine;
    };
    // DeferReleases's two ends, for a caller that learns which arena to hold back only on the
    // way: the releases of `arena` on this thread are held back from now on, unless another's
    // already are (false: nothing is done). The arena must be alive (the caller holds a piece).
    static bool BeginDeferring(BlockArena& arena) noexcept
    {
        if (t_deferred.arena) return false;
        t_deferred = Deferred{&arena, 0};
        return true;
    }
    // Ends what BeginDeferring began: the releases held back are given back in one operation.
    static void EndDeferring() noexcept
    {
        Deferred const held = t_deferred;
        t_deferred = Deferred{nullptr, 0};
        if (held.count != 0) held.arena->ReleaseMany(held.count);
    }
    // The arena whose releases this thread holds back (DeferReleases), or null.
    static BlockArena* Deferring() noexcept { return t_deferred.arena; }
    // Counts `count` more releases of Deferring()'s pieces (which must not be null), as that many
    // Release calls on this thread would: a caller that frees many pieces counts them itself.
    static void CountDeferred(std::size_t count) noexcept { t_deferred.count += count; }
    // The creator lets go, on its own thread; it carves nothing more.
    void Finish() noexcept
    {
        // The owners counted ahead for pieces not carved go with the creator's own.
        std::size_t const mine = m_credits + 1;
        m_credits = 0;
        if (m_owners.fetch_sub(mine, std::memory_order_acq_rel) == mine) Recycle();
    }

    // The arena of the tree being built on this thread, from which the texts of its values are
    // carved; null when no tree is being built.
    static BlockArena* Building() noexcept { return static_cast<BlockArena*>(t_buildingTree); }
    // Makes `arena` (or null) the one being built on this thread and returns the one that was,
    // which the caller puts back when it is done (builds on one thread nest).
    static BlockArena* SetBuilding(BlockArena* arena) noexcept
    {
        BlockArena* was = Building();
        t_buildingTree = arena;
        return was;
    }

private:
    // The arena carves the attribute tables of its tree too (FNamedArray), through PieceSource.
    BlockArena() noexcept : PieceSource{CarvePiece, ReleasePiece, kLargest} {}
    // PieceSource's carve: Allocate with 8-byte alignment.
    static void* CarvePiece(PieceSource& source, std::size_t bytes)
    {
        return static_cast<BlockArena&>(source).Carve(bytes, 8);
    }
    // PieceSource's release: Release.
    static void ReleasePiece(PieceSource& source) noexcept { static_cast<BlockArena&>(source).Release(); }
    ~BlockArena();
    // `bytes` aligned for `align` (a power of two, at most that of any object).
    void* Carve(std::size_t bytes, std::size_t align)
    {
        // Pieces are multiples of 8 bytes: only a larger alignment may need bytes skipped.
        bytes = (bytes + align - 1) & ~(align - 1);
        std::size_t const skip =
            align <= 8 ? 0 : static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(m_next)) & (align - 1);
        if (bytes + skip > m_left) return CarveInNextBlock(bytes);
        // Owners are counted ahead in batches, so that carving a piece costs no atomic operation.
        if (m_credits == 0) Credit();
        --m_credits;
        char* at = m_next + skip;
        m_next = at + bytes;
        m_left -= bytes + skip;
        return at;
    }
    // Carves `bytes` (rounded) at the start of the next block, kept or new.
    void* CarveInNextBlock(std::size_t bytes);
    // Counts a batch of owners ahead of the pieces that will hold them.
    void Credit() noexcept;
    // The last owner let go: keeps the arena, emptied, with its first blocks (up to kKept bytes),
    // as this thread's spare (deleting the spare it had, if any).
    void Recycle() noexcept;
    // The bytes of blocks that a spare arena keeps.
    static constexpr std::size_t kKept = 60u << 10;
    // The arena whose releases this thread holds back (DeferReleases), and how many it holds.
    // Read for every piece released, so reached the short way, as t_buildingTree is.
    struct Deferred {
        BlockArena* arena;
        std::size_t count;
    };
    static inline thread_local Deferred t_deferred __attribute__((tls_model("initial-exec"))) = {nullptr, 0};
    // Holds a thread's spare arena.
    struct Spare;
    static thread_local Spare t_spare;

    std::atomic<std::size_t> m_owners{1};
    // Owners counted in m_owners for pieces not carved yet (the creator's thread only).
    std::size_t m_credits = 0;
    struct Block {
        char* at;
        std::size_t size;
    };
    // The blocks in the order they are carved; those from m_used on are kept from an earlier use
    // of the arena (see Recycle) and wait to be carved again.
    std::vector<Block> m_blocks;
    std::size_t m_used = 0;
    char* m_blockStart = nullptr;  // the block being carved
    char* m_next = nullptr;
    std::size_t m_left = 0;
    std::size_t m_blockSize = 4u << 10;  // the next new block's; doubled for each, up to 256 KiB
};

}  // namespace vovoze::detail
