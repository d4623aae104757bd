/*
 * Maps each child name to the ascending positions of the children bearing it. PositionList stores
 * one name's positions and switches from an inline value to a malloc array when a second one
 * arrives. ChildIndex keeps these lists in an open-addressed table where an empty list marks a
 * free slot, so a list that loses its last position must have its slot erased at once. Appending
 * looks the name up and extends its list; removing takes one position out, then lowers every later
 * child's position in document order.
 */
#include <vovoze/model/detail/ChildIndex.h>

#include <vovoze/model/detail/NameHash.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vovoze::detail {

// --- PositionList ---

PositionList::PositionList(PositionList const& other) : m_size(0), m_capacity(0), m_one(0)
{
    // A source of at most one position is copied inline, even when it still owns a heap array
    // after removals.
    if (other.m_size <= 1) {
        m_size = other.m_size;
        m_one = other.m_size ? other.Data()[0] : 0;
        return;
    }
    m_many = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) * other.m_size));
    if (!m_many) throw std::bad_alloc();
    std::memcpy(m_many, other.Data(), sizeof(std::uint32_t) * other.m_size);
    m_capacity = other.m_size;
    m_size = other.m_size;
}

PositionList::PositionList(PositionList&& other) noexcept : m_size(other.m_size), m_capacity(other.m_capacity), m_one(0)
{
    if (m_capacity)
        m_many = other.m_many;
    else
        m_one = other.m_one;
    // With capacity 0 the source no longer counts as owner of the array, which would otherwise be
    // freed twice.
    other.m_size = 0;
    other.m_capacity = 0;
}

PositionList& PositionList::operator=(PositionList const& other)
{
    if (this != &other) {
        // The copy is made first, so a failed allocation leaves this list as it was.
        PositionList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PositionList& PositionList::operator=(PositionList&& other) noexcept
{
    if (this != &other) {
        Free();
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        if (m_capacity)
            m_many = other.m_many;
        else
            m_one = other.m_one;
        other.m_size = 0;
        other.m_capacity = 0;
    }
    return *this;
}

// Leaves m_size alone: MoveTo relies on it surviving, and other callers set it themselves.
void PositionList::Free() noexcept
{
    if (m_capacity) std::free(m_many);
    m_capacity = 0;
    m_one = 0;
}

void PositionList::Append(std::uint32_t position)
{
    // A list emptied by RemoveAt still has its heap array and skips this branch, reusing that
    // room.
    if (m_capacity == 0 && m_size == 0) {
        m_one = position;
        m_size = 1;
        return;
    }
    // The inline value counts as a capacity of 1, so single appends grow the room 1, 4, 8, 16.
    if (m_size == (m_capacity ? m_capacity : 1)) MoveTo(m_size < 4 ? 4 : m_size * 2);
    Data()[m_size++] = position;
}

void PositionList::MoveTo(std::uint32_t capacity)
{
    auto* grown = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) * capacity));
    if (!grown) throw std::bad_alloc();
    // The old positions must be copied before Free, which releases the array or overwrites the
    // inline value.
    std::memcpy(grown, Data(), sizeof(std::uint32_t) * m_size);
    Free();
    m_many = grown;
    m_capacity = capacity;
}

void PositionList::AppendRange(std::uint32_t first, unsigned int count)
{
    if (count == 1) {
        Append(first);
        return;
    }
    if (count == 0) return;
    std::uint32_t const size = m_size + count;
    // Exactly the room asked for: a run comes whole, and later appends double it.
    if (size > m_capacity) MoveTo(size);
    std::uint32_t* d = Data();
    for (unsigned int k = 0; k < count; ++k) d[m_size + k] = first + k;
    m_size = size;
}

// Needs i below the size. The array is never shrunk, and the remaining positions keep their order,
// which Rank's binary search depends on.
void PositionList::RemoveAt(unsigned int i) noexcept
{
    std::uint32_t* d = Data();
    std::memmove(d + i, d + i + 1, sizeof(std::uint32_t) * (m_size - i - 1));
    --m_size;
}

unsigned int PositionList::Rank(std::uint32_t position) const noexcept
{
    std::uint32_t const* d = Data();
    return static_cast<unsigned int>(std::lower_bound(d, d + m_size, position) - d);
}

// --- ChildIndex ---

ChildIndex::ChildIndex(ChildIndex const& other)
{
    if (!other.m_capacity) return;
    m_slots = new Entry[other.m_capacity];
    m_capacity = other.m_capacity;
    // Entries keep their slot numbers, which stay valid because the capacity is equal and the hash
    // seed is the same throughout the process.
    for (unsigned int i = 0; i < m_capacity; ++i) {
        if (other.m_slots[i].positions.IsEmpty()) continue;
        m_slots[i].name = other.m_slots[i].name;
        m_slots[i].positions = other.m_slots[i].positions;
    }
    m_used = other.m_used;
}

