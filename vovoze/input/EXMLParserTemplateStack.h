// EXMLParserTemplateStack: a path template, a list of steps matched against the parser's stack
// of open elements (outermost first) in the way a simple location path is.
//
// Written as a path: "/a/b" is the outermost element a and its child b; "a/b" (or "//a/b") an
// element b whose parent is a, at any depth; "//" in the middle stands for any number of
// elements, "*" for any single element, a trailing "/" for everything inside; a final "@attr"
// piece is ignored. Leading "*" characters are each an any-depth step.
// Written as XML: nested first children name the steps ("<a><b/></a>" is "/a/b"), an element
// named "*" is any single element and the text "*" inside an element stands for any number of
// elements at that place ("<a>*<b/></a>" is "/a//b"). Copies share the step list.
#pragma once

#include <vovoze/input/EXMLParserData.h>
#include <vovoze/input/EXMLParserWildcard.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>
#include <vovoze/support/PTableau.h>
#include <vovoze/support/Pile.h>

class VOVOZE_API EXMLParserTemplateStack {
public:
    // No steps: matches only the empty stack.
    EXMLParserTemplateStack();
    // Steps read from a path or an XML fragment. A malformed fragment throws
    // EXMLParsingException (or EInetException for an encoding it names but nobody knows).
    EXMLParserTemplateStack(Chaine const& text);
    EXMLParserTemplateStack(char const* text);
    EXMLParserTemplateStack(EXMLParserTemplateStack const& other);
    EXMLParserTemplateStack& operator=(EXMLParserTemplateStack const& other);
    virtual ~EXMLParserTemplateStack();

    // Appends a name step (`name` trimmed of spaces; "*" gives an any-element step).
    void AddSubElement(Chaine const& name);

    // Whether the steps from `stepIndex` on cover the stack entries from `stackIndex` (from the
    // bottom) to the top exactly. An any-depth step covers as few entries as lets the rest match.
    bool Matches(Pile<EXMLParserData> const& stack, unsigned int stackIndex = 0, unsigned int stepIndex = 0) const;
    // Whether a step at or after `from` is a wildcard (any element or any depth).
    bool HasWildcard(unsigned int from = 0) const;
    // Whether `from` is a step and every step from there on is any-depth.
    bool IsAny(unsigned int from = 0) const;
    bool IsEmpty() const noexcept { return m_steps.IsEmpty(); }
    unsigned int Size() const noexcept { return m_steps.Size(); }
    // Step `index` (below Size()).
    EXMLParserWildcard const& Step(unsigned int index) const { return m_steps[index]; }

    // The steps' Text() from `from` on, joined: the key that orders and compares templates.
    Chaine Text(unsigned int from = 0) const;
    // The template written as a path ("/a/b", "a/b", "a//b", "/a/").
    Chaine XPath() const;

    // Equal: as many steps and the same Text(). Ordered: fewer steps first, then by Text() in
    // byte order.
    bool operator==(EXMLParserTemplateStack const& other) const;
    bool operator!=(EXMLParserTemplateStack const& other) const { return !(*this == other); }
    bool operator<(EXMLParserTemplateStack const& other) const;

protected:
    // The first stack index at or after `stackIndex` from which the steps from `stepIndex` on
    // match, or -1.
    int FindMatch(Pile<EXMLParserData> const& stack, unsigned int stackIndex, unsigned int stepIndex) const;

private:
    void BuildStack(Chaine const& text);
    // Reads a template written as XML, appending its steps to `steps`.
    static void BuildFromXML(Chaine const& text, PTableau<EXMLParserWildcard>& steps);
    // Appends an any-depth step unless the last step already is one.
    static void AppendAnyDepth(PTableau<EXMLParserWildcard>& steps);

    PTableau<EXMLParserWildcard> m_steps;
};
