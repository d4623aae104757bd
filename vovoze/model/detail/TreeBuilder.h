// TreeBuilder: turns a document's start and end events, in document order, into an element tree.
//
// The open elements below the root and the finished children of each open element wait in one
// array; when an element ends, its children join it in one array of the exact size, and its name
// index (for a large level) is made in one pass. So building a tree moves each element once,
// never regrows a level's array, and never reaches the machine stack per level, however deep the
// document. The levels of one tree are made in one arena (BlockArena): few, large blocks, freed
// together when the tree's last level or string goes. While the tree is being built its arena is
// the one being built on this thread, so that the texts of its values are carved from it too
// (TreeText); a builder is used on one thread from Begin until the root ends.
#pragma once

#include <vovoze/model/EXMLData.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/support/detail/ArenaText.h>
#include <vovoze/support/detail/BlockArena.h>
#include <vovoze/support/detail/ThreadKeptBlocks.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace vovoze::detail {

class TreeBuilder {
public:
    TreeBuilder() = default;
    TreeBuilder(TreeBuilder const&) = delete;
    TreeBuilder& operator=(TreeBuilder const&) = delete;
    ~TreeBuilder();

    // Starts a tree under `root` (not owned; it must outlive the building), which becomes the
    // open element. A tree still open is first ended (EndAll).
    void Begin(EXMLElement& root);
    // Whether an element is open (after Begin, until the root ends).
    bool IsOpen() const noexcept { return m_root != nullptr; }
    // Opens a child of the innermost open element, made of the node's name, attributes (shared)
    // and value. An element must be open.
    void Start(EXMLData const& node)
    {
        new (Room()) EXMLElement(node);
        Opened();
    }
    // Opens a child of the innermost open element, named `name`, without attributes and with
    // the empty text, and returns it for the caller to fill (the reference holds as Current's).
    // An element must be open.
    EXMLElement& Open(Chaine const& name)
    {
        // Made in place without the constructors' calls: the bytes of an empty element (which
        // holds nothing of its own), then the name shared into it.
        void* at = Room();
        std::memcpy(at, static_cast<void const*>(m_blank), sizeof(EXMLElement));
        auto* element = static_cast<EXMLElement*>(at);
        ArenaText::Share(const_cast<Chaine&>(element->Name()), name);
        Opened();
        return *element;
    }
    // The innermost open element; the reference holds until the next Start, Open, End or
    // EndAll. An element must be open.
    EXMLElement& Current() noexcept { return m_open.empty() ? *m_root : m_waiting[m_open.back()]; }
    // Ends the innermost open element, which takes its waiting children; true when it was the
    // root, whose tree is then complete. An element must be open.
    bool End()
    {
        // (Most elements end without children: they only stop being open.)
        if (!m_open.empty() && m_open.back() + 1 == m_size) {
            m_open.pop_back();
            return false;
        }
        return EndWithChildren();
    }
    // Ends every open element, so that the root holds all that was started (after a parsing
    // error, for instance). Nothing happens when no element is open.
    void EndAll();

private:
    // The place of the next waiting element, for the caller to construct it there (then
    // Opened); the array, and the list of open elements, grow first when they are full, so that
    // nothing fails once the element is made.
    void* Room()
    {
        if (m_size == m_room || m_open.size() == m_open.capacity()) MakeRoom();
        return m_waiting + m_size;
    }
    // Records the element just constructed at Room() as the innermost open one (Room made
    // room for it in m_open).
    void Opened() noexcept
    {
        m_open.push_back(m_size);
        ++m_size;
    }
    // Room's growth of whichever of the waiting elements and the open list is full.
    void MakeRoom();
    // End for the root, or an element with waiting children.
    bool EndWithChildren();
    // Gives the array room for twice as many elements (kFirstWaiting at first).
    void Grow();
    // Moves the children waiting from `first` on into `parent` and drops their places.
    void Adopt(EXMLElement& parent, size_t first);
    // Moves `count` children into `parent`, which has none yet, in a level made in the arena
    // (defined with EXMLElement, which knows its levels' storage). True when the children were
    // relocated, byte for byte, so that their old places are dropped without being destroyed;
    // false when they were moved, leaving emptied elements to destroy.
    bool Give(EXMLElement& parent, EXMLElement* first, unsigned int count);
    // The builder lets go of the arena (its levels and strings keep it alive), which stops being
    // the one being built on this thread.
    void ReleaseArena() noexcept
    {
        if (!m_arena) return;
        BlockArena::SetBuilding(m_outer);
        m_arena->Finish();
        m_arena = nullptr;
        m_outer = nullptr;
    }

    // The room made at first for the waiting elements and the open levels.
    static constexpr size_t kFirstWaiting = 64;
    static constexpr size_t kFirstOpen = 16;
    // The thread's kept block for the waiting elements (a fresh reader per message would
    // otherwise allocate and free it for every message).
    using WaitingBlocks = ThreadKeptBlocks<class WaitingTag, 1>;

    EXMLElement* m_root = nullptr;
    // The empty element whose bytes Open copies (one that is never changed nor destroyed).
    EXMLElement const* m_blank = nullptr;
    // The arena of the tree being built (null when none is open).
    BlockArena* m_arena = nullptr;
    // The arena that was being built on this thread when this one began (null for none).
    BlockArena* m_outer = nullptr;
    // The open elements below the root and the finished children of the open elements, in
    // document order; the children of an open element follow it. The first m_size of the
    // m_room places hold elements. The elements are relocated byte for byte, when the array
    // grows (realloc) and when a level takes them (Give): an element holds no pointer into
    // itself, so its bytes may move, and a level made in one copy of them leaves nothing
    // behind to destroy.
    EXMLElement* m_waiting = nullptr;
    size_t m_size = 0;
    size_t m_room = 0;
    // The places in m_waiting of the open elements below the root, outermost first. It keeps
    // its storage for the next builder of the thread.
    std::vector<size_t, ThreadKeptAllocator<size_t, class OpenTag, 1>> m_open;
};

}  // namespace vovoze::detail
