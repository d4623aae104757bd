// Strict mode against lenient mode on the same documents in one run: every event drawn with
// EXMLParser::GetNextEvent from a 32 MB document, once lenient and once with SetStrict(true),
// beside expat (which checks well-formedness too) counting start tags on the same bytes. Three
// shapes: records of short elements, prose with a little markup, and rows of attributes with
// namespaces. BM_StrictOverLenient runs both modes in turns on each document and gives the
// fastest strict run over the fastest lenient one ("strict_over_lenient").
//
// `strict_bench probe records|prose|rows strict|lenient [PASSES]` instead makes one pass (or
// PASSES) over a 4 MB document of that shape in ProbeStrictPass, for callgrind
// (valgrind --tool=callgrind --toggle-collect=ProbeStrictPass ...) or perf stat.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParser.h>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr size_t kSize = 32u << 20;

enum Shape { kRecords = 0, kProse = 1, kRows = 2 };

char const* const kTerms[] = {"alpha",  "beta",  "gamma", "delta", "\xC3\xA9t\xC3\xA9", "&lt;x&gt;",
                              "&#233;", "omega", "north", "south", "l'\xC3\xAEle",      "z\xC3\xBCrich"};
constexpr unsigned int kTermCount = sizeof(kTerms) / sizeof(kTerms[0]);

std::string Make(Shape shape, size_t size = kSize)
{
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE catalog [\n"
        "  <!ENTITY org \"Example\">\n  <!ATTLIST item kind CDATA 'plain'>\n]>\n"
        "<catalog xmlns=\"urn:catalog\" xmlns:x=\"urn:extra\">\n";
    doc.reserve(size + 4096);
    unsigned int seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (unsigned long long n = 0; doc.size() < size; ++n) {
        std::string id = std::to_string(n);
        switch (shape) {
        case kRecords:
            doc += " <item id=\"" + id + "\">\n  <name>" + kTerms[next() % kTermCount] + " " + id +
                   "</name>\n  <price currency=\"EUR\">" + std::to_string(next() % 1000) + ".25</price>\n  <x:stock>" +
                   std::to_string(next() % 50) + "</x:stock>\n  <!-- checked -->\n  <by>&org;</by>\n </item>\n";
            break;
        case kProse: {
            doc += " <para n=\"" + id + "\">";
            unsigned int words = 120 + next() % 120;
            for (unsigned int w = 0; w < words; ++w) {
                if (w) doc += w % 13 ? " " : "\n   ";
                if (w % 30 == 29)
                    doc += std::string("<b>") + kTerms[next() % kTermCount] + "</b>";
                else
                    doc += kTerms[next() % kTermCount];
            }
            doc += "<![CDATA[ a < b ]]>.</para>\n";
            break;
        }
        case kRows:
            doc += " <x:row id=\"" + id + "\"";
            for (char const* name : {"a", "bb", "ccc", "dd", "e", "ff", "ggg", "x:h", "x:ii"}) {
                doc += ' ';
                doc += name;
                doc += "=\"";
                doc += kTerms[next() % kTermCount];
                doc += '"';
            }
            doc += "/>\n";
            break;
        }
    }
    doc += "</catalog>\n";
    return doc;
}

std::string const& Document(Shape shape)
{
    static std::map<int, std::string> documents;
    auto found = documents.find(shape);
    if (found == documents.end()) found = documents.emplace(shape, Make(shape)).first;
    return found->second;
}

// Draws every event of `bytes`; returns their number.
unsigned long long DrawAll(Chaine const& bytes, bool strict)
{
    EInetChaineIStream input(bytes);
    EXMLParser parser(&input);
    parser.SetStrict(strict);
    unsigned long long events = 0;
    while (parser.GetNextEvent() != EXMLParser::eEventNone) ++events;
    return events;
}

void BM_Vovoze(benchmark::State& state, Shape shape, bool strict)
{
    std::string const& doc = Document(shape);
    Chaine bytes(doc);
    unsigned long long events = 0;
    for (auto _ : state) events = DrawAll(bytes, strict);
    state.counters["events"] = static_cast<double>(events);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

// Lenient and strict in turns on one document, each iteration timing both: the fastest strict
// run over the fastest lenient run, so that a machine busy with other work shifts both alike.
void BM_StrictOverLenient(benchmark::State& state, Shape shape)
{
    Chaine bytes(Document(shape));
    double lenient = 1e9, strict = 1e9;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(DrawAll(bytes, false));
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(DrawAll(bytes, true));
        auto t2 = std::chrono::steady_clock::now();
        lenient = std::min(lenient, std::chrono::duration<double>(t1 - t0).count());
        strict = std::min(strict, std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["lenient_ms"] = lenient * 1000;
    state.counters["strict_ms"] = strict * 1000;
    state.counters["strict_over_lenient"] = strict / lenient;
}

void XMLCALL CountStart(void* data, XML_Char const*, XML_Char const**) { ++*static_cast<unsigned long long*>(data); }

void BM_Expat(benchmark::State& state, Shape shape)
{
    std::string const& doc = Document(shape);
    unsigned long long starts = 0;
    for (auto _ : state) {
        starts = 0;
        XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
        XML_SetUserData(parser, &starts);
        XML_SetStartElementHandler(parser, CountStart);
        if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
            state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
        XML_ParserFree(parser);
    }
    state.counters["starts"] = static_cast<double>(starts);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

BENCHMARK_CAPTURE(BM_StrictOverLenient, records, kRecords)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK_CAPTURE(BM_StrictOverLenient, prose, kProse)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK_CAPTURE(BM_StrictOverLenient, rows, kRows)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK_CAPTURE(BM_Vovoze, records_lenient, kRecords, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Vovoze, records_strict, kRecords, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Expat, records, kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Vovoze, prose_lenient, kProse, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Vovoze, prose_strict, kProse, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Expat, prose, kProse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Vovoze, rows_lenient, kRows, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Vovoze, rows_strict, kRows, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Expat, rows, kRows)->Unit(benchmark::kMillisecond);

}  // namespace

// One pass of the probe, in a function of its own so that callgrind can count only it.
extern "C" __attribute__((noinline)) unsigned long long ProbeStrictPass(Chaine const& bytes, bool strict)
{
    return DrawAll(bytes, strict);
}

int main(int argc, char** argv)
{
    if (argc > 1 && !std::strcmp(argv[1], "probe")) {
        char const* const shapes[] = {"records", "prose", "rows"};
        int shape = -1;
        for (int s = 0; (argc == 4 || argc == 5) && s < 3; ++s)
            if (!std::strcmp(argv[2], shapes[s])) shape = s;
        if (shape < 0 || (std::strcmp(argv[3], "strict") != 0 && std::strcmp(argv[3], "lenient") != 0)) {
            std::fprintf(stderr, "usage: %s probe records|prose|rows strict|lenient [PASSES]\n", argv[0]);
            return 2;
        }
        int passes = argc == 5 ? std::max(1, std::atoi(argv[4])) : 1;
        std::string doc = Make(static_cast<Shape>(shape), 4u << 20);
        Chaine bytes(doc);
        unsigned long long events = 0;
        for (int pass = 0; pass < passes; ++pass) events = ProbeStrictPass(bytes, !std::strcmp(argv[3], "strict"));
        std::printf("%zu bytes, %llu events\n", doc.size(), events);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
