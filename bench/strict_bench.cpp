// Strict mode against lenient mode on the same documents in one run: every event drawn with
// EXMLParser::GetNextEvent from a 32 MB document, once lenient and once with SetStrict(true),
// beside expat (which checks well-formedness too) counting start tags on the same bytes. Three
// shapes: records of short elements, prose with a little markup, and rows of attributes with
// namespaces. The "strict_over_lenient" counter of each strict case is its time over the
// lenient case's time of the same document, measured in the same process.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParser.h>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <map>
#include <string>

namespace {

constexpr size_t kSize = 32u << 20;

enum Shape { kRecords = 0, kProse = 1, kRows = 2 };

char const* const kTerms[] = {"alpha", "beta", "gamma", "delta", "\xC3\xA9t\xC3\xA9", "&lt;x&gt;", "&#233;", "omega",
                              "north", "south", "l'\xC3\xAEle", "z\xC3\xBCrich"};
constexpr unsigned int kTermCount = sizeof(kTerms) / sizeof(kTerms[0]);

std::string Make(Shape shape)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE catalog [\n"
                      "  <!ENTITY org \"Example\">\n  <!ATTLIST item kind CDATA 'plain'>\n]>\n"
                      "<catalog xmlns=\"urn:catalog\" xmlns:x=\"urn:extra\">\n";
    doc.reserve(kSize + 4096);
    unsigned int seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (unsigned long long n = 0; doc.size() < kSize; ++n) {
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

// Seconds per run of the lenient parse of each shape, for the strict cases' ratio.
std::map<int, double>& LenientSeconds()
{
    static std::map<int, double> seconds;
    return seconds;
}

void BM_Vovoze(benchmark::State& state, Shape shape, bool strict)
{
    std::string const& doc = Document(shape);
    Chaine bytes(doc);
    unsigned long long events = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        EInetChaineIStream input(bytes);
        EXMLParser parser(&input);
        parser.SetStrict(strict);
        events = 0;
        while (parser.GetNextEvent() != EXMLParser::eEventNone) ++events;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double perRun = seconds / static_cast<double>(state.iterations());
    if (!strict) LenientSeconds()[shape] = perRun;
    if (strict && LenientSeconds().count(shape))
        state.counters["strict_over_lenient"] = perRun / LenientSeconds()[shape];
    state.counters["events"] = static_cast<double>(events);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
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

// Lenient first, then strict, for each shape: the ratio needs the lenient time of the same run.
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

BENCHMARK_MAIN();
