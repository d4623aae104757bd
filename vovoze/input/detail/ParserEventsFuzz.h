// The body of the fuzz target of the parser's event layer, shared by fuzz/ and by the test that
// replays its corpus. It returns an empty text when the input went through as it should, else a
// description of what went wrong.
//
// ParserEventsFuzzOne: the first four bytes choose the chunk size and the way the document is
// drawn, the merge templates, the captured templates and the accept filter and breakpoints; the
// rest is the document. It is parsed whole and in chunks, and both runs must give the same
// events, breakpoint hits and captured values, or the same error at the same place. At every
// delivered event each captured template must hold the top's value exactly when the template
// matches the stack (EXMLParserTemplateStack::Matches), and its earlier value otherwise.
#pragma once

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserFilter.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/input/detail/EventDump.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vovoze::detail {

// Templates over the small alphabet the fuzzer's documents are likely to use.
inline char const* const kEventsFuzzTemplates[] = {"a",  "a/b",      "a//b", "/r//a//b", "*//c",
                                                   "b/", "//a/*//c", "/a",   "c//c",     "r/*"};
constexpr unsigned int kEventsFuzzTemplateCount = sizeof(kEventsFuzzTemplates) / sizeof(kEventsFuzzTemplates[0]);

class EventsFuzzParser : public EXMLParser {
public:
    EventsFuzzParser(EInetIStream* source, unsigned int captures) : EXMLParser(source)
    {
        for (unsigned int i = 0; i < kEventsFuzzTemplateCount; ++i) {
            if (!(captures & (1u << i))) continue;
            EXMLParserTemplateStack path(kEventsFuzzTemplates[i]);
            Data(path).Attrib(Chaine("id"));
            m_captured.push_back(path);
        }
        m_previous.resize(m_captured.size());
    }

    void OnEvent(eEventType event) override
    {
        m_dump += DescribeEvent(*this, event);
        for (size_t i = 0; i < m_captured.size(); ++i) {
            std::string value = Data(m_captured[i]).Value().AsChaine().ToStdString();
            std::string id = Data(m_captured[i]).Attrib(Chaine("id")).AsChaine().ToStdString();
            m_dump += "|" + value + "@" + id;
            bool matches = event != eEventNone && m_captured[i].Matches(Stack());
            std::string expected = matches ? Top().Value().AsChaine().ToStdString() : m_previous[i];
            if (value != expected && m_failure.empty()) {
                m_failure = "capture " + m_captured[i].XPath().ToStdString() + " holds \"" + value +
                            "\" instead of \"" + expected + "\" at " + DescribeEvent(*this, event);
            }
            m_previous[i] = value;
        }
        m_dump += ' ';
    }

    void OnBreakpoint(EXMLParserFilter* filter) override
    {
        for (size_t i = 0; i < breakpoints.size(); ++i)
            if (breakpoints[i] == filter) m_dump += "B" + std::to_string(i) + " ";
    }

    std::vector<EXMLParserFilter*> breakpoints;
    std::string m_dump;
    std::string m_failure;

private:
    std::vector<EXMLParserTemplateStack> m_captured;
    std::vector<std::string> m_previous;
};

struct EventsFuzzRun {
    std::string dump;     // events, captures, hits and the error, if any
    std::string failure;  // a capture that disagreed with the template
};

inline EventsFuzzRun RunEventsFuzz(std::string const& doc, unsigned int chunk, std::uint8_t const* options)
{
    EInetChaineIStream input(Chaine(doc.data(), static_cast<unsigned int>(doc.size())), chunk);
    EventsFuzzParser parser(&input, options[2] | (options[3] & 0x3) << 8);
    for (unsigned int i = 0; i < kEventsFuzzTemplateCount && i < 8; ++i)
        if (options[1] & (1u << i)) parser.SetMergeValue(kEventsFuzzTemplates[i], (i & 1) ? "," : "", (i & 2) ? 1 : 0);

    EXMLParserFilter accept;
    accept.SetIgnoreEvents(options[3] & 0x4 ? 4 : 2);
    accept.SetForceEvents("a//b", 2 | 4);
    if (options[3] & 0x8) parser.SetAcceptFilter(&accept);
    EXMLParserFilter startsOfC;
    startsOfC.SetIgnoreEvents(2 | 4 | 8);
    startsOfC.SetForceEvents("c", 2);
    EXMLParserFilter endsUnderA;
    endsUnderA.SetIgnoreEvents(2 | 4 | 8);
    endsUnderA.SetForceEvents("a//", 8);
    if (options[3] & 0x10) parser.breakpoints.push_back(parser.SetBreakpoint(&startsOfC));
    if (options[3] & 0x20) parser.breakpoints.push_back(parser.SetBreakpoint(&endsUnderA));

    try {
        switch (options[0] >> 6) {
        case 0:
        case 1:
            parser.ParseAll();
            break;
        case 2:
            for (unsigned int n = 0; n < 1000000 && parser.GetNextBreakpoint(); ++n) parser.m_dump += "! ";
            break;
        default:
            for (unsigned int n = 0; n < 1000000 && parser.GetNextEvent() != EXMLParser::eEventNone; ++n) {}
            break;
        }
    } catch (EXMLParsingException const& e) {
        parser.m_dump += "!" + std::to_string(e.MessageId()) + "@" + std::to_string(e.Position().line) + ":" +
                         std::to_string(e.Position().column);
    } catch (EInetException const& e) {
        parser.m_dump += "!" + e.Message().ToStdString();
    }
    return {parser.m_dump, parser.m_failure};
}

inline std::string ParserEventsFuzzOne(std::uint8_t const* data, std::size_t size)
{
    if (size < 4) return {};
    std::string doc(reinterpret_cast<char const*>(data + 4), size - 4);
    unsigned int chunk = 1 + (data[0] & 7);
    EventsFuzzRun whole = RunEventsFuzz(doc, 0, data);
    if (!whole.failure.empty()) return "whole: " + whole.failure;
    EventsFuzzRun pieces = RunEventsFuzz(doc, chunk, data);
    if (!pieces.failure.empty()) return "in pieces: " + pieces.failure;
    if (whole.dump == pieces.dump) return {};
    return "whole: " + whole.dump + "\nin pieces of " + std::to_string(chunk) + ": " + pieces.dump;
}

}  // namespace vovoze::detail
