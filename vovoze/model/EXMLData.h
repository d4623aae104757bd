// EXMLData: the named node of the object model: a qualified name, an ordered table of attributes
// and one value. Elements, parser stack entries and path steps derive from it.
//
// Namespaces have no table of their own: a declaration is an ordinary attribute ("xmlns" or
// "xmlns:prefix") of the node it stands on, and every namespace-aware query reads only the
// declarations of the node it is asked on. The prefix of a name is called its namespace ID.
//
// Addressing forms of the attribute families (Attrib, HasAttrib, SetAttrib, AttachAttrib):
// - exact: the attribute of that exact name (byte for byte, case-sensitive);
// - namespace + local (ns, localName): a `ns` containing ':' is a namespace URI, resolved to the
//   IDs declared for it on this node, and the ID-set form is applied; otherwise `ns` is an ID and
//   the exact form is applied to BuildQualifiedName(ns, localName);
// - ID set (AnyNS): the first ID of the set (ascending order) whose qualified attribute exists;
//   when none exists the non-const forms find or create "firstID:localName"; an empty set
//   answers as the any-namespace form;
// - any namespace (AnyNS, localName alone): the first prefixed attribute whose local part is
//   `localName`, else the attribute named exactly `localName`.
// Non-const Attrib, SetAttrib and AttachAttrib create a missing attribute (appended, value the
// empty text), so reading through them is not free of side effects. Const Attrib never creates:
// a missing attribute gives a shared, process-wide empty value (the empty text).
//
// Copies share the attribute storage until one of them changes it (copy on write, plain share
// count): a node and its copies are used from one thread at a time. Nothing here throws, except
// for memory exhaustion.
#pragma once

#include <vovoze/imported/EVariant.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>
#include <vovoze/support/FNamedArray.h>
#include <vovoze/support/FSortedMap.h>
#include <vovoze/support/PUniqueT.h>

#include <string_view>
#include <type_traits>

namespace vovoze::detail {
// The standard text types given as names (std::string, std::string_view and the like): what
// converts to std::string_view without converting to Chaine. Chaine, C strings and literals
// keep going to the Chaine forms, so the name templates of the object model never compete with
// them, nor with the positional forms (0 is no name).
template <class S>
concept NameText = std::is_convertible_v<S const&, std::string_view> && !std::is_convertible_v<S const&, Chaine const&>;
class ObjectLayer;
}  // namespace vovoze::detail

class VOVOZE_API EXMLData {
public:
    // A node with the empty name, no attributes, value the empty text.
    EXMLData();
    // A node named `name` exactly as given (never validated), no attributes, value the empty text.
    explicit EXMLData(Chaine const& name);
    // A node named BuildQualifiedName(nsID, localName).
    EXMLData(Chaine const& nsID, Chaine const& localName);
    // Same name and value; shares the attribute storage.
    EXMLData(EXMLData const& other);
    EXMLData(EXMLData&& other) noexcept;
    virtual ~EXMLData();

    // Takes over name, attribute storage (shared) and value (type and value replaced).
    EXMLData& operator=(EXMLData const& other);
    EXMLData& operator=(EXMLData&& other) noexcept;
    // CopyFrom(source, false).
    EXMLData& operator<<=(EXMLData const& source);
    // Pours the source's value and attribute values into this node by converting assignment:
    // everything here is cleared first; attributes the source lacks keep their place, cleared;
    // source attributes missing here are appended when `addMissing`, else ignored. The name is
    // never copied.
    void CopyFrom(EXMLData const& source, bool addMissing);
    // Resets the value and every attribute value (EVariant::SetBorne(0)); names stay.
    void Clear();

    // --- Name and value ---

    Chaine const& Name() const noexcept { return m_name; }
    EVariant& Value() noexcept { return m_value; }
    EVariant const& Value() const noexcept { return m_value; }
    // Converting assignment into the value (a timestamp value stays a timestamp).
    // A string literal goes to EVariant(char const*) and the literal 0 to EVariant(int): there is
    // deliberately no char const* overload, which would catch 0 as a null text.
    EXMLData& SetValue(EVariant const& value);
    // Converting assignment into the value; returns the value.
    EVariant& operator<<=(EVariant const& value);
    // True when the value is empty; attributes are not considered.
    bool IsEmpty() const { return m_value.IsEmpty(); }
    // Binds the value to a caller's buffer (see EVariant::Attach); returns the value.
    // The buffer must outlive the binding.
    EVariant& Attach(ETypeConvertor const& descriptor);
    EVariant& Attach(char* buffer, short size, bool flag);

    // The descriptor of the (buffer, size, flag) forms: size > 0 gives kind 0 (zero-terminated
    // text) when `flag`, else kind 7 (fixed-width field), with that size; size <= 0 gives kind 21
    // (one boolean byte) with size 1.
    static ETypeConvertor MakeConvertor(char* buffer, short size, bool flag) noexcept;
    // Converting assignment: a timestamp target (type 28) receives the source's text read as a
    // timestamp (text that does not read gives the zero timestamp); any other target receives
    // the source by EVariant::operator<<=.
    static void AffectVariant(EVariant& target, EVariant const& source);

