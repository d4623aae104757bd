// FNamedArray<T>: (name, value) pairs in insertion order, names unique and compared byte for
// byte. Lookup is linear from the first entry, after trying the entry found last time.
// Storage is copy on write (plain share count).
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/detail/Cow.h>

#include <utility>
#include <vector>

template <class T>
class FNamedArray {
public:
    using Entry = std::pair<Chaine, T>;

    unsigned int Size() const noexcept { return m_items.Get() ? static_cast<unsigned int>(m_items.Get()->size()) : 0; }
    bool HasStorage() const noexcept { return m_items.Get() != nullptr; }

    Chaine const& NameAt(unsigned int index) const { return (*m_items.Get())[index].first; }
    T const& ValueAt(unsigned int index) const { return (*m_items.Get())[index].second; }
    T& ValueAt(unsigned int index) { return m_items.Write()[index].second; }

    // Index of the entry named `name`, or -1. Remembers the index found.
    int Find(std::string_view name) const noexcept
    {
        auto const* v = m_items.Get();
        if (!v) return -1;
        unsigned int n = static_cast<unsigned int>(v->size());
        if (m_last < n && (*v)[m_last].first == name) return static_cast<int>(m_last);
        for (unsigned int i = 0; i < n; ++i) {
            if ((*v)[i].first == name) {
                m_last = i;
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    bool Has(std::string_view name) const noexcept { return Find(name) >= 0; }

    // Appends a new entry (the name must not be present); returns its index.
    unsigned int Add(Chaine const& name, T const& value)
    {
        auto& v = m_items.Write();
        v.emplace_back(name, value);
        m_last = static_cast<unsigned int>(v.size() - 1);
        return m_last;
    }
    // The value named `name`, appended with `initial` when missing.
    T& FindOrAdd(Chaine const& name, T const& initial)
    {
        int at = Find(name.View());
        if (at >= 0) return m_items.Write()[static_cast<unsigned int>(at)].second;
        return m_items.Write()[Add(name, initial)].second;
    }
    void RemoveAll() noexcept
    {
        m_items.Reset();
        m_last = ~0u;
    }
    // Unshares the storage (every later change then stays private).
    void MakePrivate() { m_items.Write(); }
    bool SameStorage(FNamedArray const& other) const noexcept { return m_items.SameStorage(other.m_items); }

private:
    vovoze::detail::Cow<std::vector<Entry>> m_items;
    mutable unsigned int m_last = ~0u;
};
