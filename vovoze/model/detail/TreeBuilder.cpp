#include <vovoze/model/detail/TreeBuilder.h>

namespace vovoze::detail {

void TreeBuilder::Begin(EXMLElement& root)
{
    EndAll();
    // Room for the elements of a message-sized document from the start: growing from nothing
    // moves every waiting element at each doubling, a cost paid again by each fresh reader.
    m_waiting.reserve(kFirstWaiting);
    m_open.reserve(kFirstOpen);
    m_arena = BlockArena::Create();
    m_outer = BlockArena::SetBuilding(m_arena);
    m_root = &root;
}

void TreeBuilder::Start(EXMLData const& node)
{
    m_waiting.emplace_back(node);
    Opened();
}

void TreeBuilder::Adopt(EXMLElement& parent, size_t first)
{
    size_t const count = m_waiting.size() - first;
    if (count == 0) return;
    Give(parent, m_waiting.data() + first, static_cast<unsigned int>(count));
    m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(first), m_waiting.end());
}

bool TreeBuilder::End()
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
