/*
 * Turns an element into the text lines of its start, value and end events. The three Format
 * functions read the name, attributes and value from the element and pass each through
 * AppendEscaped(), which alone decides what is escaped; the separators, quotes and final LF are
 * added around it unescaped.
 */
#include "EventFormat.h"

#include <vovoze/model/EXMLData.h>
#include <vovoze/support/TextCodePage.h>

namespace vovoze::tool {

void AppendEscaped(std::string& out, std::string_view bytes, bool inAttribute, bool keepUtf8)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    auto flush = [&](std::size_t end) { out.append(bytes.data() + plain, end - plain); };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        bool printable = c >= 0x20 && c <= 0x7E;
        if (printable && c != '\\' && !(inAttribute && c == '"')) continue;
        if (keepUtf8 && c >= 0x80) {
            std::size_t length = 0;
            std::uint32_t code = ETextCodePage::DecodeUtf8(bytes.data() + i, bytes.size() - i, length);
            // A kept character stays in the pending run. U+0085 (C2 85) is below U+00A0, so C2 is
            // escaped here and 85, invalid alone, on the next turn.
            if (code != ETextCodePage::kInvalid && code >= 0xA0 && length > 1) {
                i += length - 1;
                continue;
            }
        }
        // Copies the run before this byte and starts the next one after it: for a\b, "a" goes out
        // here and "b" with the last flush.
        flush(i);
        plain = i + 1;
        if (printable) {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    flush(bytes.size());
}

std::string FormatStart(EXMLData const& element, bool keepUtf8)
{
    std::string line = "S ";
    AppendEscaped(line, element.Name().View(), false, keepUtf8);
    for (unsigned int i = 0; i < element.AttribCount(); ++i) {
        line += ' ';
        AppendEscaped(line, element.AttribName(i).View(), false, keepUtf8);
        line += "=\"";
        AppendEscaped(line, element.Attrib(i).AsChaine().View(), true, keepUtf8);
        line += '"';
    }
    line += '\n';
    return line;
}

std::string FormatValue(EXMLData const& element, bool keepUtf8)
{
    Chaine text = element.Value().AsChaine();
    // The caller can add the result without a test, as an empty string adds no line.
    if (text.IsEmpty()) return {};
    std::string line = "V ";
    AppendEscaped(line, text.View(), false, keepUtf8);
    line += '\n';
    return line;
}

std::string FormatEnd(EXMLData const& element, bool keepUtf8)
{
    std::string line = "E ";
    AppendEscaped(line, element.Name().View(), false, keepUtf8);
    line += '\n';
    return line;
}

}  // namespace vovoze::tool
