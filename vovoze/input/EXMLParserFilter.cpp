/*
 * Decides from event masks whether an event is accepted while the given elements are open. Both
 * kinds of template mask, ignored and forced, are stored by SetMask and looked up by GetMask, each
 * in its own sorted map. Accept consults the mask for all stacks first, then the ignored
 * templates, and turns to the forced templates only for an event that one of those has ignored.
 */
#include <vovoze/input/EXMLParserFilter.h>

#include <vovoze/input/detail/NumberedStack.h>

EXMLParserFilter::EXMLParserFilter() : m_ignored(0) {}

EXMLParserFilter::EXMLParserFilter(EXMLParserFilter const& other) = default;

EXMLParserFilter& EXMLParserFilter::operator=(EXMLParserFilter const& other) = default;

EXMLParserFilter::~EXMLParserFilter() = default;

void EXMLParserFilter::SetMask(MaskMap& map, EXMLParserTemplateStack const& path, unsigned long mask)
{
    // No entry ever holds the mask 0, so a lookup that yields 0 means that there is no entry.
    if (mask == 0)
        map.Remove(path);
    else if (!map.Contains(path))
        map.Set(path, mask);
}

unsigned long EXMLParserFilter::GetMask(MaskMap const& map, EXMLParserTemplateStack const& path)
{
    int at = map.Find(path);
    return at < 0 ? 0 : map.ValueAt(static_cast<unsigned int>(at));
}

unsigned long EXMLParserFilter::GetMask(MaskMap const& map, Pile<EXMLParserData> const& stack)
{
    if (map.IsEmpty()) return 0;
    // The stack a parser is showing this filter: its matchers serve, in time that does not
    // grow with the depth.
    vovoze::detail::NumberedStack const* shown = vovoze::detail::NumberedStack::Current();
    // The caller may ask about another stack than the one being shown; its templates are then
    // matched directly.
    if (shown && !shown->Is(stack)) shown = nullptr;
    // The first match ends the search even if its mask lacks the wanted bit; masks of later
    // matching templates are not combined.
    for (auto const& entry : map)
        if (shown ? shown->Matches(entry.first) : entry.first.Matches(stack, 0, 0)) return entry.second;
    return 0;
}

void EXMLParserFilter::SetIgnoreEvents(EXMLParserTemplateStack const& path, unsigned long mask)
{
    SetMask(m_ignoredByTemplate, path, mask);
}

void EXMLParserFilter::SetForceEvents(EXMLParserTemplateStack const& path, unsigned long mask)
{
    SetMask(m_forcedByTemplate, path, mask);
}

unsigned long EXMLParserFilter::GetIgnoreEvents(EXMLParserTemplateStack const& path) const
{
    return GetMask(m_ignoredByTemplate, path);
}

unsigned long EXMLParserFilter::GetForceEvents(EXMLParserTemplateStack const& path) const
{
    return GetMask(m_forcedByTemplate, path);
}

unsigned long EXMLParserFilter::GetIgnoreEvents(Pile<EXMLParserData> const& stack) const
{
    return GetMask(m_ignoredByTemplate, stack);
}

unsigned long EXMLParserFilter::GetForceEvents(Pile<EXMLParserData> const& stack) const
{
    return GetMask(m_forcedByTemplate, stack);
}

bool EXMLParserFilter::Accept(EXMLParser::eEventType event, Pile<EXMLParserData> const& stack)
{
    // Without this test the event would get bit 1 and pass wherever no mask holds that bit.
    if (event == EXMLParser::eEventNone) return false;
    unsigned long bit = 1ul << event;
    // With m_ignored 2, a start event (1 << 1 = 2) gets past this line and needs a forced mask
    // containing 2.
    if (!(bit & m_ignored) && !(bit & GetIgnoreEvents(stack))) return true;
    return (bit & GetForceEvents(stack)) != 0;
}
