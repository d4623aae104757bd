/*
 * Holds the data of one XML node: a name, a value and an ordered table of named attributes.
 * Lookups find an attribute by exact name, by prefix and local name, by a list of namespace IDs,
 * or by local name under any prefix. They share one split: the non-const forms add what is missing
 * through FindOrCreate, while the const forms return the shared EmptyValue. SetValue, the
 * SetAttrib family and CopyFrom store through AffectVariant, which respects a target that is a
 * time stamp. Namespace IDs are worked out from this node's own xmlns attributes; ancestors are
 * not consulted.
 */
#include <vovoze/model/EXMLData.h>
#include <vovoze/support/TextCodePage.h>

#include <vovoze/model/detail/NameTable.h>
#include <vovoze/support/ETimeStamp.h>

#include <string>

namespace {

// Up to this many attributes, CopyFrom finds a name by comparing the names.
constexpr unsigned int kFewAttributes = 8;

// These two tests look at single bytes and serve only when the code page is not UTF-8; UTF-8 text
// is judged by ETextCodePage instead.
bool IsNameStart(char c) noexcept { return EXMLData::IsAlpha(c) || c == ':' || c == '_'; }

bool IsNameChar(char c) noexcept { return EXMLData::IsAlNum(c) || c == '.' || c == '-' || c == '_' || c == ':'; }

// The local part of a qualified name as a view, and whether the name has a ':' at all.
bool LocalPart(std::string_view name, std::string_view& local) noexcept
{
    // The split is at the first ':', so "a:b:c" gives "b:c" and "a:" gives an empty local part
    // with a true result. When there is no ':', `local` is left untouched.
    size_t colon = name.find(':');
    if (colon == std::string_view::npos) return false;
    local = name.substr(colon + 1);
    return true;
}

}  // namespace

EXMLData::EXMLData() : m_value(Chaine()) {}

EXMLData::EXMLData(Chaine const& name) : m_name(name), m_value(Chaine()) {}

EXMLData::EXMLData(Chaine const& nsID, Chaine const& localName)
    : m_name(BuildQualifiedName(nsID, localName)), m_value(Chaine())
{
}

EXMLData::EXMLData(EXMLData const& other) = default;
EXMLData::EXMLData(EXMLData&& other) noexcept = default;
EXMLData::~EXMLData() = default;

// Replaces the whole attribute table, so attributes known only to this node disappear. CopyFrom,
// by contrast, keeps this node's attributes and pours values into them.
EXMLData& EXMLData::operator=(EXMLData const& other)
{
    if (this != &other) {
        m_name = other.m_name;
        m_attributes = other.m_attributes;
        m_value = other.m_value;
    }
    return *this;
}

EXMLData& EXMLData::operator=(EXMLData&& other) noexcept = default;

// Attributes of the source that this node lacks are skipped, so the node keeps its own set of
// names.
EXMLData& EXMLData::operator<<=(EXMLData const& source)
{
    CopyFrom(source, false);
    return *this;
}

