// The events the pull benchmarks count, and the peer that both parser benchmark programs drive
// the same way: libxml2's xmlTextReader walking a document held in memory.
#pragma once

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
