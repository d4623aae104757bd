// FNamedArray<T>: (name, value) pairs in insertion order, names unique and compared byte for
// byte. Lookup is linear from the first entry, after trying the entry found last time (a hint
// kept with the storage, so shared by the copies that share it). Storage is copy on write (plain
// share count): one block holding a small header and the entries, so a table costs one
// allocation and an object holding a table one pointer. The exactly sized tables of a tree being
// read (KeepAndAppend) are carved from the tree's arena instead, and given back to it when freed:
// each is one owner of the arena, which therefore lives as long as the last of them.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/detail/TreePieces.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class FNamedArray {
public:
    using Entry = std::pair<Chaine, T>;

    FNamedArray() noexcept = default;
    FNamedArray(FNamedArray const& other) noexcept : m_block(other.m_block)
    {
        if (m_block) ++m_block->shares;
    }
    FNamedArray(FNamedArray&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    FNamedArray& operator=(FNamedArray const& other) noexcept
    {
        if (m_block != other.m_block) {
            if (other.m_block) ++other.m_block->shares;
            Drop();
            m_block = other.m_block;
        }
        return *this;
    }
    FNamedArray& operator=(FNamedArray&& other) noexcept
    {
        if (this != &other) {
            Drop();
            m_block = other.m_block;
            other.m_block = nullptr;
        }
        return *this;
    }
    ~FNamedArray() { Drop(); }

    unsigned int Size() const noexcept { return m_block ? m_block->size : 0; }
    bool HasStorage() const noexcept { return m_block != nullptr; }

    Chaine const& NameAt(unsigned int index) const { return m_block->Entries()[index].first; }
    T const& ValueAt(unsigned int index) const { return m_block->Entries()[index].second; }
    T& ValueAt(unsigned int index) { return Own(0).Entries()[index].second; }

    // Index of the entry named `name`, or -1. Remembers the index found.
    int Find(std::string_view name) const noexcept
    {
        Block* b = m_block;
        if (!b) return -1;
        Entry const* e = b->Entries();
        unsigned int n = b->size;
        if (b->last < n && e[b->last].first == name) return static_cast<int>(b->last);
        for (unsigned int i = 0; i < n; ++i) {
            if (e[i].first == name) {
                b->last = i;
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    bool Has(std::string_view name) const noexcept { return Find(name) >= 0; }

    // Appends a new entry (the name must not be present); returns its index.
    unsigned int Add(Chaine const& name, T const& value)
    {
        Block& b = Own(1, &name, &value);
        b.last = b.size - 1;
        return b.last;
    }
    // The value named `name`, appended with `initial` when missing.
    T& FindOrAdd(Chaine const& name, T const& initial)
    {
        int at = Find(name.View());
        unsigned int index = at >= 0 ? static_cast<unsigned int>(at) : Add(name, initial);
        return Own(0).Entries()[index].second;
    }
    void RemoveAll() noexcept { Drop(); }
    // Unshares the storage (every later change then stays private).
    void MakePrivate() { Own(0); }
    // Unshares the storage and makes room for `capacity` entries in all, so that adding up to
    // that many allocates nothing more (for a caller that knows how many entries will come).
    void Reserve(unsigned int capacity) { Own(capacity > Size() ? capacity - Size() : 0); }
    bool SameStorage(FNamedArray const& other) const noexcept { return m_block == other.m_block; }
    // Keeps the first `keep` entries (at most Size()) and appends the `count` entries of `more`,
    // whose names are neither among the kept ones nor repeated, in one block of exactly
    // keep + count entries (none when that is 0). The entries of `more` are moved from; the kept
    // ones are moved out of a block of this table's own and copied from a shared one. On failure
    // the table and `more` are unchanged.
    void KeepAndAppend(unsigned int keep, Entry* more, unsigned int count)
    {
        static_assert(std::is_nothrow_move_constructible_v<Entry>);
        Block* old = m_block;
        if (keep == 0 && count == 0) {
            Drop();
            return;
        }
        Block* fresh = NewTreeBlock(keep + count);
        Entry* to = fresh->Entries();
        bool const shared = old && old->shares != 1;
        if (shared) {
            unsigned int done = 0;
            try {
                for (; done < keep; ++done) new (to + done) Entry(old->Entries()[done]);
            } catch (...) {
                for (unsigned int i = done; i-- > 0;) to[i].~Entry();
                FreeBlock(fresh);
                throw;
            }
        } else {
            for (unsigned int i = 0; i < keep; ++i) new (to + i) Entry(std::move(old->Entries()[i]));
        }
        for (unsigned int i = 0; i < count; ++i) new (to + keep + i) Entry(std::move(more[i]));
        fresh->size = keep + count;
        m_block = fresh;
        if (old && --old->shares == 0) DeleteBlock(old);
    }
    // As KeepAndAppend(0, more, count), the entries taken by moving their bytes when the table
    // has no block: each of `more` is then left a byte copy of `blank`, an entry that holds
    // nothing. Only for values that may be moved byte for byte (no address of their own inside,
    // as a name and an EVariant): a move and a reset each would cost calls per entry.
    void TakeRelocated(Entry* more, unsigned int count, Entry const& blank)
    {
        if (m_block || count == 0) {
            KeepAndAppend(0, more, count);
            return;
        }
        Block* fresh = NewTreeBlock(count);
        // (Entry by entry: copies of a known size are made inline, where one copy of the whole
        // would be a call for the few entries a tag mostly has.)
        Entry* to = fresh->Entries();
        for (unsigned int i = 0; i < count; ++i) {
            std::memcpy(static_cast<void*>(to + i), static_cast<void const*>(more + i), sizeof(Entry));
            std::memcpy(static_cast<void*>(more + i), static_cast<void const*>(&blank), sizeof(Entry));
        }
        fresh->size = count;
        m_block = fresh;
    }

    // As KeepAndAppend, but when the block is this table's own and has room for keep + count
    // entries the change is made in place, nothing allocated or freed: the entries that leave
    // the table are swapped into `more`, which must then have room for Size() - keep entries
    // (so that a caller refilling `more` reuses what they hold).
    void ReplaceFrom(unsigned int keep, Entry* more, unsigned int count)
    {
        Block* b = m_block;
        if (!b || b->shares != 1 || keep + count > b->Capacity()) {
            KeepAndAppend(keep, more, count);
            return;
        }
        static_assert(std::is_nothrow_swappable_v<Entry>);
        Entry* e = b->Entries();
        unsigned int const size = b->size;
        unsigned int const end = keep + count;
        unsigned int i = keep;
        for (; i < end && i < size; ++i) std::swap(e[i], more[i - keep]);
        for (; i < end; ++i) new (e + i) Entry(std::move(more[i - keep]));
        // The entries past the new end go to `more`, after the ones just given.
        for (; i < size; ++i) std::swap(e[i], more[i - keep]);
        for (i = size; i-- > end;) e[i].~Entry();
        b->size = end;
        b->last = ~0u;
    }

private:
    friend struct vovoze::detail::ArenaTables;
    // The bit of Block::room that marks a block carved from a tree's arena.
    static constexpr unsigned int kCarved = 1u << 31;
    struct Block {
        unsigned int shares;
        unsigned int size;
        unsigned int room;  // the capacity, with kCarved when the block is an arena's piece
        unsigned int last;  // the index found last (a hint)
        unsigned int Capacity() const noexcept { return room & ~kCarved; }
        Entry* Entries() noexcept { return reinterpret_cast<Entry*>(this + 1); }
        Entry const* Entries() const noexcept { return reinterpret_cast<Entry const*>(this + 1); }
    };
    // A carved block is preceded by the address of its arena, in a word of its piece.
    using Source = vovoze::detail::PieceSource;
    static constexpr std::size_t kSourceRoom = sizeof(Source*);
    static_assert(sizeof(Block) % alignof(Entry) == 0 && alignof(Entry) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    static Block* NewBlock(unsigned int capacity)
    {
        // (Beyond this the capacity would take the carved bit; the heap could not serve it anyway.)
        if (capacity >= kCarved) throw std::bad_alloc();
        void* raw = ::operator new(sizeof(Block) + static_cast<std::size_t>(capacity) * sizeof(Entry));
        return new (raw) Block{1, 0, capacity, ~0u};
    }
    // A block for the table of a tree being built on this thread: carved from the tree's arena
    // when one is being built and the block fits in one of its pieces, else as NewBlock.
    static Block* NewTreeBlock(unsigned int capacity)
    {
        if constexpr (alignof(Entry) <= 8) {
            if (Source* arena = vovoze::detail::t_buildingTree) {
                std::size_t const bytes =
                    kSourceRoom + sizeof(Block) + static_cast<std::size_t>(capacity) * sizeof(Entry);
                if (bytes <= arena->largest) {
                    char* raw = static_cast<char*>(arena->carve(*arena, bytes));
                    new (raw) Source*(arena);
                    return new (raw + kSourceRoom) Block{1, 0, capacity | kCarved, ~0u};
                }
            }
        }
        return NewBlock(capacity);
    }
    // Frees the storage of `b`, whose entries are gone: a carved block goes back to its arena.
    static void FreeBlock(Block* b) noexcept
    {
        if (b->room & kCarved) {
            Source* arena = *reinterpret_cast<Source**>(reinterpret_cast<char*>(b) - kSourceRoom);
            arena->release(*arena);
        } else {
            ::operator delete(b);
        }
    }
    static void DeleteBlock(Block* b) noexcept
    {
        Entry* e = b->Entries();
        for (unsigned int i = b->size; i-- > 0;) e[i].~Entry();
        FreeBlock(b);
    }
    void Drop() noexcept
    {
        Block* b = m_block;
        m_block = nullptr;
        if (b && --b->shares == 0) DeleteBlock(b);
    }
    // A block of this table's own with room for `more` entries; when `name` is given, the entry
    // (name, *value) is appended. On failure the table is unchanged.
    Block& Own(unsigned int more, Chaine const* name = nullptr, T const* value = nullptr)
    {
        Block* b = m_block;
        if (!b || b->shares != 1 || b->size + more > b->Capacity()) return Reallocate(more, name, value);
        if (name) {
            new (b->Entries() + b->size) Entry(*name, *value);
            ++b->size;
        }
        return *b;
    }
    // Own's way when the block is missing, shared or full: a new block takes the entries (moved,
    // or copied from a shared block). The new entry is made first, as it may refer to an old one.
    [[gnu::noinline]] Block& Reallocate(unsigned int more, Chaine const* name, T const* value)
    {
        Block* old = m_block;
        unsigned int size = old ? old->size : 0;
        bool shared = old && old->shares != 1;
        // A clone gets the room asked for; a block of our own that is full grows geometrically.
        unsigned int capacity = shared ? size + more : Grow(old ? old->Capacity() : 0, size + more);
        Block* fresh = NewBlock(capacity);
        Entry* to = fresh->Entries();
        try {
            if (name) new (to + size) Entry(*name, *value);
        } catch (...) {
            ::operator delete(fresh);
            throw;
        }
        unsigned int done = 0;
        try {
            for (; done < size; ++done) {
                if (shared)
                    new (to + done) Entry(old->Entries()[done]);
                else
                    new (to + done) Entry(std::move_if_noexcept(old->Entries()[done]));
            }
        } catch (...) {
            for (unsigned int i = done; i-- > 0;) to[i].~Entry();
            if (name) to[size].~Entry();
            ::operator delete(fresh);
            throw;
        }
        fresh->size = size + (name ? 1 : 0);
        m_block = fresh;
        if (old && --old->shares == 0) DeleteBlock(old);
        return *fresh;
    }
    static unsigned int Grow(unsigned int capacity, unsigned int needed) noexcept
    {
        unsigned int doubled = capacity * 2;
        return doubled > needed ? doubled : needed;
    }

    Block* m_block = nullptr;
};
