// The index of an element's children by exact name, for levels too large to compare the names
// one by one: for each name, the ascending positions of the children bearing it. A hash table
// with linear probing and a per-process seed, so that finding a name costs the same however many
// distinct names there are, and appending a child under a new name never moves the other entries
// (no quadratic build on hostile input).
#pragma once

#include <vovoze/support/Chaine.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vovoze::detail {

// Ascending child positions of one name; one position is held inline, more on the heap.
class PositionList {
public:
    PositionList() noexcept : m_size(0), m_capacity(0), m_one(0) {}
    PositionList(PositionList const& other);
    PositionList(PositionList&& other) noexcept;
    PositionList& operator=(PositionList const& other);
    PositionList& operator=(PositionList&& other) noexcept;
    ~PositionList() { Free(); }

    unsigned int Size() const noexcept { return m_size; }
    bool IsEmpty() const noexcept { return m_size == 0; }
    std::uint32_t const* Data() const noexcept { return m_capacity ? m_many : &m_one; }
    std::uint32_t* Data() noexcept { return m_capacity ? m_many : &m_one; }
    std::uint32_t operator[](unsigned int i) const noexcept { return Data()[i]; }
    std::uint32_t Last() const noexcept { return Data()[m_size - 1]; }

    void Append(std::uint32_t position);
    // Appends first, first + 1, ..., first + count - 1 (above every position held), making room
    // for them at once.
    void AppendRange(std::uint32_t first, unsigned int count);
    void RemoveAt(unsigned int i) noexcept;
    void Clear() noexcept
    {
        Free();
        m_size = 0;
    }
    // The rank of `position` in the list (the number of entries below it).
    unsigned int Rank(std::uint32_t position) const noexcept;

private:
    void Free() noexcept;
    // Moves the positions to a heap array of `capacity` (at least the size); on failure nothing
    // changes.
    void MoveTo(std::uint32_t capacity);

    std::uint32_t m_size;
    std::uint32_t m_capacity;  // 0 while the single position is inline
    union {
        std::uint32_t m_one;
        std::uint32_t* m_many;
    };
};

class ChildIndex {
public:
    struct Entry {
        Chaine name;
        PositionList positions;  // empty for a free slot
    };

    ChildIndex() noexcept = default;
    ChildIndex(ChildIndex const& other);
    ChildIndex& operator=(ChildIndex const& other);
    ChildIndex(ChildIndex&& other) noexcept;
    ChildIndex& operator=(ChildIndex&& other) noexcept;
    ~ChildIndex()
    {
        if (m_slots) Release();
    }

    // Number of distinct names.
    unsigned int Names() const noexcept { return m_used; }
    // The positions of `name`, or null when no child bears it.
    PositionList const* Find(std::string_view name) const noexcept;
    PositionList* Find(std::string_view name) noexcept;
    // Appends `position` (above every position held) to the list of `name`.
    void Append(Chaine const& name, std::uint32_t position) { AppendRange(name, position, 1); }
    // Appends first to first + count - 1 (above every position held) to the list of `name`: a run
    // of children of one name costs one lookup. On failure (memory) the index is unchanged.
    void AppendRange(Chaine const& name, std::uint32_t first, unsigned int count);
    // Takes the rank-th position out of the list of `name` (dropping the name when its list
    // becomes empty) and renumbers the children after it, each one place down; `nameAt(i)` gives
    // the name of the child at position i, up to `size` - 1. Costs the number of children after
    // the one removed, however many names there are. Returns the position removed. The name
    // must be present and `rank` below its count.
    template <class NameAt>
    std::uint32_t Remove(std::string_view name, unsigned int rank, NameAt const& nameAt, unsigned int size)
    {
        std::uint32_t const position = TakeOut(name, rank);
        Cache cache;
        for (std::uint32_t i = position + 1; i < size; ++i) MoveDown(nameAt(i), i, cache);
        return position;
    }
    // Forgets every name.
    void Clear() noexcept
    {
        if (m_slots) Release();
    }
    // Calls f(name, positions) for every name, in no particular order.
    template <class F>
    void ForEach(F&& f) const
    {
        for (unsigned int i = 0; i < m_capacity; ++i)
            if (!m_slots[i].positions.IsEmpty()) f(m_slots[i].name, m_slots[i].positions);
    }

private:
    // The list moved down last, and the rank of the entry moved.
    struct Cache {
        PositionList* list = nullptr;
        std::string_view name;
        unsigned int rank = 0;
    };
    // Takes the rank-th position out of the list of `name`; returns it.
    std::uint32_t TakeOut(std::string_view name, unsigned int rank);
    // Moves the child of `name` at `position` one place down in its list.
    void MoveDown(std::string_view name, std::uint32_t position, Cache& cache) noexcept;
    static std::uint64_t Hash(std::string_view name) noexcept;
    // The slot of `name`, or the free slot where it would go.
    unsigned int Slot(std::string_view name, std::uint64_t hash) const noexcept;
    void Grow();
    // Frees the table (there is one) and forgets every name.
    void Release() noexcept;
    void EraseSlot(unsigned int slot) noexcept;

    Entry* m_slots = nullptr;
    std::uint32_t m_capacity = 0;  // a power of two, or 0
    std::uint32_t m_used = 0;
};

}  // namespace vovoze::detail
