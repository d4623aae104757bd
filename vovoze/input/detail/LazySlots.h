// A fixed number of slots whose objects are made on first use, so that a table of slots costs
// nothing until a slot is needed (a parser reading a small message touches few of its name
// slots), and destroying it costs only the slots that were made.
//
// ThreadKeptSlots: the same, for slots whose objects any later table on the same thread may
// start from (caches whose every entry is checked before use, such as the parser's recent
// names): the last table of a thread to go leaves its slots to the next one, so that reading
// one small document after another (messages, each by a fresh parser) neither makes nor frees
// them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace vovoze::detail {

template <class T, unsigned int N>
class LazySlots {
    static_assert(N % 64 == 0);

public:
    LazySlots() noexcept {}
    LazySlots(LazySlots const&) = delete;
    LazySlots& operator=(LazySlots const&) = delete;
    ~LazySlots()
    {
        for (unsigned int word = 0; word < N / 64; ++word)
            for (std::uint64_t bits = m_made[word]; bits; bits &= bits - 1)
                Slot(word * 64 + static_cast<unsigned int>(__builtin_ctzll(bits)))->~T();
    }

    // The object of slot `i` (below N), or null when it was never made.
    T* Find(unsigned int i) noexcept { return Made(i) ? Slot(i) : nullptr; }
    // The object of slot `i` (below N), made (default-constructed) if it was not yet.
    T& At(unsigned int i)
    {
        if (!Made(i)) {
            new (m_storage + i * sizeof(T)) T();
            m_made[i / 64] |= std::uint64_t(1) << (i % 64);
        }
        return *Slot(i);
    }

private:
    bool Made(unsigned int i) const noexcept { return (m_made[i / 64] >> (i % 64)) & 1; }
    T* Slot(unsigned int i) noexcept { return std::launder(reinterpret_cast<T*>(m_storage + i * sizeof(T))); }

    std::uint64_t m_made[N / 64] = {};
    alignas(T) unsigned char m_storage[N * sizeof(T)];
};

template <class T, unsigned int N>
class ThreadKeptSlots {
    static_assert(N % 64 == 0);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    // Starts from the slots the last table of this thread left, if any.
    ThreadKeptSlots() noexcept
    {
        Kept& kept = t_kept;
        if (kept.storage) {
            m_slots = kept;
            kept = Kept{};
        }
    }
    ThreadKeptSlots(ThreadKeptSlots const&) = delete;
    ThreadKeptSlots& operator=(ThreadKeptSlots const&) = delete;
    // Leaves the slots to the thread when it keeps none, else destroys them.
    ~ThreadKeptSlots()
    {
        if (!m_slots.storage) return;
        Kept& kept = t_kept;
        if (!kept.storage && !kept.ended) {
            t_keeper.armed = true;  // (made on first use: it destroys the kept slots when the thread ends)
            kept.storage = m_slots.storage;
            for (unsigned int w = 0; w < N / 64; ++w) kept.made[w] = m_slots.made[w];
            return;
        }
        Destroy(m_slots);
    }

    // The object of slot `i` (below N), or null when it was never made.
    T* Find(unsigned int i) noexcept { return Made(i) ? Slot(i) : nullptr; }
    // The object of slot `i` (below N), made (default-constructed) if it was not yet.
    T& At(unsigned int i)
    {
        if (!Made(i)) {
            if (!m_slots.storage) m_slots.storage = static_cast<unsigned char*>(::operator new(N * sizeof(T)));
            new (m_slots.storage + i * sizeof(T)) T();
            m_slots.made[i / 64] |= std::uint64_t(1) << (i % 64);
        }
        return *Slot(i);
    }

private:
    // A table's slots: their storage (null until a slot is made) and which of them are made.
    // Plain data, so that the thread's copy can still be read while its other objects are
    // destroyed (`ended` is set once the keeper has destroyed it).
    struct Kept {
        unsigned char* storage = nullptr;
        std::uint64_t made[N / 64] = {};
        bool ended = false;
    };
    // Destroys the kept slots when the thread ends; tables that go later destroy their own.
    struct Keeper {
        bool armed = false;
        ~Keeper()
        {
            Destroy(t_kept);
            t_kept = Kept{};
            t_kept.ended = true;
        }
    };
    static constinit inline thread_local Kept t_kept{};
    static inline thread_local Keeper t_keeper;

    static void Destroy(Kept& slots) noexcept
    {
        if (!slots.storage) return;
        for (unsigned int word = 0; word < N / 64; ++word)
            for (std::uint64_t bits = slots.made[word]; bits; bits &= bits - 1)
                std::launder(reinterpret_cast<T*>(slots.storage + (word * 64 + __builtin_ctzll(bits)) * sizeof(T)))
                    ->~T();
        ::operator delete(slots.storage);
        slots.storage = nullptr;
    }

    bool Made(unsigned int i) const noexcept { return (m_slots.made[i / 64] >> (i % 64)) & 1; }
    T* Slot(unsigned int i) noexcept { return std::launder(reinterpret_cast<T*>(m_slots.storage + i * sizeof(T))); }

    Kept m_slots;
};

}  // namespace vovoze::detail
