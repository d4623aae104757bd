#include <vovoze/input/detail/LazySlots.h>

#include <gtest/gtest.h>

#include <thread>

using vovoze::detail::ThreadKeptSlots;

namespace {

// Counts the objects alive, so that a slot destroyed twice or never shows.
struct Counted {
    static inline thread_local int alive = 0;
    int value = 0;
    Counted() noexcept { ++alive; }
    ~Counted() { --alive; }
};

using Slots = ThreadKeptSlots<Counted, 64>;

}  // namespace

// The last table of a thread leaves its slots to the next one; a table alive beside it starts
// empty, and one that goes while the thread keeps slots destroys its own; the thread's kept
// slots are destroyed when it ends.
TEST(ThreadKeptSlots, NextTableOnTheThreadStartsFromTheLastOnesSlots)
{
    std::thread([] {
        {
            Slots first;
            EXPECT_EQ(first.Find(5), nullptr);
            first.At(5).value = 55;
            first.At(63).value = 63;
        }
        EXPECT_EQ(Counted::alive, 2);  // kept for the next table
        {
            Slots next;
            ASSERT_NE(next.Find(5), nullptr);
            EXPECT_EQ(next.Find(5)->value, 55);
            EXPECT_EQ(next.At(63).value, 63);
            EXPECT_EQ(next.Find(6), nullptr);
            {
                Slots beside;  // the kept slots are next's now
                EXPECT_EQ(beside.Find(5), nullptr);
                beside.At(7).value = 7;
            }
            EXPECT_EQ(Counted::alive, 3);  // beside's slot is kept now
            next.At(6).value = 6;
        }
        EXPECT_EQ(Counted::alive, 1);  // next's went: the thread kept beside's already
        Slots last;
        EXPECT_EQ(last.At(7).value, 7);
    }).join();

    // On a thread of its own, a table whose slots are kept at the thread's end leaves nothing.
    int leftAtExit = -1;
    std::thread([&leftAtExit] {
        struct Report {
            int* to;
            ~Report() { *to = Counted::alive; }
        };
        thread_local Report report{&leftAtExit};
        {
            Slots table;
            table.At(1);
        }
        (void)report;
    }).join();
    EXPECT_EQ(leftAtExit, 0);
}