ChildIndex& ChildIndex::operator=(ChildIndex const& other)
{
    if (this != &other) {
        ChildIndex copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ChildIndex::ChildIndex(ChildIndex&& other) noexcept
    : m_slots(other.m_slots), m_capacity(other.m_capacity), m_used(other.m_used)
{
    other.m_slots = nullptr;
    other.m_capacity = 0;
    other.m_used = 0;
}

ChildIndex& ChildIndex::operator=(ChildIndex&& other) noexcept
{
    if (this != &other) {
        // Once this table is released, the swap leaves the source empty.
        Clear();
        std::swap(m_slots, other.m_slots);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_used, other.m_used);
    }
    return *this;
}

void ChildIndex::Release() noexcept
{
    delete[] m_slots;
    m_slots = nullptr;
    m_capacity = 0;
    m_used = 0;
}

std::uint64_t ChildIndex::Hash(std::string_view name) noexcept { return HashName(name); }

// Needs a table with at least one free slot, or the probe for an absent name would not end. The
// mask works because the capacity is a power of two: with capacity 8, a hash ending in 7 starts at
// slot 7 and wraps to 0.
unsigned int ChildIndex::Slot(std::string_view name, std::uint64_t hash) const noexcept
{
    unsigned int mask = m_capacity - 1;
    unsigned int slot = static_cast<unsigned int>(hash) & mask;
    while (!m_slots[slot].positions.IsEmpty() && m_slots[slot].name != name) slot = (slot + 1) & mask;
    return slot;
}

PositionList const* ChildIndex::Find(std::string_view name) const noexcept
{
    // Also covers the table not yet allocated, on which Slot must not be called.
    if (!m_used) return nullptr;
    Entry const& e = m_slots[Slot(name, Hash(name))];
    return e.positions.IsEmpty() ? nullptr : &e.positions;
}

PositionList* ChildIndex::Find(std::string_view name) noexcept
{
    return const_cast<PositionList*>(static_cast<ChildIndex const*>(this)->Find(name));
}

void ChildIndex::Grow()
{
    std::uint32_t capacity = m_capacity ? m_capacity * 2 : 2;
    Entry* old = m_slots;
    std::uint32_t oldCapacity = m_capacity;
    // Allocated before any member changes, so a failure here leaves the old table in place.
    m_slots = new Entry[capacity];
    m_capacity = capacity;
    for (unsigned int i = 0; i < oldCapacity; ++i) {
        if (old[i].positions.IsEmpty()) continue;
        // Homes depend on the capacity, so each name is probed for again in the new table.
        Entry& to = m_slots[Slot(old[i].name.View(), Hash(old[i].name.View()))];
        to.name = std::move(old[i].name);
        to.positions = std::move(old[i].positions);
    }
    delete[] old;
}

void ChildIndex::AppendRange(Chaine const& name, std::uint32_t first, unsigned int count)
{
    std::uint64_t hash = Hash(name.View());
    if (m_capacity) {
        Entry& e = m_slots[Slot(name.View(), hash)];
        if (!e.positions.IsEmpty()) {
            e.positions.AppendRange(first, count);
            return;
        }
    }
    // A new name: its list is made before the table changes. The table is kept at most three
    // quarters full.
    PositionList positions;
    positions.AppendRange(first, count);
    // With capacity 4, a third name fits (12 > 12 is false) and a fourth doubles the table to 8.
    if ((m_used + 1) * 4 > m_capacity * 3) Grow();
    // Grow may have moved everything, so the slot is looked up again.
    Entry& e = m_slots[Slot(name.View(), hash)];
    e.name = name;
    e.positions = std::move(positions);
    ++m_used;
}

// Simply emptying the slot would cut a probe run, and Find would stop at the gap before reaching
// names stored beyond it.
void ChildIndex::EraseSlot(unsigned int slot) noexcept
{
    // Backward-shift deletion: later entries of the same probe run move up into the hole.
    unsigned int mask = m_capacity - 1;
    unsigned int hole = slot;
    unsigned int j = slot;
    for (;;) {
        j = (j + 1) & mask;
        Entry& e = m_slots[j];
        if (e.positions.IsEmpty()) break;
        // Example with 8 slots, hole 6 and j 0: an entry whose home is 7 stays, since its probe
        // never crosses the hole, while one whose home is 6 moves into it.
        unsigned int home = static_cast<unsigned int>(Hash(e.name.View())) & mask;
        // The entry stays when its home lies cyclically in (hole, j].
        bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays) continue;
        m_slots[hole].name = std::move(e.name);
        m_slots[hole].positions = std::move(e.positions);
        hole = j;
    }
    // The last hole is the slot that really becomes free, not necessarily the one passed in.
    m_slots[hole].name = Chaine();
    m_slots[hole].positions.Clear();
    --m_used;
}

std::uint32_t ChildIndex::TakeOut(std::string_view name, unsigned int rank)
{
    unsigned int slot = Slot(name, Hash(name));
    PositionList& list = m_slots[slot].positions;
    std::uint32_t position = list[rank];
    list.RemoveAt(rank);
    // From here the list reference must not be used, as another name's entry may have moved into
    // its slot.
    if (list.IsEmpty()) EraseSlot(slot);
    return position;
}

// Must be called in ascending order of position, right after TakeOut: the lists then stay sorted,
// and no slot moves while the cache points into the table. Removing position 2 turns a list 3, 5
// into 2, 4.
void ChildIndex::MoveDown(std::string_view name, std::uint32_t position, Cache& cache) noexcept
{
    // Children of one name often follow each other: the entry after the one moved last is tried
    // before a search.
    PositionList* list = cache.list;
    if (!list || cache.name != name) {
        list = Find(name);
        cache.list = list;
        cache.name = name;
        cache.rank = 0;
    }
    std::uint32_t* d = list->Data();
    unsigned int rank =
        cache.rank + 1 < list->Size() && d[cache.rank + 1] == position ? cache.rank + 1 : list->Rank(position);
    --d[rank];
    cache.rank = rank;
}

}  // namespace vovoze::detail
