#include <vovoze/model/EXMLCursor.h>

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

unsigned int EXMLCursor::Occurrence(Chaine const& name) const
{
    if (m_reuseFirst) return 0;
    int at = m_visits.Find(name);
    return at < 0 ? 0 : m_visits.ValueAt(static_cast<unsigned int>(at));
}

EXMLCursor EXMLCursor::operator[](Chaine const& name)
{
    // The shared default element never grows.
    if (m_element == &DefaultElement()) return EXMLCursor();
    unsigned int index = Occurrence(name);
    if (!m_reuseFirst) m_visits[name] = index + 1;
    if (index < m_element->Size(name)) return EXMLCursor(m_element->Sub(name, index), m_reuseFirst);
    // Children removed since earlier visits are made up for: append up to the index-th.
    Chaine own(name);  // `name` may belong to a child that the appends move
    EXMLElement* child = nullptr;
    while (m_element->Size(own) <= index) child = &m_element->Add(own);
    return EXMLCursor(*child, m_reuseFirst);
}

bool EXMLCursor::Exist(Chaine const& name) const { return Occurrence(name) < m_element->Size(name); }
