// Pull-parses a document in constant memory: the text of every note is merged into one value,
// and the customer number of the last order is captured on the way:
//   pull_parse samples/orders.xml
#include <vovoze/vovoze.h>

#include <cstdio>
#include <string>

// The library's text is Windows-1252; a terminal wants UTF-8.
static std::string Utf8(Chaine const& text)
{
    std::string out;
    EInetEncodeFOStream::Encode(EInetEncodedBuffer::eUTF8, text.c_str(), text.Length(), out);
    return out;
}

int main(int argc, char** argv)
{
    if (argc != 2) return std::fprintf(stderr, "usage: pull_parse FILE\n"), 2;
    EInetFileIStream file(argv[1]);
    EXMLParser parser(&file, EInetEncodedBuffer::eDetect);
    parser.SetMergeValue(EXMLParserTemplateStack("order/note"), " ", 0);  // <b> inside notes too
    EXMLData& customer = parser.Data(EXMLParserTemplateStack("/orders/order/c:customer"));
    customer.SetAttrib("number", "");  // capture this attribute as well as the text
    for (auto event = parser.GetNextEvent(); event != EXMLParser::eEventNone; event = parser.GetNextEvent()) {
        EXMLParserData const& top = parser.Top();
        if (event == EXMLParser::eEventElementValue && top.Name() == "note")
            std::printf("note at line %u: %s\n", top.Position().line, Utf8(top.Value().AsChaine()).c_str());
    }
    std::printf("last customer: %s (%s)\n", Utf8(customer.Value().AsChaine()).c_str(),
                customer.Attrib("number").AsChaine().c_str());
    return 0;
}
