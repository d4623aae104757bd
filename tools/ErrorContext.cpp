/*
 * Keeps a bounded tail of the input and turns an error's line and column into two printable lines.
 * Read() appends each block to m_recent and trims its front, moving m_firstLine and m_cut along,
 * and Line() counts line ends from m_firstLine to find a line. FormatErrorContext() splits such
 * text into cells and prints a window of them around the caret.
 */
#include "ErrorContext.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vovoze::tool {

namespace {

constexpr std::size_t kKeep = 1024 * 1024;

// The length of the UTF-8 sequence at `text[at]`, or 1 for a byte that starts none.
std::size_t SequenceLength(std::string_view text, std::size_t at)
{
    unsigned char c = static_cast<unsigned char>(text[at]);
    std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    if (at + length > text.size()) return 1;
    // A broken sequence counts as 1, so the caller steps over its first byte and judges the next
    // one afresh.
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
    return length;
}

}  // namespace

unsigned int ContextIStream::Read(unsigned char* buffer, unsigned int size)
{
    unsigned int n = EInetFilterIStream::Read(buffer, size);
    m_recent.append(reinterpret_cast<char const*>(buffer), n);
    if (m_recent.size() > kKeep) {
        // Drop whole lines from the front, keeping at least the last half.
        std::size_t cut = m_recent.find('\n', m_recent.size() - kKeep / 2);
        std::size_t drop = cut == std::string::npos ? m_recent.size() - kKeep / 2 : cut + 1;
        // Counted before the erase, while the dropped line ends are still there. When the cut
        // falls inside a line, that line keeps its number and m_cut makes Line() refuse it.
        m_firstLine += static_cast<unsigned int>(std::count(m_recent.begin(), m_recent.begin() + drop, '\n'));
        m_cut = cut == std::string::npos;
        m_recent.erase(0, drop);
    }
    return n;
}

std::optional<std::string> ContextIStream::Line(unsigned int line) const
{
    if (line < m_firstLine || (line == m_firstLine && m_cut)) return std::nullopt;
    std::size_t start = 0;
    for (unsigned int at = m_firstLine; at < line; ++at) {
        start = m_recent.find('\n', start);
        if (start == std::string::npos) return std::nullopt;
        ++start;
    }
    // Without a line end this is the last line read so far, returned as far as it goes; right
    // after a final LF it is an empty string, not nullopt.
    std::size_t end = m_recent.find('\n', start);
    std::string text = m_recent.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // The parser counts the first line's columns after a UTF-8 byte order mark, and the mark
    // itself prints as nothing: drop it so that the caret stands under the column.
    if (line == 1 && m_firstLine == 1 && !m_cut && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

std::string FormatErrorContext(std::string_view text, unsigned int column, unsigned int width, bool columnInBytes)
{
    if (text.find('\0') != std::string_view::npos) return {};
    // One printable cell a character.
    std::vector<std::string> cells;
    std::size_t caret = column > 0 ? column - 1 : 0;
    std::size_t caretCell = std::string::npos;
    for (std::size_t at = 0; at < text.size();) {
        // The caret goes to the first cell starting at or after the byte offset: column 7 of
        // "<a>é</b>" is offset 6, the '/' in cell 5, as é fills bytes 3 and 4.
        if (columnInBytes && caretCell == std::string::npos && at >= caret) caretCell = cells.size();
        std::size_t length = SequenceLength(text, at);
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\t')
            cells.emplace_back(" ");
        else if (c < 0x20 || c == 0x7F || (length == 1 && c >= 0x80))
            cells.emplace_back("?");
        else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0)
            cells.emplace_back("?");  // C1 controls
        else
            cells.emplace_back(text.substr(at, length));
        at += length;
    }
    if (columnInBytes) caret = caretCell == std::string::npos ? cells.size() : caretCell;
    caret = std::min(caret, cells.size());
    width = std::max(width, 20u);
    std::size_t first = 0, last = cells.size();
    bool cutStart = false, cutEnd = false;
    if (cells.size() > width) {
        // Keep the column near the middle of the window; "..." takes three cells at a cut end.
        std::size_t half = width / 2;
        // With 100 cells, caret 49 and width 20 the window is 39 to 59, then 42 to 56 once both
        // marks take their cells. Caret 99 gives just 89 to 100, so the start moves back to 80.
        first = caret > half ? caret - half : 0;
        last = std::min(cells.size(), first + width);
        if (last - first < width) first = last - width;
        cutStart = first > 0;
        cutEnd = last < cells.size();
        if (cutStart) first += 3;
        if (cutEnd) last -= 3;
    }
    std::string out = cutStart ? "..." : "";
    for (std::size_t i = first; i < last; ++i) out += cells[i];
    if (cutEnd) out += "...";
    out += '\n';
    out.append((cutStart ? 3 : 0) + (caret - std::min(caret, first)), ' ');
    out += "^\n";
    return out;
}

unsigned int ErrorContextWidth()
{
    winsize size{};
    // One column less than the terminal has: a caret just past a full-width line needs its own.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col - 1u;
    if (char const* columns = std::getenv("COLUMNS")) {
        long value = std::strtol(columns, nullptr, 10);
        if (value > 1 && value < 10000) return static_cast<unsigned int>(value - 1);
    }
    return 79;
}

}  // namespace vovoze::tool
