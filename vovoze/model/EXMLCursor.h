// EXMLCursor: walks down an element tree while a document is read into it. Standing on one
// element, it hands out cursors on its children by name, so that the n-th occurrence of a name in
// the input lands on the n-th child of that name, created when the tree lacks it. With
// `reuseFirst`, every occurrence of a name goes to the first child of that name instead, merging
// repeated input elements into one tree element.
//
// A cursor holds a plain pointer to its element: the element and the tree above it must outlive
// the cursor, and any change to the parent's children (append, removal, clone of a shared level)
// may move the element a cursor stands on. Copies share the visit counts until one of them
// changes them. A visit costs the same however many names were visited before. One thread at a
// time.
#pragma once

#include <vovoze/model/EXMLElement.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>
#include <vovoze/support/detail/Cow.h>

namespace vovoze::detail {
class NameTable;
}

class VOVOZE_API EXMLCursor {
public:
    // A cursor on `element` (not owned), no visits yet.
    EXMLCursor(EXMLElement& element, bool reuseFirst);
    // A cursor on a shared, process-wide empty element, meant to be assigned before use;
    // `reuseFirst` is false. operator[] on it gives another such cursor and changes nothing.
    EXMLCursor();
    EXMLCursor(EXMLCursor const& other);
    EXMLCursor& operator=(EXMLCursor const& other);
    virtual ~EXMLCursor();

    EXMLElement& Element() noexcept { return *m_element; }
    EXMLElement const& Element() const noexcept { return *m_element; }
    bool ReuseFirst() const noexcept { return m_reuseFirst; }

    // A cursor on the child for this visit of `name`: the k-th child of that name for the k-th
    // visit (always the first with `reuseFirst`), appended when missing. Counts the visit.
    EXMLCursor operator[](Chaine const& name);
    // True when the next operator[](name) would land on a child that already exists.
    bool Exist(Chaine const& name) const;
    // The same, for names held in standard strings.
    template <vovoze::detail::NameText S>
    EXMLCursor operator[](S const& name)
    {
        return (*this)[Chaine(std::string_view(name))];
    }
    template <vovoze::detail::NameText S>
    bool Exist(S const& name) const
    {
        return Exist(Chaine(std::string_view(name)));
    }
    // Forgets all visits.
    void Reset() noexcept;

private:
    // The occurrence index of the next visit of `name`.
    unsigned int Occurrence(Chaine const& name) const;
    static EXMLElement& DefaultElement();

    EXMLElement* m_element;
    // Visits per name (exact, byte for byte); shared between copies until one changes it.
    vovoze::detail::Cow<vovoze::detail::NameTable> m_visits;
    bool m_reuseFirst;
};