void EXMLData::CopyFrom(EXMLData const& source, bool addMissing)
{
    // A node poured into itself already holds the values; clearing first would lose them.
    if (&source == this) return;
    // Only values are cleared, so an attribute that the source lacks keeps its entry and ends up
    // cleared.
    Clear();
    AffectVariant(m_value, source.m_value);
    FNamedArray<EVariant> const& from = source.m_attributes;
    unsigned int const n = from.Size();
    // Each source attribute is first looked for at its own position (a node filled from a copy of
    // its template has its attributes in the same order), then by name: among a few attributes
    // by comparing them, among many through a table of this node's names made for the copy, so
    // that the copy costs one step per attribute however many there are.
    vovoze::detail::NameTable names;
    bool tabled = false;
    for (unsigned int i = 0; i < n; ++i) {
        Chaine const& name = from.NameAt(i);
        // Read again on each turn because Add below may have grown the table. With addMissing, a
        // node that starts with few attributes can pass kFewAttributes midway and switch to the
        // name table from then on.
        unsigned int const size = m_attributes.Size();
        int at = -1;
        if (i < size && m_attributes.NameAt(i) == name) {
            at = static_cast<int>(i);
        } else if (size <= kFewAttributes) {
            at = m_attributes.Find(name.View());
        } else {
            if (!tabled) {
                // At most the n - i source attributes still to come can be added: with 9 names
                // here, 12 in the source and i at 2, room is made for 9 + 10 = 19.
                names.Reserve(size + (addMissing ? n - i : 0));
                // Each name maps to its position in m_attributes. The positions stay right for the
                // rest of the loop, which adds attributes but removes none.
                for (unsigned int j = 0; j < size; ++j) names.Insert(m_attributes.NameAt(j), j);
                tabled = true;
            }
            std::uint32_t const* found = names.Find(name.View());
            if (found) at = static_cast<int>(*found);
        }
        if (at < 0) {
            if (!addMissing) continue;
            at = static_cast<int>(m_attributes.Add(name, EmptyValue()));
            // Keeps the table in step with the attributes just added. Before the table exists
            // there is nothing to record, since building it reads all the names present by then.
            if (tabled) names.Insert(name, static_cast<std::uint32_t>(at));
        }
        AffectVariant(m_attributes.ValueAt(static_cast<unsigned int>(at)), from.ValueAt(i));
    }
}

// Names and their order survive; only the node's value and the attribute values are reset.
// CopyFrom depends on this to find the attributes again.
void EXMLData::Clear()
{
    m_value.SetBorne(0);
    unsigned int n = m_attributes.Size();
    for (unsigned int i = 0; i < n; ++i) m_attributes.ValueAt(i).SetBorne(0);
}

EXMLData& EXMLData::SetValue(EVariant const& value)
{
    AffectVariant(m_value, value);
    return *this;
}

EVariant& EXMLData::operator<<=(EVariant const& value)
{
    AffectVariant(m_value, value);
    return m_value;
}

EVariant& EXMLData::Attach(ETypeConvertor const& descriptor)
{
    m_value.Attach(descriptor);
    return m_value;
}

EVariant& EXMLData::Attach(char* buffer, short size, bool flag) { return Attach(MakeConvertor(buffer, size, flag)); }

// With a positive size, the flag picks the second field: size 16 without the flag gives {buffer,
// 7, 16}, and with it {buffer, 0, 16}. A zero or negative size ignores the flag and gives {buffer,
// 21, 1}.
ETypeConvertor EXMLData::MakeConvertor(char* buffer, short size, bool flag) noexcept
{
    if (size > 0) return ETypeConvertor{buffer, static_cast<unsigned short>(flag ? 0 : 7), size};
    return ETypeConvertor{buffer, 21, 1};
}

// The choice depends on the type the target has now, not on the source's. A time stamp target gets
// the source's text parsed by ETimeStamp::Parse; other targets take the source directly through
// their own <<=.
void EXMLData::AffectVariant(EVariant& target, EVariant const& source)
{
    if (target.Type() == EVariant::eTimeStamp) {
        target <<= EVariant(ETimeStamp::Parse(source.AsChaine().View()));
    } else {
        target <<= source;
    }
}

// One instance, built on the first call, serves all nodes, so const lookups can return a reference
// even when the attribute is missing.
EVariant const& EXMLData::EmptyValue() noexcept
{
    static EVariant const empty{Chaine()};
    return empty;
}

// --- Lookup helpers ---

EVariant& EXMLData::FindOrCreate(Chaine const& name)
{
    // Non-const lookups come here when nothing matches, so merely asking for a missing attribute
    // through them adds it to the node.
    static EVariant const initial{Chaine()};
    return m_attributes.FindOrAdd(name, initial);
}

