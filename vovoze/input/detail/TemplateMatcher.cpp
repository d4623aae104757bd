/*
 * Splits a path template once into a fixed head, a fixed tail and the runs between any-depth
 * steps, then tests stacks against these parts. Head and tail are compared afresh in each call
 * that gets that far; progress through the runs is kept per depth in m_levels and reused while the
 * serials agree.
 */
#include <vovoze/input/detail/TemplateMatcher.h>

namespace vovoze::detail {

TemplateMatcher::TemplateMatcher(EXMLParserTemplateStack const& path) : m_path(path)
{
    unsigned int steps = m_path.Size();
    m_any = m_path.IsAny(0);
    unsigned int s = 0;
    while (s < steps && !m_path.Step(s).IsAnyDepth()) ++s;
    m_head = s;
    m_fixed = s == steps;
    if (m_fixed || m_any) return;
    // For steps a, b, any, c, d, any, e this leaves `end` at 6: head 2, tail 1, and one run of
    // length 2 starting at step 3.
    unsigned int end = steps;
    while (end - 1 > s && !m_path.Step(end - 1).IsAnyDepth()) --end;
    m_tail = steps - end;
    while (s < end) {
        while (s < end && m_path.Step(s).IsAnyDepth()) ++s;
        if (s == end) break;
        // The scan for the run's end needs no bound, because step `end - 1` is any-depth.
        unsigned int first = s;
        while (!m_path.Step(s).IsAnyDepth()) ++s;
        m_runs.push_back(Run{first, s - first});
    }
}

bool TemplateMatcher::RunEndsAt(Run const& run, Pile<EXMLParserData> const& stack, unsigned int last) const
{
    // Cannot wrap, as the caller first checks that the run fits between `level.end` and `last`.
    unsigned int start = last + 1 - run.length;
    for (unsigned int k = 0; k < run.length; ++k)
        if (!m_path.Step(run.first + k).Matches(stack[start + k])) return false;
    return true;
}

bool TemplateMatcher::Matches(Pile<EXMLParserData> const& stack, std::uint64_t const* serials)
{
    unsigned int size = stack.Size();
    unsigned int steps = m_path.Size();
    if (steps == 0) return size == 0;
    if (m_any) return true;
    if (m_fixed && size != steps) return false;
    // Keeps head and tail from overlapping, and `size - m_tail` from wrapping below.
    if (size < m_head + m_tail) return false;
    for (unsigned int s = 0; s < m_head; ++s)
        if (!m_path.Step(s).Matches(stack[s])) return false;
    if (m_fixed) return true;
    for (unsigned int k = 1; k <= m_tail; ++k)
        if (!m_path.Step(steps - k).Matches(stack[size - k])) return false;
    if (m_runs.empty()) return true;

    // The runs go in the entries from m_head up to the tail's.
    unsigned int limit = size - m_tail;
    // Walks down to the highest kept level whose serial still agrees; the levels beneath it are
    // taken as unchanged too.
    unsigned int valid = static_cast<unsigned int>(m_levels.size());
    if (valid > size) valid = size;
    while (valid > 0 && m_levels[valid - 1].serial != serials[valid - 1]) --valid;
    m_levels.resize(valid);
    for (unsigned int d = valid; d < limit; ++d) {
        Level level{serials[d], 0, m_head};
        if (d > 0) {
            level.placed = m_levels[d - 1].placed;
            level.end = m_levels[d - 1].end;
        }
        if (d >= m_head && level.placed < m_runs.size()) {
            Run const& run = m_runs[level.placed];
            // A run may not reach back into the previous one: with `end` 1 and length 2, the
            // earliest last entry is 2.
            if (d + 1 >= level.end + run.length && RunEndsAt(run, stack, d)) {
                ++level.placed;
                level.end = d + 1;
            }
        }
        m_levels.push_back(level);
    }
    // Kept levels can reach past `limit` after the stack shrinks, so the answer is read at `limit
    // - 1`, not at the back.
    return limit > 0 && m_levels[limit - 1].placed == m_runs.size();
}

}  // namespace vovoze::detail
