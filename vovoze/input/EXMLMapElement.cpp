/*
 * Turns the parser's event sequence into element trees by keeping a pile of cursors, one for each
 * open element of the match in progress. An empty pile means the parser is outside a match, and
 * only then is the path template consulted. A start event pushes a cursor, a value event writes
 * through the top one, and an end event pops it. The match is complete when the pile becomes empty
 * again, and that is the one moment Accept can answer true.
 */
#include <vovoze/input/EXMLMapElement.h>

namespace {

// Every event: the ignore and force masks of the base filter.
constexpr unsigned long kAllEvents = ~0ul;

}  // namespace

EXMLMapElement::EXMLMapElement(EXMLParserTemplateStack const& path, EXMLElement& element, unsigned long flags)
    : m_element(&element), m_flags(flags), m_owned(false)
{
    // The base Accept is then true exactly where the stack matches `path` (a template of
    // any-depth steps only matches everywhere and needs no mask).
    if (!path.IsAny(0)) {
        SetIgnoreEvents(kAllEvents);
        SetForceEvents(path, kAllEvents);
    }
}

// Flag 1 is forced because a fresh element has no children: without it, everything inside a match
// would be discarded.
EXMLMapElement::EXMLMapElement(EXMLParserTemplateStack const& path, unsigned long flags)
    : m_element(nullptr), m_flags(flags | eCreateMissing), m_owned(true)
{
    if (!path.IsAny(0)) {
        SetIgnoreEvents(kAllEvents);
        SetForceEvents(path, kAllEvents);
    }
}

EXMLMapElement::~EXMLMapElement()
{
    // After DropElement() the pointer is null, so nothing is freed twice.
    if (m_owned) EXMLMapElement::FreeElement(m_element);
}

void EXMLMapElement::DropElement()
{
    // The cursors refer to elements of the tree, so they go before it is freed.
    m_cursors.RemoveAll();
    if (m_owned && m_element) {
        EXMLElement* element = m_element;
        m_element = nullptr;
        FreeElement(element);
    }
}

bool EXMLMapElement::Accept(EXMLParser::eEventType event, Pile<EXMLParserData> const& stack)
{
    switch (event) {
    case EXMLParser::eEventStartElement: {
        EXMLParserData const& top = stack.Top();
        bool const addMissing = (m_flags & eCreateMissing) != 0;
        if (!m_cursors.IsEmpty()) {
            EXMLCursor& cursor = m_cursors.Top();
            if (!addMissing && !cursor.Exist(top.Name())) {
                // No counterpart in the tree: this element and everything inside it go to the
                // scratch element, which never takes anything.
                m_cursors.Push(EXMLCursor(m_discard, false));
            } else {
                // The cursor is used in place on the pile, not copied, so the next sibling of the
                // same name continues from where this one left it.
                EXMLCursor child = cursor[top.Name()];
                child.Element().EXMLData::CopyFrom(top, addMissing);
                m_cursors.Push(child);
            }
            return false;
        }
        // A veto by OnStart leaves the pile empty, so elements inside the vetoed one are still
        // tested as matches of their own.
        if (!EXMLParserFilter::Accept(event, stack) || !OnStart(event, stack)) return false;
        if (m_owned) {
            EXMLElement* previous = m_element;
            // Cleared before the free and the allocation, so an exception from either hook cannot
            // leave a pointer to a freed element.
            m_element = nullptr;
            FreeElement(previous);
            m_element = AllocElement(top.Name());
            if (!m_element) return false;
        }
        m_cursors.Push(EXMLCursor(*m_element, (m_flags & eReuseFirst) != 0));
        // Without this, values from the previous match would show through wherever the new one has
        // no counterpart.
        m_element->Clear();
        m_element->EXMLData::CopyFrom(top, addMissing);
        return false;
    }
    case EXMLParser::eEventElementValue:
        if (!m_cursors.IsEmpty()) {
            EXMLElement& element = m_cursors.Top().Element();
            if (&element != &m_discard) EXMLData::AffectVariant(element.Value(), stack.Top().Value());
        }
        return false;
    case EXMLParser::eEventEndElement:
        if (m_cursors.IsEmpty()) return false;
        m_cursors.Pop();
        // Still inside the match: for <a><b/></a> matched at a, the pile goes from 2 to 1 at the
        // end of b and to 0 at the end of a. OnEnd() then runs even when flag 2 suppresses the
        // report.
        if (!m_cursors.IsEmpty()) return false;
        // The matched element has ended: its subtree is complete.
        return OnEnd() && (m_flags & eNoReport) == 0;
    case EXMLParser::eEventNone:
        break;
    }
    return false;
}

EXMLElement& EXMLMapElement::Element() noexcept { return m_element ? *m_element : m_discard; }

EXMLElement const& EXMLMapElement::Element() const noexcept
{
    return m_element ? *m_element : EXMLElement::SharedEmpty();
}

bool EXMLMapElement::OnStart(EXMLParser::eEventType, Pile<EXMLParserData> const&) { return true; }

bool EXMLMapElement::OnEnd() { return true; }

EXMLElement* EXMLMapElement::AllocElement(Chaine const& name) { return new EXMLElement(name); }

void EXMLMapElement::FreeElement(EXMLElement* element) { delete element; }
