// The bodies of the parser's fuzz targets, shared by fuzz/ and by the test that replays their
// corpus. Each returns an empty text when the input went through as it should, else a
// description of what went wrong.
//
// ParserFuzzOne: the first byte chooses a chunk size and the parser's registrations (merges,
// captures, an accept filter, a breakpoint); the rest is the document. It is parsed whole and
// fed in chunks, and both runs must give the same events, or the same error at the same place.
// TemplateFuzzOne: the first byte chooses a stack of open elements; the rest is a template. Its
// matching must agree with the plain recursive reading of the matching rules.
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

namespace vovoze::detail {

// A parser is not repaired after an error, but drawing more from it must stay safe.
inline void DrawAfterError(EXMLParser& parser)
{
    for (int i = 0; i < 16; ++i) {
        try {
            if (parser.GetNextEvent() == EXMLParser::eEventNone) return;
        } catch (EInetException const&) {
        }
    }
}

// A parse of `doc` delivered `chunk` bytes at a time (0: whole), described event by event.
inline std::string DescribeParse(std::string const& doc, unsigned int chunk, unsigned int options)
{
    EInetChaineIStream input(Chaine(doc), chunk);
    EXMLParser parser(&input);
    EXMLParserFilter noValuesUnderA;
    noValuesUnderA.SetIgnoreEvents("/a/", 4);
    noValuesUnderA.SetForceEvents("a/b", 4);
    EXMLParserFilter startsOfC;
    startsOfC.SetIgnoreEvents(2 | 4 | 8);
    startsOfC.SetForceEvents("c", 2);
    if (options & 0x10) parser.SetMergeValue("b", ",", (options & 0x20) ? 1 : 0);
    if (options & 0x40) parser.SetAcceptFilter(&noValuesUnderA);
    if (options & 0x80) {
        parser.SetBreakpoint(&startsOfC);
        parser.Data("*/c").Attrib(Chaine("id"));
    }
    std::string dump;
    try {
        for (unsigned int n = 0; n < 1000000; ++n) {
            EXMLParser::eEventType event;
            if (options & 0x80) {
                bool hit = parser.GetNextBreakpoint() != nullptr;
                dump += hit ? "B " : "E ";
                if (!hit) break;
                dump += parser.Data("*/c").Value().AsChaine().ToStdString() + "|" +
                        parser.Data("*/c").Attrib(Chaine("id")).AsChaine().ToStdString() + " ";
                continue;
            }
            event = parser.GetNextEvent();
            dump += DescribeEvent(parser, event);
            dump += ' ';
            if (event == EXMLParser::eEventNone) break;
        }
    } catch (EXMLParsingException const& e) {
        dump += "!" + std::to_string(e.MessageId()) + "@" + std::to_string(e.Position().line) + ":" +
                std::to_string(e.Position().column);
        DrawAfterError(parser);
    } catch (EInetException const& e) {
        dump += "!" + e.Message().ToStdString();
        DrawAfterError(parser);
    }
    return dump;
}

inline std::string ParserFuzzOne(std::uint8_t const* data, std::size_t size)
{
    if (size == 0) return {};
    unsigned int options = data[0];
    std::string doc(reinterpret_cast<char const*>(data + 1), size - 1);
    unsigned int chunk = 1 + (options & 15);
    std::string whole = DescribeParse(doc, 0, options);
    std::string pieces = DescribeParse(doc, chunk, options);
    if (whole == pieces) return {};
    return "whole: " + whole + "\nin pieces of " + std::to_string(chunk) + ": " + pieces;
}

// The matching rules read literally: steps from `k` against stack entries from `i`.
inline bool ReferenceMatches(EXMLParserTemplateStack const& path, Pile<EXMLParserData> const& stack, unsigned int i,
                             unsigned int k)
{
    unsigned int steps = path.Size();
    if (steps == 0 || k >= steps) return i >= stack.Size();
    if (path.IsAny(0)) return true;
    unsigned int m = i;
    for (unsigned int j = k;; ++j, ++m) {
        if (j == steps) return m >= stack.Size();
        if (path.Step(j).IsAnyDepth()) {
            if (j + 1 == steps) return true;
            // The first entry from which the rest matches, the top's end included.
            for (unsigned int s = m; s <= stack.Size(); ++s)
                if (ReferenceMatches(path, stack, s, j + 1)) return true;
            return false;
        }
        if (m >= stack.Size() || !path.Step(j).Matches(stack[m])) return false;
    }
}

inline std::string TemplateFuzzOne(std::uint8_t const* data, std::size_t size)
{
    if (size == 0) return {};
    // Up to seven entries named from a small alphabet, two bits each.
    static char const* const kNames[] = {"a", "b", "c", "*"};
    Pile<EXMLParserData> stack;
    unsigned int depth = data[0] & 7;
    for (unsigned int i = 0; i < depth; ++i) stack.Push(EXMLParserData(kNames[(data[0] >> (3 + (i % 3) * 2)) & 3]));
    Chaine text(reinterpret_cast<char const*>(data + 1), static_cast<unsigned int>(size - 1));
    EXMLParserTemplateStack path;
    try {
        path = EXMLParserTemplateStack(text);
    } catch (EInetException const&) {
        return {};  // a malformed fragment: refused cleanly
    }
    (void)path.Text();
    (void)path.XPath();
    (void)path.HasWildcard();
    if (path.Size() > 16) return {};  // the reference is exponential in the any-depth steps
    for (unsigned int k = 0; k <= path.Size(); ++k) {
        for (unsigned int i = 0; i <= stack.Size(); ++i) {
            if (path.Matches(stack, i, k) != ReferenceMatches(path, stack, i, k)) {
                return "template " + path.Text().ToStdString() + " from step " + std::to_string(k) + ", entry " +
                       std::to_string(i) + " of " + std::to_string(stack.Size());
            }
        }
    }
    return {};
}

}  // namespace vovoze::detail
