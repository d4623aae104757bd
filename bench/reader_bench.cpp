// Reading documents into trees and destroying them again: EXMLReader beside pugixml's and
// libxml2's DOM parse of the same bytes, in the same run.
//
// Four inputs, generated once at start: a data-oriented document of 100 MB (orders with
// attributes, nested records and short texts, indented), an attribute-heavy one of 50 MB (rows of
// 8 to 30 attributes each), a text-heavy one of 50 MB (paragraphs with some inline markup), and
// 10,000 SOAP messages of 1 to 3 KB each, every message read by a fresh reader (a fresh document
// for the peers), as a client reads its answers.
//
// Each measured run takes place in a child process of its own (fork): the input is first loaded
// in memory (not timed); the time is that of reading the tree and destroying it. The peak of the
// child's resident memory, less that of a child that only loads the input, is the tree's memory
// (counter "tree_memory_MB", taken with the tree kept alive at its peak); "memory_over_file" is
// that over the input's size. Of the messages a client keeps one at a time, so there the memory is
// what the first message's tree holds on the heap (malloc's count of bytes in use, read first thing
// in a fresh child), over that message's size. "destroy_ms" is the best time of destroying the
// trees alone (every message's, or the whole document's), timed in a pass of its own. "elements" counts the named
// elements, the same for all libraries. A summary of the ratios against pugixml is printed on standard error after the
// table.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>

#include "SoapAnswer.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

enum Input { kData, kAttributes, kText, kSoap };
char const* const kInputNames[] = {"data100MB", "attributes50MB", "text50MB", "soap10000"};

// A cheap deterministic sequence for the generated values.
struct Sequence {
    unsigned int state = 2024;
    unsigned int Next()
    {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    }
};

char const* const kWords[] = {"alpha",  "beta",  "gamma", "delta",     "Gen\xC3\xA8ve", "Z\xC3\xBCrich",
                              "widget", "&amp;", "part",  "delivery",  "invoice",       "\xC3\xA9t\xC3\xA9",
                              "noon",   "ring",  "twice", "warehouse", "&lt;tag&gt;",   "quantity"};
constexpr unsigned int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

void AppendWords(std::string& out, Sequence& seq, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += kWords[seq.Next() % kWordCount];
    }
}

// Orders, each with a customer record and a few lines.
std::string MakeData(size_t size)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<orders>\n";
    char buffer[512];
    for (unsigned int n = 1; doc.size() < size; ++n) {
        std::snprintf(buffer, sizeof buffer,
                      "  <order id=\"%u\" date=\"2024-%02u-%02uT10:%02u:00\" status=\"%s\">\n"
                      "    <customer number=\"C%06u\">\n      <name>Customer %u</name>\n      <city>%s</city>\n"
                      "      <email>customer%u@example.com</email>\n    </customer>\n",
                      n, n % 12 + 1, n % 28 + 1, n % 60, n % 3 ? "open" : "shipped", n % 100000, n, kWords[4 + n % 2],
                      n);
        doc += buffer;
        for (unsigned int line = 1; line <= 1 + n % 4; ++line) {
            std::snprintf(buffer, sizeof buffer,
                          "    <line sku=\"SKU-%u-%u\" qty=\"%u\">\n      <price currency=\"CHF\">%u.%02u</price>\n"
                          "      <description>Widget &amp; part %u, size %u</description>\n    </line>\n",
                          n % 997, line, line * 3, n % 500, n % 100, line, n % 40);
            doc += buffer;
        }
        doc += "    <note>Deliver before noon; ring twice.</note>\n  </order>\n";
    }
    doc += "</orders>\n";
    return doc;
}

// Rows of 8 to 30 attributes, short values.
std::string MakeAttributes(size_t size)
{
    std::string doc = "<?xml version=\"1.0\"?>\n<table>\n";
    Sequence seq;
    for (unsigned int n = 1; doc.size() < size; ++n) {
        doc += "  <row";
        unsigned int const count = 8 + n % 23;
        for (unsigned int a = 0; a < count; ++a) {
            doc += " field";
            doc += std::to_string(a);
            doc += "=\"";
            if (a % 3 == 0)
                doc += std::to_string(seq.Next());
            else
                AppendWords(doc, seq, 1 + a % 2);
            doc += '"';
        }
        doc += "/>\n";
    }
    doc += "</table>\n";
    return doc;
}

