// Pull parsing throughput: every event of a 100 MB document drawn with EXMLParser::GetNextEvent,
// beside libxml2's SAX2 parser and expat counting the same events (element starts, texts,
// element ends) on the same bytes, for a data-oriented, a text-heavy and an attribute-heavy
// document, and for 10,000 SOAP messages of 1 to 3 KB, each read by a fresh parser (libxml2's
// xmlTextReader is measured too, as ParseTextReader). Also a 1 GB document generated on the fly and drawn through
// GetNextEvent, with the process's peak resident memory (the "peak_rss_MB" counter).
//
// ParserScaling: work that must grow linearly with its input, timed at 1x, 4x and 16x size (the
// counters t1_ms, t4_ms, t16_ms and ratio16 = t16 / t1, which stays near 16 when it is linear
// and under 20 as the limit): a merge of many children into one value, and templates with "//"
// between names over a deeply nested document.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserFilter.h>

#include "PeerPull.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kDocumentSize = 100u << 20;

enum Kind { kData = 0, kText = 1, kAttributes = 2, kSoap = 3 };

char const* const kWords[] = {"lorem",
                              "ipsum",
                              "dolor",
                              "sit",
                              "amet",
                              "consectetur",
                              "adipiscing",
                              "elit",
                              "sed",
                              "do",
                              "eiusmod",
                              "tempor",
                              "incididunt",
                              "ut",
                              "labore",
                              "et",
                              "dolore",
                              "magna",
                              "aliqua",
                              "caf\xC3\xA9",
                              "cr\xC3\xA8me",
                              "&amp;",
                              "l'\xC3\xA9t\xC3\xA9"};
constexpr unsigned int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// A cheap deterministic sequence for the generated values.
struct Sequence {
    unsigned int state = 12345;
    unsigned int Next()
    {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    }
};

// One record of the data-oriented document.
void AppendRecord(std::string& doc, Sequence& seq, unsigned long long n)
{
    doc += "  <order id=\"";
    doc += std::to_string(n);
    doc += "\" status=\"open\">\n    <customer>Customer ";
    doc += std::to_string(seq.Next());
    doc += "</customer>\n    <date>2024-05-";
    doc += std::to_string(10 + seq.Next() % 18);
    doc += "</date>\n    <line><sku>SKU-";
    doc += std::to_string(seq.Next());
    doc += "</sku><qty>";
    doc += std::to_string(1 + seq.Next() % 9);
    doc += "</qty><price>";
    doc += std::to_string(seq.Next() % 500);
    doc += ".50</price></line>\n    <note>";
    doc += kWords[seq.Next() % kWordCount];
    doc += ' ';
    doc += kWords[seq.Next() % kWordCount];
    doc += "</note>\n  </order>\n";
}

// One paragraph of the text-heavy document: a few hundred words, some of them emphasised.
void AppendParagraph(std::string& doc, Sequence& seq)
{
    doc += "  <p>";
    unsigned int words = 150 + seq.Next() % 200;
    for (unsigned int i = 0; i < words; ++i) {
        if (i) doc += (i % 17 == 0) ? "\n    " : " ";
        if (i % 40 == 39) {
            doc += "<em>";
            doc += kWords[seq.Next() % kWordCount];
            doc += "</em>";
        } else {
            doc += kWords[seq.Next() % kWordCount];
        }
    }
    doc += ".</p>\n";
}

// One row of the attribute-heavy document: a dozen attributes on an empty element.
void AppendRow(std::string& doc, Sequence& seq, unsigned long long n)
{
    doc += "  <row id=\"";
    doc += std::to_string(n);
    doc += '"';
    char const* names[] = {"code", "name", "city", "zip", "country", "phone", "mail", "since", "level", "owner", "tag"};
    for (char const* name : names) {
        doc += ' ';
        doc += name;
        doc += "=\"";
        doc += kWords[seq.Next() % kWordCount];
        doc += std::to_string(seq.Next() % 1000);
        doc += '"';
    }
    doc += "/>\n";
}

std::string MakeDocument(Kind kind, size_t size)
{
    std::string doc;
    doc.reserve(size + 4096);
    doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
    Sequence seq;
    for (unsigned long long n = 0; doc.size() < size; ++n) {
        switch (kind) {
        case kData:
            AppendRecord(doc, seq, n);
            break;
        case kText:
            AppendParagraph(doc, seq);
            break;
        case kAttributes:
            AppendRow(doc, seq, n);
            break;
        case kSoap:
            break;  // (many small documents, SoapMessages)
        }
    }
    doc += "</root>\n";
    return doc;
}

