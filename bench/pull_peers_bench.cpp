// Pull parsing beside the streaming peers on the inputs the other parser benchmarks leave out:
// - utf16: a data-oriented document of orders (about 64 MB) in UTF-16LE with a byte order mark;
// - attributes8to30: 32 MB of empty rows with 8 to 30 attributes each, so that every tag size
//   the parser meets in practice is in the mix;
// - soap_10000_four_parsers: 10,000 SOAP messages of 1 to 3 KB, each read by a fresh parser, so
//   that xmlTextReader is measured beside the other three on the same messages.
// Every library counts the same events (element starts, texts, element ends) from the same
// bytes, loaded in memory before the clock starts.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParser.h>

#include "PeerPull.h"
#include "Sequence.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <string>
#include <vector>

namespace {

// Each generator writes its text from a Sequence started at 777, Documents builds the inputs once
// and keeps them until the process ends, and each BM_ function drives one library over the same
// list of byte strings. A benchmark clears its Counts at the start of a pass, fills it through
// callbacks or a pull loop, and hands it to Report after the timed loop. The printed counts are
// therefore those of one pass, however many passes were run. main registers every pairing of
// library and input first, and nothing is parsed until RunSpecifiedBenchmarks.
char const* const kWords[] = {"alpha",  "beta",    "caf\xC3\xA9", "cr\xC3\xA8me", "&amp;",    "Z\xC3\xBCrich",
                              "widget", "invoice", "quantity",    "\xE2\x82\xAC", "delivery", "noon"};
// Taken from the array, so a word can be added without touching the draws below. The words are
// pasted unescaped into both element text and quoted attribute values, so each must be valid UTF-8
// with its markup characters already escaped, as "&amp;" is.
constexpr unsigned int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// The declaration names UTF-16 while the string returned is still UTF-8, so it has to pass through
// ToUtf16LE before a parser sees it. The size is that of the UTF-8 text and is tested before each
// order, so the result runs past it by at most one order and the closing tag.
std::string DataDocument(size_t size)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<orders>\n";
    Sequence seq(777);
    for (unsigned int n = 0; doc.size() < size; ++n) {
        doc += "  <order id=\"" + std::to_string(n) + "\" status=\"open\">\n    <customer>Customer " +
               std::to_string(seq.Next()) + "</customer>\n    <line><sku>SKU-" + std::to_string(seq.Next()) +
               "</sku><qty>" + std::to_string(1 + seq.Next() % 9) + "</qty></line>\n    <note>" +
               kWords[seq.Next() % kWordCount] + " " + kWords[seq.Next() % kWordCount] + "</note>\n  </order>\n";
    }
    return doc + "</orders>\n";
}

std::string AttributeDocument(size_t size)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rows>\n";
    Sequence seq(777);
    for (unsigned int n = 0; doc.size() < size; ++n) {
        doc += "  <row";
        // Remainders run from 0 to 22, which gives 8 to 30 attributes.
        unsigned int const count = 8 + seq.Next() % 23;
        // Numbering the names by position keeps them distinct within a row; XML refuses a tag that
        // repeats an attribute.
        for (unsigned int i = 0; i < count; ++i)
            doc += " a" + std::to_string(i) + "=\"" + kWords[seq.Next() % kWordCount] +
                   std::to_string(seq.Next() % 1000) + "\"";
        doc += "/>\n";
    }
    return doc + "</rows>\n";
}