// Chapters of paragraphs, some words in inline elements.
std::string MakeText(size_t size)
{
    std::string doc = "<?xml version=\"1.0\"?>\n<book>\n";
    Sequence seq;
    for (unsigned int n = 1; doc.size() < size; ++n) {
        doc += "<chapter n=\"" + std::to_string(n) + "\"><title>";
        AppendWords(doc, seq, 4);
        doc += "</title>\n";
        for (unsigned int p = 0; p < 6; ++p) {
            doc += "<p>";
            AppendWords(doc, seq, 40 + seq.Next() % 60);
            doc += " <em>";
            AppendWords(doc, seq, 2);
            doc += "</em> ";
            AppendWords(doc, seq, 20 + seq.Next() % 40);
            doc += "</p>\n";
        }
        doc += "</chapter>\n";
    }
    doc += "</book>\n";
    return doc;
}

// One SOAP answer of 1 to 3 KB (SoapAnswer.h), customers named with two words.
std::string MakeSoapMessage(Sequence& seq)
{
    return SoapAnswer(seq, [&seq](std::string& m) { AppendWords(m, seq, 2); });
}

// The input, as bytes: one document, or the messages one after the other. Held as Chaine, which
// the reader's stream shares without a copy; the peers read the same bytes.
std::vector<Chaine> g_inputs[4];

Chaine Bytes(std::string const& text) { return Chaine(text.data(), static_cast<unsigned int>(text.size())); }

std::vector<Chaine> MakeInput(Input input)
{
    switch (input) {
    case kData:
        return {Bytes(MakeData(100u << 20))};
    case kAttributes:
        return {Bytes(MakeAttributes(50u << 20))};
    case kText:
        return {Bytes(MakeText(50u << 20))};
    case kSoap: {
        std::vector<Chaine> messages;
        Sequence seq;
        for (int i = 0; i < 10000; ++i) messages.push_back(Bytes(MakeSoapMessage(seq)));
        return messages;
    }
    }
    return {};
}

size_t InputBytes(Input input)
{
    size_t bytes = 0;
    for (Chaine const& s : g_inputs[input]) bytes += s.Length();
    return bytes;
}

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

// What a child reports.
struct Outcome {
    double seconds = 0;
    unsigned long long elements = 0;
    bool ok = false;
    // The heap bytes that the first message's tree holds, read first thing in the child (SOAP only).
    double messageTreeBytes = 0;
    // The time of destroying the trees alone: every message's, or the one large document's.
    double destroySeconds = 0;
};

