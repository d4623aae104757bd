// Pile<T>: a stack, indexed from the bottom (0 is the first element pushed).
#pragma once

#include <vovoze/support/PTableau.h>

#include <utility>

template <class T>
class Pile {
public:
    void Push(T const& item) { m_items.Add(item); }
    void Push(T&& item) { m_items.Add(std::move(item)); }
    // Pushes a new top made in place from `args`; returns it.
    template <class... Args>
    T& Emplace(Args&&... args)
    {
        return m_items.Emplace(std::forward<Args>(args)...);
    }
    // Removes and returns the top (the stack must not be empty).
    T Pop()
    {
        T top = m_items.Last();
        m_items.RemoveLast();
        return top;
    }
    // Removes the top without handing it out (the stack must not be empty).
    void RemoveTop() { m_items.RemoveLast(); }
    T const& Top() const { return m_items.Last(); }
    T& Top() { return m_items.Last(); }
    unsigned int Size() const noexcept { return m_items.Size(); }
    bool IsEmpty() const noexcept { return m_items.IsEmpty(); }
    T const& operator[](unsigned int fromBottom) const { return m_items[fromBottom]; }
    T& operator[](unsigned int fromBottom) { return m_items[fromBottom]; }
    void RemoveAll() noexcept { m_items.RemoveAll(); }

private:
    PTableau<T> m_items;
};
