// PTableau<T>: an array with copy-on-write storage (plain share count: one thread at a time).
#pragma once

#include <vovoze/support/detail/Cow.h>

#include <vector>

// Wraps a std::vector held in a Cow: reading methods go through Get(), which may give null, and
// changing ones through Write(). Size and the iterators turn null into an empty range, while
// element access dereferences it directly and needs an index below Size(). On a non-const array,
// operator[] and Last pick the Write() overload even for a mere read; GetAt is const and avoids
// that.
template <class T>
class PTableau {
public:
    PTableau() = default;
    PTableau(std::initializer_list<T> items)
    {
        for (auto const& i : items) Add(i);
    }

    unsigned int Size() const noexcept { return m_items.Get() ? static_cast<unsigned int>(m_items.Get()->size()) : 0; }
    unsigned int GetSize() const noexcept { return Size(); }
    bool IsEmpty() const noexcept { return Size() == 0; }

    // Element at `index` (below Size(); no bounds check).
    T const& operator[](unsigned int index) const { return (*m_items.Get())[index]; }
    T& operator[](unsigned int index) { return m_items.Write()[index]; }
    T const& GetAt(unsigned int index) const { return (*this)[index]; }
    T const& Last() const { return m_items.Get()->back(); }
    T& Last() { return m_items.Write().back(); }

    // Appends; returns the new element's index.
    unsigned int Add(T const& item)
    {
        auto& v = m_items.Write();
        v.push_back(item);
        return static_cast<unsigned int>(v.size() - 1);
    }
    unsigned int Add(T&& item)
    {
        auto& v = m_items.Write();
        v.push_back(std::move(item));
        return static_cast<unsigned int>(v.size() - 1);
    }
    template <class... Args>
    T& Emplace(Args&&... args)
    {
        return m_items.Write().emplace_back(std::forward<Args>(args)...);
    }
    // `index` may equal Size(), which appends; a larger one is out of range for the iterator.
    void InsertAt(unsigned int index, T const& item)
    {
        auto& v = m_items.Write();
        v.insert(v.begin() + index, item);
    }
    // `index + count` must not exceed Size(). With five elements, RemoveAt(1, 2) drops elements 1
    // and 2, and the former element 3 becomes element 1.
    void RemoveAt(unsigned int index, unsigned int count = 1)
    {
        auto& v = m_items.Write();
        v.erase(v.begin() + index, v.begin() + index + count);
    }
    // The array must not be empty, as pop_back requires.
    void RemoveLast() { m_items.Write().pop_back(); }
    void RemoveAll() noexcept { m_items.Reset(); }
    // Growing adds value-initialised elements at the end; shrinking destroys the last ones.
    void SetSize(unsigned int size) { m_items.Write().resize(size); }
    void Reserve(unsigned int size) { m_items.Write().reserve(size); }

    // Read-only iteration.
    T const* begin() const noexcept { return m_items.Get() ? m_items.Get()->data() : nullptr; }
    T const* end() const noexcept { return m_items.Get() ? m_items.Get()->data() + m_items.Get()->size() : nullptr; }
    // Writable access to the whole array (unshares it).
    std::vector<T>& Items() { return m_items.Write(); }
    // Null when there is no storage, so callers must test it; reading this way does not go through
    // Write() as Items() does.
    std::vector<T> const* ItemsIfAny() const noexcept { return m_items.Get(); }
    bool SameStorage(PTableau const& other) const noexcept { return m_items.SameStorage(other.m_items); }

private:
    vovoze::detail::Cow<std::vector<T>> m_items;
};
