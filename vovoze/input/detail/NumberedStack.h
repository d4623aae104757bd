// The element stack a parser is showing a filter on this thread, with what the parser keeps to
// match templates against it cheaply: a filter that is handed that very stack matches its
// templates through the parser's matchers (TemplateMatcher), whose work carries over from event
// to event, instead of walking the whole stack each time. Filters keep no state of their own
// for this, so one filter may still serve several parsers on several threads.
#pragma once

#include <vovoze/input/EXMLParserData.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/input/EXMLParserWildcard.h>
#include <vovoze/input/detail/TemplateMatcher.h>
#include <vovoze/support/Pile.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vovoze::detail {

class NumberedStack {
public:
    // The stack shown on this thread now, or null.
    static NumberedStack const* Current() noexcept { return s_current; }

    // Whether `path` matches the stack, as path.Matches(stack) says.
    bool Matches(EXMLParserTemplateStack const& path) const;

    // Whether this is the stack `stack`.
    bool Is(Pile<EXMLParserData> const& stack) const noexcept { return &stack == m_stack; }

private:
    friend class ShowingStack;
    // A template's matcher, found by its step list (shared with the matcher's own copy of the
    // template, so that the address cannot be taken by another list while the matcher lives).
    using Matchers = std::unordered_map<EXMLParserWildcard const*, TemplateMatcher>;

    NumberedStack(Pile<EXMLParserData> const& stack, std::vector<std::uint64_t> const& serials,
                  Matchers& matchers) noexcept
        : m_stack(&stack), m_serials(&serials), m_matchers(&matchers)
    {
    }

    static thread_local NumberedStack const* s_current;

    Pile<EXMLParserData> const* m_stack;
    std::vector<std::uint64_t> const* m_serials;  // of the stack's entries
    Matchers* m_matchers;
};

// Shows a stack on this thread for its lifetime (the one shown before is shown again after).
class ShowingStack {
public:
    using Matchers = NumberedStack::Matchers;

    ShowingStack(Pile<EXMLParserData> const& stack, std::vector<std::uint64_t> const& serials,
                 Matchers& matchers) noexcept
        : m_shown(stack, serials, matchers), m_before(NumberedStack::s_current)
    {
        NumberedStack::s_current = &m_shown;
    }
    ShowingStack(ShowingStack const&) = delete;
    ShowingStack& operator=(ShowingStack const&) = delete;
    ~ShowingStack() { NumberedStack::s_current = m_before; }

private:
    NumberedStack m_shown;
    NumberedStack const* m_before;
};

}  // namespace vovoze::detail
