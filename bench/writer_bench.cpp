// Writer: documents written indented and compact, to a file, to memory and to a size-computing
// stream, beside pugixml's save of the same documents.
//
// - data: about 100 MB of orders with attributes, short text fields and nested lines;
//   - vovoze/stream: produced by direct writer calls (Add, SetAttrib, SetValue) from values the
//     application holds (a cycle of 4,096 records' texts, numbered ids), no tree held;
//   - vovoze/tree: the same document held as an EXMLElement tree, written with EXMLDoc <<= tree;
// - attributes: about 30 MB of empty elements with 8 to 30 attributes each, as a tree;
// - soap: 10,000 SOAP request envelopes of 1 to 3 KB, each its own document written with a new
//   EXMLDoc (as a message is written for a call), one after the other on the same stream;
// - pugixml/tree: pugixml's save of documents of the same shape and text (declaration, tab
//   indentation or raw form), to a file, to a std::string and to a byte-counting writer.
//
// Throughput is the bytes of the document (as written in that layout) per second. Files are
// written as new files (see WriteVovoze) in a folder in memory (see WriterBench.h); the library
// writes UTF-8 through its encoding filter.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetComputeSizeOStream.h>
#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

#include "WriterBench.h"
#include "WriterDocuments.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace writer_docs;

// About 100 MB indented (about 80 MB compact). WRITER_BENCH_ORDERS sets another number of records
// (a few thousand keep the whole tree in the processor's caches).
unsigned int Orders()
{
    char const* given = std::getenv("WRITER_BENCH_ORDERS");
    int n = given ? std::atoi(given) : 0;
    return n > 0 ? static_cast<unsigned int>(n) : 290000;
}
unsigned int const kOrders = Orders();

EXMLElement const& Tree()
{
    static EXMLElement const tree = OrdersTree(kOrders);
    return tree;
}

enum class Source { eCalls, eTree, eAttributes, eSoap };
enum class Target { eFile, eMemory, eSize };

// The vovoze trees of a source other than calls: one for the attribute document, one per message
// for SOAP (each made on first use only).
std::vector<EXMLElement> const& VovozeTrees(Source source)
{
    if (source == Source::eSoap) {
        static std::vector<EXMLElement> const soap = MakeVovozeTrees(SoapMessages());
        return soap;
    }
    static std::vector<EXMLElement> const attributes = MakeVovozeTrees({AttributeDocument()});
    return attributes;
}

std::vector<std::unique_ptr<pugi::xml_document>> const& PugixmlDocuments(Source source)
{
    if (source == Source::eSoap) {
        static auto const soap = MakePugixmlDocuments(SoapMessages());
        return soap;
    }
    static auto const attributes = MakePugixmlDocuments({AttributeDocument()});
    return attributes;
}

std::string BenchFile() { return writer_bench::BenchFile("writer_bench"); }

// Writes the document once; returns its size in bytes.
unsigned long long WriteVovoze(Source source, unsigned long flags, Target target)
{
    auto write = [&](EInetOStream& out) {
        EXMLOptimizeFOStream layout(out, flags);
        if (source == Source::eCalls || source == Source::eTree) {
            EXMLDoc doc(kOrdersName, &layout, false);
            if (source == Source::eTree)
                doc <<= Tree();
            else
                WriteByCalls(doc, kOrders);
            return;
        }
        for (EXMLElement const& tree : VovozeTrees(source)) {
            EXMLDoc doc(tree.Name(), &layout, false);
            doc <<= tree;
        }
    };
    if (target == Target::eSize) {
        EInetComputeSizeOStream size(EInetEncodedBuffer::eUTF8);
        write(size);
        size.End();
        return size.Size(true);
    }
    if (target == Target::eMemory) {
        EInetChaineOStream memory(EInetEncodedBuffer::eUTF8);
        write(memory);
        memory.End();
        return memory.Text().Length();
    }
    // Appending to a new file, as pugixml's save_file writes one: replacing a file (append false)
    // also syncs it to the disk before putting it in place, which measures the disk instead.
    std::string const path = BenchFile();
    std::remove(path.c_str());
    unsigned long long bytes;
    {
        EInetFileOStream file(Chaine(path.c_str()), true, EInetEncodedBuffer::eUTF8);
        write(file);
        file.End();
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    bytes = static_cast<unsigned long long>(std::ftell(f));
    std::fclose(f);
    std::remove(path.c_str());
    return bytes;
}

void BM_Vovoze(benchmark::State& state, Source source, unsigned long flags, Target target)
{
    if (source == Source::eTree)
        Tree();
    else if (source == Source::eCalls)
        RecordCycle();
    else
        VovozeTrees(source);
    unsigned long long bytes = 0;
    for (auto _ : state) bytes += WriteVovoze(source, flags, target);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// ---------------------------------------------------------------- pugixml

pugi::xml_document const& PugiTree()
{
    static std::unique_ptr<pugi::xml_document> const doc = OrdersPugixml(kOrders);
    return *doc;
}

void BM_Pugixml(benchmark::State& state, Source source, bool indented, Target target)
{
    std::vector<pugi::xml_document const*> docs;
    if (source == Source::eTree)
        docs.push_back(&PugiTree());
    else
        for (auto const& doc : PugixmlDocuments(source)) docs.push_back(doc.get());
    unsigned int const format = indented ? pugi::format_indent : pugi::format_raw;
    unsigned long long bytes = 0;
    for (auto _ : state) {
        if (target == Target::eSize) {
            CountingWriter counter;
            for (auto const* doc : docs) doc->save(counter, "\t", format, pugi::encoding_utf8);
            bytes += counter.bytes;
        } else if (target == Target::eMemory) {
            StringWriter memory;
            for (auto const* doc : docs) doc->save(memory, "\t", format, pugi::encoding_utf8);
            bytes += memory.text.size();
        } else {
            std::string const path = BenchFile();
            std::remove(path.c_str());
            FILE* f = std::fopen(path.c_str(), "wb");
            pugi::xml_writer_file file(f);
            for (auto const* doc : docs) doc->save(file, "\t", format, pugi::encoding_utf8);
            bytes += static_cast<unsigned long long>(std::ftell(f));
            std::fclose(f);
            std::remove(path.c_str());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void Register()
{
    struct Layout {
        char const* name;
        unsigned long flags;
        bool indented;
    } const layouts[] = {{"indented", 0, true}, {"compact", 3, false}};
    struct Out {
        char const* name;
        Target target;
    } const outs[] = {{"file", Target::eFile}, {"memory", Target::eMemory}, {"size", Target::eSize}};
    struct Document {
        char const* name;
        Source source;
    } const documents[] = {{"data", Source::eTree}, {"attributes", Source::eAttributes}, {"soap", Source::eSoap}};
    auto add = [](std::string const& name, auto&&... args) {
        benchmark::RegisterBenchmark(name.c_str(), args...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    for (Document const& document : documents) {
        for (Layout const& layout : layouts) {
            for (Out const& out : outs) {
                std::string const suffix = std::string(document.name) + "/" + layout.name + "/" + out.name;
                add("Write/vovoze/tree/" + suffix, BM_Vovoze, document.source, layout.flags, out.target);
                add("Write/pugixml/tree/" + suffix, BM_Pugixml, document.source, layout.indented, out.target);
                if (document.source == Source::eTree) {
                    add("Write/vovoze/stream/" + suffix, BM_Vovoze, Source::eCalls, layout.flags, out.target);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