// UTF-8 (well formed, as generated above) to UTF-16LE with a byte order mark.
std::string ToUtf16LE(std::string const& utf8)
{
    std::string out = "\xFF\xFE";
    // Twice the input is the worst case, reached by plain ASCII: two- and three-byte characters
    // become one unit of two bytes, and four-byte ones become two units. With the mark's two bytes
    // added, the appends never have to reallocate.
    out.reserve(utf8.size() * 2 + 2);
    auto unit = [&](unsigned int u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (size_t i = 0; i < utf8.size();) {
        unsigned char const c = static_cast<unsigned char>(utf8[i]);
        unsigned int cp = c;
        size_t length = 1;
        if (c >= 0xF0)
            length = 4, cp = c & 0x07;
        else if (c >= 0xE0)
            length = 3, cp = c & 0x0F;
        else if (c >= 0xC0)
            length = 2, cp = c & 0x1F;
        // Each continuation byte adds six bits. For the euro sign, E2 82 AC, the lead byte leaves
        // 2, then 82 gives 0x82 and AC gives 0x20AC, written as the bytes AC 20.
        for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (cp >= 0x10000) {
            // Characters beyond 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // which splits into D83D and DE00. No word in kWords is that long, so the present
            // inputs do not come here.
            cp -= 0x10000;
            unit(0xD800 | (cp >> 10));
            unit(0xDC00 | (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// Draws from the caller's sequence instead of starting its own, so successive messages differ in
// length and values. The item count lies between 6 and 29.
std::string MakeSoapMessage(Sequence& seq, unsigned int n)
{
    std::string m =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
        " <soap:Header><Session xmlns=\"urn:bench\" soap:mustUnderstand=\"1\">S-" +
        std::to_string(n) + "</Session></soap:Header>\n <soap:Body>\n  <PlaceOrder xmlns=\"urn:bench\">\n   <items>\n";
    unsigned int const items = 6 + seq.Next() % 24;
    for (unsigned int i = 0; i < items; ++i)
        m += "    <item sku=\"SKU-" + std::to_string(seq.Next()) + "\" qty=\"" + std::to_string(1 + seq.Next() % 9) +
             "\"><price xsi:type=\"xsd:decimal\">" + std::to_string(seq.Next() % 500) + ".50</price><note>" +
             kWords[seq.Next() % kWordCount] + "</note></item>\n";
    return m + "   </items>\n  </PlaceOrder>\n </soap:Body>\n</soap:Envelope>\n";
}

enum Input { kUtf16, kAttributes, kSoap };

// The first call builds all three inputs, whichever one is asked for; later calls only return a
// reference.
std::vector<std::string> const& Documents(Input input)
{
    static std::vector<std::string> const utf16 = {ToUtf16LE(DataDocument(32u << 20))};
    static std::vector<std::string> const attributes = {AttributeDocument(32u << 20)};
    static std::vector<std::string> const soap = [] {
        std::vector<std::string> all;
        Sequence seq(777);
        for (unsigned int n = 0; n < 10000; ++n) all.push_back(MakeSoapMessage(seq, n));
        return all;
    }();
    return input == kUtf16 ? utf16 : input == kAttributes ? attributes : soap;
}

// Throughput is measured against the raw input bytes, so the UTF-16 document counts at its doubled
// size. The number of texts is not reported: a streaming parser may deliver one text in several
// calls, so that figure need not agree between libraries.
void Report(benchmark::State& state, Input input, Counts const& counts)
{
    size_t bytes = 0;
    for (auto const& doc : Documents(input)) bytes += doc.size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["starts"] = static_cast<double>(counts.starts);
    state.counters["ends"] = static_cast<double>(counts.ends);
}

void BM_Vovoze(benchmark::State& state, Input input)
{
    // The copies into Chaine are made before the timed loop starts and so stay out of the
    // measurement.
    std::vector<Chaine> docs;
    for (auto const& doc : Documents(input)) docs.emplace_back(doc.data(), static_cast<unsigned int>(doc.size()));
    Counts counts;
    for (auto _ : state) {
        counts = Counts();
        for (Chaine const& bytes : docs) {
            // The parser is given a pointer to the stream, so the stream is declared first and
            // destroyed last.
            EInetChaineIStream in(bytes);
            EXMLParser parser(&in);
            for (;;) {
                EXMLParser::eEventType const event = parser.GetNextEvent();
                if (event == EXMLParser::eEventNone) break;
                if (event == EXMLParser::eEventStartElement)
                    ++counts.starts;
                else if (event == EXMLParser::eEventElementValue)
                    ++counts.values;
                else if (event == EXMLParser::eEventEndElement)
                    ++counts.ends;
            }
        }
    }
    Report(state, input, counts);
}

void XMLCALL Sax2Start(void* data, xmlChar const*, xmlChar const*, xmlChar const*, int, xmlChar const**, int, int,
                       xmlChar const**)
{
    ++static_cast<Counts*>(data)->starts;
}
void XMLCALL Sax2End(void* data, xmlChar const*, xmlChar const*, xmlChar const*) { ++static_cast<Counts*>(data)->ends; }
void XMLCALL Sax2Text(void* data, xmlChar const*, int) { ++static_cast<Counts*>(data)->values; }

void BM_Libxml2Sax2(benchmark::State& state, Input input)
{
    xmlSAXHandler handler{};
    // Without this mark libxml2 ignores the namespace-aware callbacks set below. The handlers left
    // null by the zeroed structure are simply not called.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = Sax2Start;
    handler.endElementNs = Sax2End;
    handler.characters = Sax2Text;
    Counts counts;
    for (auto _ : state) {
        counts = Counts();
        for (auto const& doc : Documents(input))
            if (xmlSAXUserParseMemory(&handler, &counts, doc.data(), static_cast<int>(doc.size())) != 0)
                state.SkipWithError("libxml2 refused the document");
    }
    Report(state, input, counts);
}

void BM_Libxml2Reader(benchmark::State& state, Input input)
{
    Counts counts;
    for (auto _ : state) {
        // Reset outside the document loop, so that the 10,000 messages add up in one Counts.
        counts = Counts();
        for (auto const& doc : Documents(input)) CountWithTextReader(doc, counts);
    }
    Report(state, input, counts);
}

void XMLCALL ExpatStart(void* data, XML_Char const*, XML_Char const**) { ++static_cast<Counts*>(data)->starts; }
void XMLCALL ExpatEnd(void* data, XML_Char const*) { ++static_cast<Counts*>(data)->ends; }
void XMLCALL ExpatText(void* data, XML_Char const*, int) { ++static_cast<Counts*>(data)->values; }

void BM_Expat(benchmark::State& state, Input input)
{
    Counts counts;
    for (auto _ : state) {
        counts = Counts();
        for (auto const& doc : Documents(input)) ParseWithExpat(state, doc, &counts, ExpatStart, ExpatEnd, ExpatText);
    }
    Report(state, input, counts);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Initialises libxml2's global state once, ahead of the timed runs.
    xmlInitParser();
    struct Row {
        char const* name;
        Input input;
    } const rows[] = {{"utf16", kUtf16}, {"attributes8to30", kAttributes}, {"soap_10000_four_parsers", kSoap}};
    for (Row const& row : rows) {
        std::string const suffix = std::string("/") + row.name;
        benchmark::RegisterBenchmark(("ParsePull/vovoze" + suffix).c_str(), BM_Vovoze, row.input)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ParsePull/libxml2" + suffix).c_str(), BM_Libxml2Sax2, row.input)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ParsePull/xmlTextReader" + suffix).c_str(), BM_Libxml2Reader, row.input)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ParsePull/expat" + suffix).c_str(), BM_Expat, row.input)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Frees libxml2's global state, so it must follow the last use of the library.
    xmlCleanupParser();
    return 0;
}
