// PUniqueT<T>: a sorted set of unique values (Chaine in byte order); copy-on-write storage.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/detail/Cow.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <vector>

// Keeps a vector sorted under Less and free of duplicates, so that Find, Add and Remove can all
// locate a value by binary search. Two values count as equal when neither is less than the other.
// Members are handed out only as const, which keeps callers from breaking the order; an index
// holds only until the next Add or Remove.
template <class T, class Less = std::conditional_t<std::is_same_v<T, Chaine>, ChaineLess, std::less<T>>>
class PUniqueT {
public:
    PUniqueT() = default;
    PUniqueT(std::initializer_list<T> items)
    {
        // Going through Add sorts the list and drops repeats: {3, 1, 3} gives 1, 3.
        for (auto const& i : items) Add(i);
    }

    unsigned int Size() const noexcept { return m_items.Get() ? static_cast<unsigned int>(m_items.Get()->size()) : 0; }
    bool IsEmpty() const noexcept { return Size() == 0; }
    // Members in ascending order.
    T const& operator[](unsigned int index) const { return (*m_items.Get())[index]; }

    // Index of `value`, or -1.
    int Find(T const& value) const
    {
        auto const* v = m_items.Get();
        if (!v) return -1;
        auto it = std::lower_bound(v->begin(), v->end(), value, Less());
        // lower_bound stops at the first member not less than `value`, which may be a greater one:
        // in {2, 5}, searching 4 lands on 5, and 4 < 5 means absent.
        if (it == v->end() || Less()(value, *it)) return -1;
        return static_cast<int>(it - v->begin());
    }
    bool Contains(T const& value) const { return Find(value) >= 0; }
    // Inserts `value` in order; false when it was already a member.
    bool Add(T const& value)
    {
        // Tested before Write(), so a duplicate leaves shared storage shared.
        if (Contains(value)) return false;
        auto& v = m_items.Write();
        v.insert(std::lower_bound(v.begin(), v.end(), value, Less()), value);
        return true;
    }
    bool Remove(T const& value)
    {
        // An index stays meaningful across Write(), where an iterator into the former storage
        // might not.
        int at = Find(value);
        if (at < 0) return false;
        auto& v = m_items.Write();
        v.erase(v.begin() + at);
        return true;
    }
    void RemoveAll() noexcept { m_items.Reset(); }

    T const* begin() const noexcept { return m_items.Get() ? m_items.Get()->data() : nullptr; }
    T const* end() const noexcept { return m_items.Get() ? m_items.Get()->data() + m_items.Get()->size() : nullptr; }

private:
    vovoze::detail::Cow<std::vector<T>> m_items;
};