// Prefixed names are tried first, in table order, and the exact name only afterwards. With
// attributes "id" then "x:id", looking for "id" returns position 1, not 0.
int EXMLData::FindAnyNS(Chaine const& localName) const
{
    unsigned int n = m_attributes.Size();
    std::string_view wanted = localName.View();
    for (unsigned int i = 0; i < n; ++i) {
        std::string_view local;
        // A name without ':' has no local part and never matches here, not even an empty one.
        if (LocalPart(m_attributes.NameAt(i).View(), local) && local == wanted) return static_cast<int>(i);
    }
    return m_attributes.Find(localName.View());
}

int EXMLData::FindQualified(std::string_view id, std::string_view localName) const noexcept
{
    if (id.empty()) return m_attributes.Find(localName);
    // Comparing the pieces in place avoids building "id:localName". For "xs" and "type" the length
    // must be 2 + 1 + 4 = 7 with ':' at position 2; checking the length first keeps the index and
    // both substr calls within the name.
    size_t length = id.size() + 1 + localName.size();
    unsigned int n = m_attributes.Size();
    for (unsigned int i = 0; i < n; ++i) {
        std::string_view name = m_attributes.NameAt(i).View();
        if (name.size() == length && name[id.size()] == ':' && name.substr(0, id.size()) == id &&
            name.substr(id.size() + 1) == localName)
            return static_cast<int>(i);
    }
    return -1;
}

// Returns the position for the first ID that settles the search, or -1. On -1, a non-null `create`
// receives the name under which to add the attribute. nsIDs must not be empty, because a miss uses
// nsIDs[0]; callers handle the empty list beforehand.
int EXMLData::SelectAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, Chaine* create) const
{
    for (Chaine const& id : nsIDs) {
        if (id.Find(':') < 0) {
            int at = FindQualified(id.View(), localName.View());
            if (at >= 0) return at;
        } else if (HasAttrib(id, localName)) {
            // The namespace + local test takes an ID holding ':' for a URI; the attribute acted
            // on is still "id:localName".
            int at = FindQualified(id.View(), localName.View());
            if (at < 0 && create) *create = BuildQualifiedName(id, localName);
            return at;
        }
    }
    // With IDs "a" and "b", local name "id" and neither attribute present, the name to create is
    // "a:id".
    if (create) *create = BuildQualifiedName(nsIDs[0], localName);
    return -1;
}

// Returns null for a missing name and adds nothing, unlike the non-const Attrib.
EVariant* EXMLData::FindAttrib(std::string_view name)
{
    int at = m_attributes.Find(name);
    return at < 0 ? nullptr : &m_attributes.ValueAt(static_cast<unsigned int>(at));
}

EVariant const* EXMLData::FindAttrib(std::string_view name) const noexcept
{
    int at = m_attributes.Find(name);
    return at < 0 ? nullptr : &m_attributes.ValueAt(static_cast<unsigned int>(at));
}

// --- Attrib ---

EVariant& EXMLData::Attrib(Chaine const& name) { return FindOrCreate(name); }

// A missing attribute and one holding an empty value look alike here; HasAttrib or FindAttrib
// tells them apart.
EVariant const& EXMLData::Attrib(Chaine const& name) const
{
    int at = m_attributes.Find(name.View());
    return at >= 0 ? m_attributes.ValueAt(static_cast<unsigned int>(at)) : EmptyValue();
}

EVariant& EXMLData::Attrib(Chaine const& ns, Chaine const& localName)
{
    // A ':' in `ns` marks it as a URI, which is turned into the IDs this node declares for it.
    // Otherwise `ns` is a prefix, and "a" with "id" means the attribute "a:id".
    if (ns.Find(':') >= 0) return AttribAnyNS(NamespaceIDsFromURI(ns), localName);
    return Attrib(BuildQualifiedName(ns, localName));
}

EVariant const& EXMLData::Attrib(Chaine const& ns, Chaine const& localName) const
{
    if (ns.Find(':') >= 0) return AttribAnyNS(NamespaceIDsFromURI(ns), localName);
    return Attrib(BuildQualifiedName(ns, localName));
}

