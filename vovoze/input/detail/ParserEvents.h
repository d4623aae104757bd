// The pull parser's event layer: raw element events from the objects, merged values, the
// accept filter, captured data and breakpoints, and the calls of the parser's callbacks. The
// public EXMLParser forwards to one of these.
#pragma once

#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserFilter.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/input/detail/NumberedStack.h>
#include <vovoze/input/detail/ParserObjects.h>
#include <vovoze/input/detail/TemplateMatcher.h>
#include <vovoze/model/EXMLData.h>
#include <vovoze/support/FSortedMap.h>
#include <vovoze/support/PTableau.h>

#include <vector>

namespace vovoze::detail {

class TreeSink;

class EventLayer : public ObjectLayer {
public:
    using eEventType = EXMLParser::eEventType;
    using enum EXMLParser::eEventType;
    using sMergeInfo = EXMLParser::sMergeInfo;

    // Reads through the layers below; callbacks go to `face`'s OnEvent and OnBreakpoint.
    EventLayer(EXMLParser& face, EInetIStream* source, EInetEncodedBuffer::eType encoding);

    // The innermost open element; a shared empty node when none.
    EXMLParserData const& Top() const { return m_stack.IsEmpty() ? EmptyElement() : m_stack.Top(); }

    // The tree ParseAll builds while nothing is registered: the face itself, as a reader's
    // parser derives it, known without looking (AttachTreeSink).
    void SetTreeSink(TreeSink* tree) noexcept { m_tree = tree; }

    // The next raw event, before merging and filtering.
    eEventType RawEvent();
    // The next event after merging; records breakpoint hits.
    eEventType MergedEvent();
    // True without an accept filter, else what the filter says.
    bool Accepts(eEventType event, Pile<EXMLParserData> const& stack)
    {
        if (!m_acceptFilter) return true;
        ShowingStack shown(m_stack, SerialList(), m_filterMatchers);
        return m_acceptFilter->Accept(event, stack);
    }
    // Updates the captured data (for element events), then calls OnEvent.
    void Notify(eEventType event);
    // The next accepted event after merging, notified.
    eEventType GetNextEvent();
    // OnEvent for every accepted event, OnBreakpoint for every hit, up to the end.
    void ParseAll();

    void SetMergeValue(EXMLParserTemplateStack const& path, Chaine const& separator, unsigned long flags);
    void RemMergeValue(EXMLParserTemplateStack const& path)
    {
        ++m_registrations;
        m_merges.Remove(path);
        m_mergeMatchers.clear();
    }
    bool IsMergeValue(EXMLParserTemplateStack const& path) const { return m_merges.Contains(path); }
    // Whether a registered merge template matches `stack`.
    bool IsMergeValue(Pile<EXMLParserData> const& stack) const;
    // The settings of the first registered merge template matching `stack` (defaults if none).
    sMergeInfo GetMergeInfos(Pile<EXMLParserData> const& stack) const;

    EXMLData& Data(EXMLParserTemplateStack const& path)
    {
        ++m_registrations;
        return m_captured[path];
    }
    EXMLData const& Data(EXMLParserTemplateStack const& path) const;

    void SetAcceptFilter(EXMLParserFilter* filter) noexcept
    {
        ++m_registrations;
        m_acceptFilter = filter;
    }
    EXMLParserFilter* GetAcceptFilter() const noexcept { return m_acceptFilter; }
    EXMLParserFilter* SetBreakpoint(EXMLParserFilter* filter);
    void RemBreakpoint(EXMLParserFilter* filter);
    // Delivers the oldest pending hit (OnBreakpoint) and returns its filter; null when none.
    EXMLParserFilter* NotifyBreakpoint();
    EXMLParserFilter* GetNextBreakpoint();

private:
    // The shared empty node of Top.
    static EXMLParserData const& EmptyElement();
    inline eEventType TakeRawEvent();
    // Every object into `tree`, up to the end of the document, with the effect of the raw
    // events on the tree: a start tag's attributes are moved into the tree's element, which
    // shares the name, and the texts are given to the tree's elements.
    void IntoTree(TreeSink& tree);
    // Drops the element that ended at the last event.
    void PopEnded();
    // The event of a text object; `afterEnd`: it follows an end tag.
    eEventType TextEvent(bool afterEnd);
    // The next merged event that the accept filter takes.
    eEventType TakeAcceptedEvent();
    inline eEventType TakeMergedEvent();
    inline void Deliver(eEventType event);
    void RecordHits(eEventType event);
    // No merge (set or pending), accept filter, capture, breakpoint or undelivered hit.
    bool NothingRegistered() const noexcept
    {
        return !m_acceptFilter && m_breakpoints.IsEmpty() && m_hits.IsEmpty() && m_merges.IsEmpty() &&
               !m_mergePending && m_captured.IsEmpty();
    }
    // Pours the top into the captured data of every template that matches the stack.
    void UpdateCaptures();
    // The index of the first merge template that matches the stack, or -1.
    int FirstMerge();

    EXMLParser& m_face;
    TreeSink* m_tree = nullptr;  // the face as a TreeSink, when it said so (SetTreeSink)
    // Counts the calls that register or remove a merge, capture, filter or breakpoint, so that
    // ParseAll sees one made from OnEvent without looking at every registration at each event.
    unsigned int m_registrations = 0;
    int m_pendingEvents = 0;
    bool m_popPending = false;
    bool m_mergePending = false;
    bool m_endSeen = false;
    sMergeInfo m_activeMerge;
    // The text of the merge in progress, given to the merge element when it ends: appended to
    // in place, so that a merge of many pieces stays linear.
    Chaine m_merged;
    FSortedMap<EXMLParserTemplateStack, sMergeInfo> m_merges;
    EXMLParserFilter* m_acceptFilter = nullptr;
    PTableau<EXMLParserFilter*> m_breakpoints;
    PTableau<EXMLParserFilter*> m_hits;
    FSortedMap<EXMLParserTemplateStack, EXMLData> m_captured;
    // Matchers of the merge and capture templates, in the order of their maps (made again when
    // the registrations change).
    std::vector<TemplateMatcher> m_mergeMatchers;
    std::vector<TemplateMatcher> m_captureMatchers;
    // Matchers of the accept filter's and the breakpoints' templates (NumberedStack).
    ShowingStack::Matchers m_filterMatchers;
};

}  // namespace vovoze::detail
