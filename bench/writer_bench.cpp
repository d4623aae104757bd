// Writer: a data-oriented document of about 100 MB (orders with attributes, short text fields
// and nested lines), written indented and compact, to a file and to a size-computing stream.
//
// - vovoze/stream: the document produced by direct writer calls (Add, SetAttrib, SetValue) from
//   values the application holds (a cycle of 4,096 records' texts, numbered ids), no tree held;
// - vovoze/tree: the same document held as an EXMLElement tree, written with EXMLDoc <<= tree;
// - pugixml/tree: pugixml's save of a document of the same shape and text (declaration, tab
//   indentation or raw form), to a file and to a byte-counting writer.
//
// Throughput is the bytes of the document (as written in that layout) per second. Files are
// written as new files (see WriteVovoze); the library writes UTF-8 through its encoding filter.
#include <vovoze/imported/EInetComputeSizeOStream.h>
#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// About 100 MB indented (about 80 MB compact). WRITER_BENCH_ORDERS sets another number of records
// (a few thousand keep the whole tree in the processor's caches).
unsigned int Orders()
{
    char const* given = std::getenv("WRITER_BENCH_ORDERS");
    int n = given ? std::atoi(given) : 0;
    return n > 0 ? static_cast<unsigned int>(n) : 290000;
}
unsigned int const kOrders = Orders();
constexpr unsigned int kLinesPerOrder = 3;

// The text of record `i`: every value differs from one record to the next.
struct Record {
    char id[16], amount[24], customer[64], date[24], note[64];
    char sku[kLinesPerOrder][24], qty[kLinesPerOrder][8], text[kLinesPerOrder][48];
    bool hasNote;

    explicit Record(unsigned int i)
    {
        std::snprintf(id, sizeof id, "%u", i + 100000);
        std::snprintf(amount, sizeof amount, "%u.%02u", (i * 7919u) % 100000u, i % 100u);
        std::snprintf(customer, sizeof customer, i % 5 ? "Customer %u" : "Customer %u & Sons <Ltd>", i % 9973u);
        std::snprintf(date, sizeof date, "2024-%02u-%02uT%02u:%02u:%02u", i % 12 + 1, i % 28 + 1, i % 24,
                      i % 60, (i * 7) % 60);
        hasNote = i % 3 == 0;
        std::snprintf(note, sizeof note, "Deliver before noon, call \"%u\" first", i % 1000u);
        for (unsigned int l = 0; l < kLinesPerOrder; ++l) {
            std::snprintf(sku[l], sizeof sku[l], "SKU-%05u-%u", (i * 31u + l) % 100000u, l);
            std::snprintf(qty[l], sizeof qty[l], "%u", (i + l) % 20 + 1);
            std::snprintf(text[l], sizeof text[l], "Article number %u of the catalogue", (i + l * 17) % 5000u);
        }
    }
};

Chaine const kOrdersName("orders"), kOrder("order"), kId("id"), kStatus("status"), kCurrency("currency"),
    kCustomer("customer"), kDate("date"), kAmount("amount"), kLines("lines"), kLine("line"), kSku("sku"),
    kQty("qty"), kNote("note"), kOpen("open"), kEur("EUR");

// ---------------------------------------------------------------- vovoze

// The texts of a cycle of records, made once, as an application holds the values it writes.
struct RecordTexts {
    EVariant id, amount, customer, date, note;
    EVariant sku[kLinesPerOrder], qty[kLinesPerOrder], text[kLinesPerOrder];
    bool hasNote;
};

std::vector<RecordTexts> const& RecordCycle()
{
    static std::vector<RecordTexts> const cycle = [] {
        std::vector<RecordTexts> texts(4096);
        for (unsigned int i = 0; i < texts.size(); ++i) {
            Record r(i);
            RecordTexts& t = texts[i];
            t.id = EVariant(r.id);
            t.amount = EVariant(r.amount);
            t.customer = EVariant(r.customer);
            t.date = EVariant(r.date);
            t.note = EVariant(r.note);
            t.hasNote = r.hasNote;
            for (unsigned int l = 0; l < kLinesPerOrder; ++l) {
                t.sku[l] = EVariant(r.sku[l]);
                t.qty[l] = EVariant(r.qty[l]);
                t.text[l] = EVariant(r.text[l]);
            }
        }
        return texts;
    }();
    return cycle;
}

void WriteByCalls(EXMLDoc& doc)
{
    std::vector<RecordTexts> const& cycle = RecordCycle();
    EVariant const open(kOpen), eur(kEur);
    for (unsigned int i = 0; i < kOrders; ++i) {
        RecordTexts const& r = cycle[i % cycle.size()];
        EXMLGenElement& order = doc.Add(kOrder);
        order.SetAttrib(kId, EVariant(static_cast<int>(i) + 100000)).SetAttrib(kStatus, open).SetAttrib(kCurrency, eur);
        order.Add(kCustomer).SetValue(r.customer);
        order.Add(kDate).SetValue(r.date);
        order.Add(kAmount).SetValue(r.amount);
        EXMLGenElement& lines = order.Add(kLines);
        for (unsigned int l = 0; l < kLinesPerOrder; ++l) {
            EXMLGenElement& line = lines.Add(kLine);
            line.SetAttrib(kSku, r.sku[l]).SetAttrib(kQty, r.qty[l]);
            line.SetValue(r.text[l]);
        }
        EXMLGenElement& note = order.Add(kNote);
        if (r.hasNote) note.SetValue(r.note);
    }
}

