#include <vovoze/support/EUnknown.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// An interface of its own over the shared root, and an object that implements it with the
// counting base: one EUnknown, one count, whichever interface it is reached through.
class IThing : public virtual EUnknown {
public:
    static constexpr EInterfaceID kID = 42;
    virtual int Value() const = 0;
};

class Thing : public ECountedUnknownMT, public IThing {
public:
    explicit Thing(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    int Value() const override { return 7; }
    void* QueryInterface(EInterfaceID id, std::int32_t* result) override
    {
        if (id != kID) return EUnknown::QueryInterface(id, result);
        if (result) *result = 0;
        return static_cast<IThing*>(this);
    }

private:
    ~Thing() override { ++*m_destroyed; }
    std::atomic<int>* m_destroyed;
};

}  // namespace

TEST(EUnknown, InterfaceQueryAnswersNoInterfaceForUnknownIds)
{
    std::atomic<int> destroyed{0};
    EUnknown* object = new Thing(&destroyed);
    std::int32_t result = 0;
    EXPECT_EQ(object->QueryInterface(1, &result), nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(result), 0x80004002u);
    EXPECT_EQ(object->QueryInterface(1), nullptr);  // no result pointer: nothing stored

    auto* thing = static_cast<IThing*>(object->QueryInterface(IThing::kID, &result));
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(thing->Value(), 7);
    EXPECT_EQ(thing->AddRef(), 2u);  // the count of the object, through either interface
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(thing->Release(), 0u);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(EUnknown, ReferencesTakenAndDroppedOnManyThreadsDestroyOnce)
{
    std::atomic<int> destroyed{0};
    auto* thing = new Thing(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        thing->AddRef();
        threads.emplace_back([thing] {
            for (int i = 0; i < 1000; ++i) {
                thing->AddRef();
                thing->Release();
            }
            thing->Release();
        });
    }
    thing->Release();
    for (auto& t : threads) t.join();
    EXPECT_EQ(destroyed.load(), 1);
}
