// Uses the installed headers and library: reads a document from memory, changes the tree, writes
// it back compact, and catches a parsing error thrown inside the library. Prints one line and
// exits 0 when all of it works.
#include <vovoze/input/EXMLReader.h>
#include <vovoze/vovoze.h>

#include <cstdio>

int main()
{
    EInetChaineIStream input("<order id=\"7\"><line>a&amp;b</line></order>");
    EXMLReader reader;
    EXMLElement& order = reader.Read(&input, EInetEncodedBuffer::eDetect);
    order.Add("note").SetValue("x<y");

    EInetChaineOStream output(EInetEncodedBuffer::eUTF8);
    {
        EXMLOptimizeFOStream compact(output, 3);
        reader.Write(&compact, false);
    }
    output.End();
    Chaine const expected = "<?xml version=\"1.0\"?><order id=\"7\"><line>a&amp;b</line><note>x&lt;y</note></order>";
    if (output.Text() != expected) {
        std::fprintf(stderr, "unexpected output: %s\n", output.Text().c_str());
        return 1;
    }

    try {
        EInetChaineIStream broken("<a>\n<b></a>");
        EXMLReader().Read(&broken, EInetEncodedBuffer::eDetect);
        std::fprintf(stderr, "a broken document was accepted\n");
        return 1;
    } catch (EXMLParsingException const& e) {
        if (e.Position().line != 2) {
            std::fprintf(stderr, "error at line %u, expected 2\n", e.Position().line);
            return 1;
        }
    }
    std::printf("consumer: %s\n", output.Text().c_str());
    return 0;
}
