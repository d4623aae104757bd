#include <vovoze/input/detail/ParserEvents.h>

#include <vovoze/input/detail/TreeSink.h>

namespace vovoze::detail {

namespace {

EXMLData const& EmptyData()
{
    static EXMLData const empty;
    return empty;
}

}  // namespace

EventLayer::EventLayer(EXMLParser& face, EInetIStream* source, EInetEncodedBuffer::eType encoding)
    : ObjectLayer(source, encoding), m_face(face)
{
}

EXMLParserData const& EventLayer::EmptyElement()
{
    static EXMLParserData const empty;
    return empty;
}

// The parts of TakeRawEvent that not every event takes are kept out of line, so that the common
// steps (a pending event, an object read) cost a call and a switch.
[[gnu::noinline]] void EventLayer::PopEnded()
{
    if (!m_stack.IsEmpty()) PopTop();
}

[[gnu::noinline]] EventLayer::eEventType EventLayer::TextEvent(bool afterEnd)
{
    if (!afterEnd) {
        if (m_stack.IsEmpty()) Throw(28121, m_objectPosition);
        GiveText(m_stack.Top().Value());
        return eEventElementValue;
    }
    // Text after a child element: an element of its own, with an empty name.
    if (m_stack.IsEmpty()) Throw(28124, m_objectPosition);
    m_pendingEvents = 1;
    GiveText(NewElement(true, Chaine(), m_objectPosition).Value());
    return eEventStartElement;
}

inline EventLayer::eEventType EventLayer::TakeRawEvent()
{
    bool afterEnd = m_popPending;
    if (m_popPending) {
        PopEnded();
        m_popPending = false;
    }
    if (m_pendingEvents != 0) {
        if (m_pendingEvents == 1) {
            m_pendingEvents = 2;
            return eEventElementValue;
        }
        m_pendingEvents = 0;
        m_popPending = true;
        return eEventEndElement;
    }
    switch (ReadObject(true)) {
    case eObjNone:
        if (!m_stack.IsEmpty()) Throw(28122, m_token.Position());
        return eEventNone;
    case eObjStartTag:
        // (The element is on the stack already.)
        return eEventStartElement;
    case eObjEmptyTag:
        m_pendingEvents = 2;
        return eEventStartElement;
    case eObjEndTag:
        // An end tag with no open element never matches (even one with an empty name). The
        // ending element itself stays on top of the stack for its event.
        if (!m_endMatches) Throw(28123, m_objectPosition);
        m_popPending = true;
        return eEventEndElement;
    case eObjText:
        return TextEvent(afterEnd);
    }
    Throw(28124, m_objectPosition);
}

inline EventLayer::eEventType EventLayer::TakeMergedEvent()
{
    if (m_merges.IsEmpty() && !m_mergePending) {
        // Nothing to merge: the raw events as they come.
        eEventType event = TakeRawEvent();
        if (!m_breakpoints.IsEmpty()) RecordHits(event);
        return event;
    }
    unsigned int mergeDepth = 0;  // 0: no merge in progress
    bool open = false;            // an element started inside the merge has given no text yet
    bool nothingYet = true;       // the merged text is still empty
    eEventType event;
    do {
        event = TakeRawEvent();
        switch (event) {
        case eEventStartElement:
            if (m_mergePending) {
                // The merge element is just below the new top.
                m_mergePending = false;
                mergeDepth = m_stack.Size();
                nothingYet = Top().Value().IsEmpty();
                m_merged = m_stack[mergeDepth - 2].Value().AsChaine();
            } else if (mergeDepth == 0) {
                int found = FirstMerge();
                m_mergePending = found >= 0;
                if (m_mergePending) m_activeMerge = m_merges.ValueAt(static_cast<unsigned int>(found));
            }
            open = true;
            break;
        case eEventElementValue:
            if (m_mergePending) {
                // The merge element's own text comes first.
                m_mergePending = false;
                mergeDepth = m_stack.Size() + 1;
                nothingYet = Top().Value().IsEmpty();
                m_merged = Top().Value().AsChaine();
            } else if (mergeDepth != 0) {
                if (!nothingYet) m_merged += m_activeMerge.separator;
                EVariant const& piece = Top().Value();
                if (Chaine const* text = piece.TextIfText())
                    m_merged += *text;
                else
                    m_merged += piece.AsChaine();
                nothingYet = m_merged.IsEmpty();
            }
            if (open) open = Top().Value().AsChaine().IsEmpty();
            break;
        case eEventEndElement:
            if (m_mergePending) {
                // A merge element without content: its own end is delivered as it is.
                m_mergePending = false;
            } else if (mergeDepth == 0) {
            } else if (m_stack.Size() + 1 == mergeDepth) {
                // The merge element itself ends: one value event with the merged text, then its
                // end on the next call.
                m_stack.Top().Value() <<= EVariant(m_merged);
                m_merged = Chaine();
                mergeDepth = 0;
                m_popPending = false;
                m_pendingEvents = 2;
                event = eEventElementValue;
                open = false;
            } else {
                if (open && (m_activeMerge.flags & 1)) m_merged += m_activeMerge.separator;
                open = false;
            }
            break;
        case eEventNone:
            mergeDepth = 0;  // cannot happen inside a merge: the open elements raise 28122
            break;
        }
    } while (mergeDepth != 0);
    if (!m_breakpoints.IsEmpty()) RecordHits(event);
    return event;
}

void EventLayer::RecordHits(eEventType event)
{
    if (m_breakpoints.IsEmpty()) return;
    // The end of the document is offered to the breakpoints once: it repeats on every later
    // call, and a filter that takes it would otherwise never let GetNextBreakpoint return null.
    if (event == eEventNone) {
        if (m_endSeen) return;
        m_endSeen = true;
    }
    // A filter may change the registrations from Accept: walk a copy.
    PTableau<EXMLParserFilter*> breakpoints = m_breakpoints;
    ShowingStack shown(m_stack, SerialList(), m_filterMatchers);
    for (EXMLParserFilter* filter : breakpoints) {
        bool registered = false;
        for (EXMLParserFilter* b : m_breakpoints) registered |= b == filter;
        if (!registered || !filter->Accept(event, m_stack)) continue;
        bool already = false;
        for (EXMLParserFilter* hit : m_hits) already |= hit == filter;
        if (!already) m_hits.Add(filter);
    }
}

void EventLayer::UpdateCaptures()
{
    EXMLParserData const& top = Top();
    if (m_captureMatchers.size() != m_captured.Size()) {
        m_captureMatchers.clear();
        for (unsigned int i = 0; i < m_captured.Size(); ++i) m_captureMatchers.emplace_back(m_captured.KeyAt(i));
    }
    for (unsigned int i = 0; i < m_captured.Size(); ++i)
        if (m_captureMatchers[i].Matches(m_stack, Serials())) m_captured.ValueAt(i).CopyFrom(top, false);
}

int EventLayer::FirstMerge()
{
    if (m_mergeMatchers.size() != m_merges.Size()) {
        m_mergeMatchers.clear();
        for (unsigned int i = 0; i < m_merges.Size(); ++i) m_mergeMatchers.emplace_back(m_merges.KeyAt(i));
    }
    for (unsigned int i = 0; i < m_merges.Size(); ++i)
        if (m_mergeMatchers[i].Matches(m_stack, Serials())) return static_cast<int>(i);
    return -1;
}

inline void EventLayer::Deliver(eEventType event)
{
    if (event != eEventNone && !m_captured.IsEmpty()) UpdateCaptures();
    m_face.OnEvent(event);
}

[[gnu::noinline]] EventLayer::eEventType EventLayer::TakeAcceptedEvent()
{
    eEventType event;
    do {
        event = TakeMergedEvent();
    } while (event != eEventNone && !Accepts(event, m_stack));
    return event;
}

EventLayer::eEventType EventLayer::GetNextEvent()
{
    // Without merges, filter and breakpoints every raw event is delivered as it is.
    bool const raw = !m_acceptFilter && m_breakpoints.IsEmpty() && m_merges.IsEmpty() && !m_mergePending;
    eEventType event = raw ? TakeRawEvent() : TakeAcceptedEvent();
    Deliver(event);
    return event;
}

void EventLayer::IntoTree(TreeSink& tree)
{
    // The objects are read as TakeRawEvent reads them, each going to the tree at once: an
    // element that ends leaves the stack at once (nobody looks at it after its end here), and a
    // text after a child element becomes the tree's child without a stack entry of its own.
    // The stack's entries keep only their names and positions: the tree takes the attributes
    // and the texts.
    // First what earlier events left pending (a value and an end to deliver, a top to drop).
    bool afterEnd = m_popPending;
    if (m_pendingEvents == 1) {
        if (EXMLElement* current = tree.Current()) GiveTopValue(*current);
        m_pendingEvents = 2;
    }
    if (m_pendingEvents == 2) {
        tree.Close();
        m_pendingEvents = 0;
        m_popPending = afterEnd = true;
    }
    if (m_popPending) {
        PopEnded();
        m_popPending = false;
    }
    for (;;) {
        switch (ReadObject(true)) {
        case eObjNone:
            if (!m_stack.IsEmpty()) Throw(28122, m_token.Position());
            return;
        case eObjStartTag:
            // (The stack keeps the name, for matching the end tag: the element shares it.)
            GiveTopAttributes(tree.Open(m_stack.Top().Name()));
            afterEnd = false;
            break;
        case eObjEmptyTag:
            GiveTopAttributes(tree.Open(m_stack.Top().Name()));
            tree.Close();
            DropBareTop();
            afterEnd = true;
            break;
        case eObjEndTag:
            // An end tag with no open element never matches (even one with an empty name).
            if (!m_endMatches) Throw(28123, m_objectPosition);
            tree.Close();
            DropBareTop();
            afterEnd = true;
            break;
        case eObjText:
            if (m_stack.IsEmpty()) Throw(afterEnd ? 28124 : 28121, m_objectPosition);
            if (afterEnd) {
                // Text after a child element: an element of its own, with an empty name.
                GiveText(tree.Open(Chaine()).Value());
                tree.Close();
            } else if (EXMLElement* current = tree.Current()) {
                GiveText(current->Value());
            }
            break;
        default:
            Throw(28124, m_objectPosition);
        }
    }
}

void EventLayer::ParseAll()
{
    // A reader's parser (TreeSink) gets no callback on the road into its tree, so nothing can
    // be registered on the way: when nothing is at the start, the whole document goes there.
    if (NothingRegistered())
        if (auto* tree = m_tree ? m_tree : dynamic_cast<TreeSink*>(&m_face)) {
            IntoTree(*tree);
            return;
        }
    for (;;) {
        // While nothing is registered, each raw event goes straight to OnEvent: no merge,
        // filter, capture or breakpoint to consult, until OnEvent registers one.
        if (NothingRegistered()) {
            unsigned int const registrations = m_registrations;
            do {
                eEventType event = TakeRawEvent();
                m_face.OnEvent(event);
                if (event == eEventNone) return;
            } while (m_registrations == registrations);
            continue;
        }
        if (!m_hits.IsEmpty()) {
            NotifyBreakpoint();
            continue;
        }
        eEventType event;
        do {
            event = TakeMergedEvent();
            if (event == eEventNone || Accepts(event, m_stack)) Deliver(event);
        } while (event != eEventNone && m_hits.IsEmpty());
        // Deliver what the last event hit; the document's end stops the drive.
        while (!m_hits.IsEmpty()) NotifyBreakpoint();
        if (event == eEventNone) return;
    }
}

// ---------------------------------------------------------------- breakpoints

EXMLParserFilter* EventLayer::SetBreakpoint(EXMLParserFilter* filter)
{
    ++m_registrations;
    if (!filter) return filter;
    for (EXMLParserFilter* b : m_breakpoints)
        if (b == filter) return filter;
    m_breakpoints.Add(filter);
    return filter;
}

void EventLayer::RemBreakpoint(EXMLParserFilter* filter)
{
    ++m_registrations;
    for (unsigned int i = 0; i < m_breakpoints.Size(); ++i) {
        if (m_breakpoints[i] == filter) {
            m_breakpoints.RemoveAt(i);
            break;
        }
    }
    for (unsigned int i = 0; i < m_hits.Size(); ++i) {
        if (m_hits[i] == filter) {
            m_hits.RemoveAt(i);
            break;
        }
    }
}

EXMLParserFilter* EventLayer::NotifyBreakpoint()
{
    if (m_hits.IsEmpty()) return nullptr;
    EXMLParserFilter* filter = m_hits[0];
    m_hits.RemoveAt(0);
    m_face.OnBreakpoint(filter);
    return filter;
}

EXMLParserFilter* EventLayer::GetNextBreakpoint()
{
    if (!m_hits.IsEmpty()) return NotifyBreakpoint();
    eEventType event;
    do {
        event = TakeMergedEvent();
        if (event == eEventNone || Accepts(event, m_stack)) Deliver(event);
    } while (event != eEventNone && m_hits.IsEmpty());
    return NotifyBreakpoint();
}

// ---------------------------------------------------------------- merges and captures

void EventLayer::SetMergeValue(EXMLParserTemplateStack const& path, Chaine const& separator, unsigned long flags)
{
    ++m_registrations;
    m_mergeMatchers.clear();
    sMergeInfo& info = m_merges[path];
    info.separator = separator;
    info.flags = flags;
}

bool EventLayer::IsMergeValue(Pile<EXMLParserData> const& stack) const
{
    for (auto const& entry : m_merges)
        if (entry.first.Matches(stack, 0, 0)) return true;
    return false;
}

EventLayer::sMergeInfo EventLayer::GetMergeInfos(Pile<EXMLParserData> const& stack) const
{
    for (auto const& entry : m_merges)
        if (entry.first.Matches(stack, 0, 0)) return entry.second;
    return sMergeInfo();
}

EXMLData const& EventLayer::Data(EXMLParserTemplateStack const& path) const
{
    int at = m_captured.Find(path);
    return at < 0 ? EmptyData() : m_captured.ValueAt(static_cast<unsigned int>(at));
}

EventLayer::eEventType EventLayer::RawEvent() { return TakeRawEvent(); }

EventLayer::eEventType EventLayer::MergedEvent() { return TakeMergedEvent(); }

void EventLayer::Notify(eEventType event) { Deliver(event); }

}  // namespace vovoze::detail
