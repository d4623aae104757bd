#include <vovoze/model/EXMLElement.h>

#include <vovoze/model/detail/ChildIndex.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

using vovoze::detail::ChildIndex;
using vovoze::detail::PositionList;

// The children of an element, their index by name and the element's instructions, shared between
// copies of the element (plain share count).
struct EXMLElement::Body {
    Body() = default;
    Body(Body const& other) : children(other.children), index(other.index), pis(other.pis) {}

    std::vector<EXMLElement> children;
    ChildIndex index;
    EXMLPIList pis;
    unsigned int shares = 1;
};

namespace {

bool HasColon(Chaine const& ns) noexcept { return ns.Find(':') >= 0; }

// Matching by local name alone: the whole name, or the local part of a prefixed name.
bool MatchesLocal(std::string_view name, std::string_view local) noexcept
{
    if (name == local) return true;
    size_t colon = name.find(':');
    return colon != std::string_view::npos && name.substr(colon + 1) == local;
}

// Matching by ID set: a prefixed name whose local part is `local` and whose ID is in the set.
bool MatchesIDs(std::string_view name, PUniqueT<Chaine> const& ids, std::string_view local) noexcept
{
    size_t colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != local) return false;
    std::string_view id = name.substr(0, colon);
    Chaine const* end = ids.end();
    Chaine const* at = std::lower_bound(ids.begin(), end, id,
                                        [](Chaine const& a, std::string_view b) { return a.Compare(b) < 0; });
    return at != end && *at == id;
}

// Position of the index-th match (or of the last for 0xFFFFFFFF), or -1.
template <class Match>
int FindMatch(std::vector<EXMLElement> const& children, unsigned int index, Match match)
{
    unsigned int n = static_cast<unsigned int>(children.size());
    if (index == ~0u) {
        for (unsigned int i = n; i-- > 0;)
            if (match(children[i].Name().View())) return static_cast<int>(i);
        return -1;
    }
    for (unsigned int i = 0; i < n; ++i) {
        if (match(children[i].Name().View())) {
            if (index == 0) return static_cast<int>(i);
            --index;
        }
    }
    return -1;
}

std::vector<EXMLElement> const& NoChildren()
{
    static std::vector<EXMLElement> const none;
    return none;
}

}  // namespace

// --- Storage ---

EXMLElement::Body& EXMLElement::WriteBody()
{
    if (!m_body) {
        m_body = new Body();
    } else if (m_body->shares != 1) {
        Body* copy = new Body(*m_body);
        --m_body->shares;
        m_body = copy;
    }
    return *m_body;
}

void EXMLElement::ReleaseBody(Body* body) noexcept
{
    if (!body || --body->shares != 0) return;
    // Freed level by level: each child's holder is detached before its parent's array is
    // destroyed, so no destructor recurses into the subtree.
    std::vector<Body*> pending;
    for (;;) {
        for (EXMLElement& child : body->children) {
            Body* sub = child.m_body;
            child.m_body = nullptr;
            if (sub && --sub->shares == 0) {
                try {
                    pending.push_back(sub);
                } catch (...) {
                    // Out of memory for the work list: free this one by recursion instead.
                    ++sub->shares;
                    child.m_body = sub;
                }
            }
        }
        delete body;
        if (pending.empty()) return;
        body = pending.back();
        pending.pop_back();
    }
}

namespace {

// The thread's stand-in for a missing child, handed out by the non-const lookups.
EXMLElement& ThreadScratch()
{
    thread_local EXMLElement scratch;
    return scratch;
}

}  // namespace

EXMLElement& EXMLElement::Scratch()
{
    EXMLElement& scratch = ThreadScratch();
    scratch = EXMLElement();
    return scratch;
}

EXMLElement const& EXMLElement::SharedEmpty(eSharedEmpty which) noexcept
{
    static EXMLElement const empties[3];
    return empties[static_cast<unsigned int>(which) < 3 ? which : 0];
}

bool EXMLElement::IsSharedEmpty() const noexcept
{
    return this == &SharedEmpty(eEmptyGet) || this == &SharedEmpty(eEmptyAnyNSIDs) ||
           this == &SharedEmpty(eEmptyAnyNSLocal) || this == &ThreadScratch();
}

// --- Construction and assignment ---

EXMLElement::EXMLElement() : m_body(nullptr) {}
EXMLElement::EXMLElement(Chaine const& name) : EXMLData(name), m_body(nullptr) {}
EXMLElement::EXMLElement(Chaine const& nsID, Chaine const& localName) : EXMLData(nsID, localName), m_body(nullptr) {}
EXMLElement::EXMLElement(EXMLData const& data) : EXMLData(data), m_body(nullptr) {}

