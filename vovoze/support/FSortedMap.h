// FSortedMap<K,V>: pairs kept sorted by key, keys unique, binary search; copy-on-write storage.
// FDictionnary<V> is keyed by Chaine in byte order, FDictionnaryNoCase<V> by Chaine under the
// case-insensitive comparison.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/detail/Cow.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

template <class K, class V, class Less = std::less<K>>
class FSortedMap {
public:
    using Entry = std::pair<K, V>;

    unsigned int Size() const noexcept { return m_items.Get() ? static_cast<unsigned int>(m_items.Get()->size()) : 0; }
    bool IsEmpty() const noexcept { return Size() == 0; }

    // Index of `key`, or -1.
    int Find(K const& key) const
    {
        auto const* v = m_items.Get();
        if (!v) return -1;
        auto it = LowerBound(*v, key);
        if (it == v->end() || Less()(key, it->first)) return -1;
        return static_cast<int>(it - v->begin());
    }
    bool Contains(K const& key) const { return Find(key) >= 0; }
    // Copies the value of `key` into `value`; false when the key is absent.
    bool Lookup(K const& key, V& value) const
    {
        int at = Find(key);
        if (at < 0) return false;
        value = ValueAt(static_cast<unsigned int>(at));
        return true;
    }
    // The value of `key`, inserted default-constructed when absent.
    V& operator[](K const& key)
    {
        auto& v = m_items.Write();
        auto it = LowerBound(v, key);
        if (it == v.end() || Less()(key, it->first)) it = v.insert(it, Entry(key, V()));
        return it->second;
    }
    // Inserts or replaces.
    void Set(K const& key, V const& value) { (*this)[key] = value; }
    // Removes `key`; false when it was absent.
    bool Remove(K const& key)
    {
        int at = Find(key);
        if (at < 0) return false;
        auto& v = m_items.Write();
        v.erase(v.begin() + at);
        return true;
    }
    void RemoveAt(unsigned int index)
    {
        auto& v = m_items.Write();
        v.erase(v.begin() + index);
    }
    void RemoveAll() noexcept { m_items.Reset(); }

    K const& KeyAt(unsigned int index) const { return (*m_items.Get())[index].first; }
    V const& ValueAt(unsigned int index) const { return (*m_items.Get())[index].second; }
    V& ValueAt(unsigned int index) { return m_items.Write()[index].second; }

    Entry const* begin() const noexcept { return m_items.Get() ? m_items.Get()->data() : nullptr; }
    Entry const* end() const noexcept
    {
        return m_items.Get() ? m_items.Get()->data() + m_items.Get()->size() : nullptr;
    }
    bool SameStorage(FSortedMap const& other) const noexcept { return m_items.SameStorage(other.m_items); }

private:
    template <class Vec>
    static auto LowerBound(Vec& v, K const& key)
    {
        return std::lower_bound(v.begin(), v.end(), key, [](Entry const& e, K const& k) { return Less()(e.first, k); });
    }
    vovoze::detail::Cow<std::vector<Entry>> m_items;
};

template <class V>
using FDictionnary = FSortedMap<Chaine, V, ChaineLess>;

template <class V>
using FDictionnaryNoCase = FSortedMap<Chaine, V, ChaineLessNoCase>;
