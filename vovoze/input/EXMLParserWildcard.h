// EXMLParserWildcard: one step of a path template: an element name, any single element, or any
// number of elements (none included). A step made from a parsed element keeps that element's
// attributes and value; they take no part in matching.
#pragma once

#include <vovoze/input/EXMLParserData.h>
#include <vovoze/model/EXMLData.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EXMLParserWildcard : public EXMLData {
public:
    enum : unsigned long {
        eName = 0,        // matches the element of the step's name
        eAnyElement = 1,  // bit: matches any single element
        eAnyDepth = 0xFF  // matches any number of elements
    };

    // A step of `type` named `name`; the name "*" adds the any-element bit.
    explicit EXMLParserWildcard(unsigned long type = eName, Chaine const& name = Chaine());
    // A step from a parsed element (name, attributes, value): any-element for the name "*",
    // any-depth for an empty name whose value is the text "*", else a name step.
    explicit EXMLParserWildcard(EXMLParserData const& element);
    EXMLParserWildcard(EXMLParserWildcard const& other);
    EXMLParserWildcard& operator=(EXMLParserWildcard const& other);
    ~EXMLParserWildcard() override;

    // Whether the step takes `element`: always for the wildcards, else when the names are equal
    // (case-sensitive).
    bool Matches(EXMLParserData const& element) const;
    unsigned long Type() const noexcept { return m_type; }
    bool IsAnyDepth() const noexcept { return m_type == eAnyDepth; }

    // The step in the text form that orders templates: "*" for any-depth, else "<name>", or
    // "<*>" for any element.
    Chaine Text() const;
    // The step as written in a path: empty for any-depth, "*" for any element, else the name.
    Chaine XPath() const;

private:
    unsigned long m_type;
};