EXMLElement::EXMLElement(EXMLElement const& other) : EXMLData(other), m_body(other.m_body)
{
    if (m_body) ++m_body->shares;
}

EXMLElement::EXMLElement(EXMLElement&& other) noexcept : EXMLData(std::move(other)), m_body(other.m_body)
{
    other.m_body = nullptr;
}

EXMLElement::~EXMLElement() { ReleaseBody(m_body); }

EXMLElement& EXMLElement::operator=(EXMLElement const& other)
{
    if (this == &other) return *this;
    // The source may live inside this element's subtree: take its share before letting ours go.
    Body* body = other.m_body;
    if (body) ++body->shares;
    EXMLData::operator=(other);
    Body* old = m_body;
    m_body = body;
    ReleaseBody(old);
    return *this;
}

EXMLElement& EXMLElement::operator=(EXMLElement&& other) noexcept
{
    if (this == &other) return *this;
    Body* body = other.m_body;
    other.m_body = nullptr;
    EXMLData::operator=(std::move(other));
    Body* old = m_body;
    m_body = body;
    ReleaseBody(old);
    return *this;
}

EXMLElement& EXMLElement::operator<<=(EXMLElement const& source)
{
    CopyFrom(source, false);
    return *this;
}

// --- Clear and CopyFrom ---

void EXMLElement::Clear()
{
    EXMLData::Clear();
    if (!m_body) return;
    std::vector<EXMLElement*> pending{this};
    while (!pending.empty()) {
        EXMLElement* e = pending.back();
        pending.pop_back();
        if (e != this) e->EXMLData::Clear();
        if (!e->m_body) continue;
        Body& b = e->WriteBody();
        b.pis.Clear();
        for (EXMLElement& child : b.children) pending.push_back(&child);
    }
}

template <class Pending>
void EXMLElement::PourLevel(EXMLElement const& source, bool addMissing, Pending& pending)
{
    // This level was cleared beforehand.
    EXMLData::CopyFrom(source, addMissing);
    Body const* from = source.m_body;
    if (!from) return;
    if (!from->pis.IsEmpty()) WriteBody().pis = from->pis;
    if (from->children.empty()) return;

    if (addMissing) {
        // Source children without a counterpart here are appended in the source's order.
        unsigned int n = static_cast<unsigned int>(from->children.size());
        for (unsigned int i = 0; i < n; ++i) {
            Chaine const& name = from->children[i].Name();
            unsigned int rank = from->index.Find(name.View())->Rank(i);
            if (rank >= Size(name)) Add(name);
        }
    }
    if (!m_body) return;
    Body& to = WriteBody();
    from->index.ForEach([&](Chaine const& name, PositionList const& sources) {
        PositionList const* targets = to.index.Find(name.View());
        if (!targets) return;
        unsigned int n = std::min(sources.Size(), targets->Size());
        for (unsigned int j = 0; j < n; ++j) pending.emplace_back(&to.children[(*targets)[j]], &from->children[sources[j]]);
    });
}

void EXMLElement::CopyFrom(EXMLElement const& source, bool addMissing)
{
    if (&source == this) return;
    // A private view of the source, so that clearing and filling this tree cannot change what is
    // read. Sharing the source's storage is enough unless this element lies inside the source's
    // tree (it is then changed in place, under the source's own holders): in that case the view
    // is made private level by level.
    EXMLElement const view(source);
    bool inside = false;
    if (source.m_body) {
        std::vector<EXMLElement const*> walk{&source};
        while (!walk.empty() && !inside) {
            EXMLElement const* e = walk.back();
            walk.pop_back();
            if (!e->m_body) continue;
            for (EXMLElement const& child : e->m_body->children) {
                if (&child == this) {
                    inside = true;
                    break;
                }
                if (child.m_body) walk.push_back(&child);
            }
        }
    }
    if (inside) {
        EXMLElement& own = const_cast<EXMLElement&>(view);
        std::vector<EXMLElement*> walk{&own};
        while (!walk.empty()) {
            EXMLElement* e = walk.back();
            walk.pop_back();
            if (!e->m_body) continue;
            for (EXMLElement& child : e->WriteBody().children) walk.push_back(&child);
        }
    }

    Clear();
    std::vector<std::pair<EXMLElement*, EXMLElement const*>> pending{{this, &view}};
    while (!pending.empty()) {
        auto [target, from] = pending.back();
        pending.pop_back();
        target->PourLevel(*from, addMissing, pending);
    }
}

