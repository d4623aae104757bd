// ThreadKeptBlocks: a few heap blocks that a thread keeps when their user lets go of them, so
// that the next user on the same thread starts from one instead of asking malloc again. Reading
// one small document after another (messages, each by a fresh reader and parser) would
// otherwise allocate and free the same large buffers for every document; freeing a large block
// also makes malloc consolidate its free lists, which costs more than the allocation.
//
// `Tag` keeps the users apart (each tag has its own `N` blocks per thread), so that a small
// request never takes a large block meant for another user. Blocks are malloc memory: a user
// may realloc a block it took and give back the result. Blocks above kMaxKept bytes are freed
// at once, so a thread never keeps more than N * kMaxKept bytes for a tag. When the thread
// ends its kept blocks are freed; blocks given back after that are freed at once.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace vovoze::detail {

template <class Tag, unsigned int N>
class ThreadKeptBlocks {
public:
    // The largest block kept.
    static constexpr std::size_t kMaxKept = 1024 * 1024;

    // A kept block of at least `size` bytes (its size in `got`), or null when the thread keeps
    // none that large. The smallest block that fits is taken.
    static void* Take(std::size_t size, std::size_t& got) noexcept
    {
        Kept& kept = t_kept;
        unsigned int best = N;
        for (unsigned int i = 0; i < N; ++i)
            if (kept.blocks[i] && kept.sizes[i] >= size && (best == N || kept.sizes[i] < kept.sizes[best])) best = i;
        if (best == N) return nullptr;
        void* block = kept.blocks[best];
        got = kept.sizes[best];
        kept.blocks[best] = nullptr;
        return block;
    }
    // Gives back `block` (malloc memory of `size` bytes, or null): kept when there is room,
    // else freed. A kept block replaces a smaller one, which is freed.
    static void Give(void* block, std::size_t size) noexcept
    {
        if (!block) return;
        Kept& kept = t_kept;
        if (size > kMaxKept || kept.ended) {
            std::free(block);
            return;
        }
        unsigned int at = N;
        for (unsigned int i = 0; i < N && at == N; ++i)
            if (!kept.blocks[i]) at = i;
        if (at == N) {
            // Every place is taken: replace the smallest block if this one is larger.
            at = 0;
            for (unsigned int i = 1; i < N; ++i)
                if (kept.sizes[i] < kept.sizes[at]) at = i;
            if (kept.sizes[at] >= size) {
                std::free(block);
                return;
            }
            std::free(kept.blocks[at]);
        }
        t_keeper.armed = true;  // (made on first use: it frees the kept blocks when the thread ends)
        kept.blocks[at] = block;
        kept.sizes[at] = size;
    }
    // A block of `size` bytes for an object: a kept one if it fits, else a new one.
    static void* Allocate(std::size_t size)
    {
        std::size_t got = 0;
        if (void* block = Take(size, got)) return block;
        void* block = std::malloc(size);
        if (!block) throw std::bad_alloc();
        return block;
    }

private:
    // Plain data, so that it can still be read while the thread's other objects are destroyed
    // (`ended` is set once the keeper has freed the blocks).
    struct Kept {
        void* blocks[N] = {};
        std::size_t sizes[N] = {};
        bool ended = false;
    };
    struct Keeper {
        bool armed = false;
        ~Keeper()
        {
            for (unsigned int i = 0; i < N; ++i) std::free(t_kept.blocks[i]);
            t_kept = Kept{};
            t_kept.ended = true;
        }
    };
    static constinit inline thread_local Kept t_kept{};
    static inline thread_local Keeper t_keeper;
};

// An allocator that takes its blocks from ThreadKeptBlocks<Tag, N> and gives them back there:
// a container that each fresh user fills to about the same size (a builder's work arrays)
// reuses the storage of the one before it.
template <class T, class Tag, unsigned int N>
struct ThreadKeptAllocator {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    using value_type = T;
    using Blocks = ThreadKeptBlocks<Tag, N>;

    ThreadKeptAllocator() noexcept = default;
    template <class U>
    ThreadKeptAllocator(ThreadKeptAllocator<U, Tag, N> const&) noexcept
    {
    }
    template <class U>
    struct rebind {
        using other = ThreadKeptAllocator<U, Tag, N>;
    };

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(Blocks::Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { Blocks::Give(p, n * sizeof(T)); }

    friend bool operator==(ThreadKeptAllocator const&, ThreadKeptAllocator const&) noexcept { return true; }
};

}  // namespace vovoze::detail
