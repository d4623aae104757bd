// The work that bench/callgrind counts instructions of: one pass over a 10 MB document held in
// memory, by this library or a peer, in a function of its own so that the count can be limited
// to it (valgrind --toggle-collect=Probe*). Generating the document is not counted.
//
// usage: instructions_probe pull|tree|soap|soap-fixed|soap-pugixml|expat|libxml2|pugixml
//        instructions_probe write-data|write-stream|write-soap|write-data-pugixml|write-soap-pugixml
//                           [compact|indented] [memory|size|file]
// Prints the document's size in bytes, then what the pass found (element starts, or the root's
// children for a tree), so that a pass that did nothing shows. "soap" reads 2,000 SOAP answers of
// 1 to 3 KB instead, each by a fresh reader whose tree is then destroyed (what a client pays per
// message); "soap-fixed" 2,000 of the smallest message (a declaration and an empty root), what
// each message pays whatever its size; "soap-pugixml" the same answers by fresh pugixml
// documents.
// The write passes save the documents of the writer benchmarks (WriterDocuments.h): "write-data"
// 20,000 orders held as a tree, "write-stream" the same orders by writer calls, "write-soap"
// 10,000 SOAP requests each written as a document of its own, one after the other; the pugixml
// twins save the same trees with pugixml. Compact by default, to a growing string in memory
// (UTF-8); "size" counts the bytes only, "file" writes a new file in /tmp. They print the bytes
// written.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetComputeSizeOStream.h>
#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

#include "Sequence.h"
#include "SoapAnswer.h"
#include "WriterDocuments.h"

#include <expat.h>
#include <libxml/parser.h>
#include <pugixml.hpp>

#include <unistd.h>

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

enum class WriteTarget { eMemory, eSize, eFile };

std::string ProbeFile() { return "/tmp/vovoze_writer_probe_" + std::to_string(getpid()) + ".xml"; }

// Runs `write` on a stream of `target`, through the layout `flags`; returns the bytes written.
template <class Write>
unsigned long long WriteTo(WriteTarget target, unsigned long flags, Write&& write)
{
    if (target == WriteTarget::eSize) {
        EInetComputeSizeOStream size(EInetEncodedBuffer::eUTF8);
        {
            EXMLOptimizeFOStream layout(size, flags);
            write(layout);
        }
        size.End();
        return size.Size(true);
    }
    if (target == WriteTarget::eMemory) {
        EInetChaineOStream memory(EInetEncodedBuffer::eUTF8);
        {
            EXMLOptimizeFOStream layout(memory, flags);
            write(layout);
        }
        memory.End();
        return memory.Text().Length();
    }
    std::string const path = ProbeFile();
    std::remove(path.c_str());
    unsigned long long bytes = 0;
    {
        EInetFileOStream file(Chaine(path.c_str()), true, EInetEncodedBuffer::eUTF8);
        {
            EXMLOptimizeFOStream layout(file, flags);
            write(layout);
        }
        file.End();
    }
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes = static_cast<unsigned long long>(std::ftell(f));
        std::fclose(f);
    }
    std::remove(path.c_str());
    return bytes;
}

// Saves `docs` with pugixml to `target`, through its own writers; returns the bytes written.
unsigned long long SavePugixml(std::vector<pugi::xml_document const*> const& docs, WriteTarget target, bool indented)
{
    unsigned int const format = indented ? pugi::format_indent : pugi::format_raw;
    if (target == WriteTarget::eSize) {
        writer_docs::CountingWriter counter;
        for (auto const* doc : docs) doc->save(counter, "\t", format, pugi::encoding_utf8);
        return counter.bytes;
    }
    if (target == WriteTarget::eMemory) {
        writer_docs::StringWriter memory;
        for (auto const* doc : docs) doc->save(memory, "\t", format, pugi::encoding_utf8);
        return memory.text.size();
    }
    std::string const path = ProbeFile();
    std::remove(path.c_str());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    pugi::xml_writer_file file(f);
    for (auto const* doc : docs) doc->save(file, "\t", format, pugi::encoding_utf8);
    auto const bytes = static_cast<unsigned long long>(std::ftell(f));
    std::fclose(f);
    std::remove(path.c_str());
    return bytes;
}

}  // namespace

