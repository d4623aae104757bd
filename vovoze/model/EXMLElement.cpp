#include <vovoze/model/EXMLElement.h>

#include <vovoze/model/detail/BlockArena.h>
#include <vovoze/model/detail/ChildIndex.h>
#include <vovoze/model/detail/TreeBuilder.h>
#include <vovoze/support/detail/ArenaText.h>
#include <vovoze/support/detail/TreePieces.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

using vovoze::detail::ArenaTables;
using vovoze::detail::ArenaText;
using vovoze::detail::BlockArena;
using vovoze::detail::ChildIndex;
using vovoze::detail::PositionList;

namespace {

// The largest level without an index of its children's names.
constexpr unsigned int kScanLimit = 8;

}  // namespace

// The children of an element, with their index by name and the element's instructions, shared
// between copies of the element (plain share count). A level is made in one block, this header
// followed by room for its children; when it outgrows that room its children move to an array of
// their own (the header stays where it is).
//
// Small levels have no index: up to kScanLimit children, a lookup by name compares the names of
// the children, which costs less than hashing and keeps the many small levels of a document free
// of index storage. A level that grows past the limit gets its index, kept up to date from then
// on. So `indexed` is false only for levels of at most kScanLimit children.
//
// Holders are made, grown, copied and freed by NewBody, Reserve, CloneBody and DeleteBody. The
// instruction lists, which few elements have, are held apart. The levels of a read tree are made
// in the tree's arena (Body::arena), the others on the heap.
struct EXMLElement::Body {
    unsigned int shares;
    unsigned int size;      // children constructed
    unsigned int capacity;  // children `children` has room for
    bool indexed;           // `index` holds every child
    ChildIndex index;
    EXMLPIList* pis;        // null until an instruction is added
    EXMLElement* children;  // the room after this header, or an array of its own
    BlockArena* arena;      // where this block was made, or null for the heap

    EXMLElement* Inline() noexcept { return reinterpret_cast<EXMLElement*>(this + 1); }
    EXMLElement* begin() noexcept { return children; }
    EXMLElement const* begin() const noexcept { return children; }
    EXMLElement* end() noexcept { return begin() + size; }
    EXMLElement const* end() const noexcept { return begin() + size; }
    EXMLElement& operator[](unsigned int i) noexcept { return begin()[i]; }
    EXMLElement const& operator[](unsigned int i) const noexcept { return begin()[i]; }
    EXMLElement& back() noexcept { return begin()[size - 1]; }
};

