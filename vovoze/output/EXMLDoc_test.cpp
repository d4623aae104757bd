/*
 * Checks the text EXMLDoc produces: declaration, layout, processing instructions, the behaviour on
 * a failing stream, and reading back by an outside parser. The comparing tests share one order:
 * set up a destination, open a document on it in an inner block, fill it, leave the block, then
 * read the output. That order is needed because the document's destructor writes the closing tags
 * and finishes a stateful encoding. OrderTree supplies a small tree to several tests, so their
 * expected texts differ mainly in what a case changes.
 */
#include <vovoze/output/EXMLDoc.h>

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The `order` tree: attribute id 7, children line (a<b) and note (no value).
EXMLElement OrderTree()
{
    EXMLElement order("order");
    order.SetAttrib("id", 7);
    // Add returns the new child, so the value lands on `line`, not on `order`. Its `<` has to come
    // out as `&lt;`, which makes a loss of escaping show in the expected texts.
    order.Add("line").SetValue("a<b");
    order.Add("note");
    return order;
}

// Runs the expected text through the library's own encoder, so a comparison tests which
// declaration was chosen, not whether the encoder's byte mapping is right.
std::string Encoded(EInetEncodedBuffer::eType type, std::string const& text)
{
    std::string out;
    EInetEncodeFOStream::Encode(type, text.data(), static_cast<unsigned int>(text.size()), out);
    return out;
}

}  // namespace