EVariant& EXMLData::AttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName)
{
    // An empty list means any namespace. A URI that this node does not declare also arrives here
    // as an empty list.
    if (nsIDs.IsEmpty()) return AttribAnyNS(localName);
    Chaine create;
    int at = SelectAnyNS(nsIDs, localName, &create);
    // SelectAnyNS fills `create` on both of its paths that return -1, so the name is set whenever
    // it is used.
    return at >= 0 ? m_attributes.ValueAt(static_cast<unsigned int>(at)) : FindOrCreate(create);
}

EVariant const& EXMLData::AttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName) const
{
    if (nsIDs.IsEmpty()) return AttribAnyNS(localName);
    int at = SelectAnyNS(nsIDs, localName, nullptr);
    return at >= 0 ? m_attributes.ValueAt(static_cast<unsigned int>(at)) : EmptyValue();
}

EVariant& EXMLData::AttribAnyNS(Chaine const& localName)
{
    int at = FindAnyNS(localName);
    if (at >= 0) return m_attributes.ValueAt(static_cast<unsigned int>(at));
    // With no match under any prefix, the attribute is added under the bare local name.
    return FindOrCreate(localName);
}

EVariant const& EXMLData::AttribAnyNS(Chaine const& localName) const
{
    int at = FindAnyNS(localName);
    return at >= 0 ? m_attributes.ValueAt(static_cast<unsigned int>(at)) : EmptyValue();
}

// --- HasAttrib ---

bool EXMLData::HasAttrib(Chaine const& name) const { return m_attributes.Has(name.View()); }

bool EXMLData::HasAttrib(Chaine const& ns, Chaine const& localName) const
{
    if (ns.Find(':') >= 0) return HasAttribAnyNS(NamespaceIDsFromURI(ns), localName);
    return HasAttrib(BuildQualifiedName(ns, localName));
}

bool EXMLData::HasAttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName) const
{
    if (nsIDs.IsEmpty()) return HasAttribAnyNS(localName);
    // Each ID is compared literally as "id:localName", even one holding ':'. This keeps the test
    // from calling back into SelectAnyNS, which itself uses HasAttrib.
    for (Chaine const& id : nsIDs)
        if (FindQualified(id.View(), localName.View()) >= 0) return true;
    return false;
}

bool EXMLData::HasAttribAnyNS(Chaine const& localName) const { return FindAnyNS(localName) >= 0; }

// --- SetAttrib ---

EXMLData& EXMLData::SetAttrib(Chaine const& name, EVariant const& value)
{
    // The lookup adds the attribute if needed, then AffectVariant stores into it, so an attribute
    // that is already a time stamp has the new value parsed. The other setters follow the same two
    // steps.
    AffectVariant(Attrib(name), value);
    return *this;
}

EXMLData& EXMLData::SetAttrib(Chaine const& ns, Chaine const& localName, EVariant const& value)
{
    AffectVariant(Attrib(ns, localName), value);
    return *this;
}

EXMLData& EXMLData::SetAttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, EVariant const& value)
{
    AffectVariant(AttribAnyNS(nsIDs, localName), value);
    return *this;
}

EXMLData& EXMLData::SetAttribAnyNS(Chaine const& localName, EVariant const& value)
{
    AffectVariant(AttribAnyNS(localName), value);
    return *this;
}

// --- AttachAttrib ---

EXMLData& EXMLData::AttachAttrib(Chaine const& name, ETypeConvertor const& descriptor)
{
    // Attaching to a missing attribute adds it first, through the same lookup as SetAttrib.
    Attrib(name).Attach(descriptor);
    return *this;
}

EXMLData& EXMLData::AttachAttrib(Chaine const& name, char* buffer, short size, bool flag)
{
    return AttachAttrib(name, MakeConvertor(buffer, size, flag));
}