EXMLElement const& Tree()
{
    static EXMLElement const tree = [] {
        EXMLElement root(kOrdersName);
        EVariant const open(kOpen), eur(kEur);
        for (unsigned int i = 0; i < kOrders; ++i) {
            Record r(i);
            EXMLElement& order = root.Add(kOrder);
            order.SetAttrib(kId, EVariant(r.id)).SetAttrib(kStatus, open).SetAttrib(kCurrency, eur);
            order.Add(kCustomer).SetValue(EVariant(r.customer));
            order.Add(kDate).SetValue(EVariant(r.date));
            order.Add(kAmount).SetValue(EVariant(r.amount));
            EXMLElement& lines = order.Add(kLines);
            for (unsigned int l = 0; l < kLinesPerOrder; ++l) {
                EXMLElement& line = lines.Add(kLine);
                line.SetAttrib(kSku, EVariant(r.sku[l])).SetAttrib(kQty, EVariant(r.qty[l]));
                line.SetValue(EVariant(r.text[l]));
            }
            EXMLElement& note = order.Add(kNote);
            if (r.hasNote) note.SetValue(EVariant(r.note));
        }
        return root;
    }();
    return tree;
}

enum class Source { eCalls, eTree };
enum class Target { eFile, eSize };

std::string BenchFile()
{
    return "/tmp/vovoze_writer_bench_" + std::to_string(getpid()) + ".xml";
}

// Writes the document once; returns its size in bytes.
unsigned long long WriteVovoze(Source source, unsigned long flags, Target target)
{
    auto write = [&](EInetOStream& out) {
        EXMLOptimizeFOStream layout(out, flags);
        EXMLDoc doc(kOrdersName, &layout, false);
        if (source == Source::eTree) doc <<= Tree();
        else WriteByCalls(doc);
    };
    if (target == Target::eSize) {
        EInetComputeSizeOStream size(EInetEncodedBuffer::eUTF8);
        write(size);
        size.End();
        return size.Size(true);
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
    if (source == Source::eTree) Tree();
    else RecordCycle();
    unsigned long long bytes = 0;
    for (auto _ : state) bytes += WriteVovoze(source, flags, target);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// ---------------------------------------------------------------- pugixml

pugi::xml_document const& PugiTree()
{
    static std::unique_ptr<pugi::xml_document> const doc = [] {
        auto d = std::make_unique<pugi::xml_document>();
        pugi::xml_node root = d->append_child("orders");
        for (unsigned int i = 0; i < kOrders; ++i) {
            Record r(i);
            pugi::xml_node order = root.append_child("order");
            order.append_attribute("id").set_value(r.id);
            order.append_attribute("status").set_value("open");
            order.append_attribute("currency").set_value("EUR");
            order.append_child("customer").text().set(r.customer);
            order.append_child("date").text().set(r.date);
            order.append_child("amount").text().set(r.amount);
            pugi::xml_node lines = order.append_child("lines");
            for (unsigned int l = 0; l < kLinesPerOrder; ++l) {
                pugi::xml_node line = lines.append_child("line");
                line.append_attribute("sku").set_value(r.sku[l]);
                line.append_attribute("qty").set_value(r.qty[l]);
                line.text().set(r.text[l]);
            }
            pugi::xml_node note = order.append_child("note");
            if (r.hasNote) note.text().set(r.note);
        }
        return d;
    }();
    return *doc;
}

struct CountingWriter : pugi::xml_writer {
    unsigned long long bytes = 0;
    void write(void const*, size_t size) override { bytes += size; }
};

void BM_Pugixml(benchmark::State& state, bool indented, Target target)
{
    pugi::xml_document const& doc = PugiTree();
    unsigned int const format = indented ? pugi::format_indent : pugi::format_raw;
    unsigned long long bytes = 0;
    for (auto _ : state) {
        if (target == Target::eSize) {
            CountingWriter counter;
            doc.save(counter, "\t", format, pugi::encoding_utf8);
            bytes += counter.bytes;
        } else {
            std::string const path = BenchFile();
            doc.save_file(path.c_str(), "\t", format, pugi::encoding_utf8);
            FILE* f = std::fopen(path.c_str(), "rb");
            std::fseek(f, 0, SEEK_END);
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
    } const outs[] = {{"file", Target::eFile}, {"size", Target::eSize}};
    for (Layout const& layout : layouts) {
        for (Out const& out : outs) {
            std::string const suffix = std::string(layout.name) + "/" + out.name;
            benchmark::RegisterBenchmark(("Write/vovoze/tree/" + suffix).c_str(), BM_Vovoze, Source::eTree,
                                         layout.flags, out.target)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Write/pugixml/tree/" + suffix).c_str(), BM_Pugixml, layout.indented,
                                         out.target)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Write/vovoze/stream/" + suffix).c_str(), BM_Vovoze, Source::eCalls,
                                         layout.flags, out.target)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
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
