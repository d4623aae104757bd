// EXMLElement: an element of an in-memory XML tree: an EXMLData (name, attributes, value) with
// its ordered children, an index of the children by exact name, and the processing instructions
// attached to it.
//
// Lookup families differ only on a missing child:
// - non-const operator[](name) creates it;
// - Get, GetAnyNS, GetValue and GetValueAnyNS give a shared empty element (or its empty value);
// - Sub, SubAnyNS, const operator[](name) and positional operator[] expect the child to exist
//   (test with Exist, ExistAnyNS, Size or SizeAnyNS). When it does not, they still behave:
//   the const forms give the shared empty element of Get, and the non-const forms give the
//   calling thread's scratch element, emptied each time it is handed out, so that writing to it
//   changes no tree and no shared element. Add with a namespace URI that this element does not
//   declare also gives the scratch element and adds nothing.
// IsSharedEmpty() tells a real child from those stand-ins.
//
// Indexes: an `index` argument counts the matching children from 0 in document order; 0xFFFFFFFF
// addresses the last match (for Exist and ExistAnyNS it is just a number larger than any count).
//
// Names and namespaces: the exact forms take a whole name. The (ns, localName) forms treat a `ns`
// containing ':' as a namespace URI, resolved with the declarations of this element (the parent)
// into a set of IDs for the ID-set form; any other `ns` is an ID and the exact form is used on
// BuildQualifiedName(ns, localName). The AnyNS forms scan the children:
// - by local name alone, a child matches when its whole name is `localName` or its name is
//   prefixed and its local part is `localName` ("x" matches "x", "a:x" and "b:x");
// - with an ID set, a child matches when its name is prefixed, its local part is `localName` and
//   its ID is in the set. SizeAnyNS, ExistAnyNS and RemoveAllAnyNS with IDs instead count or
//   remove the children named BuildQualifiedName(ID, localName), so the empty ID does count and
//   remove unprefixed children there.
//
// Storage: the children, their index and the instruction list live in one holder, allocated on
// the first child or instruction and shared between copies: copying a tree costs O(1), and the
// first change of a shared level clones that level only (its children are copied, sharing their
// own levels). A lookup by exact name costs the same however many children there are: a level of
// up to 8 children compares their names, a larger one goes through its index; removing a child
// costs the number of children after it. The levels of a tree read by EXMLReader are made in one
// arena of large blocks, freed together with its last level. Destroying, copying, clearing and
// CopyFrom never recurse on the machine stack, whatever the depth of the tree.
//
// References returned by Add, operator[], Sub and positional access designate elements inside the
// parent's children: any later append, removal or clone of that level may move or destroy them,
// so use a reference before changing its parent again. A tree and its copies are used from one
// thread at a time. Nothing here throws, except for memory exhaustion.
#pragma once

#include <vovoze/model/EXMLData.h>
#include <vovoze/model/EXMLPI.h>
#include <vovoze/support/Export.h>
#include <vovoze/support/PTableau.h>

#include <cstdint>
#include <string_view>

namespace vovoze::detail {
class TreeBuilder;
}

class VOVOZE_API EXMLElement : public EXMLData {
public:
    // The shared empty elements: one for the name and URI lookups (Get, Sub and the like), one
    // for GetAnyNS with an ID set, one for GetAnyNS with a local name.
    enum eSharedEmpty { eEmptyGet = 0, eEmptyAnyNSIDs = 1, eEmptyAnyNSLocal = 2 };

    // --- Construction and assignment ---

    // An element with the empty name.
    EXMLElement();
    // An element named `name`, value the empty text, no attributes, children or instructions.
    explicit EXMLElement(Chaine const& name);
    // An element named BuildQualifiedName(nsID, localName).
    EXMLElement(Chaine const& nsID, Chaine const& localName);
    // Name, attributes and value of the node; no children, no instructions.
    explicit EXMLElement(EXMLData const& data);
    // Shares children, index and instructions with the source (O(1)).
    EXMLElement(EXMLElement const& other);
    EXMLElement(EXMLElement&& other) noexcept;
    ~EXMLElement() override;