EXMLData& EXMLData::AttachAttrib(Chaine const& ns, Chaine const& localName, ETypeConvertor const& descriptor)
{
    Attrib(ns, localName).Attach(descriptor);
    return *this;
}

EXMLData& EXMLData::AttachAttrib(Chaine const& ns, Chaine const& localName, char* buffer, short size, bool flag)
{
    return AttachAttrib(ns, localName, MakeConvertor(buffer, size, flag));
}

EXMLData& EXMLData::AttachAttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName,
                                      ETypeConvertor const& descriptor)
{
    AttribAnyNS(nsIDs, localName).Attach(descriptor);
    return *this;
}

EXMLData& EXMLData::AttachAttribAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, char* buffer, short size,
                                      bool flag)
{
    return AttachAttribAnyNS(nsIDs, localName, MakeConvertor(buffer, size, flag));
}

EXMLData& EXMLData::AttachAttribAnyNS(Chaine const& localName, ETypeConvertor const& descriptor)
{
    AttribAnyNS(localName).Attach(descriptor);
    return *this;
}

EXMLData& EXMLData::AttachAttribAnyNS(Chaine const& localName, char* buffer, short size, bool flag)
{
    return AttachAttribAnyNS(localName, MakeConvertor(buffer, size, flag));
}

// --- Qualified names and namespaces ---

Chaine EXMLData::BuildQualifiedName(Chaine const& nsID, Chaine const& localName)
{
    // An empty ID gives the bare local name without ':', the same rule FindQualified applies when
    // searching.
    if (nsID.IsEmpty()) return localName;
    Chaine name;
    name.Reserve(nsID.Length() + 1 + localName.Length());
    name += nsID;
    name += ':';
    name += localName;
    return name;
}

// A name without ':' gives an empty local part, not the name itself.
Chaine EXMLData::LocalPartFromQualifiedName(Chaine const& name)
{
    int colon = name.Find(':');
    return colon < 0 ? Chaine() : name.Mid(static_cast<unsigned int>(colon) + 1);
}

// A name without ':' is returned whole, so "xmlns" and "xmlns:a" both give "xmlns".
Chaine EXMLData::NamespaceIDFromQualifiedName(Chaine const& name)
{
    int colon = name.Find(':');
    return colon < 0 ? name : name.Left(static_cast<unsigned int>(colon));
}

FDictionnary<Chaine> EXMLData::Namespaces() const
{
    FDictionnary<Chaine> result;
    unsigned int n = m_attributes.Size();
    for (unsigned int i = 0; i < n; ++i) {
        std::string_view name = m_attributes.NameAt(i).View();
        // When there is no ':', find returns npos and substr keeps the whole name, so a plain
        // "xmlns" passes the test too. It is stored under the empty ID.
        std::string_view id = name.substr(0, name.find(':'));
        if (id != "xmlns") continue;
        Chaine uri = m_attributes.ValueAt(i).AsChaine();
        if (uri.IsEmpty()) continue;
        std::string_view local;
        result.Set(LocalPart(name, local) ? Chaine(local) : Chaine(), uri);
    }
    return result;
}

PUniqueT<Chaine> EXMLData::NamespaceIDsFromURI(Chaine const& uri) const
{
    // Same answer as NamespaceIDsFromURI(uri, Namespaces()), without building the map. Prefixed
    // IDs are declared once each (attribute names are unique); the empty ID may be declared by
    // both "xmlns" and "xmlns:", and then the later declaration wins.
    PUniqueT<Chaine> ids;
    Chaine defaultUri;
    unsigned int n = m_attributes.Size();
    for (unsigned int i = 0; i < n; ++i) {
        std::string_view name = m_attributes.NameAt(i).View();
        if (name.substr(0, name.find(':')) != "xmlns") continue;
        Chaine declared = m_attributes.ValueAt(i).AsChaine();
        if (declared.IsEmpty()) continue;
        std::string_view local;
        // The default declaration is held back until the loop ends because a later one may replace
        // it. If "xmlns" gives u1 and then "xmlns:" gives u2, asking for u1 must not return the
        // empty ID.
        if (!LocalPart(name, local) || local.empty()) {
            defaultUri = declared;
        } else if (declared.EqualsNoCase(uri.View())) {
            ids.Add(Chaine(local));
        }
    }
    // An empty defaultUri means that no default namespace was declared. URIs are compared without
    // regard to case.
    if (!defaultUri.IsEmpty() && defaultUri.EqualsNoCase(uri.View())) ids.Add(Chaine());
    return ids;
}

