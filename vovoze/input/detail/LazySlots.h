// A fixed number of slots whose objects are made on first use, so that a table of slots costs
// nothing until a slot is needed (a parser reading a small message touches few of its name
// slots), and destroying it costs only the slots that were made.
#pragma once

#include <cstdint>
#include <new>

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

}  // namespace vovoze::detail