namespace {

// The functions on holders take the holder's type as a parameter, so that they stay private to
// this file.

// A holder with room for `capacity` children in its own block, made in `arena` when one is given
// and the block is not too large for it.
template <class Body>
Body* NewBody(unsigned int capacity, BlockArena* arena = nullptr)
{
    static_assert(sizeof(Body) % alignof(EXMLElement) == 0);
    size_t const bytes = sizeof(Body) + static_cast<size_t>(capacity) * sizeof(EXMLElement);
    if (bytes > BlockArena::kLargest) arena = nullptr;
    void* raw = arena ? arena->Allocate(bytes) : ::operator new(bytes);
    Body* body = new (raw) Body{1, 0, capacity, false, ChildIndex(), nullptr, nullptr, arena};
    body->children = body->Inline();
    return body;
}

// Frees the storage of a holder whose children and index are gone: the children's array of
// their own, the instructions and, when it is the heap's, the holder's block. Returns the arena
// the block was carved from, for the caller to give the piece back to, or null.
template <class Body>
BlockArena* FreeBodyStorage(Body* body) noexcept
{
    if (body->children != body->Inline()) ::operator delete(body->children);
    delete body->pis;
    BlockArena* arena = body->arena;
    body->~Body();
    if (!arena) ::operator delete(body);
    return arena;
}

// Destroys the children (whose own holders the caller may have detached), index and instructions.
// The index goes first: freeing a large block after many small ones makes the allocator sort
// all of those small ones at once, so large blocks are handed back before the children's texts.
template <class Body>
void DeleteBody(Body* body) noexcept
{
    body->index.Clear();
    // The children are exactly EXMLElement (they were made so): no virtual call is needed.
    for (unsigned int i = body->size; i-- > 0;) (*body)[i].EXMLElement::~EXMLElement();
    if (BlockArena* arena = FreeBodyStorage(body)) arena->Release();
}

// Ends the life of a value as its destructor would, its text given to `releases`.
void DropValue(EVariant& value, ArenaText::Releases& releases) noexcept
{
    // (Only a text value holds anything to let go; the variant hands it out read only.)
    if (Chaine const* text = value.TextIfText()) releases.Drop(const_cast<Chaine&>(*text));
}

// Ends the life of a node's name, attributes and value as the node's destructor would, their
// texts given to `releases`: a read tree's texts and tables cost no call each, and a name shared
// by many of its elements no atomic operation each. The node is left destroyed (its members are
// reached through its accessors, the node being the caller's to end).
void DropNode(EXMLData& node, ArenaText::Releases& releases) noexcept
{
    releases.Drop(const_cast<Chaine&>(node.Name()));
    ArenaTables::Empty(const_cast<FNamedArray<EVariant>&>(node.Attributes()),
                       [&releases](FNamedArray<EVariant>::Entry& entry) {
                           releases.Drop(entry.first);
                           DropValue(entry.second, releases);
                       });
    DropValue(node.Value(), releases);
}

// The children removed from the end, down to `size`.
template <class Body>
void Truncate(Body& body, unsigned int size) noexcept
{
    while (body.size > size) body[--body.size].~EXMLElement();
}

// A private copy of `from` (children share their own holders) with room for `more` children.
template <class Body>
Body* CloneBody(Body const& from, unsigned int more)
{
    Body* copy = NewBody<Body>(from.size + more);
    try {
        for (EXMLElement const& child : from) {
            new (copy->end()) EXMLElement(child);
            ++copy->size;
        }
        copy->index = from.index;
        copy->indexed = from.indexed;
        if (from.pis) copy->pis = new EXMLPIList(*from.pis);
    } catch (...) {
        DeleteBody(copy);
        throw;
    }
    return copy;
}

// Makes room for `needed` children in `body` (private): when the room at hand is too small, the
// children move to a larger array of their own. On failure nothing has changed.
template <class Body>
void Reserve(Body& body, unsigned int needed)
{
    if (needed <= body.capacity) return;
    unsigned int capacity = std::max(needed, body.capacity * 2);
    auto* grown = static_cast<EXMLElement*>(::operator new(static_cast<size_t>(capacity) * sizeof(EXMLElement)));
    EXMLElement* old = body.children;
    for (unsigned int i = 0; i < body.size; ++i) {
        new (grown + i) EXMLElement(std::move(old[i]));
        old[i].~EXMLElement();
    }
    if (old != body.Inline()) ::operator delete(old);
    body.children = grown;
    body.capacity = capacity;
}

// The holder in `slot`, made private (created or cloned as needed) with room for `more` children.
template <class Body>
Body& Writable(Body*& slot, unsigned int more)
{
    if (!slot) {
        slot = NewBody<Body>(more);
    } else if (slot->shares != 1) {
        Body* copy = CloneBody(*slot, more);
        --slot->shares;
        slot = copy;
    } else {
        Reserve(*slot, slot->size + more);
    }
    return *slot;
}

template <class Body>
EXMLPIList& InstructionsOf(Body& body)
{
    if (!body.pis) body.pis = new EXMLPIList();
    return *body.pis;
}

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
    Chaine const* at =
        std::lower_bound(ids.begin(), end, id, [](Chaine const& a, std::string_view b) { return a.Compare(b) < 0; });
    return at != end && *at == id;
}

