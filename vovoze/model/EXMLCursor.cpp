#include <vovoze/model/EXMLCursor.h>

#include <vovoze/model/detail/NameTable.h>

EXMLElement& EXMLCursor::DefaultElement()
{
    static EXMLElement element;
    return element;
}

EXMLCursor::EXMLCursor(EXMLElement& element, bool reuseFirst) : m_element(&element), m_reuseFirst(reuseFirst) {}
EXMLCursor::EXMLCursor() : m_element(&DefaultElement()), m_reuseFirst(false) {}
EXMLCursor::EXMLCursor(EXMLCursor const& other) = default;
EXMLCursor& EXMLCursor::operator=(EXMLCursor const& other) = default;
EXMLCursor::~EXMLCursor() = default;

void EXMLCursor::Reset() noexcept { m_visits.Reset(); }

unsigned int EXMLCursor::Occurrence(Chaine const& name) const
{
    if (m_reuseFirst) return 0;
    vovoze::detail::NameTable const* visits = m_visits.Get();
    std::uint32_t const* count = visits ? visits->Find(name.View()) : nullptr;
    return count ? *count : 0;
}

EXMLCursor EXMLCursor::operator[](Chaine const& name)
{
    // The shared default element never grows.
    if (m_element == &DefaultElement()) return EXMLCursor();
    unsigned int index = 0;
    if (!m_reuseFirst) index = m_visits.Write().Insert(name, 0)++;
    if (index < m_element->Size(name)) return EXMLCursor(m_element->Sub(name, index), m_reuseFirst);
    // Children removed since earlier visits are made up for: append up to the index-th.
    // `name` may belong to a child that the appends move.
    Chaine own(name);  // NOLINT(performance-unnecessary-copy-initialization)
    EXMLElement* child = nullptr;
    while (m_element->Size(own) <= index) child = &m_element->Add(own);
    return EXMLCursor(*child, m_reuseFirst);
}

bool EXMLCursor::Exist(Chaine const& name) const { return Occurrence(name) < m_element->Size(name); }