// One SOAP 1.1 request of 1 to 3 KB: an envelope with its namespaces, a header, and a method
// with typed parameters and a list of items.
std::string MakeSoapMessage(Sequence& seq, unsigned int n)
{
    std::string m =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
        " <soap:Header><Session xmlns=\"urn:bench\" soap:mustUnderstand=\"1\">S-";
    m += std::to_string(n);
    m += "</Session></soap:Header>\n <soap:Body>\n  <PlaceOrder xmlns=\"urn:bench\">\n";
    m += "   <customer xsi:type=\"xsd:string\">Customer " + std::to_string(seq.Next()) + "</customer>\n";
    m += "   <date xsi:type=\"xsd:dateTime\">2024-05-" + std::to_string(10 + seq.Next() % 18) + "T10:20:30</date>\n";
    unsigned int items = 6 + seq.Next() % 24;
    m += "   <items>\n";
    for (unsigned int i = 0; i < items; ++i) {
        m += "    <item sku=\"SKU-" + std::to_string(seq.Next()) + "\" qty=\"" + std::to_string(1 + seq.Next() % 9) +
             "\"><price xsi:type=\"xsd:decimal\">" + std::to_string(seq.Next() % 500) + ".50</price><note>" +
             kWords[seq.Next() % kWordCount] + " " + kWords[seq.Next() % kWordCount] + "</note></item>\n";
    }
    m += "   </items>\n  </PlaceOrder>\n </soap:Body>\n</soap:Envelope>\n";
    return m;
}

// 10,000 SOAP messages, each read by a fresh parser.
std::vector<std::string> const& SoapMessages()
{
    static std::vector<std::string> const messages = [] {
        std::vector<std::string> all;
        Sequence seq;
        for (unsigned int n = 0; n < 10000; ++n) all.push_back(MakeSoapMessage(seq, n));
        return all;
    }();
    return messages;
}

size_t SoapBytes()
{
    size_t total = 0;
    for (auto const& m : SoapMessages()) total += m.size();
    return total;
}

std::string const& Document(Kind kind)
{
    static std::map<int, std::string> cache;
    auto it = cache.find(kind);
    if (it == cache.end()) it = cache.emplace(kind, MakeDocument(kind, kDocumentSize)).first;
    return it->second;
}

void Report(benchmark::State& state, size_t size, Counts const& counts)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.counters["starts"] = static_cast<double>(counts.starts);
    state.counters["values"] = static_cast<double>(counts.values);
    state.counters["ends"] = static_cast<double>(counts.ends);
}

Counts DrawEvents(EXMLParser& parser)
{
    Counts counts;
    for (;;) {
        switch (parser.GetNextEvent()) {
        case EXMLParser::eEventNone:
            return counts;
        case EXMLParser::eEventStartElement:
            ++counts.starts;
            break;
        case EXMLParser::eEventElementValue:
            ++counts.values;
            break;
        case EXMLParser::eEventEndElement:
            ++counts.ends;
            break;
        }
    }
}

// Draws every event of `doc` with a fresh parser in each round.
void ParseRounds(benchmark::State& state, std::string const& doc)
{
    Chaine bytes(doc.data(), static_cast<unsigned int>(doc.size()));
    Counts counts;
    for (auto _ : state) {
        EInetChaineIStream input(bytes);
        EXMLParser parser(&input);
        counts = DrawEvents(parser);
    }
    Report(state, doc.size(), counts);
}

void BM_Vovoze(benchmark::State& state, Kind kind) { ParseRounds(state, Document(kind)); }

void BM_VovozeSoap(benchmark::State& state)
{
    std::vector<Chaine> messages;
    for (auto const& m : SoapMessages()) messages.emplace_back(m.data(), static_cast<unsigned int>(m.size()));
    Counts counts;
    for (auto _ : state) {
        counts = Counts();
        for (Chaine const& bytes : messages) {
            EInetChaineIStream input(bytes);
            EXMLParser parser(&input);
            Counts one = DrawEvents(parser);
            counts.starts += one.starts;
            counts.values += one.values;
            counts.ends += one.ends;
        }
    }
    Report(state, SoapBytes(), counts);
}

// libxml2's SAX2 interface, the streaming parser that libxml2 itself builds on.
void XMLCALL Sax2Start(void* data, xmlChar const*, xmlChar const*, xmlChar const*, int, xmlChar const**, int, int,
                       xmlChar const**)
{
    ++static_cast<Counts*>(data)->starts;
}

void XMLCALL Sax2End(void* data, xmlChar const*, xmlChar const*, xmlChar const*) { ++static_cast<Counts*>(data)->ends; }

void XMLCALL Sax2Text(void* data, xmlChar const*, int) { ++static_cast<Counts*>(data)->values; }