    // Assigns the EXMLData part, then shares the source's children, index and instructions.
    // The source may be a descendant of this element.
    EXMLElement& operator=(EXMLElement const& other);
    EXMLElement& operator=(EXMLElement&& other) noexcept;
    using EXMLData::operator<<=;
    // CopyFrom(source, false).
    EXMLElement& operator<<=(EXMLElement const& source);

    // Pours the source tree's values into this tree's structure: the whole tree is cleared
    // (Clear), then this element takes the source's value and attributes (EXMLData::CopyFrom)
    // and instruction list, and for each child name of the source, in ascending byte order, the
    // j-th child of that name here receives CopyFrom from the source's j-th child of that name.
    // Children here without a counterpart keep their structure, cleared. Source children
    // without a counterpart are ignored when `addMissing` is false; when it is true they are
    // appended (new elements of that name, in the source's document order, then filled the same
    // way), so that a template tree grows to hold the source.
    void CopyFrom(EXMLElement const& source, bool addMissing);
    // Clears the whole tree: every value and attribute value is reset and every processing
    // instruction removed; names, attributes and children stay.
    void Clear();

    // --- Building ---

    // Appends a new child `name`; returns it.
    EXMLElement& Add(Chaine const& name);
    // Appends a child BuildQualifiedName(ns, localName); for a URI, named with the first ID that
    // this element declares for it (the default namespace's empty ID first). An undeclared URI
    // adds nothing and gives the scratch element.
    EXMLElement& Add(Chaine const& ns, Chaine const& localName);
    // Appends a copy of `child` (sharing its storage); returns the copy.
    EXMLElement& Add(EXMLElement const& child);
    // Add(child); returns this element.
    EXMLElement& operator+=(EXMLElement const& child);
    // Appends a processing instruction to this element's list; returns this element.
    EXMLElement& operator+=(EXMLPI const& pi);
    EXMLPIList& ProcessingInstructions();
    EXMLPIList const& ProcessingInstructions() const;
    // Removes every child named like one of `elements` (or all children when `replaceAll`), then
    // appends the elements in array order.
    EXMLElement& SetArray(PTableau<EXMLElement> const& elements, bool replaceAll);

    // --- Access ---

    // The last child named `name`, appended when there is none.
    EXMLElement& operator[](Chaine const& name);
    // The last child named `name` (must exist).
    EXMLElement const& operator[](Chaine const& name) const;
    // The child at `position` (below Size()).
    EXMLElement& operator[](unsigned int position);
    EXMLElement const& operator[](unsigned int position) const;

