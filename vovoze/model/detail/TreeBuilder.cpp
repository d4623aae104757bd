#include <vovoze/model/detail/TreeBuilder.h>

#include <cstdlib>
#include <new>

namespace vovoze::detail {

TreeBuilder::~TreeBuilder()
{
    for (size_t i = m_size; i-- > 0;) m_waiting[i].~EXMLElement();
    WaitingBlocks::Give(m_waiting, m_room * sizeof(EXMLElement));
    ReleaseArena();
}

void TreeBuilder::Begin(EXMLElement& root)
{
    EndAll();
    // Room for the elements of a message-sized document from the start: growing from nothing
    // copies every waiting element at each doubling, a cost paid again by each fresh reader.
    if (!m_waiting) Grow();
    m_open.reserve(kFirstOpen);
    m_blank = &EXMLElement::SharedEmpty();
    m_arena = BlockArena::Create();
    m_outer = BlockArena::SetBuilding(m_arena);
    m_root = &root;
}

void TreeBuilder::Grow()
{
    size_t room = m_room ? 2 * m_room : kFirstWaiting;
    if (room > static_cast<size_t>(-1) / (2 * sizeof(EXMLElement))) throw std::bad_alloc();
    void* grown;
    size_t got = 0;
    if (!m_waiting && (grown = WaitingBlocks::Take(room * sizeof(EXMLElement), got)) != nullptr) {
        room = got / sizeof(EXMLElement);
    } else {
        // (The kept blocks are malloc memory: realloc relocates the elements, see m_waiting.)
        grown = std::realloc(static_cast<void*>(m_waiting), room * sizeof(EXMLElement));
        if (!grown) throw std::bad_alloc();
    }
    m_waiting = static_cast<EXMLElement*>(grown);
    m_room = room;
}

void TreeBuilder::MakeRoom()
{
    if (m_size == m_room) Grow();
    if (m_open.size() == m_open.capacity()) m_open.reserve(2 * m_open.capacity() + kFirstOpen);
}

void TreeBuilder::Adopt(EXMLElement& parent, size_t first)
{
    size_t const count = m_size - first;
    if (count == 0) return;
    if (!Give(parent, m_waiting + first, static_cast<unsigned int>(count)))
        for (size_t i = m_size; i-- > first;) m_waiting[i].~EXMLElement();
    m_size = first;
}

bool TreeBuilder::EndWithChildren()
{
    if (m_open.empty()) {
        Adopt(*m_root, 0);
        m_root = nullptr;
        ReleaseArena();
        return true;
    }
    size_t const at = m_open.back();
    Adopt(m_waiting[at], at + 1);
    m_open.pop_back();
    return false;
}

void TreeBuilder::EndAll()
{
    while (IsOpen()) End();
}

}  // namespace vovoze::detail
