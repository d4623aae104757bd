/*
 * Matches templates against the shown stack through cached matchers, one per step list, each made
 * at first use.
 */
#include <vovoze/input/detail/NumberedStack.h>

namespace vovoze::detail {

thread_local NumberedStack const* NumberedStack::s_current = nullptr;

bool NumberedStack::Matches(EXMLParserTemplateStack const& path) const
{
    // An empty path has no first step whose address could be the key.
    if (path.IsEmpty()) return path.Matches(*m_stack);
    EXMLParserWildcard const* key = &path.Step(0);
    auto found = m_matchers->find(key);
    if (found == m_matchers->end()) {
        // Templates met once and never again must not pile up.
        if (m_matchers->size() >= 256) m_matchers->clear();
        // `found` is set anew, since clearing the map may have invalidated it.
        found = m_matchers->emplace(key, TemplateMatcher(path)).first;
    }
    return found->second.Matches(*m_stack, m_serials->data());
}

}  // namespace vovoze::detail
