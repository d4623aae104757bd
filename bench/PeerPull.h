// The events the pull benchmarks count, and the peers that both parser benchmark programs drive
// the same way: libxml2's xmlTextReader walking a document held in memory, and expat parsing it
// with the callers' handlers.
#pragma once

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/xmlreader.h>

#include <string>

struct Counts {
    unsigned long long starts = 0;
    unsigned long long values = 0;
    unsigned long long ends = 0;
};

// Reads `doc` with xmlTextReader, adding its element starts, texts (CDATA included) and element
// ends (an empty element's too) to `counts`.
inline void CountWithTextReader(std::string const& doc, Counts& counts)
{
    xmlTextReaderPtr reader = xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
    while (xmlTextReaderRead(reader) == 1) {
        switch (xmlTextReaderNodeType(reader)) {
        case XML_READER_TYPE_ELEMENT:
            ++counts.starts;
            if (xmlTextReaderIsEmptyElement(reader)) ++counts.ends;
            break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
            ++counts.values;
            break;
        case XML_READER_TYPE_END_ELEMENT:
            ++counts.ends;
            break;
        default:
            break;
        }
    }
    xmlFreeTextReader(reader);
}

// Parses `doc` with expat in one call, the handlers given `data`; a refused document ends the
// benchmark with expat's message.
inline void ParseWithExpat(benchmark::State& state, std::string const& doc, void* data, XML_StartElementHandler start,
                           XML_EndElementHandler end, XML_CharacterDataHandler text)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, data);
    XML_SetElementHandler(parser, start, end);
    XML_SetCharacterDataHandler(parser, text);
    if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
        state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
    XML_ParserFree(parser);
}