// Several IDs can be bound to the same URI, so the walk goes through all entries instead of
// stopping at the first match.
PUniqueT<Chaine> EXMLData::NamespaceIDsFromURI(Chaine const& uri, FDictionnary<Chaine> const& namespaces)
{
    PUniqueT<Chaine> ids;
    for (auto const& entry : namespaces)
        if (entry.second.EqualsNoCase(uri.View())) ids.Add(entry.first);
    return ids;
}

// --- XML names ---

bool EXMLData::IsValidName(Chaine const& name)
{
    if (ETextCodePage::IsUtf8()) return ETextCodePage::IsXmlName(name.View());
    unsigned int n = name.Length();
    // The length is tested first so that name[0] is read only when there is one; an empty name is
    // invalid.
    if (n == 0 || !IsNameStart(name[0])) return false;
    for (unsigned int i = 1; i < n; ++i)
        if (!IsNameChar(name[i])) return false;
    return true;
}

namespace {

// GenerateValidName on UTF-8 text, a character (not a byte) at a time: an invalid sequence is
// an invalid character.
Chaine GenerateValidUtf8Name(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        // Next moves pos past the character it reads, so start to pos covers exactly its bytes.
        // Characters that cannot begin a name are dropped, not replaced.
        if (ETextCodePage::IsNameStartChar(ETextCodePage::Next(text, pos))) {
            out.append(text.substr(start, pos - start));
            break;
        }
    }
    // This loop runs only if the first one stopped at a valid start character, so `out` is not
    // empty when back() is called. Without such a character, pos is already at the end and the
    // result is empty.
    while (pos < text.size()) {
        size_t start = pos;
        if (ETextCodePage::IsNameChar(ETextCodePage::Next(text, pos)))
            out.append(text.substr(start, pos - start));
        else if (out.back() != '_')
            out.push_back('_');
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    // Runs of '_' that the name itself held fold into one too.
    std::string folded;
    // The loop above appends a valid '_' without looking at what precedes it: "a _b" arrives here
    // as "a__b" and leaves as "a_b".
    folded.reserve(out.size());
    for (char c : out)
        if (c != '_' || folded.empty() || folded.back() != '_') folded.push_back(c);
    return Chaine(std::string_view(folded));
}

}  // namespace

Chaine EXMLData::GenerateValidName(Chaine name)  // NOLINT(performance-unnecessary-value-param): the exported signature
{
    std::string_view text = name.View();
    if (ETextCodePage::IsUtf8()) return GenerateValidUtf8Name(text);
    size_t start = 0;
    while (start < text.size() && !IsNameStart(text[start])) ++start;
    // One pass: replace invalid characters by '_', fold runs of '_', drop trailing '_'.
    std::string out;
    out.reserve(text.size() - start);
    for (size_t i = start; i < text.size(); ++i) {
        // The character at `start` has already passed IsNameStart and is kept as it is. "-a b__c_"
        // loses its '-', becomes "a_b_c_" in this loop, and ends as "a_b_c" once the trailing '_'
        // is dropped.
        char c = (i == start || IsNameChar(text[i])) ? text[i] : '_';
        if (c == '_' && !out.empty() && out.back() == '_') continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return Chaine(std::string_view(out));
}
