// The work that bench/callgrind counts instructions of: one pass over a 10 MB document held in
// memory, by this library or a peer, in a function of its own so that the count can be limited
// to it (valgrind --toggle-collect=Probe*). Generating the document is not counted.
//
// usage: instructions_probe pull|tree|soap|soap-pugixml|expat|libxml2|pugixml
// Prints the document's size in bytes, then what the pass found (element starts, or the root's
// children for a tree), so that a pass that did nothing shows. "soap" reads 2,000 SOAP answers of
// 1 to 3 KB instead, each by a fresh reader whose tree is then destroyed (what a client pays per
// message); "soap-pugixml" the same messages by fresh pugixml documents.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>

#include "Sequence.h"
#include "SoapAnswer.h"

#include <expat.h>
#include <libxml/parser.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Orders with a few attributes, short fields and a sentence of text each: neither all markup
// nor all text.
std::string MidSizeDocument(size_t size)
{
    char const* const words[] = {"alpha", "beta", "caf\xC3\xA9", "&amp;", "widget", "invoice", "delivery", "noon"};
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<orders>\n";
    Sequence seq(4242);
    for (unsigned int n = 0; doc.size() < size; ++n) {
        doc += "  <order id=\"" + std::to_string(n) + "\" status=\"open\" date=\"2024-05-" +
               std::to_string(10 + n % 18) + "\">\n    <customer number=\"C" + std::to_string(seq.Next()) +
               "\">Customer " + std::to_string(seq.Next()) + "</customer>\n";
        for (unsigned int line = 0; line < 1 + n % 3; ++line)
            doc += "    <line sku=\"SKU-" + std::to_string(seq.Next()) + "\" qty=\"" + std::to_string(1 + line) +
                   "\"><price currency=\"CHF\">" + std::to_string(seq.Next() % 500) + ".50</price></line>\n";
        doc += "    <note>";
        for (unsigned int w = 0; w < 12; ++w) {
            if (w) doc += ' ';
            doc += words[seq.Next() % 8];
        }
        doc += "</note>\n  </order>\n";
    }
    return doc + "</orders>\n";
}

// One SOAP answer (SoapAnswer.h), customers named with two words.
std::string SoapMessage(Sequence& seq)
{
    char const* const words[] = {"alpha", "Gen\xC3\xA8ve", "widget", "&amp;", "delivery", "noon"};
    return SoapAnswer(seq, [&](std::string& m) {
        m += words[seq.Next() % 6];
        m += ' ';
        m += words[seq.Next() % 6];
    });
}

void XMLCALL ExpatStart(void* data, XML_Char const*, XML_Char const**) { ++*static_cast<unsigned long long*>(data); }
void XMLCALL ExpatEnd(void*, XML_Char const*) {}
void XMLCALL Sax2Start(void* data, xmlChar const*, xmlChar const*, xmlChar const*, int, xmlChar const**, int, int,
                       xmlChar const**)
{
    ++*static_cast<unsigned long long*>(data);
}

}  // namespace

// Every event drawn with GetNextEvent.
extern "C" __attribute__((noinline)) unsigned long long ProbePull(Chaine const& bytes)
{
    unsigned long long starts = 0;
    EInetChaineIStream in(bytes);
    EXMLParser parser(&in);
    for (EXMLParser::eEventType e; (e = parser.GetNextEvent()) != EXMLParser::eEventNone;)
        if (e == EXMLParser::eEventStartElement) ++starts;
    return starts;
}

// The document read into a tree, which is then destroyed.
extern "C" __attribute__((noinline)) unsigned long long ProbeTree(Chaine const& bytes)
{
    EInetChaineIStream in(bytes);
    auto* reader = new EXMLReader;
    reader->Read(&in, EInetEncodedBuffer::eDetect);
    unsigned long long const n = reader->Data().Size();
    delete reader;
    return n;
}

// Each message read into a tree by a fresh reader, which is then destroyed.
extern "C" __attribute__((noinline)) unsigned long long ProbeSoap(std::vector<Chaine> const& messages)
{
    unsigned long long n = 0;
    for (Chaine const& bytes : messages) {
        EInetChaineIStream in(bytes);
        auto* reader = new EXMLReader;
        reader->Read(&in, EInetEncodedBuffer::eDetect);
        n += reader->Data().Size();
        delete reader;
    }
    return n;
}

extern "C" __attribute__((noinline)) unsigned long long ProbeSoapPugixml(std::vector<std::string> const& messages)
{
    unsigned long long n = 0;
    for (std::string const& m : messages) {
        auto* tree = new pugi::xml_document;
        tree->load_buffer(m.data(), m.size());
        for (pugi::xml_node child : tree->document_element().children()) n += child.type() == pugi::node_element;
        delete tree;
    }
    return n;
}

extern "C" __attribute__((noinline)) unsigned long long ProbeExpat(std::string const& doc)
{
    unsigned long long starts = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &starts);
    XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
    XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1);
    XML_ParserFree(parser);
    return starts;
}

extern "C" __attribute__((noinline)) unsigned long long ProbeLibxml2(std::string const& doc)
{
    unsigned long long starts = 0;
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = Sax2Start;
    xmlSAXUserParseMemory(&handler, &starts, doc.data(), static_cast<int>(doc.size()));
    return starts;
}

extern "C" __attribute__((noinline)) unsigned long long ProbePugixml(std::string const& doc)
{
    auto* tree = new pugi::xml_document;
    tree->load_buffer(doc.data(), doc.size());
    unsigned long long n = 0;
    for (pugi::xml_node child : tree->document_element().children()) n += child.type() == pugi::node_element;
    delete tree;
    return n;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s pull|tree|soap|soap-pugixml|expat|libxml2|pugixml\n", argv[0]);
        return 2;
    }
    if (!std::strcmp(argv[1], "soap") || !std::strcmp(argv[1], "soap-pugixml")) {
        Sequence seq;
        std::vector<std::string> texts;
        std::vector<Chaine> messages;
        size_t size = 0;
        for (int i = 0; i < 2000; ++i) {
            texts.push_back(SoapMessage(seq));
            messages.emplace_back(texts.back().data(), static_cast<unsigned int>(texts.back().size()));
            size += texts.back().size();
        }
        unsigned long long const found = !std::strcmp(argv[1], "soap") ? ProbeSoap(messages) : ProbeSoapPugixml(texts);
        std::printf("%zu bytes, %llu found\n", size, found);
        return 0;
    }
    std::string const doc = MidSizeDocument(10u << 20);
    Chaine const bytes(doc.data(), static_cast<unsigned int>(doc.size()));
    xmlInitParser();
    unsigned long long found = 0;
    if (!std::strcmp(argv[1], "pull"))
        found = ProbePull(bytes);
    else if (!std::strcmp(argv[1], "tree"))
        found = ProbeTree(bytes);
    else if (!std::strcmp(argv[1], "expat"))
        found = ProbeExpat(doc);
    else if (!std::strcmp(argv[1], "libxml2"))
        found = ProbeLibxml2(doc);
    else if (!std::strcmp(argv[1], "pugixml"))
        found = ProbePugixml(doc);
    else
        return 2;
    std::printf("%zu bytes, %llu found\n", doc.size(), found);
    return 0;
}
