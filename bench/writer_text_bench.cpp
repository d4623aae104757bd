// Writing a text-heavy document (about 50 MB of articles: a title and paragraphs of prose with
// characters to escape and accented letters), indented and compact, to memory and to a new
// file, beside pugixml's save. Each library writes its own tree of the same bytes (read once,
// before the clock starts). Throughput is the source document's bytes per second, the same
// measure for both libraries: their outputs differ in size (this library also escapes quotes in
// text, and indents differently), and counting each one's own output would favour the longer.
// The "written_MB" counter gives what each wrote.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>
#include <vovoze/support/EProcessSettings.h>

#include "Sequence.h"
#include "WriterBench.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string TextDocument(size_t size)
{
    char const* const words[] = {"lorem",  "ipsum",     "dolor",        "caf\xC3\xA9",         "cr\xC3\xA8me",
                                 "&amp;",  "&lt;b&gt;", "\"quoted\"",   "l'\xC3\xA9t\xC3\xA9", "magna",
                                 "aliqua", "tempor",    "Z\xC3\xBCrich"};
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<articles>\n";
    Sequence seq(99);
    for (unsigned int n = 0; doc.size() < size; ++n) {
        doc += "  <article>\n    <title>Article " + std::to_string(n) + "</title>\n";
        for (unsigned int p = 0; p < 3 + n % 4; ++p) {
            doc += "    <p>";
            for (unsigned int w = 0, count = 80 + seq.Next() % 160; w < count; ++w) {
                if (w) doc += ' ';
                doc += words[seq.Next() % 13];
            }
            doc += ".</p>\n";
        }
        doc += "  </article>\n";
    }
    return doc + "</articles>\n";
}

// About 50 MB; WRITER_TEXT_BENCH_MB sets another size (a few MB suit an instruction count).
size_t SourceSize()
{
    char const* given = std::getenv("WRITER_TEXT_BENCH_MB");
    int n = given ? std::atoi(given) : 0;
    return size_t(n > 0 ? n : 50) << 20;
}

std::string const& Source()
{
    static std::string const doc = TextDocument(SourceSize());
    return doc;
}

EXMLReader const& VovozeTree()
{
    static EXMLReader const reader = [] {
        EXMLReader r;
        EInetChaineIStream in(Chaine(Source().data(), static_cast<unsigned int>(Source().size())));
        r.Read(&in, EInetEncodedBuffer::eDetect);
        return r;
    }();
    return reader;
}

pugi::xml_document const& PugiTree()
{
    static pugi::xml_document doc;
    static bool const loaded = doc.load_buffer(Source().data(), Source().size());
    (void)loaded;
    return doc;
}

std::string BenchFile() { return writer_bench::BenchFile("writer_text_bench"); }

unsigned long long FileSize(std::string const& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    auto const bytes = static_cast<unsigned long long>(std::ftell(f));
    std::fclose(f);
    return bytes;
}

void Report(benchmark::State& state, unsigned long long written)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Source().size()));
    state.counters["written_MB"] = static_cast<double>(written) / 1e6;
}

void BM_Vovoze(benchmark::State& state, unsigned long flags, bool toFile)
{
    EXMLElement const& tree = VovozeTree().Data();
    unsigned long long bytes = 0;
    auto write = [&](EInetOStream& out) {
        EXMLOptimizeFOStream layout(out, flags);
        EXMLDoc doc(tree.Name(), &layout, false);
        doc <<= tree;
    };
    for (auto _ : state) {
        if (toFile) {
            std::string const path = BenchFile();
            std::remove(path.c_str());
            {
                EInetFileOStream file(Chaine(path.c_str()), true, EInetEncodedBuffer::eUTF8);
                write(file);
                file.End();
            }
            bytes = FileSize(path);
            std::remove(path.c_str());
        } else {
            EInetChaineOStream memory(EInetEncodedBuffer::eUTF8);
            write(memory);
            memory.End();
            bytes = memory.Text().Length();
        }
    }
    Report(state, bytes);
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(void const* data, size_t size) override { text.append(static_cast<char const*>(data), size); }
};

void BM_Pugixml(benchmark::State& state, bool indented, bool toFile)
{
    pugi::xml_document const& doc = PugiTree();
    unsigned int const format = indented ? pugi::format_indent : pugi::format_raw;
    unsigned long long bytes = 0;
    for (auto _ : state) {
        if (toFile) {
            std::string const path = BenchFile();
            std::remove(path.c_str());
            FILE* f = std::fopen(path.c_str(), "wb");
            pugi::xml_writer_file file(f);
            doc.save(file, "\t", format, pugi::encoding_utf8);
            std::fclose(f);
            bytes = FileSize(path);
            std::remove(path.c_str());
        } else {
            StringWriter memory;
            doc.save(memory, "\t", format, pugi::encoding_utf8);
            bytes = memory.text.size();
        }
    }
    Report(state, bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    // WRITER_TEXT_BENCH_CODE_PAGE=utf-8 runs in that text code page (chosen before any text).
    if (char const* codePage = std::getenv("WRITER_TEXT_BENCH_CODE_PAGE"))
        EProcessSettings::Set("Text.CodePage", codePage);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    struct Layout {
        char const* name;
        unsigned long flags;
        bool indented;
    } const layouts[] = {{"indented", 0, true}, {"compact", 3, false}};
    for (Layout const& layout : layouts) {
        for (bool toFile : {false, true}) {
            std::string const suffix = std::string("/text/") + layout.name + (toFile ? "/file" : "/memory");
            benchmark::RegisterBenchmark(("Write/vovoze/tree" + suffix).c_str(), BM_Vovoze, layout.flags, toFile)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Write/pugixml/tree" + suffix).c_str(), BM_Pugixml, layout.indented, toFile)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