// The data tree written as one document.
extern "C" __attribute__((noinline)) unsigned long long ProbeWriteData(EXMLElement const& tree, WriteTarget target,
                                                                       unsigned long flags)
{
    return WriteTo(target, flags, [&](EInetOStream& out) {
        EXMLDoc doc(tree.Name(), &out, false);
        doc <<= tree;
    });
}

// The same orders written by writer calls, without a tree.
extern "C" __attribute__((noinline)) unsigned long long ProbeWriteStream(unsigned int orders, WriteTarget target,
                                                                         unsigned long flags)
{
    return WriteTo(target, flags, [&](EInetOStream& out) {
        EXMLDoc doc(writer_docs::kOrdersName, &out, false);
        writer_docs::WriteByCalls(doc, orders);
    });
}

// Each message written as a document of its own, one after the other on the same stream.
extern "C" __attribute__((noinline)) unsigned long long ProbeWriteSoap(std::vector<EXMLElement> const& messages,
                                                                       WriteTarget target, unsigned long flags)
{
    return WriteTo(target, flags, [&](EInetOStream& out) {
        for (EXMLElement const& message : messages) {
            EXMLDoc doc(message.Name(), &out, false);
            doc <<= message;
        }
    });
}

extern "C" __attribute__((noinline)) unsigned long long ProbeWriteDataPugixml(pugi::xml_document const& tree,
                                                                              WriteTarget target, bool indented)
{
    return SavePugixml({&tree}, target, indented);
}

extern "C" __attribute__((noinline)) unsigned long long ProbeWriteSoapPugixml(
    std::vector<pugi::xml_document const*> const& messages, WriteTarget target, bool indented)
{
    return SavePugixml(messages, target, indented);
}

namespace {

// The write passes: argv[2] the layout, argv[3] the destination.
int RunWriteProbe(int argc, char** argv)
{
    std::string const what = argv[1];
    bool const indented = argc > 2 && !std::strcmp(argv[2], "indented");
    unsigned long const flags = indented ? 0 : 3;
    WriteTarget target = WriteTarget::eMemory;
    if (argc > 3 && !std::strcmp(argv[3], "size")) target = WriteTarget::eSize;
    if (argc > 3 && !std::strcmp(argv[3], "file")) target = WriteTarget::eFile;
    constexpr unsigned int kProbeOrders = 20000;
    unsigned long long bytes = 0;
    if (what == "write-data") {
        EXMLElement const tree = writer_docs::OrdersTree(kProbeOrders);
        bytes = ProbeWriteData(tree, target, flags);
    } else if (what == "write-stream") {
        writer_docs::RecordCycle();
        bytes = ProbeWriteStream(kProbeOrders, target, flags);
    } else if (what == "write-soap") {
        std::vector<EXMLElement> const messages = writer_docs::MakeVovozeTrees(writer_docs::SoapMessages());
        bytes = ProbeWriteSoap(messages, target, flags);
    } else if (what == "write-data-pugixml") {
        auto const tree = writer_docs::OrdersPugixml(kProbeOrders);
        bytes = ProbeWriteDataPugixml(*tree, target, indented);
    } else if (what == "write-soap-pugixml") {
        auto const docs = writer_docs::MakePugixmlDocuments(writer_docs::SoapMessages());
        std::vector<pugi::xml_document const*> messages;
        for (auto const& doc : docs) messages.push_back(doc.get());
        bytes = ProbeWriteSoapPugixml(messages, target, indented);
    } else {
        return 2;
    }
    std::printf("%llu bytes written\n", bytes);
    return 0;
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
    if (argc >= 2 && !std::strncmp(argv[1], "write-", 6)) return RunWriteProbe(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: %s pull|tree|soap|soap-fixed|soap-pugixml|expat|libxml2|pugixml\n"
                     "       %s write-data|write-stream|write-soap|write-data-pugixml|write-soap-pugixml "
                     "[compact|indented] [memory|size|file]\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (!std::strcmp(argv[1], "soap-fixed")) {
        // What each message pays whatever its size: the smallest message (a declaration and an
        // empty root) read the same way.
        std::vector<Chaine> const messages(2000, Chaine("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a/>"));
        std::printf("%llu found\n", ProbeSoap(messages));
        return 0;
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