Counts Sax2Parse(std::string const& doc)
{
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = Sax2Start;
    handler.endElementNs = Sax2End;
    handler.characters = Sax2Text;
    Counts counts;
    xmlSAXUserParseMemory(&handler, &counts, doc.data(), static_cast<int>(doc.size()));
    return counts;
}

void BM_Libxml2Sax2(benchmark::State& state, Kind kind)
{
    Counts counts;
    if (kind == kSoap) {
        for (auto _ : state) {
            counts = Counts();
            for (auto const& m : SoapMessages()) {
                Counts one = Sax2Parse(m);
                counts.starts += one.starts;
                counts.values += one.values;
                counts.ends += one.ends;
            }
        }
        Report(state, SoapBytes(), counts);
        return;
    }
    std::string const& doc = Document(kind);
    for (auto _ : state) counts = Sax2Parse(doc);
    Report(state, doc.size(), counts);
}

void BM_Libxml2(benchmark::State& state, Kind kind)
{
    std::string const& doc = Document(kind);
    Counts counts;
    for (auto _ : state) {
        counts = Counts();
        CountWithTextReader(doc, counts);
    }
    Report(state, doc.size(), counts);
}

// expat hands text out in pieces: a run of pieces with something other than blanks counts once.
struct ExpatCounts {
    Counts counts;
    bool inText = false;
    bool textSeen = false;
    void CloseText()
    {
        if (inText && textSeen) ++counts.values;
        inText = textSeen = false;
    }
};

void XMLCALL ExpatStart(void* data, XML_Char const*, XML_Char const**)
{
    auto* c = static_cast<ExpatCounts*>(data);
    c->CloseText();
    ++c->counts.starts;
}

void XMLCALL ExpatEnd(void* data, XML_Char const*)
{
    auto* c = static_cast<ExpatCounts*>(data);
    c->CloseText();
    ++c->counts.ends;
}

void XMLCALL ExpatText(void* data, XML_Char const* text, int length)
{
    auto* c = static_cast<ExpatCounts*>(data);
    c->inText = true;
    if (!c->textSeen)
        for (int i = 0; i < length && !c->textSeen; ++i)
            c->textSeen = text[i] != ' ' && text[i] != '\n' && text[i] != '\t' && text[i] != '\r';
}

void ExpatParse(benchmark::State& state, std::string const& doc, ExpatCounts& counts)
{
    ParseWithExpat(state, doc, &counts, ExpatStart, ExpatEnd, ExpatText);
}

void BM_Expat(benchmark::State& state, Kind kind)
{
    ExpatCounts counts;
    if (kind == kSoap) {
        for (auto _ : state) {
            counts = ExpatCounts();
            for (auto const& m : SoapMessages()) ExpatParse(state, m, counts);
        }
        Report(state, SoapBytes(), counts.counts);
        return;
    }
    std::string const& doc = Document(kind);
    for (auto _ : state) {
        counts = ExpatCounts();
        ExpatParse(state, doc, counts);
    }
    Report(state, doc.size(), counts.counts);
}

// A data-oriented UTF-8 document of `total` bytes, generated as it is read and never held.
class GeneratedDocument : public EInetIStream {
public:
    explicit GeneratedDocument(unsigned long long total) : m_left(total)
    {
        m_text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
    }

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        unsigned int n = 0;
        while (n < size) {
            if (m_pos == m_text.size()) {
                m_text.clear();
                m_pos = 0;
                if (m_closed) break;
                if (m_left <= 1024) {
                    m_text = "</root>\n";
                    m_closed = true;
                } else {
                    AppendRecord(m_text, m_seq, m_records++);
                }
            }
            size_t take = m_text.size() - m_pos;
            if (take > size - n) take = size - n;
            std::memcpy(buffer + n, m_text.data() + m_pos, take);
            m_pos += take;
            n += static_cast<unsigned int>(take);
            m_left = m_left > take ? m_left - take : 0;
        }
        m_produced += n;
        return n;
    }

public:
    unsigned long long Produced() const { return m_produced; }

private:
    unsigned long long m_left;
    unsigned long long m_produced = 0;
    unsigned long long m_records = 0;
    std::string m_text;
    size_t m_pos = 0;
    bool m_closed = false;
    Sequence m_seq;
};

// Peak resident memory of the process in kB (VmHWM), and its reset to the current size.
long PeakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void ResetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void BM_Vovoze1GB(benchmark::State& state)
{
    unsigned long long const total = 1ull << 30;
    unsigned long long produced = 0;
    Counts counts;
    for (auto _ : state) {
        ResetPeakRss();
        GeneratedDocument source(total);
        EXMLParser parser(&source);
        counts = DrawEvents(parser);
        produced = source.Produced();
        state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKb()) / 1024.0;
    }
    Report(state, produced, counts);
}

