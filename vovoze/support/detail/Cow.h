// Copy-on-write holder with a plain (non-atomic) share count, used by the containers and the
// object model: copies share one block; the first change of a shared block clones it.
#pragma once

#include <utility>

namespace vovoze::detail {

template <class T>
class Cow {
public:
    Cow() noexcept : m_block(nullptr) {}
    Cow(Cow const& other) noexcept : m_block(other.m_block)
    {
        if (m_block) ++m_block->shares;
    }
    Cow(Cow&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    ~Cow() { Drop(); }
    Cow& operator=(Cow const& other) noexcept
    {
        if (m_block != other.m_block) {
            if (other.m_block) ++other.m_block->shares;
            Drop();
            m_block = other.m_block;
        }
        return *this;
    }
    Cow& operator=(Cow&& other) noexcept
    {
        if (this != &other) {
            Drop();
            m_block = other.m_block;
            other.m_block = nullptr;
        }
        return *this;
    }

    // The shared value for reading, or null when there is no storage yet.
    T const* Get() const noexcept { return m_block ? &m_block->value : nullptr; }
    // A value of this holder's own, created or cloned as needed.
    T& Write()
    {
        if (!m_block) {
            m_block = new Block();
        } else if (m_block->shares != 1) {
            Block* copy = new Block(m_block->value);
            --m_block->shares;
            m_block = copy;
        }
        return m_block->value;
    }
    bool IsShared() const noexcept { return m_block && m_block->shares != 1; }
    bool SameStorage(Cow const& other) const noexcept { return m_block == other.m_block; }
    void Reset() noexcept { Drop(); }
    void Swap(Cow& other) noexcept { std::swap(m_block, other.m_block); }

private:
    struct Block {
        Block() : value(), shares(1) {}
        explicit Block(T const& v) : value(v), shares(1) {}
        T value;
        unsigned int shares;
    };
    void Drop() noexcept
    {
        if (m_block && --m_block->shares == 0) delete m_block;
        m_block = nullptr;
    }
    Block* m_block;
};

}  // namespace vovoze::detail
