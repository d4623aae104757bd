// EXMLParserFilter: decides, for a parser event and the stack of open elements, whether the
// event is of interest. A parser uses one as its accept filter (which events it delivers) and
// any number as breakpoints (which events stop GetNextBreakpoint). The base decision uses event
// masks, in which the event e is the bit 1 << e (2 start, 4 value, 8 end): events ignored
// everywhere, events ignored under path templates, and events forced under path templates
// (accepted even where ignored). Derived filters may decide otherwise by overriding Accept.
#pragma once

#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserData.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/support/Export.h>
#include <vovoze/support/FSortedMap.h>
#include <vovoze/support/Pile.h>

class VOVOZE_API EXMLParserFilter {
public:
    // Nothing ignored: accepts every element event.
    EXMLParserFilter();
    EXMLParserFilter(EXMLParserFilter const& other);
    EXMLParserFilter& operator=(EXMLParserFilter const& other);
    virtual ~EXMLParserFilter();

    // The events ignored whatever the stack.
    void SetIgnoreEvents(unsigned long mask) noexcept { m_ignored = mask; }
    unsigned long GetIgnoreEvents() const noexcept { return m_ignored; }

    // Events ignored, or forced, while the stack matches `path`. A mask of 0 removes the
    // template's entry; a nonzero mask adds one when there is none, and leaves an existing
    // entry's mask as it is (set 0 first to change it).
    void SetIgnoreEvents(EXMLParserTemplateStack const& path, unsigned long mask);
    void SetForceEvents(EXMLParserTemplateStack const& path, unsigned long mask);
    // The mask of the entry for a template equal to `path`, or 0.
    unsigned long GetIgnoreEvents(EXMLParserTemplateStack const& path) const;
    unsigned long GetForceEvents(EXMLParserTemplateStack const& path) const;
    // The mask of the first entry, in template order, whose template matches `stack`, or 0.
    unsigned long GetIgnoreEvents(Pile<EXMLParserData> const& stack) const;
    unsigned long GetForceEvents(Pile<EXMLParserData> const& stack) const;

    // Never eEventNone; otherwise true unless the event is ignored (everywhere or by the first
    // matching template) and not forced by the first matching force template.
    virtual bool Accept(EXMLParser::eEventType event, Pile<EXMLParserData> const& stack);

private:
    using MaskMap = FSortedMap<EXMLParserTemplateStack, unsigned long>;
    static void SetMask(MaskMap& map, EXMLParserTemplateStack const& path, unsigned long mask);
    static unsigned long GetMask(MaskMap const& map, EXMLParserTemplateStack const& path);
    static unsigned long GetMask(MaskMap const& map, Pile<EXMLParserData> const& stack);

    unsigned long m_ignored;
    MaskMap m_ignoredByTemplate;
    MaskMap m_forcedByTemplate;
};
