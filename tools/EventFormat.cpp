#include "EventFormat.h"

#include <vovoze/model/EXMLData.h>

namespace vovoze::tool {

void AppendEscaped(std::string& out, std::string_view bytes, bool inAttribute)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    auto flush = [&](std::size_t end) { out.append(bytes.data() + plain, end - plain); };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        bool printable = c >= 0x20 && c <= 0x7E;
        if (printable && c != '\\' && !(inAttribute && c == '"')) continue;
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

std::string FormatStart(EXMLData const& element)
{
    std::string line = "S ";
    AppendEscaped(line, element.Name().View(), false);
    for (unsigned int i = 0; i < element.AttribCount(); ++i) {
        line += ' ';
        AppendEscaped(line, element.AttribName(i).View(), false);
        line += "=\"";
        AppendEscaped(line, element.Attrib(i).AsChaine().View(), true);
        line += '"';
    }
    line += '\n';
    return line;
}

std::string FormatValue(EXMLData const& element)
{
    Chaine text = element.Value().AsChaine();
    if (text.IsEmpty()) return {};
    std::string line = "V ";
    AppendEscaped(line, text.View(), false);
    line += '\n';
    return line;
}

std::string FormatEnd(EXMLData const& element)
{
    std::string line = "E ";
    AppendEscaped(line, element.Name().View(), false);
    line += '\n';
    return line;
}

}  // namespace vovoze::tool