TEST(EXMLDoc, DeclarationNamesTheEncodingOfTheCallersStream)
{
    using B = EInetEncodedBuffer;
    struct Case {
        B::eType type;
        bool force;
        // Without line end: the comparison below appends the newline and the empty root.
        std::string declaration;
    } const cases[] = {
        {B::eDetect, false, "<?xml version=\"1.0\"?>"},
        {B::eDetect, true, "<?xml version=\"1.0\"?>"},
        {B::eUTF8, false, "<?xml version=\"1.0\"?>"},
        {B::eUTF8, true, "<?xml version=\"1.0\" encoding=\"utf-8\"?>"},
        {B::eASCII, false, "<?xml version=\"1.0\"?>"},
        {B::eASCII, true, "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>"},
        {B::eSettings, false, "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"},
        {B::eNative, false, "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"},
        {B::eLatin1, false, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"},
        {B::eUTF16LE, false, "<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>"},
        {B::eUTF16BE, true, "<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>"},
    };
    for (Case const& c : cases) {
        EInetChaineOStream out(c.type);
        {
            // Nothing is added, so the root is still unsent when the block ends; the destructor
            // then finds no value and no child and writes the short form `<r/>`.
            EXMLDoc doc("r", &out, c.force);
        }
        EXPECT_EQ(out.Text().ToStdString(), Encoded(c.type, c.declaration + "\n<r/>\n"))
            << "type " << c.type << (c.force ? " forced" : "");
    }
}

TEST(EXMLDoc, WritesAStoredTreeIndentedOrCompact)
{
    EXMLElement const order = OrderTree();
    std::string const lines = "<?xml version=\"1.0\"?>\n<order id=\"7\">\n\t<line>a&lt;b</line>\n\t<note/>\n</order>\n";
    struct Case {
        // The expected texts show the effect: 1 alone drops the indentation but keeps the line
        // ends, 2 alone changes nothing, 3 drops both, and adding 4 to 3 makes no difference for
        // this tree.
        unsigned long flags;
        std::string out;
    } const cases[] = {
        {0, lines},
        {1, "<?xml version=\"1.0\"?>\n<order id=\"7\">\n<line>a&lt;b</line>\n<note/>\n</order>\n"},
        {2, lines},
        {3, "<?xml version=\"1.0\"?><order id=\"7\"><line>a&lt;b</line><note/></order>"},
        {4 | 3, "<?xml version=\"1.0\"?><order id=\"7\"><line>a&lt;b</line><note/></order>"},
    };
    for (Case const& c : cases) {
        EInetChaineOStream out(EInetEncodedBuffer::eUTF8);
        {
            // Declared before the document so that it is destroyed after it: the document's
            // destructor still writes `</order>` through this filter.
            EXMLOptimizeFOStream filter(out, c.flags);
            EXMLDoc doc(order.Name(), &filter, false);
            // Leaves the last child, `note`, open in its own writer; it is written as `<note/>`
            // only when the document closes.
            doc <<= order;
        }
        EXPECT_EQ(out.Text().ToStdString(), c.out) << "flags " << c.flags;
    }
}

// A writer keeps the line-end and indentation texts of the library's own streams from one
// document to the next: each document must still get its own stream's texts, also from a class
// derived from a known stream and from a layout filter whose flags changed in between.
TEST(EXMLDoc, EachDocumentOfAThreadGetsItsOwnStreamsLayout)
{
    struct TwoSpaces : EInetChaineOStream {
        using EInetChaineOStream::EInetChaineOStream;
        Chaine GetEOLData() const override { return "\r\n"; }
        // Level 1 gives two spaces and level 0 none, so the root stays at the margin while its
        // children are indented.
        Chaine GetTabData(unsigned int level) const override { return Chaine(' ', 2 * level); }
    };
    EXMLElement const order = OrderTree();
    std::string const tabs = "<?xml version=\"1.0\"?>\n<order id=\"7\">\n\t<line>a&lt;b</line>\n\t<note/>\n</order>\n";
    std::string const spaces =
        "<?xml version=\"1.0\"?>\r\n<order id=\"7\">\r\n  <line>a&lt;b</line>\r\n  <note/>\r\n</order>\r\n";
    std::string const compact = "<?xml version=\"1.0\"?><order id=\"7\"><line>a&lt;b</line><note/></order>";
    std::string const lines = "<?xml version=\"1.0\"?>\n<order id=\"7\">\n<line>a&lt;b</line>\n<note/>\n</order>\n";
    std::string const spacedLines =
        "<?xml version=\"1.0\"?>\r\n<order id=\"7\">\r\n<line>a&lt;b</line>\r\n<note/>\r\n</order>\r\n";
    // The order of the cases is part of the test: neighbours differ in destination, filter or
    // flags, so texts kept from the previous document would appear in the next output. The plain
    // tab layout returns at the end, after compact and line-only cases, to show that nothing of
    // them remains.
    struct Case {
        bool derived;  // the destination is TwoSpaces
        bool filtered;
        unsigned long flags;
        std::string out;
    } const cases[] = {
        {false, true, 0, tabs},       {true, true, 0, spaces},  {false, false, 0, tabs}, {true, false, 0, spaces},
        {false, true, 3, compact},    {true, true, 3, compact}, {false, true, 2, tabs},  {false, true, 1, lines},
        {true, true, 1, spacedLines}, {false, true, 0, tabs},
    };
    for (Case const& c : cases) {
        EInetChaineOStream plain(EInetEncodedBuffer::eUTF8);
        TwoSpaces derived(EInetEncodedBuffer::eUTF8);
        EInetChaineOStream& out = c.derived ? derived : plain;
        {
            EXMLOptimizeFOStream filter(out, 0);
            filter = EXMLOptimizeFOStream(out, c.flags);  // flags changed before the document
            // The cast gives both arms of the conditional a common type; pointers to two different
            // derived stream classes would not convert to each other.
            EXMLDoc doc(order.Name(), c.filtered ? static_cast<EInetOStream*>(&filter) : &out, false);
            doc <<= order;
        }
        EXPECT_EQ(out.Text().ToStdString(), c.out) << "derived " << c.derived << ", flags " << c.flags;
    }
}

TEST(EXMLDoc, ProcessingInstructionsAndRootName)
{
    EXMLElement const order = OrderTree();
    struct Case {
        char const* what;
        Chaine root;
        std::function<void(EXMLDoc&)> script;
        std::string out;
    } const cases[] = {
        {"stylesheet and instruction before the root", "order",
         [&](EXMLDoc& doc) {
             // Neither call sends the root's start tag, so both instructions land between the
             // declaration and `<order id="7">`.
             doc.AddStyleSheet("a.css").AddPreProcessingInstruction("app", "v=\"2\"");
             doc <<= order;
         },
         "<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"a.css\" type=\"text/css\"?>\n<?app v=\"2\"?>\n"
         "<order id=\"7\">\n\t<line>a&lt;b</line>\n\t<note/>\n</order>\n"},
        {"stylesheet objects with a charset", "r",
         [](EXMLDoc& doc) {
             doc.AddStyleSheet(EXMLPIStylesheet("s.xsl", "", EInetEncodedBuffer::eUTF8));
             doc.AddPreProcessingInstruction(EXMLPI("empty", ""));
         },
         "<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"s.xsl\" type=\"text/xsl\" charset=\"utf-8\"?>\n"
         "<?empty?>\n<r/>\n"},
        {"later: where the output stands, the open child left open", "r",
         [](EXMLDoc& doc) {
             // Adding the child sends `<r>`, but the start tag of `a` waits, which is why its
             // attribute can still be set. The instruction that follows is written at once and so
             // comes out ahead of `<a x="1"/>`, although it was added later.
             doc.Add("a").SetAttrib("x", 1);
             doc.AddPreProcessingInstruction("late", "1");
         },
         "<?xml version=\"1.0\"?>\n<r>\n<?late 1?>\n\t<a x=\"1\"/>\n</r>\n"},
        {"instructions of the tree stand inside the root", "order",
         [&](EXMLDoc& doc) {
             // Works on a copy, because the shared tree is constant and the later cases expect it
             // without the instruction.
             EXMLElement tree = order;
             tree += EXMLPI("inside", "");
             doc <<= tree;
         },
         "<?xml version=\"1.0\"?>\n<order id=\"7\">\n<?inside?>\n\t<line>a&lt;b</line>\n\t<note/>\n</order>\n"},
        {"another root name", "commande", [&](EXMLDoc& doc) { doc <<= order; },
         "<?xml version=\"1.0\"?>\n<commande id=\"7\">\n\t<line>a&lt;b</line>\n\t<note/>\n</commande>\n"},
        {"empty root name: the children without a root", "", [&](EXMLDoc& doc) { doc <<= order; },
         "<?xml version=\"1.0\"?>\n\t<line>a&lt;b</line>\n\t<note/>\n"},
    };
    for (Case const& c : cases) {
        EInetChaineOStream out(EInetEncodedBuffer::eUTF8);
        {
            // With an empty root name no root tag is written, so the tree's `id` attribute
            // disappears with it; the children keep the indentation of level 1.
            EXMLDoc doc(c.root, &out, false);
            c.script(doc);
        }
        EXPECT_EQ(out.Text().ToStdString(), c.out) << c.what;
    }
}

namespace {

class BrokenStream : public EInetOStream {
public:
    unsigned int attempts = 0;

protected:
    void Write(unsigned char const*, unsigned int) override
    {
        // Counted before the throw, so that failed writes are included.
        ++attempts;
        throw EInetException("broken");
    }
};

}  // namespace

TEST(EXMLDoc, FailedDeclarationLeavesNothingToClose)
{
    BrokenStream out;
    EXPECT_THROW(EXMLDoc("r", &out, false), EInetException);
    // The base part of the document is complete when the declaration fails, so its destructor runs
    // during unwinding. The failed step has already marked the element closed, so no end tag is
    // tried; a second attempt here would mean that mark was lost.
    EXPECT_EQ(out.attempts, 1u);

    EXMLDoc none("r", nullptr, true);  // no stream: nothing to write, nothing to fail
    none.AddStyleSheet("a.css");
}

// ---------------------------------------------------------------- a real parser reads it back

using vovoze::testing::CommandResult;
using vovoze::testing::RunCommand;
using vovoze::testing::Slurp;

TEST(EXMLDoc, FilesInEachEncodingReadBackIdenticallyByLibxml2)
{
    if (RunCommand("xmllint --version 2>&1").status != 0) GTEST_SKIP() << "xmllint is not installed";

    vovoze::testing::TempDir temp("writer");
    std::string const dir = temp.String();

    // Windows-1252 text: e acute, euro sign, oe ligature, sharp s, low double quote.
    EXMLElement tree("catalogue");
    tree.SetAttrib("lang", "fr");
    EXMLElement& first = tree.Add("item");
    first.SetAttrib("id", 1).SetAttrib("name", "Caf\xE9 & Cr\xE8me");
    first.SetValue("Prix: 5 \x80 <net> \x84ok\x93");
    EXMLElement& second = tree.Add("item");
    // Holds both kinds of quote, which the reference expects as `&apos;` and `&quot;` inside the
    // attribute.
    second.SetAttrib("id", 2).SetAttrib("note", "l'\x9Cuvre \"\xDF\"");
    second.SetValue("a\tb\nc");
    // Gives the second item text as well as a child: the text follows the start tag directly, and
    // the child starts on a new line.
    second.Add("sub").SetValue("]]> is text");
    tree.Add("empty");

    // What the writer must produce in UTF-8, and what libxml2 makes of it.
    std::string const reference =
        "<?xml version=\"1.0\"?>\n"
        "<?xml-stylesheet href=\"view.xsl\" type=\"text/xsl\"?>\n"
        "<catalogue lang=\"fr\">\n"
        "\t<item id=\"1\" name=\"Caf\xC3\xA9 &amp; Cr\xC3\xA8me\">Prix: 5 \xE2\x82\xAC &lt;net&gt; "
        "\xE2\x80\x9Eok\xE2\x80\x9C</item>\n"
        "\t<item id=\"2\" note=\"l&apos;\xC5\x93uvre &quot;\xC3\x9F&quot;\">a\tb\nc\n"
        "\t\t<sub>]]&gt; is text</sub>\n"
        "\t</item>\n"
        "\t<empty/>\n"
        "</catalogue>\n";
    std::string const referencePath = dir + "/reference.xml";
    vovoze::testing::Put(referencePath, reference);
    CommandResult const canonical = RunCommand("xmllint --c14n '" + referencePath + "' 2>&1");
    ASSERT_EQ(canonical.status, 0) << canonical.output;
    // Guards the comparisons below: they only mean something if the canonical text really holds
    // the accented content.
    ASSERT_NE(canonical.output.find("Caf\xC3\xA9 &amp; Cr\xC3\xA8me"), std::string::npos) << canonical.output;

    using B = EInetEncodedBuffer;
    struct Case {
        B::eType type;
        char const* file;
    } const cases[] = {
        {B::eUTF8, "utf8.xml"},
        {B::eUTF16LE, "utf16le.xml"},
        {B::eUTF16BE, "utf16be.xml"},
        {B::eSettings, "settings.xml"},
    };
    for (Case const& c : cases) {
        std::string const path = dir + "/" + c.file;
        {
            EInetFileOStream file(Chaine(path.c_str()), false, c.type);
            {
                EXMLDoc doc("catalogue", &file, false);
                doc.AddStyleSheet("view.xsl");
                doc <<= tree;
            }
            // Must come after the document's block, whose end writes `</catalogue>`, and before
            // the file is read back.
            file.End();
        }
        // Only this file can be compared byte for byte with the UTF-8 reference; the others are
        // judged through the parser.
        if (c.type == B::eUTF8) {
            EXPECT_EQ(Slurp(path), reference);
        }
        // Canonical XML is UTF-8 without a declaration, so files in different encodings give the
        // same text when their content is equal.
        CommandResult const read = RunCommand("xmllint --c14n '" + path + "' 2>&1");
        EXPECT_EQ(read.status, 0) << c.file << ": " << read.output;
        EXPECT_EQ(read.output, canonical.output) << c.file;
    }
}
