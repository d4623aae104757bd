// The context of a document error: the recent lines of the input are kept as they pass, so that
// a message can show the line of the error with a caret under its column, as compilers do.
#pragma once

#include <vovoze/imported/EInetStream.h>

#include <optional>
#include <string>
#include <string_view>

namespace vovoze::tool {

// Keeps the last lines of what passes through it (at least the last 512 KiB, cut at line
// starts), with the number of the first line kept.
class ContextIStream : public EInetFilterIStream {
public:
    explicit ContextIStream(EInetIStream& source) : EInetFilterIStream(source) {}
    // The bytes of line `line` (1 for the first, without its line end), or nothing when the line
    // is no longer kept, was not read yet, or was cut because it is too long to keep. The first
    // line comes without a UTF-8 byte order mark.
    std::optional<std::string> Line(unsigned int line) const;

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    std::string m_recent;  // starts at the start of line m_firstLine unless m_cut
    unsigned int m_firstLine = 1;
    bool m_cut = false;  // m_recent starts inside a line too long to keep
};

// Two lines that show `column` of the document line `text`: the line, cut around the column to
// at most `width` characters ("..." marks a cut), and a caret under the column. The column is 1
// for the first character, counted in bytes of `text` when `columnInBytes` (the parser counts
// the bytes of its text, and in the utf-8 code page those are UTF-8), else in characters.
// Control characters print as '?', tabs as one space. Text that is not valid UTF-8 counts one
// character a byte. Empty when `text` looks like two-byte text (holds NUL).
std::string FormatErrorContext(std::string_view text, unsigned int column, unsigned int width,
                               bool columnInBytes = false);

// The width of the terminal on standard error, else $COLUMNS, else 80.
unsigned int ErrorContextWidth();

}  // namespace vovoze::tool
