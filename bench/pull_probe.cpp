// Instruction counts of the string and decoding work under pull parsing, for callgrind:
//   valgrind --tool=callgrind --toggle-collect=Probe* pull_probe data|text|soap|chaine
// data and text: every event of a 4 MB document (records of short fields; paragraphs of prose);
// soap: 500 messages of 1 to 3 KB, each read by a fresh parser that detects its encoding;
// chaine: a scratch string refilled a million times by single characters and short pieces, the
// way a tokenizer fills its text. Generating the inputs is not counted.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParser.h>

#include "Sequence.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

char const* const kWords[] = {"lorem", "ipsum",  "dolor", "caf\xC3\xA9",
                              "&amp;", "tempor", "magna", "l'\xC3\xA9t\xC3\xA9"};

std::string Word(Sequence& seq) { return kWords[seq.Next() % 8]; }

std::string Document(bool text)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
    Sequence seq(777);
    for (unsigned int n = 0; doc.size() < (4u << 20); ++n) {
        if (text) {
            doc += "  <p>";
            for (unsigned int i = 0; i < 150 + seq.Next() % 200; ++i) {
                doc += i % 17 == 0 ? "\n    " : " ";
                doc += i % 40 == 39 ? "<em>" + Word(seq) + "</em>" : Word(seq);
            }
            doc += ".</p>\n";
        } else {
            doc += "  <order id=\"" + std::to_string(n) + "\" status=\"open\">\n    <customer>Customer " +
                   std::to_string(seq.Next()) + "</customer>\n    <line><sku>SKU-" + std::to_string(seq.Next()) +
                   "</sku><qty>" + std::to_string(1 + seq.Next() % 9) + "</qty><price>" +
                   std::to_string(seq.Next() % 500) + ".50</price></line>\n    <note>" + Word(seq) + " " + Word(seq) +
                   "</note>\n  </order>\n";
        }
    }
    return doc + "</root>\n";
}

std::vector<Chaine> SoapMessages()
{
    std::vector<Chaine> all;
    Sequence seq(99);
    for (unsigned int n = 0; n < 500; ++n) {
        std::string m =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n <soap:Body>\n"
            "  <PlaceOrder xmlns=\"urn:bench\">\n   <items>\n";
        for (unsigned int i = 6 + seq.Next() % 24; i > 0; --i)
            m += "    <item sku=\"SKU-" + std::to_string(seq.Next()) + "\"><price xsi:type=\"xsd:decimal\">" +
                 std::to_string(seq.Next() % 500) + ".50</price><note>" + Word(seq) + "</note></item>\n";
        m += "   </items>\n  </PlaceOrder>\n </soap:Body>\n</soap:Envelope>\n";
        all.emplace_back(m.data(), static_cast<unsigned int>(m.size()));
    }
    return all;
}

unsigned long long Draw(Chaine const& bytes)
{
    unsigned long long events = 0;
    EInetChaineIStream in(bytes);
    EXMLParser parser(&in);
    while (parser.GetNextEvent() != EXMLParser::eEventNone) ++events;
    return events;
}

}  // namespace

extern "C" __attribute__((noinline)) unsigned long long ProbeDocument(Chaine const& bytes) { return Draw(bytes); }

extern "C" __attribute__((noinline)) unsigned long long ProbeMessages(std::vector<Chaine> const& messages)
{
    unsigned long long events = 0;
    for (Chaine const& m : messages) events += Draw(m);
    return events;
}

extern "C" __attribute__((noinline)) unsigned long long ProbeChaine(unsigned int rounds)
{
    Chaine scratch;
    unsigned long long total = 0;
    for (unsigned int r = 0; r < rounds; ++r) {
        scratch.Truncate(0);
        for (char c : std::string_view("Customer")) scratch += c;
        scratch += ' ';
        scratch.Append("4711", 4);
        scratch += std::string_view(" open");
        Chaine value = scratch;  // handed out, then the scratch is refilled
        total += value.Length();
    }
    return total;
}

int main(int argc, char** argv)
{
    char const* mode = argc == 2 ? argv[1] : "";
    unsigned long long found = 0;
    if (!std::strcmp(mode, "data") || !std::strcmp(mode, "text")) {
        std::string const doc = Document(mode[0] == 't');
        found = ProbeDocument(Chaine(doc.data(), static_cast<unsigned int>(doc.size())));
    } else if (!std::strcmp(mode, "soap")) {
        found = ProbeMessages(SoapMessages());
    } else if (!std::strcmp(mode, "chaine")) {
        found = ProbeChaine(1000000);
    } else {
        std::fprintf(stderr, "usage: %s data|text|soap|chaine\n", argv[0]);
        return 2;
    }
    std::printf("%llu\n", found);
    return 0;
}