// One element `L` with `n` children, all merged into its value.
std::string ManyChildren(unsigned int n)
{
    std::string doc = "<L>";
    for (unsigned int i = 0; i < n; ++i) doc += "<i>x</i>";
    return doc + "</L>";
}

// `n` nested elements, each holding an empty `b` first: every `b` ends the templates' last
// steps, and what lies between is searched for a `y` that none of the levels has.
std::string Nested(unsigned int n)
{
    std::string doc;
    for (unsigned int i = 0; i < n; ++i) doc += "<x><b/>";
    for (unsigned int i = 0; i < n; ++i) doc += "</x>";
    return doc;
}

double SecondsToParse(std::string const& doc, void (*setup)(EXMLParser&))
{
    EInetChaineIStream input(Chaine(doc.data(), static_cast<unsigned int>(doc.size())));
    EXMLParser parser(&input);
    setup(parser);
    auto start = std::chrono::steady_clock::now();
    DrawEvents(parser);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Scaling(benchmark::State& state, std::string (*make)(unsigned int), unsigned int base,
                void (*setup)(EXMLParser&))
{
    std::string docs[3] = {make(base), make(base * 4), make(base * 16)};
    double seconds[3] = {};
    for (auto _ : state) {
        // The best of five rounds at each size: the machine may be busy.
        for (int i = 0; i < 3; ++i) {
            seconds[i] = SecondsToParse(docs[i], setup);
            for (int round = 1; round < 5; ++round) seconds[i] = std::min(seconds[i], SecondsToParse(docs[i], setup));
        }
    }
    state.counters["t1_ms"] = seconds[0] * 1e3;
    state.counters["t4_ms"] = seconds[1] * 1e3;
    state.counters["t16_ms"] = seconds[2] * 1e3;
    state.counters["ratio16"] = seconds[2] / seconds[0];
}

// Tags of `count` attributes each, about 20 MB: the cost per byte must not jump at any count.
void BM_AttributesPerTag(benchmark::State& state)
{
    unsigned int count = static_cast<unsigned int>(state.range(0));
    std::string doc = "<root>\n";
    Sequence seq;
    while (doc.size() < (20u << 20)) {
        doc += "<row";
        for (unsigned int i = 0; i < count; ++i)
            doc += " attribute" + std::to_string(i) + "=\"" + std::to_string(seq.Next()) + "\"";
        doc += "/>\n";
    }
    doc += "</root>\n";
    ParseRounds(state, doc);
}

void MergeChildren(EXMLParser& parser) { parser.SetMergeValue("L", ",", 0); }

void AnyDepthTemplates(EXMLParser& parser)
{
    parser.Data("y//b");
    parser.Data("/x//y/x//b");
    parser.SetMergeValue("//y//x//b", ",", 0);
    static EXMLParserFilter filter = [] {
        EXMLParserFilter f;
        f.SetIgnoreEvents(2);
        f.SetForceEvents("x//y//b", 2);
        return f;
    }();
    parser.SetAcceptFilter(&filter);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The 1 GB run comes first, before the in-memory documents exist, so that the peak memory
    // it shows is the parser's own.
    benchmark::RegisterBenchmark("ParsePull1GB/vovoze/generated", BM_Vovoze1GB)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    struct Input {
        char const* name;
        Kind kind;
    } const inputs[] = {{"data", kData}, {"text", kText}, {"attributes", kAttributes}};
    for (auto const& in : inputs) {
        std::string suffix = std::string("/") + in.name;
        benchmark::RegisterBenchmark(("ParsePull/vovoze" + suffix).c_str(), BM_Vovoze, in.kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ParsePull/libxml2" + suffix).c_str(), BM_Libxml2Sax2, in.kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ParsePull/expat" + suffix).c_str(), BM_Expat, in.kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ParseTextReader/libxml2" + suffix).c_str(), BM_Libxml2, in.kind)
            ->Unit(benchmark::kMillisecond);
    }
    // Many small documents, each read by a fresh parser: what starting a parser costs shows.
    benchmark::RegisterBenchmark("ParsePull/vovoze/soap_10000", BM_VovozeSoap)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ParsePull/libxml2/soap_10000", BM_Libxml2Sax2, kSoap)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ParsePull/expat/soap_10000", BM_Expat, kSoap)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ParseAttributesPerTag/vovoze", BM_AttributesPerTag)
        ->Arg(8)
        ->Arg(16)
        ->Arg(17)
        ->Arg(20)
        ->Arg(32)
        ->Arg(64)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ParserScaling/merge_children", BM_Scaling, ManyChildren, 200000u, MergeChildren)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ParserScaling/any_depth_templates", BM_Scaling, Nested, 50000u, AnyDepthTemplates)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
