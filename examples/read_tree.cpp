// Reads a document into a tree and walks it by name:
//   read_tree samples/orders.xml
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
    if (argc != 2) return std::fprintf(stderr, "usage: read_tree FILE\n"), 2;
    try {
        EXMLReader reader(argv[1], EInetEncodedBuffer::eDetect);  // encoding from the document
        EXMLElement const& orders = reader.Data();
        for (unsigned int i = 0; i < orders.Size("order"); ++i) {
            EXMLElement const& order = orders.Get("order", i);
            std::printf("order %s (%s): %u lines, customer %s\n", order.Attrib("id").AsChaine().c_str(),
                        order.Attrib("status").AsChaine().c_str(), order.Size("line"),
                        Utf8(order.GetValue("c", "customer").AsChaine()).c_str());
        }
    } catch (EXMLParsingException const& e) {
        std::fprintf(stderr, "%s:%u:%u: %s\n", argv[1], e.Position().line, e.Position().column,
                     Utf8(e.Message()).c_str());
        return 1;
    }
    return 0;
}
