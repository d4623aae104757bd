#include <vovoze/support/detail/ThreadKeptBlocks.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Each test runs on a thread of its own, so that it starts with nothing kept and what it keeps
// is freed when it ends (the address sanitizer build reports a block kept past that).
template <class F>
void OnFreshThread(F f)
{
    std::thread(f).join();
}

}  // namespace

// The smallest kept block that fits is taken; a full keeper swaps its smallest block for a
// larger one and frees what it cannot keep; blocks above the largest kept size are freed.
TEST(ThreadKeptBlocks, TakesTheSmallestBlockThatFitsAndKeepsTheLargest)
{
    OnFreshThread([] {
        using Blocks = vovoze::detail::ThreadKeptBlocks<class FitTag, 2>;
        std::size_t got = 0;
        EXPECT_EQ(Blocks::Take(1, got), nullptr);

        void* small = std::malloc(100);
        void* large = std::malloc(1000);
        Blocks::Give(large, 1000);
        Blocks::Give(small, 100);
        EXPECT_EQ(Blocks::Take(2000, got), nullptr);
        EXPECT_EQ(Blocks::Take(50, got), small);
        EXPECT_EQ(got, 100u);
        EXPECT_EQ(Blocks::Take(50, got), large);
        EXPECT_EQ(got, 1000u);
        Blocks::Give(small, 100);
        Blocks::Give(large, 1000);

        // Both places taken: a smaller block is freed, a larger one replaces the smallest.
        Blocks::Give(std::malloc(10), 10);
        void* larger = std::malloc(5000);
        Blocks::Give(larger, 5000);
        EXPECT_EQ(Blocks::Take(1, got), large);
        EXPECT_EQ(Blocks::Take(1, got), larger);
        EXPECT_EQ(Blocks::Take(1, got), nullptr);
        std::free(large);
        std::free(larger);

        Blocks::Give(std::malloc(Blocks::kMaxKept + 1), Blocks::kMaxKept + 1);
        EXPECT_EQ(Blocks::Take(1, got), nullptr);

        Blocks::Give(std::malloc(64), 64);  // freed when the thread ends
    });
}

// What one thread keeps no other thread takes; each thread's next user starts from it.
TEST(ThreadKeptBlocks, BlocksStayWithTheirThread)
{
    using Blocks = vovoze::detail::ThreadKeptBlocks<class ThreadTag, 1>;
    void* kept = nullptr;
    OnFreshThread([&kept] {
        kept = Blocks::Allocate(256);
        Blocks::Give(kept, 256);
        std::size_t got = 0;
        OnFreshThread([] {
            std::size_t none = 0;
            EXPECT_EQ(Blocks::Take(1, none), nullptr);
        });
        EXPECT_EQ(Blocks::Allocate(200), kept);
        Blocks::Give(kept, 256);
        EXPECT_EQ(Blocks::Take(256, got), kept);
        Blocks::Give(kept, got);
    });
}

// Containers with the allocator reuse the storage their predecessor on the thread left.
TEST(ThreadKeptBlocks, AllocatorHandsTheStorageOnToTheNextContainer)
{
    OnFreshThread([] {
        using Allocator = vovoze::detail::ThreadKeptAllocator<int, class VectorTag, 1>;
        int const* first = nullptr;
        {
            std::vector<int, Allocator> v;
            v.reserve(64);
            v.assign(64, 7);
            first = v.data();
        }
        std::vector<int, Allocator> next;
        next.reserve(32);
        EXPECT_EQ(next.data(), first);
        next.assign(1000, 1);  // grows past the kept block: a new one, the old one kept
        EXPECT_EQ(next.size(), 1000u);
        EXPECT_EQ(next[999], 1);
    });
}