// Position of the index-th match (or of the last for 0xFFFFFFFF), or -1.
template <class Body, class Match>
int FindMatch(Body const* body, unsigned int index, Match match)
{
    if (!body) return -1;
    Body const& children = *body;
    unsigned int n = children.size;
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

// The ascending positions of the children named `name` at one level: the index's list, or, at a
// level without an index, the positions found by comparing the names (at most kScanLimit).
class NamePositions {
public:
    explicit NamePositions(PositionList const* list) noexcept
        : m_data(list ? list->Data() : nullptr), m_size(list ? list->Size() : 0)
    {
    }
    template <class Body>
    NamePositions(Body const& body, std::string_view name) noexcept : m_data(m_found), m_size(0)
    {
        if (body.indexed) {
            PositionList const* list = body.index.Find(name);
            m_data = list ? list->Data() : nullptr;
            m_size = list ? list->Size() : 0;
            return;
        }
        unsigned int n = body.size;
        assert(n <= kScanLimit);
        for (unsigned int i = 0; i < n; ++i)
            if (body[i].Name().View() == name) m_found[m_size++] = i;
    }
    NamePositions(NamePositions const&) = delete;
    NamePositions& operator=(NamePositions const&) = delete;

    unsigned int Size() const noexcept { return m_size; }
    std::uint32_t operator[](unsigned int rank) const noexcept { return m_data[rank]; }
    // The position of the index-th child (0xFFFFFFFF: the last), or -1.
    int At(unsigned int index) const noexcept
    {
        unsigned int rank = index == ~0u ? m_size - 1 : index;
        return rank < m_size ? static_cast<int>(m_data[rank]) : -1;
    }
    // The number of positions below `position`.
    unsigned int Rank(std::uint32_t position) const noexcept
    {
        return static_cast<unsigned int>(std::lower_bound(m_data, m_data + m_size, position) - m_data);
    }

private:
    std::uint32_t const* m_data;
    unsigned int m_size;
    std::uint32_t m_found[kScanLimit];
};

// A fresh index of `count` names, read through `name(i)` for the positions 0 to count - 1.
// Children of one name mostly follow each other (the items of a list): each run of them is
// indexed at once. The names of a read document share their text, so a run is mostly told by
// the text's address.
template <class Names>
ChildIndex IndexOf(Names const& name, unsigned int count)
{
    ChildIndex index;
    for (unsigned int i = 0; i < count;) {
        Chaine const& first = name(i);
        unsigned int end = i + 1;
        while (end < count && (name(end).c_str() == first.c_str() || name(end).View() == first.View())) ++end;
        index.AppendRange(first, i, end - i);
        i = end;
    }
    return index;
}

// Brings the index of a level up to date with its last child, just appended; on failure the
// child is taken out again.
template <class Body>
void IndexLastChild(Body& b)
{
    unsigned int position = b.size - 1;
    try {
        if (b.indexed) {
            b.index.Append(b.back().Name(), position);
        } else if (position >= kScanLimit) {
            b.index = IndexOf([&b](unsigned int i) -> Chaine const& { return b[i].Name(); }, position + 1);
            b.indexed = true;
        }
    } catch (...) {
        Truncate(b, position);
        throw;
    }
}

}  // namespace

// --- Storage ---

EXMLElement::Body& EXMLElement::WriteBody() { return Writable(m_body, 0); }

