// Builds an element tree and writes it as an indented UTF-8 document:
//   write_tree OUT.xml
#include <vovoze/vovoze.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) return std::fprintf(stderr, "usage: write_tree OUT.xml\n"), 2;
    EXMLElement order("order");
    order.SetAttrib("id", "A-1004");
    order.Add("customer").SetAttrib("number", 4711).SetValue("Brasserie du Lac");
    EXMLElement& line = order.Add("line");
    line.SetAttrib("sku", "FR-0042").SetAttrib("quantity", 12);
    line.SetValue("Coffee beans, 1 kg & more");  // escaped by the writer

    EXMLReader document;
    document.Attach(order);
    // Format 0: one element a line, a tab per level; the declaration does not name UTF-8.
    if (!document.Write(argv[1], 0, EInetEncodedBuffer::eUTF8, false)) return 1;
    std::printf("wrote %s\n", argv[1]);
    return 0;
}