    // --- Attributes by position (index < AttribCount(), not checked) ---

    unsigned int AttribCount() const noexcept { return m_attributes.Size(); }
    Chaine AttribName(unsigned int index) const { return m_attributes.NameAt(index); }
    EVariant& Attrib(unsigned int index) { return m_attributes.ValueAt(index); }
    EVariant const& Attrib(unsigned int index) const { return m_attributes.ValueAt(index); }
    // The whole table, read only (names in insertion order with their values).
    FNamedArray<EVariant> const& Attributes() const noexcept { return m_attributes; }
    // Makes room for `count` attributes in all (readers that know how many a tag has), so that
    // appending them allocates nothing more.
    void ReserveAttribs(unsigned int count) { m_attributes.Reserve(count); }
    // Appends an attribute without looking for one of the same name, which the caller knows is
    // not there (readers that keep their own index of names); returns its value.
    EVariant& AppendAttrib(Chaine const& name, EVariant const& value)
    {
        return m_attributes.ValueAt(m_attributes.Add(name, value));
    }

    // One attribute as range-for hands it out: its name and its value (V is EVariant, or
    // EVariant const for the const form). Structured bindings take it apart:
    //   for (auto [name, value] : node.Attribs()) ...
    template <class V>
    struct AttribRef {
        Chaine const& name;
        V& value;
    };
    // The attributes in table order. The non-const form first gives the node a table of its own
    // (as every non-const access does), so that values changed through it stay in this node. A
    // range refers to the node: it holds while the node lives and gains no attribute (so range-for
    // over the attributes of a temporary node is an error).
    template <class Node, class V>
    class AttribRange {
    public:
        class iterator {
        public:
            iterator(Node* node, unsigned int at) noexcept : m_node(node), m_at(at) {}
            AttribRef<V> operator*() const { return {m_node->m_attributes.NameAt(m_at), m_node->Attrib(m_at)}; }
            iterator& operator++() noexcept
            {
                ++m_at;
                return *this;
            }
            bool operator==(iterator const& other) const noexcept { return m_at == other.m_at; }
            bool operator!=(iterator const& other) const noexcept { return m_at != other.m_at; }

        private:
            Node* m_node;
            unsigned int m_at;
        };
        explicit AttribRange(Node* node) noexcept : m_node(node) {}
        iterator begin() const noexcept { return iterator(m_node, 0); }
        iterator end() const noexcept { return iterator(m_node, m_node->AttribCount()); }

    private:
        Node* m_node;
    };
    AttribRange<EXMLData, EVariant> Attribs()
    {
        // Made private before the first reference is handed out: later accesses never move it.
        if (m_attributes.HasStorage()) m_attributes.MakePrivate();
        return AttribRange<EXMLData, EVariant>(this);
    }
    AttribRange<EXMLData const, EVariant const> Attribs() const noexcept
    {
        return AttribRange<EXMLData const, EVariant const>(this);
    }

    // The value of the attribute named exactly `name`, or null when there is none; never creates.
    EVariant* FindAttrib(std::string_view name);
    EVariant const* FindAttrib(std::string_view name) const noexcept;

    // --- Attrib: the value of one attribute ---