// The bytes the heap has handed out and not been given back (mapped blocks included).
double HeapInUse()
{
    struct mallinfo2 const info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// One library's work on one input, run in a child: read every document into a tree and destroy
// it (timed); then read the first document again and keep it, so that the peak memory is the
// tree's (counted, not timed).
struct Library {
    virtual ~Library() = default;
    // Reads `bytes` into a tree that lives until Drop; returns its named elements.
    virtual unsigned long long Read(Chaine const& bytes, bool count) = 0;
    virtual void Drop() = 0;
};

struct Vovoze : Library {
    EXMLReader* reader = nullptr;
    unsigned long long Read(Chaine const& bytes, bool count) override
    {
        EInetChaineIStream in(bytes);
        reader = new EXMLReader;
        reader->Read(&in, EInetEncodedBuffer::eDetect);
        return count ? CountVovoze(reader->Data()) : 0;
    }
    void Drop() override
    {
        delete reader;
        reader = nullptr;
    }
};

struct Pugixml : Library {
    pugi::xml_document* doc = nullptr;
    unsigned long long Read(Chaine const& bytes, bool count) override
    {
        doc = new pugi::xml_document;
        if (!doc->load_buffer(bytes.c_str(), bytes.Length())) std::abort();
        return count ? CountPugi(doc->document_element()) : 0;
    }
    void Drop() override
    {
        delete doc;
        doc = nullptr;
    }
};

struct Libxml2 : Library {
    xmlDocPtr doc = nullptr;
    unsigned long long Read(Chaine const& bytes, bool count) override
    {
        doc = xmlReadMemory(bytes.c_str(), static_cast<int>(bytes.Length()), nullptr, nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
        if (!doc) std::abort();
        return count ? CountLibxml2(xmlDocGetRootElement(doc)) : 0;
    }
    void Drop() override
    {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
};

Library* MakeLibrary(char const* name)
{
    std::string n = name;
    if (n == "vovoze") return new Vovoze;
    if (n == "pugixml") return new Pugixml;
    if (n == "libxml2") return new Libxml2;
    return nullptr;
}

// Runs in the child: the timed reads and destructions, then the counted tree kept alive.
Outcome Work(char const* library, Input input, bool measure)
{
    Outcome o;
    if (!measure) {
        o.ok = true;
        return o;
    }
    Library* lib = MakeLibrary(library);
    if (input == kSoap) {
        // One answer kept, as a client holds it: what its tree holds on the heap, in a process
        // that has read nothing before (so one-time costs of a first read count too).
        double const before = HeapInUse();
        lib->Read(g_inputs[input].front(), false);
        o.messageTreeBytes = HeapInUse() - before;
        lib->Drop();
    }
    auto const start = Clock::now();
    for (Chaine const& bytes : g_inputs[input]) {
        lib->Read(bytes, false);
        lib->Drop();
    }
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    unsigned long long elements = 0;
    // The destructions are timed again on their own here, one at a time (the peak memory is
    // reached before the last one).
    auto const timedDrop = [&] {
        auto const dropStart = Clock::now();
        lib->Drop();
        o.destroySeconds += std::chrono::duration<double>(Clock::now() - dropStart).count();
    };
    for (Chaine const& bytes : g_inputs[input]) {
        elements += lib->Read(bytes, true);
        if (input == kSoap) timedDrop();  // a client keeps one answer at a time
    }
    if (input != kSoap) timedDrop();
    o.elements = elements;
    o.ok = true;
    return o;
}

struct ChildResult {
    Outcome outcome;
    double peakMB = -1;
};

// Runs `Work` in a child process; its peak resident memory comes from wait4.
ChildResult RunInChild(char const* library, Input input, bool measure)
{
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    std::fflush(nullptr);
    pid_t const pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Outcome const o = Work(library, input, measure);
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
    if (n != static_cast<ssize_t>(sizeof r.outcome) || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !r.outcome.ok)
        return ChildResult{};
    r.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
    return r;
}

struct Summary {
    double mbPerSecond = 0;
    double memoryOverFile = 0;
    unsigned long long elements = 0;
};
std::map<std::string, std::map<std::string, Summary>> g_summary;  // input -> library -> figures

void ReadTree(benchmark::State& state, char const* library, Input input)
{
    double const baseline = RunInChild(library, input, false).peakMB;
    double best = 0;
    double bestDestroy = 0;
    ChildResult last;
    for (auto _ : state) {
        last = RunInChild(library, input, true);
        if (last.peakMB < 0) {
            state.SkipWithError("the read failed");
            return;
        }
        state.SetIterationTime(last.outcome.seconds);
        if (best == 0 || last.outcome.seconds < best) best = last.outcome.seconds;
        if (bestDestroy == 0 || last.outcome.destroySeconds < bestDestroy) bestDestroy = last.outcome.destroySeconds;
    }
    double const bytes = static_cast<double>(InputBytes(input));
    // The growth of the peak resident memory while the tree is kept; for the messages, of which a
    // client keeps one at a time, the heap that one message's tree holds over that message's size.
    double const memory = input == kSoap ? last.outcome.messageTreeBytes / (1 << 20) : last.peakMB - baseline;
    double const source = input == kSoap ? static_cast<double>(g_inputs[input].front().Length()) : bytes;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["tree_memory_MB"] = memory;
    state.counters["memory_over_file"] = memory / (source / (1 << 20));
    state.counters["elements"] = static_cast<double>(last.outcome.elements);
    state.counters["destroy_ms"] = bestDestroy * 1e3;
    g_summary[kInputNames[input]][library] =
        Summary{bytes / 1e6 / best, memory / (source / (1 << 20)), last.outcome.elements};
}

void PrintSummary()
{
    std::fprintf(stderr, "\n%-16s %-8s %10s %8s %14s %12s\n", "input", "library", "MB/s", "vs pugi", "memory/file",
                 "elements");
    for (auto const& [input, libraries] : g_summary) {
        auto pugi = libraries.find("pugixml");
        for (auto const& [library, s] : libraries) {
            double ratio =
                pugi != libraries.end() && pugi->second.mbPerSecond > 0 ? s.mbPerSecond / pugi->second.mbPerSecond : 0;
            std::fprintf(stderr, "%-16s %-8s %10.1f %8.2f %14.2f %12llu\n", input.c_str(), library.c_str(),
                         s.mbPerSecond, ratio, s.memoryOverFile, s.elements);
        }
        if (pugi != libraries.end()) {
            for (auto const& [library, s] : libraries)
                if (s.elements != pugi->second.elements)
                    std::fprintf(stderr,
                                 "warning: %s: the trees of %s and pugixml differ in their number of elements\n",
                                 input.c_str(), library.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    xmlInitParser();
    for (Input input : {kData, kAttributes, kText, kSoap}) {
        g_inputs[input] = MakeInput(input);
        for (char const* library : {"vovoze", "pugixml", "libxml2"}) {
            std::string name = std::string("ReadTree/") + library + "/" + kInputNames[input];
            benchmark::RegisterBenchmark(name.c_str(), ReadTree, library, input)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    xmlCleanupParser();
    return 0;
}