// --- Building ---

EXMLElement& EXMLElement::Add(Chaine const& name)
{
    Chaine own(name);  // `name` may be the name of a child that the append moves
    Body& b = WriteBody();
    unsigned int position = static_cast<unsigned int>(b.children.size());
    b.children.emplace_back(own);
    try {
        b.index.Append(own, position);
    } catch (...) {
        b.children.pop_back();
        throw;
    }
    return b.children.back();
}

EXMLElement& EXMLElement::Add(Chaine const& ns, Chaine const& localName)
{
    if (!HasColon(ns)) return Add(BuildQualifiedName(ns, localName));
    PUniqueT<Chaine> ids = NamespaceIDsFromURI(ns);
    if (ids.IsEmpty()) return Scratch();
    return Add(BuildQualifiedName(ids[0], localName));
}

EXMLElement& EXMLElement::Add(EXMLElement const& child)
{
    EXMLElement copy(child);  // `child` may live in the array that the append moves
    Body& b = WriteBody();
    unsigned int position = static_cast<unsigned int>(b.children.size());
    b.children.push_back(std::move(copy));
    try {
        b.index.Append(b.children.back().Name(), position);
    } catch (...) {
        b.children.pop_back();
        throw;
    }
    return b.children.back();
}

EXMLElement& EXMLElement::operator+=(EXMLElement const& child)
{
    Add(child);
    return *this;
}

EXMLElement& EXMLElement::operator+=(EXMLPI const& pi)
{
    WriteBody().pis.Add(pi);
    return *this;
}

EXMLPIList& EXMLElement::ProcessingInstructions() { return WriteBody().pis; }

EXMLPIList const& EXMLElement::ProcessingInstructions() const
{
    static EXMLPIList const none;
    return m_body ? m_body->pis : none;
}

EXMLElement& EXMLElement::SetArray(PTableau<EXMLElement> const& elements, bool replaceAll)
{
    PTableau<EXMLElement> items(elements);  // the array may hold this element's own children
    if (replaceAll) {
        RemoveAll(Chaine());
    } else {
        for (EXMLElement const& e : items) RemoveAllNamed(e.Name());
    }
    for (EXMLElement const& e : items) Add(e);
    return *this;
}

// --- Access ---

unsigned int EXMLElement::Size() const noexcept
{
    return m_body ? static_cast<unsigned int>(m_body->children.size()) : 0;
}

int EXMLElement::PositionOf(Chaine const& name, unsigned int index) const
{
    if (!m_body) return -1;
    PositionList const* list = m_body->index.Find(name.View());
    if (!list) return -1;
    unsigned int rank = index == ~0u ? list->Size() - 1 : index;
    return rank < list->Size() ? static_cast<int>((*list)[rank]) : -1;
}

int EXMLElement::PositionAnyNS(Chaine const& localName, unsigned int index) const
{
    std::string_view local = localName.View();
    return FindMatch(m_body ? m_body->children : NoChildren(), index,
                     [local](std::string_view name) { return MatchesLocal(name, local); });
}

int EXMLElement::PositionAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index) const
{
    if (nsIDs.IsEmpty()) return -1;
    std::string_view local = localName.View();
    return FindMatch(m_body ? m_body->children : NoChildren(), index,
                     [&nsIDs, local](std::string_view name) { return MatchesIDs(name, nsIDs, local); });
}

