// Event dumps for the parser's tests and tools: one word per event, "+name[attr=value,...]" for
// a start, ="text" for a value, "-name" for an end and "." for the end of the document.
#pragma once

#include <vovoze/input/EXMLParser.h>

#include <string>

namespace vovoze::detail {

inline std::string DescribeEvent(EXMLParser const& parser, EXMLParser::eEventType event)
{
    EXMLParserData const& top = parser.Top();
    std::string word;
    switch (event) {
    case EXMLParser::eEventNone:
        return ".";
    case EXMLParser::eEventStartElement:
        word = "+" + top.Name().ToStdString();
        if (top.AttribCount()) {
            word += '[';
            for (unsigned int i = 0; i < top.AttribCount(); ++i) {
                if (i) word += ',';
                word += top.AttribName(i).ToStdString() + "=" + top.Attrib(i).AsChaine().ToStdString();
            }
            word += ']';
        }
        return word;
    case EXMLParser::eEventElementValue:
        return "=\"" + top.Value().AsChaine().ToStdString() + "\"";
    case EXMLParser::eEventEndElement:
        return "-" + top.Name().ToStdString();
    }
    return "?";
}

// Draws every event with GetNextEvent and describes them, separated by spaces.
inline std::string DrawAll(EXMLParser& parser)
{
    std::string dump;
    for (;;) {
        EXMLParser::eEventType event = parser.GetNextEvent();
        if (!dump.empty()) dump += ' ';
        dump += DescribeEvent(parser, event);
        if (event == EXMLParser::eEventNone) return dump;
    }
}

}  // namespace vovoze::detail