    EVariant& Attrib(Chaine const& name);
    EVariant const& Attrib(Chaine const& name) const;
    EVariant& Attrib(Chaine const& ns, Chaine const& localName);
    EVariant const& Attrib(Chaine const& ns, Chaine const& localName) const;
    EVariant& AttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName);
    EVariant const& AttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName) const;
    EVariant& AttribAnyNS(Chaine const& localName);
    EVariant const& AttribAnyNS(Chaine const& localName) const;

    // --- HasAttrib: whether the attribute exists (never creates) ---

    bool HasAttrib(Chaine const& name) const;
    bool HasAttrib(Chaine const& ns, Chaine const& localName) const;
    bool HasAttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName) const;
    bool HasAttribAnyNS(Chaine const& localName) const;

    // --- SetAttrib: converting assignment into the attribute (found or created) ---

    EXMLData& SetAttrib(Chaine const& name, EVariant const& value);
    EXMLData& SetAttrib(Chaine const& ns, Chaine const& localName, EVariant const& value);
    EXMLData& SetAttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, EVariant const& value);
    EXMLData& SetAttribAnyNS(Chaine const& localName, EVariant const& value);

    // --- AttachAttrib: binds the attribute (found or created) to a caller's buffer ---

    EXMLData& AttachAttrib(Chaine const& name, ETypeConvertor const& descriptor);
    EXMLData& AttachAttrib(Chaine const& name, char* buffer, short size, bool flag);
    EXMLData& AttachAttrib(Chaine const& ns, Chaine const& localName, ETypeConvertor const& descriptor);
    EXMLData& AttachAttrib(Chaine const& ns, Chaine const& localName, char* buffer, short size, bool flag);
    EXMLData& AttachAttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName,
                                ETypeConvertor const& descriptor);
    EXMLData& AttachAttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, char* buffer, short size,
                                bool flag);
    EXMLData& AttachAttribAnyNS(Chaine const& localName, ETypeConvertor const& descriptor);
    EXMLData& AttachAttribAnyNS(Chaine const& localName, char* buffer, short size, bool flag);

    // --- Names given as std::string or std::string_view ---
    // The exact and any-namespace forms above, for names held in standard strings (the
    // namespace + local and ID-set forms take Chaine).

    template <vovoze::detail::NameText S>
    EVariant& Attrib(S const& name)
    {
        return Attrib(Chaine(std::string_view(name)));
    }
    template <vovoze::detail::NameText S>
    EVariant const& Attrib(S const& name) const
    {
        return Attrib(Chaine(std::string_view(name)));
    }
    template <vovoze::detail::NameText S>
    EVariant& AttribAnyNS(S const& localName)
    {
        return AttribAnyNS(Chaine(std::string_view(localName)));
    }
    template <vovoze::detail::NameText S>
    EVariant const& AttribAnyNS(S const& localName) const
    {
        return AttribAnyNS(Chaine(std::string_view(localName)));
    }
    template <vovoze::detail::NameText S>
    bool HasAttrib(S const& name) const
    {
        return m_attributes.Has(std::string_view(name));
    }
    template <vovoze::detail::NameText S>
    bool HasAttribAnyNS(S const& localName) const
    {
        return HasAttribAnyNS(Chaine(std::string_view(localName)));
    }
    template <vovoze::detail::NameText S>
    EXMLData& SetAttrib(S const& name, EVariant const& value)
    {
        return SetAttrib(Chaine(std::string_view(name)), value);
    }
    template <vovoze::detail::NameText S>
    EXMLData& SetAttribAnyNS(S const& localName, EVariant const& value)
    {
        return SetAttribAnyNS(Chaine(std::string_view(localName)), value);
    }

    // --- Qualified names and namespace declarations ---

    // `localName` when `nsID` is empty, else "nsID:localName".
    static Chaine BuildQualifiedName(Chaine const& nsID, Chaine const& localName);
    // The text after the first ':'; empty when the name has none.
    static Chaine LocalPartFromQualifiedName(Chaine const& name);
    // The text before the first ':'; the whole name when it has none (so "xmlns" has ID "xmlns").
    static Chaine NamespaceIDFromQualifiedName(Chaine const& name);
    // This node's own declarations, ID (empty for the default namespace) to URI; declarations
    // with an empty URI are left out, a later declaration of the same ID wins.
    FDictionnary<Chaine> Namespaces() const;
    // The IDs declared on this node whose URI equals `uri` without regard to case.
    PUniqueT<Chaine> NamespaceIDsFromURI(Chaine const& uri) const;
    // The IDs of `namespaces` whose URI equals `uri` without regard to case, ascending.
    static PUniqueT<Chaine> NamespaceIDsFromURI(Chaine const& uri, FDictionnary<Chaine> const& namespaces);

    // --- XML names ---

    // True for a non-empty name that starts with an ASCII letter, ':' or '_' and goes on with
    // ASCII letters, digits, '.', '-', '_' or ':'. In Windows-1252 text bytes 128-255 are never
    // valid; in UTF-8 text (ETextCodePage) the characters XML allows in names are valid.
    static bool IsValidName(Chaine const& name);
    // `name` made valid: invalid leading characters dropped, other invalid characters turned
    // into '_', runs of '_' folded into one, trailing '_' removed. May give the empty text. In
    // UTF-8 text the same a character at a time, under the XML rules of IsValidName.
    static Chaine GenerateValidName(Chaine name);
    // True for A-Z and a-z only.
    static bool IsAlpha(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    // True for 0-9, A-Z and a-z only.
    static bool IsAlNum(char c) noexcept { return IsAlpha(c) || (c >= '0' && c <= '9'); }

    // The shared empty value handed out for missing attributes and children (the empty text).
    static EVariant const& EmptyValue() noexcept;

private:
    friend class vovoze::detail::ObjectLayer;  // gives a tag's attributes to its node in one table

    // Index of the attribute the any-namespace form selects, or -1.
    int FindAnyNS(Chaine const& localName) const;
    // Index of the attribute named BuildQualifiedName(id, localName), or -1 (nothing allocated).
    int FindQualified(std::string_view id, std::string_view localName) const noexcept;
    // Index of the attribute the ID-set form selects, or -1; then `create` (when given) receives
    // the name that the find-or-create forms create. The set must not be empty.
    int SelectAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, Chaine* create) const;
    // The attribute named `name`, appended with the empty text when missing.
    EVariant& FindOrCreate(Chaine const& name);

    Chaine m_name;
    FNamedArray<EVariant> m_attributes;
    EVariant m_value;
};
