// EXMLMapElement: a parser filter that builds, while a document is parsed, the subtree of each
// element matched by a path template, and, registered as a breakpoint (EXMLParser::SetBreakpoint),
// stops the parser each time such a subtree is complete; Element() then holds it.
//
// Two forms. The filling form pours each match into the caller's tree, which is cleared first
// (values emptied, structure kept); its elements receive the values of their counterparts in the
// input, the n-th input element of a name landing on the n-th child of that name. The owning form
// gives each match a fresh element named after the matched element, growing children as they come.
//
// Flags: 1 creates elements (and attributes) that the tree does not have yet, where without it
// input elements without a counterpart are skipped with everything inside them; 2 fills the tree
// but never reports a completed subtree; 4 sends every input element of a name to the first child
// of that name (the cursors' reuseFirst). The owning form always has 1.
//
// An element matching the template inside a subtree being built is part of that subtree, not a
// new match. The map element refers to the caller's tree without owning it; it owns the elements
// it allocated. It is not copied. No locks: one thread at a time, with its parser.
#pragma once

#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserData.h>
#include <vovoze/input/EXMLParserFilter.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/model/EXMLCursor.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/support/Export.h>
#include <vovoze/support/Pile.h>

class VOVOZE_API EXMLMapElement : public EXMLParserFilter {
public:
    enum : unsigned long {
        eCreateMissing = 1,  // create elements and attributes the tree lacks
        eNoReport = 2,       // fill, but never stop the parser
        eReuseFirst = 4,     // every element of a name refills the first child of that name
    };

    // Fills the caller's `element` (not owned; it must outlive the map element) at each match
    // of `path`.
    EXMLMapElement(EXMLParserTemplateStack const& path, EXMLElement& element, unsigned long flags);
    // Allocates a new element for each match of `path` (AllocElement) and frees the previous one
    // (FreeElement); flag 1 is added.
    EXMLMapElement(EXMLParserTemplateStack const& path, unsigned long flags);
    EXMLMapElement(EXMLMapElement const&) = delete;
    EXMLMapElement& operator=(EXMLMapElement const&) = delete;
    // Frees the element if owned, with the base FreeElement (a destructor cannot reach an
    // override): a class that overrides AllocElement and FreeElement calls DropElement() in its
    // own destructor.
    ~EXMLMapElement() override;

    // Follows the events: builds the subtree of a match and answers true at the end event of a
    // matched element (unless OnEnd() vetoes it or flag 2 is set); false for every other event.
    bool Accept(EXMLParser::eEventType event, Pile<EXMLParserData> const& stack) override;

    // The tree being filled, or the last subtree built. Without one (an owning map element
    // before its first match) the const form gives a shared empty element and the non-const
    // form a scratch element that the map element never reports.
    EXMLElement& Element() noexcept;
    EXMLElement const& Element() const noexcept;
    bool HasElement() const noexcept { return m_element != nullptr; }
    unsigned long GetFlags() const noexcept { return m_flags; }

protected:
    // Called at the start of each match, with the matched element on top of `stack`; false
    // skips this match.
    virtual bool OnStart(EXMLParser::eEventType event, Pile<EXMLParserData> const& stack);
    // Called when a matched subtree is complete; false keeps it from being reported.
    virtual bool OnEnd();
    // Gives the element of a new match in the owning form (`new EXMLElement(name)`).
    virtual EXMLElement* AllocElement(Chaine const& name);
    // Releases an element that AllocElement gave (delete; nothing for null).
    virtual void FreeElement(EXMLElement* element);
    // In the owning form, frees the element now (with FreeElement) and holds none.
    void DropElement();

private:
    EXMLElement* m_element;
    unsigned long m_flags;
    Pile<EXMLCursor> m_cursors;  // one per open element of the subtree being built
    bool m_owned;
    EXMLElement m_discard;  // stands for skipped subtrees; never receives anything
};
