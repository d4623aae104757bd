// Reading a 100 MB data-oriented document into a tree: EXMLReader beside pugixml's and libxml2's
// DOM parse of the same file, in the same run.
//
// The file is generated once at start (orders with attributes, nested records and short texts,
// indented) in the temporary folder and removed at the end. Each measured parse runs in a child
// process of its own (fork), so that its peak memory can be read apart from the others: the
// counter "peak_memory_MB" is the child's peak resident memory minus that of a child that parses
// nothing. The time is that of the parse alone, reading the file included (the tree is not
// freed: the child exits). "elements" counts the named elements of the tree, the same for all.
//
// Aims: faster than libxml2's DOM, within 2 times pugixml's time, less memory than libxml2.
// A summary with those ratios is printed on standard error after the table.
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr unsigned long long kDocumentSize = 100ull << 20;

std::string g_path;

// Writes the document: about 100 MB of orders, each with a customer record and a few lines.
void Generate(std::string const& path)
{
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    unsigned long long written = 0;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<orders>\n";
    static char const* const cities[] = {"Gen\xC3\xA8ve", "Z\xC3\xBCrich", "Lausanne", "Neuch\xC3\xA2tel", "Basel"};
    char buffer[512];
    for (unsigned int n = 1; written < kDocumentSize; ++n) {
        chunk.clear();
        std::snprintf(buffer, sizeof buffer,
                      "  <order id=\"%u\" date=\"2024-%02u-%02uT10:%02u:00\" status=\"%s\">\n"
                      "    <customer number=\"C%06u\">\n      <name>Customer %u</name>\n      <city>%s</city>\n"
                      "      <email>customer%u@example.com</email>\n    </customer>\n",
                      n, n % 12 + 1, n % 28 + 1, n % 60, n % 3 ? "open" : "shipped", n % 100000, n, cities[n % 5], n);
        chunk += buffer;
        for (unsigned int line = 1; line <= 1 + n % 4; ++line) {
            std::snprintf(buffer, sizeof buffer,
                          "    <line sku=\"SKU-%u-%u\" qty=\"%u\">\n      <price currency=\"CHF\">%u.%02u</price>\n"
                          "      <description>Widget &amp; part %u, size %u</description>\n    </line>\n",
                          n % 997, line, line * 3, n % 500, n % 100, line, n % 40);
            chunk += buffer;
        }
        chunk += "    <note>Deliver before noon; ring twice.</note>\n  </order>\n";
        out << chunk;
        written += chunk.size();
    }
    out << "</orders>\n";
}

struct Outcome {
    double seconds = 0;
    unsigned long long elements = 0;
};

unsigned long long CountVovoze(EXMLElement const& root)
{
    unsigned long long count = 0;
    std::vector<EXMLElement const*> pending{&root};
    while (!pending.empty()) {
        EXMLElement const* e = pending.back();
        pending.pop_back();
        if (!e->Name().IsEmpty()) ++count;
        for (unsigned int i = 0; i < e->Size(); ++i) pending.push_back(&(*e)[i]);
    }
    return count;
}

unsigned long long CountPugi(pugi::xml_node root)
{
    unsigned long long count = 0;
    std::vector<pugi::xml_node> pending{root};
    while (!pending.empty()) {
        pugi::xml_node n = pending.back();
        pending.pop_back();
        if (n.type() == pugi::node_element) ++count;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) pending.push_back(c);
    }
    return count;
}

unsigned long long CountLibxml2(xmlNodePtr root)
{
    unsigned long long count = 0;
    std::vector<xmlNodePtr> pending{root};
    while (!pending.empty()) {
        xmlNodePtr n = pending.back();
        pending.pop_back();
        if (n->type == XML_ELEMENT_NODE) ++count;
        for (xmlNodePtr c = n->children; c; c = c->next) pending.push_back(c);
    }
    return count;
}

using Clock = std::chrono::steady_clock;

// The parses, as run in the child. Each leaves its tree alive until the child exits.
Outcome ParseVovoze()
{
    auto const start = Clock::now();
    auto* reader = new EXMLReader(Chaine(g_path.c_str()), EInetEncodedBuffer::eDetect);
    Outcome o{std::chrono::duration<double>(Clock::now() - start).count(), 0};
    o.elements = CountVovoze(reader->Data());
    return o;
}

