// PTableauClefs: a keyed list, its members kept sorted by a comparison and unique under it, in a
// PTableau whose copy-on-write storage copies and other holders share.
//
// PTableauClefsRootS<T, Comp, Arg> holds the sorted array; `Comp` is a three-way comparison
// (negative, zero, positive) and `Arg` the type members are passed as. StandardNCComp compares
// strings without regard to case (Chaine::CompareNoCase).
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/PTableau.h>

#include <algorithm>

struct StandardNCComp {
    int operator()(Chaine const& a, Chaine const& b) const noexcept { return a.CompareNoCase(b.View()); }
};

template <class T, class Comp, class Arg>
class PTableauClefsRootS {
public:
    unsigned int Size() const noexcept { return m_items.Size(); }
    bool IsEmpty() const noexcept { return m_items.IsEmpty(); }
    // Members in ascending order.
    T const& operator[](unsigned int index) const { return m_items[index]; }
    // The sorted members; a PTableau copied from it shares their storage.
    PTableau<T> const& Data() const noexcept { return m_items; }

    // Index of the member equal to `value` under Comp, or -1.
    int Find(Arg value) const
    {
        unsigned int at = LowerBound(value);
        return at < Size() && Comp()(m_items[at], value) == 0 ? static_cast<int>(at) : -1;
    }
    // Inserts `value` in order; false (nothing changes) when an equal member is there.
    bool Add(Arg value)
    {
        unsigned int at = LowerBound(value);
        if (at < Size() && Comp()(m_items[at], value) == 0) return false;
        m_items.InsertAt(at, value);
        return true;
    }
    bool Remove(Arg value)
    {
        int at = Find(value);
        if (at < 0) return false;
        m_items.RemoveAt(static_cast<unsigned int>(at));
        return true;
    }
    void RemoveAll() noexcept { m_items.RemoveAll(); }

private:
    unsigned int LowerBound(Arg value) const
    {
        unsigned int low = 0, high = Size();
        while (low < high) {
            unsigned int mid = low + (high - low) / 2;
            if (Comp()(m_items[mid], value) < 0)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }

    PTableau<T> m_items;
};

template <class Root>
class PTableauClefs : public Root {
public:
    using Root::Root;
};
