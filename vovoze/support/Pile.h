// Pile<T>: a stack, indexed from the bottom (0 is the first element pushed).
//
// A stack whose elements are costly to make and destroy can keep them: KeepTop takes the top
// off the stack but leaves the object in place, and Reuse makes the kept object the new top
// again, as it was left, so that a stack that grows and shrinks by one element at a time makes
// each of its levels once.
#pragma once

#include <vovoze/support/detail/Cow.h>

#include <utility>
#include <vector>

template <class T>
class Pile {
public:
    void Push(T const& item)
    {
        Levels& levels = WithoutKept();
        levels.items.push_back(item);
        ++levels.size;
    }
    void Push(T&& item)
    {
        Levels& levels = WithoutKept();
        levels.items.push_back(std::move(item));
        ++levels.size;
    }
    // Pushes a new top made in place from `args`; returns it.
    template <class... Args>
    T& Emplace(Args&&... args)
    {
        Levels& levels = WithoutKept();
        T& top = levels.items.emplace_back(std::forward<Args>(args)...);
        ++levels.size;
        return top;
    }
    // Makes the next kept element (KeepTop) the new top, as it was kept, or a default-made one
    // when none is kept; returns it.
    T& Reuse()
    {
        Levels& levels = m_levels.Write();
        if (levels.size == levels.items.size()) {
            // A stack built by Reuse (a parser's open elements) mostly goes a few levels deep:
            // room for them is made at once rather than by doubling from one.
            if (levels.items.capacity() == 0) levels.items.reserve(kFirstReuse);
            levels.items.emplace_back();
        }
        return levels.items[levels.size++];
    }
    // Removes and returns the top (the stack must not be empty).
    T Pop()
    {
        T top = Top();
        RemoveTop();
        return top;
    }
    // Removes the top without handing it out (the stack must not be empty).
    void RemoveTop()
    {
        Levels& levels = WithoutKept();
        levels.items.pop_back();
        --levels.size;
    }
    // Takes the top off the stack (it must not be empty) but keeps the object for Reuse.
    void KeepTop() { --m_levels.Write().size; }
    T const& Top() const { return m_levels.Get()->items[Size() - 1]; }
    T& Top() { return m_levels.Write().items[Size() - 1]; }
    unsigned int Size() const noexcept { return m_levels.Get() ? m_levels.Get()->size : 0; }
    bool IsEmpty() const noexcept { return Size() == 0; }
    T const& operator[](unsigned int fromBottom) const { return m_levels.Get()->items[fromBottom]; }
    T& operator[](unsigned int fromBottom) { return m_levels.Write().items[fromBottom]; }
    // Empties the stack, kept elements too.
    void RemoveAll() noexcept { m_levels.Reset(); }

private:
    static constexpr unsigned int kFirstReuse = 8;
    // The elements on the stack (the first `size` items), then the kept ones.
    struct Levels {
        std::vector<T> items;
        unsigned int size = 0;
    };

    // The levels, with the kept elements destroyed: the stack's own are then the last items.
    Levels& WithoutKept()
    {
        Levels& levels = m_levels.Write();
        while (levels.items.size() > levels.size) levels.items.pop_back();
        return levels;
    }

    vovoze::detail::Cow<Levels> m_levels;
};