Outcome ParsePugixml()
{
    auto const start = Clock::now();
    auto* doc = new pugi::xml_document;
    pugi::xml_parse_result const result = doc->load_file(g_path.c_str());
    Outcome o{std::chrono::duration<double>(Clock::now() - start).count(), 0};
    if (result) o.elements = CountPugi(doc->document_element());
    return o;
}

Outcome ParseLibxml2()
{
    auto const start = Clock::now();
    xmlDocPtr doc = xmlReadFile(g_path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
    Outcome o{std::chrono::duration<double>(Clock::now() - start).count(), 0};
    if (doc) o.elements = CountLibxml2(xmlDocGetRootElement(doc));
    return o;
}

Outcome ParseNothing() { return {}; }

struct ChildResult {
    Outcome outcome;
    double peakMB = 0;
};

// Runs `parse` in a child process; its peak resident memory comes from wait4.
ChildResult RunInChild(Outcome (*parse)())
{
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_t const pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Outcome const o = parse();
        ssize_t const n = write(fds[1], &o, sizeof o);
        _exit(n == static_cast<ssize_t>(sizeof o) ? 0 : 1);
    }
    close(fds[1]);
    ChildResult r;
    ssize_t const n = read(fds[0], &r.outcome, sizeof r.outcome);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (n != static_cast<ssize_t>(sizeof r.outcome) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r.outcome = Outcome{};
        r.peakMB = -1;
        return r;
    }
    r.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
    return r;
}

struct Summary {
    double mbPerSecond = 0;
    double peakMB = 0;
    unsigned long long elements = 0;
};
std::map<std::string, Summary> g_summary;

void ReadTree(benchmark::State& state, char const* library, Outcome (*parse)())
{
    double const baseline = RunInChild(&ParseNothing).peakMB;
    double best = 0;
    ChildResult last;
    for (auto _ : state) {
        last = RunInChild(parse);
        if (last.peakMB < 0) {
            state.SkipWithError("the parse failed");
            return;
        }
        state.SetIterationTime(last.outcome.seconds);
        if (best == 0 || last.outcome.seconds < best) best = last.outcome.seconds;
    }
    double const mb = static_cast<double>(std::filesystem::file_size(g_path)) / (1 << 20);
    double const peak = last.peakMB - baseline;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(g_path)));
    state.counters["peak_memory_MB"] = peak;
    state.counters["elements"] = static_cast<double>(last.outcome.elements);
    g_summary[library] = Summary{mb / best, peak, last.outcome.elements};
}

void PrintSummary()
{
    if (g_summary.size() != 3) return;
    Summary const& v = g_summary["vovoze"];
    Summary const& p = g_summary["pugixml"];
    Summary const& x = g_summary["libxml2"];
    std::fprintf(stderr, "\n%-10s %10s %16s %12s\n", "library", "MB/s", "peak memory MB", "elements");
    for (char const* name : {"vovoze", "pugixml", "libxml2"}) {
        Summary const& s = g_summary[name];
        std::fprintf(stderr, "%-10s %10.1f %16.1f %12llu\n", name, s.mbPerSecond, s.peakMB, s.elements);
    }
    std::fprintf(stderr, "\ntime against libxml2: %.2f (aim below 1)\n", x.mbPerSecond / v.mbPerSecond);
    std::fprintf(stderr, "time against pugixml: %.2f (aim at most 2)\n", p.mbPerSecond / v.mbPerSecond);
    std::fprintf(stderr, "memory against libxml2: %.2f (aim below 1)\n", v.peakMB / x.peakMB);
    if (v.elements != p.elements || v.elements != x.elements)
        std::fprintf(stderr, "warning: the trees differ in their number of elements\n");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    xmlInitParser();
    char const* dir = std::getenv("VOVOZE_BENCH_DIR");
    g_path = (dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) /
             ("vovoze-reader-bench-" + std::to_string(getpid()) + ".xml");
    Generate(g_path);

    for (auto [name, library, parse] : {std::tuple{"ReadTree/vovoze/orders100MB", "vovoze", &ParseVovoze},
                                        std::tuple{"ReadTree/pugixml/orders100MB", "pugixml", &ParsePugixml},
                                        std::tuple{"ReadTree/libxml2/orders100MB", "libxml2", &ParseLibxml2}}) {
        benchmark::RegisterBenchmark(name, ReadTree, library, parse)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!std::getenv("VOVOZE_BENCH_KEEP")) std::filesystem::remove(g_path);
    PrintSummary();
    xmlCleanupParser();
    return 0;
}
