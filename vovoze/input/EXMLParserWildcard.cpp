/*
 * Reduces a path step to a type value that matching and both text forms branch on, so the stored
 * name counts only when that value marks no wildcard.
 */
#include <vovoze/input/EXMLParserWildcard.h>

EXMLParserWildcard::EXMLParserWildcard(unsigned long type, Chaine const& name) : EXMLData(name), m_type(type)
{
    // An any-depth type stays as it is, since 0xFF | 1 is still 0xFF.
    if (name == "*") m_type |= eAnyElement;
}

EXMLParserWildcard::EXMLParserWildcard(EXMLParserData const& element) : EXMLData(element), m_type(eName)
{
    if (element.Name() == "*")
        m_type = eAnyElement;
    else if (element.Name().IsEmpty() && element.Value().AsChaine() == "*")
        m_type = eAnyDepth;
}

EXMLParserWildcard::EXMLParserWildcard(EXMLParserWildcard const& other) = default;

EXMLParserWildcard& EXMLParserWildcard::operator=(EXMLParserWildcard const& other) = default;

EXMLParserWildcard::~EXMLParserWildcard() = default;

bool EXMLParserWildcard::Matches(EXMLParserData const& element) const
{
    if (m_type == eAnyDepth || (m_type & eAnyElement)) return true;
    return element.Name() == Name();
}

Chaine EXMLParserWildcard::Text() const
{
    // Any-depth must be tested before the bit: 0xFF & 1 is nonzero, so it would otherwise come out
    // as "<*>".
    if (m_type == eAnyDepth) return Chaine("*");
    Chaine text("<");
    text += (m_type & eAnyElement) ? Chaine("*") : Name();
    text += '>';
    return text;
}

Chaine EXMLParserWildcard::XPath() const
{
    // Joined with "/", the steps a, any-depth, b give "a//b".
    if (m_type == eAnyDepth) return Chaine();
    if (m_type & eAnyElement) return Chaine("*");
    return Name();
}
