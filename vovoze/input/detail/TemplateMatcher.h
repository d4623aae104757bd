// A path template matched against the parser's own element stack, again and again as the stack
// grows and shrinks, at a cost that does not grow with the depth. The result is always that of
// EXMLParserTemplateStack::Matches(stack).
//
// The steps before the first any-depth step and after the last one take fixed entries at the
// bottom and at the top. Each run of name steps between two any-depth steps takes its first fit
// (the earliest place leaves the most room to the runs after it), so how many runs fit in the
// entries below a depth, and where the last of them ends, depend only on those entries: that is
// kept for each depth, beside the serial number of the entry there (ObjectLayer::Serials), and
// only the entries opened since the last call are worked on again.
#pragma once

#include <vovoze/input/EXMLParserData.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/support/Pile.h>

#include <cstdint>
#include <vector>

namespace vovoze::detail {

class TemplateMatcher {
public:
    // A matcher of `path` (the step list is shared with it).
    explicit TemplateMatcher(EXMLParserTemplateStack const& path);

    // Whether the template matches `stack`, whose entries bear the numbers `serials`.
    bool Matches(Pile<EXMLParserData> const& stack, std::uint64_t const* serials);

private:
    struct Run {
        unsigned int first;   // its first step
        unsigned int length;  // its number of steps
    };
    // Where the runs stand once the entries up to one depth are read.
    struct Level {
        std::uint64_t serial;  // of the entry at that depth
        unsigned int placed;   // runs placed
        unsigned int end;      // the entry after the last one placed
    };

    bool RunEndsAt(Run const& run, Pile<EXMLParserData> const& stack, unsigned int last) const;

    EXMLParserTemplateStack m_path;
    bool m_any = false;           // every step is any-depth: everything matches
    bool m_fixed = false;         // no any-depth step: the steps take the whole stack
    unsigned int m_head = 0;      // steps before the first any-depth step
    unsigned int m_tail = 0;      // steps after the last one
    std::vector<Run> m_runs;      // the runs between them
    std::vector<Level> m_levels;  // for depths 0 .. m_levels.size() - 1 (see above)
};

}  // namespace vovoze::detail
