// Uses the installed headers and library: reads a document from memory, changes the tree, writes
// it back compact, and catches a parsing error thrown inside the library. Prints one line and
// exits 0 when all of it works.
#include <vovoze/input/EXMLReader.h>
#include <vovoze/version.h>
#include <vovoze/vovoze.h>

#include <cstdio>
#include <cstring>

int main()
{
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", VOVOZE_VERSION_MAJOR, VOVOZE_VERSION_MINOR,
                  VOVOZE_VERSION_PATCH);
    if (std::strcmp(version, VOVOZE_VERSION_STRING) != 0) {
        std::fprintf(stderr, "version macros disagree: %s and %s\n", version, VOVOZE_VERSION_STRING);
        return 1;
    }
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
    std::printf("consumer %s: %s\n", VOVOZE_VERSION_STRING, output.Text().c_str());
    return 0;
}