EXMLElement& EXMLElement::operator[](Chaine const& name)
{
    int at = PositionOf(name, ~0u);
    if (at < 0) return Add(name);
    return WriteBody().children[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::operator[](Chaine const& name) const { return Get(name, ~0u); }

EXMLElement& EXMLElement::operator[](unsigned int position)
{
    if (position >= Size()) return Scratch();
    return WriteBody().children[position];
}

EXMLElement const& EXMLElement::operator[](unsigned int position) const
{
    return position < Size() ? m_body->children[position] : SharedEmpty();
}

EXMLElement& EXMLElement::Sub(Chaine const& name, unsigned int index)
{
    int at = PositionOf(name, index);
    return at < 0 ? Scratch() : WriteBody().children[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::Sub(Chaine const& name, unsigned int index) const { return Get(name, index); }

EXMLElement& EXMLElement::Sub(Chaine const& ns, Chaine const& localName, unsigned int index)
{
    if (HasColon(ns)) return SubAnyNS(NamespaceIDsFromURI(ns), localName, index);
    return Sub(BuildQualifiedName(ns, localName), index);
}

EXMLElement const& EXMLElement::Sub(Chaine const& ns, Chaine const& localName, unsigned int index) const
{
    if (HasColon(ns)) return SubAnyNS(NamespaceIDsFromURI(ns), localName, index);
    return Sub(BuildQualifiedName(ns, localName), index);
}

EXMLElement& EXMLElement::SubAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index)
{
    int at = PositionAnyNS(nsIDs, localName, index);
    return at < 0 ? Scratch() : WriteBody().children[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::SubAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName,
                                         unsigned int index) const
{
    int at = PositionAnyNS(nsIDs, localName, index);
    return at < 0 ? SharedEmpty() : m_body->children[static_cast<unsigned int>(at)];
}

EXMLElement& EXMLElement::SubAnyNS(Chaine const& localName, unsigned int index)
{
    int at = PositionAnyNS(localName, index);
    return at < 0 ? Scratch() : WriteBody().children[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::SubAnyNS(Chaine const& localName, unsigned int index) const
{
    int at = PositionAnyNS(localName, index);
    return at < 0 ? SharedEmpty() : m_body->children[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::Get(Chaine const& name, unsigned int index) const
{
    int at = PositionOf(name, index);
    return at < 0 ? SharedEmpty(eEmptyGet) : m_body->children[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::Get(Chaine const& ns, Chaine const& localName, unsigned int index) const
{
    if (HasColon(ns)) return GetAnyNS(NamespaceIDsFromURI(ns), localName, index);
    return Get(BuildQualifiedName(ns, localName), index);
}

EXMLElement const& EXMLElement::GetAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName,
                                         unsigned int index) const
{
    int at = PositionAnyNS(nsIDs, localName, index);
    return at < 0 ? SharedEmpty(eEmptyAnyNSIDs) : m_body->children[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::GetAnyNS(Chaine const& localName, unsigned int index) const
{
    int at = PositionAnyNS(localName, index);
    return at < 0 ? SharedEmpty(eEmptyAnyNSLocal) : m_body->children[static_cast<unsigned int>(at)];
}

EVariant const& EXMLElement::GetValue(Chaine const& name, unsigned int index) const { return Get(name, index).Value(); }

EVariant const& EXMLElement::GetValue(Chaine const& ns, Chaine const& localName, unsigned int index) const
{
    return Get(ns, localName, index).Value();
}

EVariant const& EXMLElement::GetValueAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName,
                                           unsigned int index) const
{
    return GetAnyNS(nsIDs, localName, index).Value();
}

EVariant const& EXMLElement::GetValueAnyNS(Chaine const& localName, unsigned int index) const
{
    return GetAnyNS(localName, index).Value();
}

PTableau<EXMLElement> EXMLElement::GetArray(Chaine const& name) const
{
    PTableau<EXMLElement> result;
    PositionList const* list = m_body ? m_body->index.Find(name.View()) : nullptr;
    if (!list) return result;
    result.Reserve(list->Size());
    for (unsigned int i = 0; i < list->Size(); ++i) result.Add(m_body->children[(*list)[i]]);
    return result;
}

PTableau<EXMLElement> EXMLElement::GetArray(Chaine const& ns, Chaine const& localName) const
{
    if (HasColon(ns)) return GetArrayAnyNS(NamespaceIDsFromURI(ns), localName);
    return GetArray(BuildQualifiedName(ns, localName));
}

PTableau<EXMLElement> EXMLElement::GetArrayAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName) const
{
    PTableau<EXMLElement> result;
    if (!m_body || nsIDs.IsEmpty()) return result;
    std::vector<EXMLElement> const& children = m_body->children;
    for (size_t i = children.size(); i-- > 0;)
        if (MatchesIDs(children[i].Name().View(), nsIDs, localName.View())) result.Add(children[i]);
    return result;
}

PTableau<EXMLElement> EXMLElement::GetArrayAnyNS(Chaine const& localName) const
{
    PTableau<EXMLElement> result;
    if (!m_body) return result;
    std::vector<EXMLElement> const& children = m_body->children;
    for (size_t i = children.size(); i-- > 0;)
        if (MatchesLocal(children[i].Name().View(), localName.View())) result.Add(children[i]);
    return result;
}

unsigned int EXMLElement::Size(Chaine const& name) const
{
    PositionList const* list = m_body ? m_body->index.Find(name.View()) : nullptr;
    return list ? list->Size() : 0;
}

unsigned int EXMLElement::Size(Chaine const& ns, Chaine const& localName) const
{
    if (HasColon(ns)) return SizeAnyNS(NamespaceIDsFromURI(ns), localName);
    return Size(BuildQualifiedName(ns, localName));
}

unsigned int EXMLElement::SizeAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName) const
{
    unsigned int count = 0;
    for (Chaine const& id : nsIDs) count += Size(BuildQualifiedName(id, localName));
    return count;
}

unsigned int EXMLElement::SizeAnyNS(Chaine const& localName) const
{
    if (!m_body) return 0;
    unsigned int count = 0;
    for (EXMLElement const& child : m_body->children)
        if (MatchesLocal(child.Name().View(), localName.View())) ++count;
    return count;
}

bool EXMLElement::Exist(Chaine const& name, unsigned int index) const { return index < Size(name); }

bool EXMLElement::Exist(Chaine const& ns, Chaine const& localName, unsigned int index) const
{
    return index < Size(ns, localName);
}

bool EXMLElement::ExistAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index) const
{
    return index < SizeAnyNS(nsIDs, localName);
}

bool EXMLElement::ExistAnyNS(Chaine const& localName, unsigned int index) const
{
    return index < SizeAnyNS(localName);
}

// --- Removal ---

void EXMLElement::RemoveAtPosition(unsigned int position)
{
    Body& b = WriteBody();
    Chaine name = b.children[position].Name();
    unsigned int rank = b.index.Find(name.View())->Rank(position);
    b.index.Remove(name.View(), rank);
    b.children.erase(b.children.begin() + position);
}

void EXMLElement::RemoveAllNamed(Chaine const& name)
{
    if (Size(name) == 0) return;
    Chaine own(name);  // `name` may be the name of a child about to go
    Body& b = WriteBody();
    PositionList const* list = b.index.Find(own.View());
    if (list->Size() == 1) {
        RemoveAtPosition((*list)[0]);
        return;
    }
    // Several children: compact the array in one pass and rebuild the index.
    std::vector<EXMLElement>& children = b.children;
    size_t kept = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i].Name() == own) continue;
        if (kept != i) children[kept] = std::move(children[i]);
        ++kept;
    }
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(kept), children.end());
    b.index.Rebuild([&children](unsigned int i) -> Chaine const& { return children[i].Name(); },
                    static_cast<unsigned int>(children.size()));
}

EXMLElement& EXMLElement::Remove(Chaine const& name, unsigned int index)
{
    int at = PositionOf(name, index);
    if (at >= 0) RemoveAtPosition(static_cast<unsigned int>(at));
    return *this;
}

EXMLElement& EXMLElement::Remove(Chaine const& ns, Chaine const& localName, unsigned int index)
{
    if (HasColon(ns)) return RemoveAnyNS(NamespaceIDsFromURI(ns), localName, index);
    return Remove(BuildQualifiedName(ns, localName), index);
}

EXMLElement& EXMLElement::RemoveAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index)
{
    int at = PositionAnyNS(nsIDs, localName, index);
    if (at >= 0) RemoveAtPosition(static_cast<unsigned int>(at));
    return *this;
}

EXMLElement& EXMLElement::RemoveAnyNS(Chaine const& localName, unsigned int index)
{
    int at = PositionAnyNS(localName, index);
    if (at >= 0) RemoveAtPosition(static_cast<unsigned int>(at));
    return *this;
}

EXMLElement& EXMLElement::RemoveAll(Chaine const& name)
{
    if (!name.IsEmpty()) {
        RemoveAllNamed(name);
        return *this;
    }
    if (!m_body || m_body->children.empty()) return *this;
    // A fresh holder replaces the old one; the instructions stay.
    Body* fresh = new Body();
    fresh->pis = m_body->pis;
    Body* old = m_body;
    m_body = fresh;
    ReleaseBody(old);
    return *this;
}

EXMLElement& EXMLElement::RemoveAll(Chaine const& ns, Chaine const& localName)
{
    if (HasColon(ns)) return RemoveAllAnyNS(NamespaceIDsFromURI(ns), localName);
    return RemoveAll(BuildQualifiedName(ns, localName));
}

EXMLElement& EXMLElement::RemoveAllAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName)
{
    for (Chaine const& id : nsIDs) RemoveAllNamed(BuildQualifiedName(id, localName));
    return *this;
}

EXMLElement& EXMLElement::RemoveAllAnyNS(Chaine const& localName)
{
    int at = PositionAnyNS(localName, ~0u);
    if (at >= 0) RemoveAllNamed(m_body->children[static_cast<unsigned int>(at)].Name());
    return *this;
}