void EXMLElement::ReleaseBody(Body* body) noexcept
{
    if (!body || --body->shares != 0) return;
    // A read tree's pieces give their owners back to its arena together, once it is all freed:
    // those freed here are counted here, the others (a level of another tree met on the way)
    // through the arena's own deferral.
    BlockArena::DeferReleases const deferred(body->arena);
    ArenaText::Releases releases;
    // Freed level by level: each child's holder is detached before its parent's block is
    // destroyed, so no destructor recurses into the subtree. The work list holds its first
    // places on the machine stack (a message's tree needs no more, and allocates nothing),
    // then grows in small blocks that never move: a large block freed amid the tree's small
    // ones would make the allocator sort every small block freed so far, again at each growth.
    constexpr unsigned int kLocal = 32;
    Body* local[kLocal];
    unsigned int localCount = 0;
    std::optional<std::deque<Body*>> spill;
    for (;;) {
        body->index.Clear();  // first, as in DeleteBody
        // Each child's level is put on the work list, the first child's first, so that the
        // levels are then taken from the last one on, and the children are let go from the last
        // one too: a tree is freed from its end, the part just read that the caches hold still.
        for (EXMLElement& child : *body) {
            Body* sub = child.m_body;
            if (!sub) continue;
            child.m_body = nullptr;
            if (--sub->shares != 0) continue;
            if (localCount < kLocal) {
                local[localCount++] = sub;
                continue;
            }
            try {
                if (!spill) spill.emplace();
                spill->push_back(sub);
            } catch (...) {
                // Out of memory for the work list: free this one by recursion instead.
                ++sub->shares;
                ReleaseBody(sub);
            }
        }
        // The children are exactly EXMLElement (they were made so): their own parts are let go
        // in place, without their destructors.
        for (unsigned int i = body->size; i-- > 0;) DropNode((*body)[i], releases);
        if (BlockArena* arena = FreeBodyStorage(body)) releases.Piece(*arena);
        if (spill && !spill->empty()) {
            body = spill->back();
            spill->pop_back();
        } else if (localCount != 0) {
            body = local[--localCount];
        } else {
            break;
        }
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
    // Built in place and never destroyed: worker threads may still look things up while the
    // process exits.
    struct Empties {
        EXMLElement element[3];
    };
    alignas(Empties) static unsigned char storage[sizeof(Empties)];
    static Empties const* const empties = new (storage) Empties();
    return empties->element[static_cast<unsigned int>(which) < 3 ? which : 0];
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

EXMLElement::EXMLElement(EXMLElement&& other) noexcept
    // Only the EXMLData part is moved by the base; the body is this class's own and taken here.
    : EXMLData(static_cast<EXMLData&&>(other)), m_body(std::exchange(other.m_body, nullptr))
{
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
        if (b.pis) b.pis->Clear();
        for (EXMLElement& child : b) pending.push_back(&child);
    }
}

template <class Pending>
void EXMLElement::PourLevel(EXMLElement const& source, bool addMissing, Pending& pending)
{
    // This level was cleared beforehand.
    EXMLData::CopyFrom(source, addMissing);
    Body const* from = source.m_body;
    if (!from) return;
    if (from->pis && !from->pis->IsEmpty()) InstructionsOf(WriteBody()) = *from->pis;
    if (from->size == 0) return;

    if (addMissing) {
        // Source children without a counterpart here are appended in the source's order.
        unsigned int n = from->size;
        for (unsigned int i = 0; i < n; ++i) {
            Chaine const& name = (*from)[i].Name();
            unsigned int rank = NamePositions(*from, name.View()).Rank(i);
            if (rank >= Size(name)) Add(name);
        }
    }
    if (!m_body) return;
    Body& to = WriteBody();
    auto pair = [&](Chaine const& name, NamePositions const& sources) {
        NamePositions targets(to, name.View());
        unsigned int n = std::min(sources.Size(), targets.Size());
        for (unsigned int j = 0; j < n; ++j) pending.emplace_back(&to[targets[j]], &(*from)[sources[j]]);
    };
    if (from->indexed) {
        from->index.ForEach(
            [&](Chaine const& name, PositionList const& sources) { pair(name, NamePositions(&sources)); });
        return;
    }
    // Each name once, at its first child.
    unsigned int n = from->size;
    for (unsigned int i = 0; i < n; ++i) {
        Chaine const& name = (*from)[i].Name();
        NamePositions sources(*from, name.View());
        if (sources[0] == i) pair(name, sources);
    }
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
            for (EXMLElement const& child : *e->m_body) {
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
            for (EXMLElement& child : e->WriteBody()) walk.push_back(&child);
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
    // `name` may be the name of a child that the append moves.
    Chaine own(name);  // NOLINT(performance-unnecessary-copy-initialization)
    Body& b = Writable(m_body, 1);
    new (b.end()) EXMLElement(own);
    ++b.size;
    IndexLastChild(b);
    return b.back();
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
    EXMLElement copy(child);  // `child` may live in the block that the append moves
    Body& b = Writable(m_body, 1);
    new (b.end()) EXMLElement(std::move(copy));
    ++b.size;
    IndexLastChild(b);
    return b.back();
}

void EXMLElement::TakeChildren(EXMLElement* first, unsigned int count)
{
    if (count == 0) return;
    unsigned int const base = Size();
    unsigned int const total = base + count;
    bool const indexed = (m_body && m_body->indexed) || total > kScanLimit;
    // The index is made before anything moves, so that a failure leaves both sides as they were.
    ChildIndex index;
    if (indexed) {
        if (m_body && m_body->indexed) {
            index = m_body->index;
        } else {
            Body const* b = m_body;
            index = IndexOf([b](unsigned int i) -> Chaine const& { return (*b)[i].Name(); }, base);
        }
        for (unsigned int i = 0; i < count; ++i) index.Append(first[i].Name(), base + i);
    }
    Body& b = Writable(m_body, count);
    for (unsigned int i = 0; i < count; ++i) {
        new (b.end()) EXMLElement(std::move(first[i]));
        ++b.size;
    }
    if (indexed) {
        b.index = std::move(index);
        b.indexed = true;
    }
}

// Defined here, where the levels' storage is known: a read tree's levels are made in its arena.
bool vovoze::detail::TreeBuilder::Give(EXMLElement& parent, EXMLElement* first, unsigned int count)
{
    if (parent.m_body || !m_arena) {
        parent.TakeChildren(first, count);
        return false;
    }
    // The index is made before anything moves, so that a failure leaves both sides as they were.
    bool const indexed = count > kScanLimit;
    ChildIndex index;
    if (indexed) index = IndexOf([first](unsigned int i) -> Chaine const& { return first[i].Name(); }, count);
    using Body = EXMLElement::Body;
    Body* b = NewBody<Body>(count, m_arena);
    // The children are relocated byte for byte (an element holds no pointer into itself); the
    // builder drops their old places without destroying them. An element is its virtual table
    // pointer, name, attribute table, value and level: a member added to it must not point into
    // the element either (the size check is there to bring this to mind).
    static_assert(sizeof(EXMLElement) == 48);
    std::memcpy(static_cast<void*>(b->begin()), static_cast<void const*>(first), count * sizeof(EXMLElement));
    b->size = count;
    if (indexed) {
        b->index = std::move(index);
        b->indexed = true;
    }
    parent.m_body = b;
    return true;
}

EXMLElement& EXMLElement::operator+=(EXMLElement const& child)
{
    Add(child);
    return *this;
}

EXMLElement& EXMLElement::operator+=(EXMLPI const& pi)
{
    InstructionsOf(WriteBody()).Add(pi);
    return *this;
}

EXMLPIList& EXMLElement::ProcessingInstructions() { return InstructionsOf(WriteBody()); }

EXMLPIList const& EXMLElement::ProcessingInstructions() const
{
    static EXMLPIList const none;
    return m_body && m_body->pis ? *m_body->pis : none;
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

unsigned int EXMLElement::Size() const noexcept { return m_body ? m_body->size : 0; }

int EXMLElement::PositionOf(Chaine const& name, unsigned int index) const
{
    return m_body ? NamePositions(*m_body, name.View()).At(index) : -1;
}

int EXMLElement::PositionAnyNS(Chaine const& localName, unsigned int index) const
{
    std::string_view local = localName.View();
    return FindMatch(ReadBody(), index, [local](std::string_view name) { return MatchesLocal(name, local); });
}

int EXMLElement::PositionAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName, unsigned int index) const
{
    if (nsIDs.IsEmpty()) return -1;
    std::string_view local = localName.View();
    return FindMatch(ReadBody(), index,
                     [&nsIDs, local](std::string_view name) { return MatchesIDs(name, nsIDs, local); });
}

// --- Iteration and lookups that never create ---

EXMLElement::ChildRange<EXMLElement> EXMLElement::Children()
{
    if (!m_body) return {nullptr, 0};
    Body& b = WriteBody();
    return {b.begin(), b.size};
}

EXMLElement::ChildRange<EXMLElement const> EXMLElement::Children() const noexcept
{
    if (!m_body) return {nullptr, 0};
    return {m_body->begin(), m_body->size};
}

EXMLElement::NamedChildRange<EXMLElement> EXMLElement::Children(std::string_view name)
{
    if (!m_body) return {nullptr, nullptr, 0, name};
    Body& b = WriteBody();
    if (!b.indexed) return {b.begin(), nullptr, b.size, name};
    PositionList const* list = b.index.Find(name);
    return {b.begin(), list ? list->Data() : nullptr, list ? list->Size() : 0, name};
}

EXMLElement::NamedChildRange<EXMLElement const> EXMLElement::Children(std::string_view name) const noexcept
{
    Body const* b = m_body;
    if (!b) return {nullptr, nullptr, 0, name};
    if (!b->indexed) return {b->begin(), nullptr, b->size, name};
    PositionList const* list = b->index.Find(name);
    return {b->begin(), list ? list->Data() : nullptr, list ? list->Size() : 0, name};
}

EXMLElement* EXMLElement::Find(std::string_view name, unsigned int index)
{
    if (!m_body) return nullptr;
    int at = NamePositions(*m_body, name).At(index);
    return at < 0 ? nullptr : &WriteBody()[static_cast<unsigned int>(at)];
}

EXMLElement const* EXMLElement::Find(std::string_view name, unsigned int index) const noexcept
{
    if (!m_body) return nullptr;
    int at = NamePositions(*m_body, name).At(index);
    return at < 0 ? nullptr : &(*m_body)[static_cast<unsigned int>(at)];
}

EXMLElement& EXMLElement::operator[](Chaine const& name)
{
    int at = PositionOf(name, ~0u);
    if (at < 0) return Add(name);
    return WriteBody()[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::operator[](Chaine const& name) const { return Get(name, ~0u); }

EXMLElement& EXMLElement::operator[](unsigned int position)
{
    if (position >= Size()) return Scratch();
    return WriteBody()[position];
}

EXMLElement const& EXMLElement::operator[](unsigned int position) const
{
    return position < Size() ? (*m_body)[position] : SharedEmpty();
}

EXMLElement& EXMLElement::Sub(Chaine const& name, unsigned int index)
{
    int at = PositionOf(name, index);
    return at < 0 ? Scratch() : WriteBody()[static_cast<unsigned int>(at)];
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
    return at < 0 ? Scratch() : WriteBody()[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::SubAnyNS(PUniqueT<Chaine> const& nsIDs, Chaine const& localName,
                                         unsigned int index) const
{
    int at = PositionAnyNS(nsIDs, localName, index);
    return at < 0 ? SharedEmpty() : (*m_body)[static_cast<unsigned int>(at)];
}

EXMLElement& EXMLElement::SubAnyNS(Chaine const& localName, unsigned int index)
{
    int at = PositionAnyNS(localName, index);
    return at < 0 ? Scratch() : WriteBody()[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::SubAnyNS(Chaine const& localName, unsigned int index) const
{
    int at = PositionAnyNS(localName, index);
    return at < 0 ? SharedEmpty() : (*m_body)[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::Get(Chaine const& name, unsigned int index) const
{
    int at = PositionOf(name, index);
    return at < 0 ? SharedEmpty(eEmptyGet) : (*m_body)[static_cast<unsigned int>(at)];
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
    return at < 0 ? SharedEmpty(eEmptyAnyNSIDs) : (*m_body)[static_cast<unsigned int>(at)];
}

EXMLElement const& EXMLElement::GetAnyNS(Chaine const& localName, unsigned int index) const
{
    int at = PositionAnyNS(localName, index);
    return at < 0 ? SharedEmpty(eEmptyAnyNSLocal) : (*m_body)[static_cast<unsigned int>(at)];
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
    if (!m_body) return result;
    NamePositions const list(*m_body, name.View());
    if (list.Size() == 0) return result;
    result.Reserve(list.Size());
    for (unsigned int i = 0; i < list.Size(); ++i) result.Add((*m_body)[list[i]]);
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
    Body const& children = *m_body;
    for (unsigned int i = children.size; i-- > 0;)
        if (MatchesIDs(children[i].Name().View(), nsIDs, localName.View())) result.Add(children[i]);
    return result;
}

PTableau<EXMLElement> EXMLElement::GetArrayAnyNS(Chaine const& localName) const
{
    PTableau<EXMLElement> result;
    if (!m_body) return result;
    Body const& children = *m_body;
    for (unsigned int i = children.size; i-- > 0;)
        if (MatchesLocal(children[i].Name().View(), localName.View())) result.Add(children[i]);
    return result;
}

unsigned int EXMLElement::Size(Chaine const& name) const
{
    return m_body ? NamePositions(*m_body, name.View()).Size() : 0;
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
    for (EXMLElement const& child : *m_body)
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

bool EXMLElement::ExistAnyNS(Chaine const& localName, unsigned int index) const { return index < SizeAnyNS(localName); }

// --- Removal ---

void EXMLElement::RemoveAtPosition(unsigned int position)
{
    Body& b = WriteBody();
    if (b.indexed) {
        ChildIndex& index = b.index;
        Chaine const& name = b[position].Name();
        unsigned int rank = NamePositions(index.Find(name.View())).Rank(position);
        index.Remove(
            name.View(), rank, [&b](unsigned int i) { return b[i].Name().View(); }, b.size);
    }
    for (unsigned int i = position + 1; i < b.size; ++i) b[i - 1] = std::move(b[i]);
    Truncate(b, b.size - 1);
}

void EXMLElement::RemoveAllNamed(Chaine const& name)
{
    if (Size(name) == 0) return;
    // `name` may be the name of a child about to go.
    Chaine own(name);  // NOLINT(performance-unnecessary-copy-initialization)
    Body& b = WriteBody();
    {
        NamePositions const list(b, own.View());
        if (list.Size() == 1) {
            RemoveAtPosition(list[0]);
            return;
        }
    }
    // Several children: the index of what stays is made first (the only step that can fail),
    // then the children are compacted in one pass.
    unsigned int const kept = b.size - Size(own);
    bool const indexed = kept > kScanLimit;
    ChildIndex index;
    if (indexed) {
        std::uint32_t at = 0;
        for (EXMLElement const& child : b)
            if (child.Name() != own) index.Append(child.Name(), at++);
    }
    unsigned int to = 0;
    for (unsigned int i = 0; i < b.size; ++i) {
        if (b[i].Name() == own) continue;
        if (to != i) b[to] = std::move(b[i]);
        ++to;
    }
    Truncate(b, to);
    b.index = std::move(index);
    b.indexed = indexed;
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
    if (!m_body || m_body->size == 0) return *this;
    // A fresh holder replaces the old one; the instructions stay.
    Body* fresh = NewBody<Body>(0);
    if (m_body->pis && !m_body->pis->IsEmpty()) {
        try {
            InstructionsOf(*fresh) = *m_body->pis;
        } catch (...) {
            DeleteBody(fresh);
            throw;
        }
    }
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
    if (at >= 0) RemoveAllNamed((*m_body)[static_cast<unsigned int>(at)].Name());
    return *this;
}