    // The index-th child named `name` (must exist).
    EXMLElement& Sub(Chaine const& name, unsigned int index = 0);
    EXMLElement const& Sub(Chaine const& name, unsigned int index = 0) const;
    EXMLElement& Sub(Chaine const& ns, Chaine const& localName, unsigned int index = 0);
    EXMLElement const& Sub(Chaine const& ns, Chaine const& localName, unsigned int index = 0) const;
    EXMLElement& SubAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index = 0);
    EXMLElement const& SubAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index = 0) const;
    EXMLElement& SubAnyNS(Chaine const& localName, unsigned int index = 0);
    EXMLElement const& SubAnyNS(Chaine const& localName, unsigned int index = 0) const;

    // As Sub, but a missing child gives the shared empty element.
    EXMLElement const& Get(Chaine const& name, unsigned int index = 0) const;
    EXMLElement const& Get(Chaine const& ns, Chaine const& localName, unsigned int index = 0) const;
    EXMLElement const& GetAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index = 0) const;
    EXMLElement const& GetAnyNS(Chaine const& localName, unsigned int index = 0) const;
    // The value of what the matching Get form gives.
    EVariant const& GetValue(Chaine const& name, unsigned int index = 0) const;
    EVariant const& GetValue(Chaine const& ns, Chaine const& localName, unsigned int index = 0) const;
    EVariant const& GetValueAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index = 0) const;
    EVariant const& GetValueAnyNS(Chaine const& localName, unsigned int index = 0) const;

    // Copies of the children named `name`, in document order.
    PTableau<EXMLElement> GetArray(Chaine const& name) const;
    PTableau<EXMLElement> GetArray(Chaine const& ns, Chaine const& localName) const;
    // Copies of the matching children, last child first.
    PTableau<EXMLElement> GetArrayAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName) const;
    PTableau<EXMLElement> GetArrayAnyNS(Chaine const& localName) const;

    // Number of children.
    unsigned int Size() const noexcept;
    // Number of children named `name`.
    unsigned int Size(Chaine const& name) const;
    unsigned int Size(Chaine const& ns, Chaine const& localName) const;
    // Sum over the IDs of the children named BuildQualifiedName(ID, localName).
    unsigned int SizeAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName) const;
    // Number of children matching `localName` alone (scans).
    unsigned int SizeAnyNS(Chaine const& localName) const;
    // index < the matching Size form.
    bool Exist(Chaine const& name, unsigned int index = 0) const;
    bool Exist(Chaine const& ns, Chaine const& localName, unsigned int index = 0) const;
    bool ExistAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index = 0) const;
    bool ExistAnyNS(Chaine const& localName, unsigned int index = 0) const;

    // --- Removal (a missing child is no error: nothing happens) ---

    // Removes the index-th child named `name`.
    EXMLElement& Remove(Chaine const& name, unsigned int index = 0);
    EXMLElement& Remove(Chaine const& ns, Chaine const& localName, unsigned int index = 0);
    // Removes the index-th matching child (document order); an empty ID set removes nothing.
    EXMLElement& RemoveAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index = 0);
    EXMLElement& RemoveAnyNS(Chaine const& localName, unsigned int index = 0);
    // Removes every child named `name`; the empty name removes all children (the instructions
    // stay).
    EXMLElement& RemoveAll(Chaine const& name);
    EXMLElement& RemoveAll(Chaine const& ns, Chaine const& localName);
    // Removes the children named BuildQualifiedName(ID, localName) for each ID.
    EXMLElement& RemoveAllAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName);
    // Removes every child bearing the full name of the last child matching `localName`; other
    // matching names stay.
    EXMLElement& RemoveAllAnyNS(Chaine const& localName);

    // --- Iteration and lookups that never create ---

    // The children of one level, in document order, for range-for:
    //   for (EXMLElement const& child : element.Children()) ...
    // E is EXMLElement, or EXMLElement const for the const form.
    template <class E>
    class ChildRange {
    public:
        ChildRange(E* first, unsigned int size) noexcept : m_first(first), m_size(size) {}
        E* begin() const noexcept { return m_first; }
        E* end() const noexcept { return m_first + m_size; }
        unsigned int size() const noexcept { return m_size; }
        bool empty() const noexcept { return m_size == 0; }

    private:
        E* m_first;
        unsigned int m_size;
    };

    // The children of one name, in document order, for range-for:
    //   for (EXMLElement& item : order.Children("item")) ...
    template <class E>
    class NamedChildRange {
    public:
        class iterator {
        public:
            iterator(E* children, std::uint32_t const* positions, unsigned int at, unsigned int end,
                     std::string_view name) noexcept
                : m_children(children), m_positions(positions), m_at(at), m_end(end), m_name(name)
            {
                Skip();
            }
            E& operator*() const noexcept { return m_children[m_positions ? m_positions[m_at] : m_at]; }
            E* operator->() const noexcept { return &**this; }
            iterator& operator++() noexcept
            {
                ++m_at;
                Skip();
                return *this;
            }
            bool operator==(iterator const& other) const noexcept { return m_at == other.m_at; }
            bool operator!=(iterator const& other) const noexcept { return m_at != other.m_at; }

        private:
            // Without the positions of the name (a small level), the children are compared by name.
            void Skip() noexcept
            {
                if (!m_positions)
                    while (m_at < m_end && m_children[m_at].Name().View() != m_name) ++m_at;
            }
            E* m_children;
            std::uint32_t const* m_positions;  // the ascending positions of the name, or null
            unsigned int m_at;                 // in m_positions, or among the children
            unsigned int m_end;
            std::string_view m_name;
        };

        NamedChildRange(E* children, std::uint32_t const* positions, unsigned int end, std::string_view name) noexcept
            : m_children(children), m_positions(positions), m_end(end), m_name(name)
        {
        }
        iterator begin() const noexcept { return iterator(m_children, m_positions, 0, m_end, m_name); }
        iterator end() const noexcept { return iterator(m_children, m_positions, m_end, m_end, m_name); }

    private:
        E* m_children;
        std::uint32_t const* m_positions;
        unsigned int m_end;
        std::string_view m_name;
    };

    // Every child, or the children named exactly `name`. The non-const forms first give this
    // element a level of its own, as every non-const access does, so that changes made through
    // the range stay in this tree. A range refers to this element's children and to the name it
    // was given: it holds while both live and the children are neither appended, removed nor
    // shared by a copy that is then changed (so range-for over the children of a temporary
    // element is an error).
    ChildRange<EXMLElement> Children();
    ChildRange<EXMLElement const> Children() const noexcept;
    // Where this element's level of children is held (null when it has none), for a walk that
    // asks the memory for it ahead of reading it. Never dereference it.
    void const* LevelAddress() const noexcept { return m_body; }
    NamedChildRange<EXMLElement> Children(std::string_view name);
    NamedChildRange<EXMLElement const> Children(std::string_view name) const noexcept;

    // The index-th child named `name` (0xFFFFFFFF: the last), or null when there is none. Never
    // creates and never hands out a stand-in.
    EXMLElement* Find(std::string_view name, unsigned int index = 0);
    EXMLElement const* Find(std::string_view name, unsigned int index = 0) const noexcept;

    // --- Names given as std::string or std::string_view ---
    // The exact and local-name forms above, for names held in standard strings (the namespace +
    // local and ID-set forms take Chaine). Find and Children take any text already.

    template <vovoze::detail::NameText S>
    EXMLElement& Add(S const& name)
    {
        return Add(Chaine(std::string_view(name)));
    }
    template <vovoze::detail::NameText S>
    EXMLElement& operator[](S const& name)
    {
        return (*this)[Chaine(std::string_view(name))];
    }
    template <vovoze::detail::NameText S>
    EXMLElement const& operator[](S const& name) const
    {
        return (*this)[Chaine(std::string_view(name))];
    }
    template <vovoze::detail::NameText S>
    EXMLElement& Sub(S const& name, unsigned int index = 0)
    {
        return Sub(Chaine(std::string_view(name)), index);
    }
    template <vovoze::detail::NameText S>
    EXMLElement& SubAnyNS(S const& localName, unsigned int index = 0)
    {
        return SubAnyNS(Chaine(std::string_view(localName)), index);
    }
    template <vovoze::detail::NameText S>
    EXMLElement const& Sub(S const& name, unsigned int index = 0) const
    {
        return Sub(Chaine(std::string_view(name)), index);
    }
    template <vovoze::detail::NameText S>
    EXMLElement const& SubAnyNS(S const& localName, unsigned int index = 0) const
    {
        return SubAnyNS(Chaine(std::string_view(localName)), index);
    }
    template <vovoze::detail::NameText S>
    EXMLElement const& Get(S const& name, unsigned int index = 0) const
    {
        return Get(Chaine(std::string_view(name)), index);
    }
    template <vovoze::detail::NameText S>
    EXMLElement const& GetAnyNS(S const& localName, unsigned int index = 0) const
    {
        return GetAnyNS(Chaine(std::string_view(localName)), index);
    }
    template <vovoze::detail::NameText S>
    EVariant const& GetValue(S const& name, unsigned int index = 0) const
    {
        return GetValue(Chaine(std::string_view(name)), index);
    }
    template <vovoze::detail::NameText S>
    EVariant const& GetValueAnyNS(S const& localName, unsigned int index = 0) const
    {
        return GetValueAnyNS(Chaine(std::string_view(localName)), index);
    }
    template <vovoze::detail::NameText S>
    PTableau<EXMLElement> GetArray(S const& name) const
    {
        return GetArray(Chaine(std::string_view(name)));
    }
    template <vovoze::detail::NameText S>
    PTableau<EXMLElement> GetArrayAnyNS(S const& localName) const
    {
        return GetArrayAnyNS(Chaine(std::string_view(localName)));
    }
    template <vovoze::detail::NameText S>
    unsigned int Size(S const& name) const
    {
        return Size(Chaine(std::string_view(name)));
    }
    template <vovoze::detail::NameText S>
    unsigned int SizeAnyNS(S const& localName) const
    {
        return SizeAnyNS(Chaine(std::string_view(localName)));
    }
    template <vovoze::detail::NameText S>
    bool Exist(S const& name, unsigned int index = 0) const
    {
        return Exist(Chaine(std::string_view(name)), index);
    }
    template <vovoze::detail::NameText S>
    bool ExistAnyNS(S const& localName, unsigned int index = 0) const
    {
        return ExistAnyNS(Chaine(std::string_view(localName)), index);
    }
    template <vovoze::detail::NameText S>
    EXMLElement& Remove(S const& name, unsigned int index = 0)
    {
        return Remove(Chaine(std::string_view(name)), index);
    }
    template <vovoze::detail::NameText S>
    EXMLElement& RemoveAnyNS(S const& localName, unsigned int index = 0)
    {
        return RemoveAnyNS(Chaine(std::string_view(localName)), index);
    }
    template <vovoze::detail::NameText S>
    EXMLElement& RemoveAll(S const& name)
    {
        return RemoveAll(Chaine(std::string_view(name)));
    }
    template <vovoze::detail::NameText S>
    EXMLElement& RemoveAllAnyNS(S const& localName)
    {
        return RemoveAllAnyNS(Chaine(std::string_view(localName)));
    }

    // --- Shared empty elements ---

    // One of the shared empty elements (empty name, value the empty text, nothing else).
    static EXMLElement const& SharedEmpty(eSharedEmpty which = eEmptyGet) noexcept;
    // True for the shared empty elements and the scratch element handed out for a missing child.
    bool IsSharedEmpty() const noexcept;

private:
    struct Body;
    friend struct Body;
    friend class vovoze::detail::TreeBuilder;

    Body const* ReadBody() const noexcept { return m_body; }
    // This element's own holder, created or cloned as needed.
    Body& WriteBody();
    static void ReleaseBody(Body* body) noexcept;
    static EXMLElement& Scratch();

    // Positions of the matching children (-1 when none matches).
    int PositionAnyNS(Chaine const& localName, unsigned int index) const;
    int PositionAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index) const;
    int PositionOf(Chaine const& name, unsigned int index) const;
    // Removes the child at `position` through the index.
    void RemoveAtPosition(unsigned int position);
    // Appends `count` children by moving them out of `first[0]` to `first[count - 1]`, which are
    // left empty; the array grows once. On failure (memory) nothing has moved.
    void TakeChildren(EXMLElement* first, unsigned int count);
    // Removes every child named exactly `name` (the empty name included).
    void RemoveAllNamed(Chaine const& name);
    // Pours one level: value, attributes and instructions, then returns the pairs of children to
    // pour next (appending the missing ones first when `addMissing`).
    template <class Pending>
    void PourLevel(EXMLElement const& source, bool addMissing, Pending& pending);

    Body* m_body;
};
