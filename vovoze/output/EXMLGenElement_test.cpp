/*
 * Checks the XML writer and its escaping helpers by comparing what reaches a stream, byte by byte,
 * with literal text or with a slower second computation of the same result. Most cases are a
 * Script, a callable that fills a root writer; the text is read after that writer has gone,
 * because its destructor sends the last lines. Streams defined here stand in for a destination
 * that fails or that measures its writes. The tests go from escaping through layout, encodings and
 * names to whole trees, where writing a tree must equal the single calls that build it. The last
 * ones cover large steps, deep paths and failures part way through a document.
 */
#include <vovoze/output/EXMLGenElement.h>

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/imported/EInetComputeSizeOStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/model/EXMLPI.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>
#include <vovoze/output/detail/XMLEscape.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Script = std::function<void(EXMLGenElement& root)>;

// The text a root writer named `name` at `level` produces on a stream of the library's own text.
std::string Written(Script const& script, Chaine const& name = "r", unsigned int level = 0)
{
    // Stands outside the inner block because it must outlive the writer, whose destructor still
    // sends the closing text.
    EInetChaineOStream out;
    {
        // Ends with the inner block, which closes the document; reading the text before that would
        // miss whatever the writer still holds back, such as a last empty child.
        EXMLGenElement root(name, &out, level);
        script(root);
    }
    return out.Text().ToStdString();
}

// Records every write it is asked for; from the `failAt`-th write on (1-based, 0: never) it
// throws instead of writing, once or for good.
class FailingStream : public EInetOStream {
public:
    // Numbers count attempts, failed ones included. With failAt 2 and recovers true, write 1
    // passes, write 2 throws and write 3 passes; with recovers false, write 2 and all later ones
    // throw.
    FailingStream(unsigned int failAt, bool recovers) : m_failAt(failAt), m_recovers(recovers) {}

    std::string written;
    // Holds failed pieces as well, in the order asked for, so a piece that the writer sends again
    // after a failure appears here twice.
    std::vector<std::string> attempts;
    std::vector<std::string> writes;  // the successful ones

protected:
    void Write(unsigned char const* data, unsigned int size) override
    {
        // Recorded before the decision to throw; otherwise a failed attempt would leave no trace
        // and would not move the count on.
        std::string piece(reinterpret_cast<char const*>(data), size);
        attempts.push_back(piece);
        unsigned int n = static_cast<unsigned int>(attempts.size());
        if (m_failAt && (n == m_failAt || (!m_recovers && n > m_failAt))) throw EInetException("stream failure");
        writes.push_back(piece);
        written += piece;
    }

private:
    unsigned int m_failAt;
    bool m_recovers;
};

// Counts bytes and remembers the largest single write.
class LargestWriteStream : public EInetOStream {
public:
    unsigned long long total = 0;
    unsigned int largest = 0;

protected:
    // Measures and drops the data, so outputs of several megabytes can be checked without keeping
    // them. A write larger than the writer's piece limit shows up in `largest`.
    void Write(unsigned char const*, unsigned int size) override
    {
        total += size;
        largest = std::max(largest, size);
    }
};

}  // namespace

// One control byte becomes three question marks, so the five in the table give fifteen. The text
// with a zero byte is built with an explicit length of 3, since a plain literal would end at the
// zero. Bytes from 0x7F up pass through unchanged.
TEST(XMLEscape, EscapesEntitiesAndControlBytesOnly)
{
    struct Case {
        std::string in;
        std::string out;
    } const cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {"<a>", "&lt;a&gt;"},
        {"x&&y", "x&amp;&amp;y"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {std::string("a\0b", 3), "a???b"},
        {"\x01\x08\x0B\x0C\x1F", "???????????????"},
        {"\x7F\x80\xE9\xFF", "\x7F\x80\xE9\xFF"},
    };
    for (Case const& c : cases) {
        Chaine out;
        vovoze::detail::AppendEscaped(out, c.in);
        EXPECT_EQ(out.ToStdString(), c.out) << "input: " << c.in;
    }
}

TEST(XMLEscape, SpecialBytesAnywhereInLongerTexts)
{
    // The scan takes sixteen bytes at a time: a special byte at every position of texts of
    // several lengths, against the byte-by-byte rule.
    auto expected = [](std::string const& in, bool attribute) {
        std::string out;
        // Must be unsigned: where plain char is signed, a byte such as 0x80 would be negative,
        // fall below 0x20 and be expected as three question marks.
        for (unsigned char c : in) {
            switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\t':
                out += attribute ? "&#9;" : "\t";
                break;
            case '\n':
                out += attribute ? "&#10;" : "\n";
                break;
            case '\r':
                out += attribute ? "&#13;" : "\r";
                break;
            default:
                out += c < 0x20 ? std::string("???") : std::string(1, char(c));
            }
        }
        return out;
    };
    // Besides the bytes that are replaced, the list holds close neighbours that must stay: '%'
    // comes just before '&', '=' lies between '<' and '>', and 0x7F, 0x80 and 0xFF test the upper
    // range against a signed comparison.
    char const specials[] = {'"',  '&',  '\'',   '<',    '>',    '\x01', '\x1F', '\t',
                             '\n', '\r', '\x7F', '\x80', '\xFF', '%',    '='};
    // Lengths lie around one and two blocks of sixteen, where a scan passes from whole blocks to
    // the rest; 47 is two blocks and a rest of fifteen.
    for (size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u}) {
        for (size_t at = 0; at < length; ++at) {
            for (char special : specials) {
                std::string in(length, 'a');
                in[at] = special;
                // A second special byte at the end makes the scan go on after its first
                // replacement, with the plain bytes between them copied from the right place. It
                // is left out when the tested byte is itself the last one.
                if (at + 1 < length) in[length - 1] = '>';
                Chaine out;
                vovoze::detail::AppendEscaped(out, in);
                ASSERT_EQ(out.ToStdString(), expected(in, false)) << "length " << length << " at " << at;
                Chaine attribute;
                vovoze::detail::AppendEscaped(attribute, in, vovoze::detail::kXMLAttributeEscape);
                ASSERT_EQ(attribute.ToStdString(), expected(in, true)) << "length " << length << " at " << at;
                // The same bytes again through a whole writer, which must use the attribute form
                // of the rule. With no value and no child, the root comes out as one empty element
                // on one line.
                EXPECT_EQ(Written([&](EXMLGenElement& r) {
                              r.SetAttrib("a", EVariant(Chaine(in.data(), unsigned(in.size()))));
                          }),
                          "<r a=\"" + expected(in, true) + "\"/>\n");
            }
        }
    }
}

TEST(XMLEscape, EscapingInPlaceStaysWithinItsRoom)
{
    // EscapeInto copies sixteen bytes at a time and writes each replacement as eight bytes: runs
    // of special bytes, plain bytes and bytes converted into UTF-8, at every length around the
    // block size, give the byte-by-byte result and write nothing past 6 bytes a byte and the
    // slack.
    using namespace vovoze::detail;
    Utf8Bytes const* utf8 = Cp1252Utf8();
    // The slow reference: class 0 copies the byte, kToUtf8 takes the byte's UTF-8 form from the
    // conversion table, and the other classes are indexes into the table's replacement texts and
    // their lengths.
    auto expected = [&](std::string const& in, XMLEscapeTable const& table) {
        std::string out;
        for (unsigned char c : in) {
            unsigned char cls = table.cls[c];
            if (cls == 0)
                out += static_cast<char>(c);
            else if (cls == XMLEscapeTable::kToUtf8)
                out.append(utf8[c].bytes, utf8[c].length);
            else
                out.append(table.text[cls], table.length[cls]);
        }
        return out;
    };
    std::string const patterns[] = {"\"<&'>", "ab<", "\xE9\x80z", "\t\n\r\x01", "plain text ", "\"\xFF"};
    XMLEscapeTable const* const tables[] = {&kXMLEscape, &kXMLAttributeEscape, &kXMLEscapeUtf8,
                                            &kXMLAttributeEscapeUtf8};
    for (std::string const& pattern : patterns) {
        // Runs to 49, one byte past three blocks of sixteen, so that a rest of every size from 0
        // to 15 occurs for each pattern.
        for (size_t length = 1; length <= 49; ++length) {
            std::string in;
            while (in.size() < length) in += pattern;
            // The loop above adds whole patterns and may overshoot; cutting to the exact length
            // also ends some inputs in the middle of a pattern.
            in.resize(length);
            for (XMLEscapeTable const* table : tables) {
                // Six bytes for one is the longest replacement, as for a double quote, which
                // becomes &quot;. The slack is for the fixed-size copies that run past the end of
                // the text: for 49 bytes the room is 294 plus the slack.
                size_t const room = 6 * length + kEscapeSlack;
                // The eight bytes after the room are a guard; they must still hold '#' once the
                // call returns.
                std::string buffer(room + 8, '#');
                // The returned pointer marks the end of the text. Bytes between it and the end of
                // the room may have been overwritten by the block copies, so they are not
                // compared.
                char* end = EscapeInto(buffer.data(), in, *table);
                ASSERT_EQ(std::string(buffer.data(), end), expected(in, *table))
                    << "pattern " << pattern << " length " << length;
                EXPECT_EQ(buffer.substr(room), std::string(8, '#')) << "pattern " << pattern << " length " << length;
            }
        }
    }
}

TEST(XMLEscape, NameBytesAnywhereInNamesOfEveryLength)
{
    // The name check takes up to sixteen bytes at a time: every byte value at every position of
    // names of several lengths, against the byte-by-byte rule.
    auto refused = [](unsigned char c) {
        // The range up to 0x20 takes in the control characters and the space. Bytes from 0x80 up
        // are not refused here, because whether they form a valid character depends on the code
        // page.
        return c <= 0x20 || c == 0x7F || c == '"' || c == '&' || c == '\'' || c == '/' || c == '<' || c == '=' ||
               c == '>';
    };
    for (size_t length : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u}) {
        for (size_t at = 0; at < length; ++at) {
            for (unsigned int c = 0; c < 256; ++c) {
                std::string name(length, 'n');
                name[at] = static_cast<char>(c);
                unsigned int mask = vovoze::detail::NameByteMask(name.data(), name.size());
                // The low half of the mask tells of refused bytes and the high half of bytes from
                // 0x80 up. Names here may be longer than the sixteen bits of a half, so the test
                // asks whether a half is zero, not which bit is set.
                ASSERT_EQ((mask & 0xFFFF) != 0, refused(static_cast<unsigned char>(c)))
                    << "length " << length << " at " << at << " byte " << c;
                ASSERT_EQ((mask >> 16) != 0, c >= 0x80) << "length " << length << " at " << at << " byte " << c;
            }
        }
    }
}

// The layout flags act together: 1 alone drops the indentation and keeps the line ends, 2 alone
// leaves the output as it is with 0, and 3 drops both. The writer is the same in all four cases,
// because layout belongs to the stream it writes to.
TEST(EXMLGenElement, WritesElementsIndentedCompactOrWithoutTabs)
{
    Script const script = [](EXMLGenElement& root) {
        root.SetAttrib("a", 1);
        root.Add("item").SetValue("x&y");
        root.Add("empty");
    };
    struct Case {
        unsigned long flags;
        std::string out;
    } const cases[] = {
        {0, "<root a=\"1\">\n\t<item>x&amp;y</item>\n\t<empty/>\n</root>\n"},
        {1, "<root a=\"1\">\n<item>x&amp;y</item>\n<empty/>\n</root>\n"},
        {2, "<root a=\"1\">\n\t<item>x&amp;y</item>\n\t<empty/>\n</root>\n"},
        {3, "<root a=\"1\"><item>x&amp;y</item><empty/></root>"},
    };
    // Without any layout filter the output must equal that of flags 0.
    EXPECT_EQ(Written(script, "root"), cases[0].out);
    for (Case const& c : cases) {
        EInetChaineOStream out;
        {
            // Declaration order matters: the writer goes first and sends its closing lines through
            // the filter, then the filter goes, and after that the text is read.
            EXMLOptimizeFOStream compact(out, c.flags);
            EXMLGenElement root("root", &compact, 0);
            script(root);
        }
        EXPECT_EQ(out.Text().ToStdString(), c.out) << "flags " << c.flags;
    }
}

// A table of scripts with their exact output. The name defaults to "r" and the level to 0; the
// cases at the end of a row set them. At level 0xFFFFFFFF neither the root nor its child is
// indented, and the grandchild has one tab, since the child counts as level 0.
TEST(EXMLGenElement, LayoutAndContentRules)
{
    struct Case {
        char const* what;
        Script script;
        std::string out;
        Chaine name = "r";
        unsigned int level = 0;
    } const cases[] = {
        {"value and attribute on one line", [](EXMLGenElement& r) { r.SetAttrib("a", "1").SetValue("text"); },
         "<r a=\"1\">text</r>\n"},
        {"no value, no children", [](EXMLGenElement&) {}, "<r/>\n"},
        {"child with attributes only is empty",
         [](EXMLGenElement& r) { r.Add("e").SetAttrib("a", 1).SetAttrib("b", true); },
         "<r>\n\t<e a=\"1\" b=\"true\"/>\n</r>\n"},
        {"value before the first child",
         [](EXMLGenElement& r) {
             // The value has to be given before Add, which sends the start tag and the value
             // together. The line end after "v" belongs to the layout of the child that follows.
             r <<= EVariant("v");
             r.Add("c");
         },
         "<r>v\n\t<c/>\n</r>\n"},
        {"content set too late is not written",
         [](EXMLGenElement& r) {
             // This Add sends the start tag of r, so the attribute and the value given to r below
             // come too late. The child c still accepts content at that point, until its own Add
             // two lines further on.
             EXMLGenElement& c = r.Add("c");
             r.SetAttrib("late", 1);
             r.SetValue("late");
             c.Add("g");
             c.SetAttrib("late", 2);
             c.SetValue("late");
         },
         "<r>\n\t<c>\n\t\t<g/>\n\t</c>\n</r>\n"},
        {"operator[] keeps the open child of that name",
         [](EXMLGenElement& r) {
             // The first call opens c and the second finds it still open, so the attribute and the
             // value land on one element. Asking for d closes c, and the last call therefore opens
             // a second, empty c.
             r["c"].SetAttrib("x", 1);
             r["c"].SetValue("v");
             r["d"];
             r["c"];
         },
         "<r>\n\t<c x=\"1\">v</c>\n\t<d/>\n\t<c/>\n</r>\n"},
        {"operator[] does not return a closed child",
         [](EXMLGenElement& r) {
             // Flush leaves c as the last child but closed, so the next call must open a new
             // element instead of handing back one whose text has already left.
             r["c"].Flush();
             r["c"].SetValue("2");
         },
         "<r>\n\t<c/>\n\t<c>2</c>\n</r>\n"},
        {"escaping in values and attributes",
         [](EXMLGenElement& r) {
             r.SetAttrib("q", "\"'<");
             // The literal is split after \x01 because b is a hexadecimal digit: written in one
             // piece, the escape would take it in and name a different character.
             r.SetValue(
                 EVariant(Chaine("a\x01"
                                 "b\tc\nd\re&")));
         },
         "<r q=\"&quot;&apos;&lt;\">a???b\tc\nd\re&amp;</r>\n"},
        {"tab, line feed and carriage return as references in attribute values only",
         [](EXMLGenElement& r) {
             // Carriage return followed by line feed gives two references in the attribute and
             // stays as two raw bytes in the value. Raw line ends in an attribute would be read
             // back as spaces.
             r.SetAttrib("v", "a\tb\nc\r\nd").SetValue("a\tb\nc\r\nd");
             r.Add("e").SetAttrib("v", "\n");
         },
         "<r v=\"a&#9;b&#10;c&#13;&#10;d\">a\tb\nc\r\nd\n\t<e v=\"&#10;\"/>\n</r>\n"},
        {"values of other types",
         [](EXMLGenElement& r) {
             r.Add("i").SetValue(-12);
             r.Add("b").SetValue(false);
             r.Add("t").SetValue(ETimeStamp(2024, 2, 29, 13, 5, 9));
             // A default timestamp has an empty text, so the element counts as having no value and
             // is written in the short empty form.
             r.Add("zero").SetValue(ETimeStamp());
         },
         "<r>\n\t<i>-12</i>\n\t<b>false</b>\n\t<t>2024-02-29T13:05:09</t>\n\t<zero/>\n</r>\n"},
        {"number limits as their text forms",
         [](EXMLGenElement& r) {
             // The smallest 64-bit number is written as a subtraction because 9223372036854775808
             // does not fit a signed long long, so it cannot be written as a negated literal.
             r.SetAttrib("min", EVariant(-9223372036854775807LL - 1))
                 .SetAttrib("max", EVariant(18446744073709551615ULL));
             r.SetAttrib("t", true).SetAttrib("zero", 0);
         },
         "<r min=\"" + EVariant(-9223372036854775807LL - 1).AsChaine().ToStdString() + "\" max=\"" +
             EVariant(18446744073709551615ULL).AsChaine().ToStdString() + "\" t=\"true\" zero=\"0\"/>\n"},
        {"processing instruction in an element without children",
         [](EXMLGenElement& r) { r.Add("c").AddProcessingInstruction("t", "d"); },
         "<r>\n\t<c>\n\t<?t d?>\n\t</c>\n</r>\n"},
        {"processing instruction closes the previous child",
         [](EXMLGenElement& r) {
             r.Add("a");
             // The instruction first closes a, then stands at the level of r itself, which is 0
             // here; that is why it has no tab while the children around it have one.
             r += EXMLPI("t", "");
             r.Add("b");
         },
         "<r>\n\t<a/>\n<?t?>\n\t<b/>\n</r>\n"},
        {"processing instruction list in order, before the value",
         [](EXMLGenElement& r) {
             EXMLPIList pis;
             pis.Add("one", "1").Add("two", "<raw>");
             r.SetValue("v");
             // Sending the list sends the start tag but leaves the value pending, so v comes out
             // after both instructions although it was set before them. Instruction data is not
             // escaped, as the raw angle brackets of the second one show.
             r += pis;
         },
         "<r>\n<?one 1?>\n<?two <raw>?>\nv</r>\n"},
        {"level 0xFFFFFFFF: no indentation, children from level 0", [](EXMLGenElement& r) { r.Add("c").Add("g"); },
         "<r>\n<c>\n\t<g/>\n</c>\n</r>\n", "r", 0xFFFFFFFFu},
        {"deeper start level", [](EXMLGenElement& r) { r.Add("c"); }, "\t\t<r>\n\t\t\t<c/>\n\t\t</r>\n", "r", 2},
        {"one tab per level past the levels kept ready", [](EXMLGenElement& r) { r.Add("c"); },
         std::string(70, '\t') + "<r>\n" + std::string(71, '\t') + "<c/>\n" + std::string(70, '\t') + "</r>\n", "r",
         70},
        {"empty name: value and children only",
         [](EXMLGenElement& r) {
             // Without a name there is no start tag to carry the attribute, so it is dropped
             // without an error. The children are still written one level deeper than the nameless
             // element.
             r.SetAttrib("ignored", 1);
             r.SetValue("v");
             r.Add("a");
             r.Add("b").SetValue("2");
         },
         "v\n\t<a/>\n\t<b>2</b>\n", ""},
        {"empty name without content writes nothing", [](EXMLGenElement&) {}, "", ""},
        {"qualified names; the prefix of Attrib is never a URI",
         [](EXMLGenElement& r) {
             r.SetAttrib("xmlns", "soap", "urn:s");
             // The first argument is joined to the local name with a colon whatever it looks like,
             // which gives urn:x:id. An empty prefix, as in the Add below, gives the bare name
             // without a colon.
             r.Attrib("urn:x", "id") = EVariant(1);
             r.Add("soap", "Body").Add("", "m");
         },
         "<r xmlns:soap=\"urn:s\" urn:x:id=\"1\">\n\t<soap:Body>\n\t\t<m/>\n\t</soap:Body>\n</r>\n"},
        {"Flush closes once",
         [](EXMLGenElement& r) {
             r.Add("c");
             // The first Flush closes c and then r; the second one and the destructor must find r
             // closed and send nothing more.
             r.Flush();
             r.Flush();
         },
         "<r>\n\t<c/>\n</r>\n"},
    };
    for (Case const& c : cases) EXPECT_EQ(Written(c.script, c.name, c.level), c.out) << c.what;
}

TEST(EXMLGenElement, QualifiedRootAndStateQueries)
{
    EInetChaineOStream out;
    {
        EXMLGenElement root("soap", "Envelope", &out, 0);
        EXPECT_EQ(root.Name(), "soap:Envelope");
        EXPECT_FALSE(root.SendStarted());
        root.SetAttrib("a", 1);
        EXPECT_EQ(root.AttribCount(), 1u);
        EXPECT_EQ(root.AttribName(0), "a");
        EXPECT_EQ(root.Attrib(0u).AsChaine(), "1");
        EXMLGenElement& child = root.Add("c");
        EXPECT_TRUE(root.SendStarted());
        EXPECT_FALSE(child.SendStarted());
        // Only the root's start tag has left. The child's is held back because attributes and a
        // value may still be added to it, and that is also why the child reports that sending has
        // not started.
        EXPECT_EQ(out.Text(), "<soap:Envelope a=\"1\">\n");
    }
    EXPECT_EQ(out.Text(), "<soap:Envelope a=\"1\">\n\t<c/>\n</soap:Envelope>\n");
}

TEST(EXMLGenElement, EncodingFilterAndWritersOnTheParentStream)
{
    EInetChaineOStream native;
    EInetChaineOStream utf8(EInetEncodedBuffer::eUTF8);
    {
        // The stream already takes the library's own text, so no filter is put in front of it and
        // both accessors give the stream itself.
        EXMLGenElement plain("r", &native, 0);
        EXPECT_EQ(plain.EncodeStream(), &native);
        EXPECT_EQ(plain.DestStream(), &native);

        EXMLGenElement root("r", &utf8, 0);
        // For a UTF-8 stream the writer owns a filter and sends through it, while DestStream still
        // gives the stream behind that filter. Children use the same filter as the root.
        EXPECT_NE(root.EncodeStream(), &utf8);
        EXPECT_EQ(root.DestStream(), &utf8);
        // In the Windows-1252 code page 0xE9 is an accented e, two bytes in UTF-8, and the 0x80
        // used further down is the euro sign, three bytes.
        root.SetAttrib("e", "\xE9");
        EXMLGenElement& child = root.Add("a");
        EXPECT_EQ(child.EncodeStream(), root.EncodeStream());
        {
            // Not registered as a child: written where the caller places it, through the same
            // filter, and it leaves the open child alone.
            EXMLGenElement side("s", &root, 1);
            EXPECT_EQ(side.DestStream(), &utf8);
            side.SetValue("\x80");
        }
    }
    // The element s comes before a although a was opened first: s is closed at the end of the
    // inner block, while the tag of a is held until the root closes.
    EXPECT_EQ(utf8.Text(), "<r e=\"\xC3\xA9\">\n\t<s>\xE2\x82\xAC</s>\n\t<a/>\n</r>\n");
}

TEST(EXMLGenElement, TextForAUtf8StreamIsConvertedAsItIsWritten)
{
    // Toward UTF-8 the writer converts while it escapes: what a UTF-8 stream receives is the
    // UTF-8 form of what a stream of the library's own text receives, on every road.
    std::string every;
    for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
    // More than 100,000 bytes that each become two in UTF-8, so the step is well over the 64 KB
    // piece size and conversion has to carry on across pieces. The markup at the end checks
    // escaping after that run.
    std::string const longText = std::string(100 * 1024, '\xE9') + "\x80<end>";
    EXMLElement tree("t");
    tree.SetAttrib("caf\xE9", Chaine(every));
    // The name is split into two literals because b and e are hexadecimal digits and would be read
    // as part of the \xFC escape.
    tree.Add(
            "\xFC"
            "ber")
        .SetValue(Chaine(every));
    tree.Add("last").SetValue("\x80");
    Script const scripts[] = {
        [&](EXMLGenElement& r) { r.SetAttrib("a\xE9", Chaine(every)).SetValue(Chaine(every)); },
        [&](EXMLGenElement& r) { r.Add("\xE9l\xE8ve").SetAttrib("n\xB0", "\x80\t\n").SetValue("\x9F"); },
        [&](EXMLGenElement& r) { r.SetValue(Chaine(longText)); },
        [&](EXMLGenElement& r) { r.SetAttrib("long", Chaine(longText)); },
        [&](EXMLGenElement& r) { r.AddProcessingInstruction("pi\xE9", "data \x80\xFF"); },
        [&](EXMLGenElement& r) { r <<= tree; },
        [&](EXMLGenElement& r) { r += tree; },
    };
    for (unsigned long flags : {0ul, 3ul}) {
        for (Script const& script : scripts) {
            auto write = [&](EInetEncodedBuffer::eType type) {
                EInetChaineOStream out(type);
                {
                    EXMLOptimizeFOStream layout(out, flags);
                    EXMLGenElement root("r\xE9", &layout, 0);
                    script(root);
                }
                return out.Text().ToStdString();
            };
            // The reference is made the long way round: the same script is written to a stream of
            // the library's own text, and the finished text is then encoded as a whole. The writer
            // must reach the same bytes while it composes them.
            std::string const native = write(EInetEncodedBuffer::eNative);
            std::string expected;
            EInetEncodeFOStream::Encode(EInetEncodedBuffer::eUTF8, native.data(), unsigned(native.size()), expected);
            ASSERT_EQ(write(EInetEncodedBuffer::eUTF8), expected) << "flags " << flags;
        }
    }
}

TEST(EXMLGenElement, NullStreamSendsNothing)
{
    // The cast picks the constructor that takes a stream; a bare nullptr would fit the one that
    // takes a parent writer equally well and would not compile.
    EXMLGenElement root("r", static_cast<EInetOStream*>(nullptr), 0);
    root.SetAttrib("a", 1);
    root.Add("c").SetValue("v");
    root += EXMLPI("t", "d");
    EXPECT_EQ(root.EncodeStream(), nullptr);
    EXPECT_EQ(root.DestStream(), nullptr);
    root.Flush();
    // The state moves on even though there is nowhere to send to, so the rules about content given
    // too late hold for a null stream too.
    EXPECT_TRUE(root.SendStarted());
}

TEST(EXMLGenElement, ManyAttributesKeepTheirOrderAndAreFoundAgain)
{
    // Past a few names the lookup goes through an index: every count around that point, and a
    // large one, give the same text as the names in order.
    for (unsigned int count : {1u, 7u, 8u, 9u, 17u, 33u, 300u}) {
        std::string expected = "<r";
        std::string const out = Written([&](EXMLGenElement& r) {
            // Each attribute is created with 0 and then overwritten from the last to the first. A
            // lookup that failed would append a second attribute of that name, which the count
            // below would reveal.
            for (unsigned int i = 0; i < count; ++i) r.SetAttrib(Chaine::Format("a%u", i), EVariant(0));
            // Set again in the other order, once through a name of another buffer.
            for (unsigned int i = count; i-- > 0;)
                r.Attrib(Chaine(Chaine::Format("a%u", i).c_str())) = EVariant(int(i));
            EXPECT_EQ(r.AttribCount(), count);
            // The const form of Attrib does not create a missing name but gives an empty value.
            // The same question asked of r itself would add the attribute "missing" to the output.
            EXMLGenElement const& view = r;
            EXPECT_EQ(view.Attrib(Chaine::Format("a%u", count - 1)).AsChaine(), Chaine::Format("%u", count - 1));
            EXPECT_TRUE(view.Attrib("missing").IsEmpty());
            // A child's table starts empty, with the recycled storage of its elder sibling.
            EXMLGenElement& first = r.Add("c");
            for (unsigned int i = 0; i < count; ++i) first.SetAttrib(Chaine::Format("b%u", i), EVariant(1));
            // Opening the second child closes the first, whose reference must not be used from
            // here on. The new child must see none of its sibling's names, neither in its table
            // nor through an index left in reused storage.
            EXMLGenElement& second = r.Add("c");
            EXPECT_EQ(second.AttribCount(), 0u);
            EXPECT_TRUE(static_cast<EXMLGenElement const&>(second).Attrib("b0").IsEmpty());
            second.SetAttrib("b0", 2);
        });
        // The values show that the second pass reached the right attributes, and their sequence
        // that overwriting from last to first did not change the order of insertion.
        for (unsigned int i = 0; i < count; ++i)
            expected += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        expected += ">\n\t<c";
        for (unsigned int i = 0; i < count; ++i) expected += " b" + std::to_string(i) + "=\"1\"";
        expected += "/>\n\t<c b0=\"2\"/>\n</r>\n";
        EXPECT_EQ(out, expected) << count << " attributes";
    }
}

TEST(EXMLGenElement, IndentationIsTheStreamsAtEveryLevel)
{
    // A stream that caps its indentation (as an output for people may): the writer asks it at
    // every level, also past the levels it keeps ready.
    class CappedTabs : public EInetChaineOStream {
    public:
        // Gives one tab a level up to three and stays there, so a writer that repeated tabs by its
        // own count would differ from level 4 on.
        Chaine GetTabData(unsigned int level) const override { return Chaine('\t', level < 3 ? level : 3); }
    };
    CappedTabs out;
    {
        EXMLGenElement root("r", &out, 0);
        EXMLGenElement* writer = &root;
        // Each Add goes one level deeper, so the elements stand at levels 1 to 80. References
        // higher up the path stay valid because no second child is added to any of them.
        for (int i = 0; i < 80; ++i) writer = &writer->Add("d");
    }
    std::string expected = "<r>\n";
    // Levels 1 to 79 have a start tag on the way down and an end tag on the way up. The innermost
    // element, at level 80, has no content and takes a single line between the two loops.
    for (unsigned int level = 1; level < 80; ++level) expected += std::string(level < 3 ? level : 3, '\t') + "<d>\n";
    expected += "\t\t\t<d/>\n";
    for (unsigned int level = 79; level >= 1; --level) expected += std::string(level < 3 ? level : 3, '\t') + "</d>\n";
    expected += "</r>\n";
    EXPECT_EQ(out.Text().ToStdString(), expected);
}

// ---------------------------------------------------------------- names

namespace {

// Names that no document may hold as they are: they end a name or a tag, start markup, or are
// not text.
std::vector<std::string> const& BadNames()
{
    static std::vector<std::string> const names = {
        "m><evil/><x", "n/><admin>", "a b",   "a\tb", "a\nb", "a\rb", "a/b",
        "a=b",         "a\"b",       "a'b",   "a&b",  "a<b",  "a>b",  std::string("a\0b", 3),
        "a\x01",       "\x1F",       "a\x7F",
    };
    return names;
}

// The message of the EInetException that `call` throws, or "" when it throws none.
std::string Refusal(std::function<void()> const& call)
{
    // The message is copied into the returned string, so it does not depend on the exception,
    // which ends with this function.
    std::optional<EInetException> e = vovoze::testing::Caught<EInetException>(call);
    return e ? e->what() : "";
}

// How a message shows a name: control bytes as \xNN.
std::string Shown(std::string const& name)
{
    // Turns a name into the form used in messages, so that a name with a tab can be searched for
    // in the message as a\x09b. Bytes from 0x80 up are left as they are.
    std::string shown;
    for (unsigned char c : name) {
        // Four characters and the terminator fit in with room to spare; `c` is unsigned, so the
        // format gives two digits and not a sign-extended number.
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        shown += c < 0x20 || c == 0x7F ? std::string(hex) : std::string(1, char(c));
    }
    return shown;
}

}  // namespace

TEST(EXMLGenElement, RefusesNamesBeforeSendingAnything)
{
    // Every way of giving a name to an open writer, each with the start of the message it must
    // produce. For operator+= the bad name is that of the tree's top element, which becomes the
    // name of the new child.
    struct Kind {
        char const* what;
        char const* message;
        std::function<void(EXMLGenElement&, Chaine const&)> give;
    } const kinds[] = {
        {"Add", "Cannot write the element name", [](EXMLGenElement& r, Chaine const& n) { r.Add(n); }},
        {"Add with a prefix", "Cannot write the element name",
         [](EXMLGenElement& r, Chaine const& n) { r.Add("p", n); }},
        {"operator[]", "Cannot write the element name", [](EXMLGenElement& r, Chaine const& n) { r[n]; }},
        {"+= of a tree element", "Cannot write the element name",
         [](EXMLGenElement& r, Chaine const& n) { r += EXMLElement(n); }},
        {"SetAttrib", "Cannot write the attribute name", [](EXMLGenElement& r, Chaine const& n) { r.SetAttrib(n, 1); }},
        {"Attrib with a prefix", "Cannot write the attribute name",
         [](EXMLGenElement& r, Chaine const& n) { r.Attrib("p", n) = EVariant(1); }},
        {"a processing instruction", "Cannot write the processing instruction name",
         [](EXMLGenElement& r, Chaine const& n) { r.AddProcessingInstruction(n, "d"); }},
        {"a list of processing instructions", "Cannot write the processing instruction name",
         [](EXMLGenElement& r, Chaine const& n) {
             EXMLPIList pis;
             // The bad name stands second, so the expected output also proves that the whole list
             // is checked before the good instruction in front of it is sent.
             pis.Add("good", "").Add(n, "");
             r += pis;
         }},
    };
    std::vector<std::string> names = BadNames();
    for (Kind const& kind : kinds) {
        for (std::string const& name : names) {
            std::string message;
            std::string const out = Written([&](EXMLGenElement& r) {
                r.SetAttrib("kept", 1);
                // The length is passed explicitly because one of the names holds a zero byte and
                // would otherwise be cut there into an acceptable one.
                message = Refusal([&] { kind.give(r, Chaine(name.data(), unsigned(name.size()))); });
                r.Add("ok");  // the writer is still open and whole
            });
            EXPECT_NE(message.find(kind.message), std::string::npos) << kind.what << ": " << Shown(name);
            EXPECT_NE(message.find(Shown(name)), std::string::npos) << kind.what << ": " << message;
            // The attribute set before and the child added after the refusal are both there, with
            // nothing between them: the refused call neither sent anything nor closed the writer.
            EXPECT_EQ(out, "<r kept=\"1\">\n\t<ok/>\n</r>\n") << kind.what << ": " << Shown(name);
        }
    }
    // Names that passed are remembered by their buffer: a name changed in place, or met after
    // many others, is checked again.
    EXPECT_NE(Refusal([] {
                  Written([](EXMLGenElement& r) {
                      Chaine name("ab");
                      r.Add(name);
                      name.SetAt(1, '>');
                      r.Add(name);
                  });
              }),
              "");
    EXPECT_NE(Refusal([] {
                  Written([](EXMLGenElement& r) {
                      for (unsigned int i = 0; i < 300; ++i) r.SetAttrib(Chaine::Format("a%u", i), EVariant(1));
                      r.SetAttrib(Chaine::Format("a %u", 7u), EVariant(1));
                  });
              }),
              "");
    // Empty names: an element without a name is allowed (it writes no tags), an attribute or a
    // processing instruction without one is not; data that would end the instruction early neither.
    EXPECT_EQ(Refusal([] { Written([](EXMLGenElement& r) { r.Add(""); }); }), "");
    // The exact text is compared here because an empty name leaves nothing to search for; the
    // message has to give the reason itself.
    EXPECT_EQ(Refusal([] { Written([](EXMLGenElement& r) { r.SetAttrib("", 1); }); }),
              "Cannot write the attribute name \"\": it is empty");
    EXPECT_EQ(Refusal([] { Written([](EXMLGenElement& r) { r += EXMLPI("", "d"); }); }),
              "Cannot write the processing instruction name \"\": it is empty");
    EXPECT_EQ(Refusal([] { Written([](EXMLGenElement& r) { r += EXMLPI("t", "a?><evil/><?b"); }); }),
              "Cannot write the processing instruction \"t\": its data holds \"?>\"");
}

TEST(EXMLGenElement, RefusesRootNames)
{
    for (std::string const& name : BadNames()) {
        Chaine const bad(name.data(), unsigned(name.size()));
        EInetChaineOStream out;
        EInetChaineOStream utf8(EInetEncodedBuffer::eUTF8);
        std::function<void()> const builds[] = {
            [&] { EXMLGenElement root(bad, &out, 0); },
            [&] { EXMLGenElement root("p", bad, &utf8, 0); },  // through an encoding filter
            [&] { EXMLDoc doc(bad, &out, false); },
            [&] {
                // This root is complete when the constructor of `side` throws, so unwinding
                // destroys it in the normal way and it writes itself as an empty element.
                EXMLGenElement root("r", &out, 0);
                EXMLGenElement side(bad, &root, 1);
            },
            [&] {
                // The document has a good name, so it still writes its declaration and its empty
                // root when the refused instruction makes it unwind.
                EXMLDoc doc("r", &out, false);
                doc.AddPreProcessingInstruction(bad, "");
            },
        };
        // All five share the two streams, so the text piles up in this order. The first and third
        // constructors must leave `out` untouched, the third without even a declaration, and the
        // second must do the same for `utf8`.
        for (auto const& build : builds) EXPECT_NE(Refusal(build), "") << Shown(name);
        // Only the writers with good names wrote anything.
        EXPECT_EQ(out.Text().ToStdString(),
                  "<r/>\n" + EXMLDoc::Declaration(EInetEncodedBuffer::eNative, false).ToStdString() + "\n<r/>\n")
            << Shown(name);
        EXPECT_EQ(utf8.Text().ToStdString(), "") << Shown(name);
    }
}

TEST(EXMLGenElement, RefusesTheNamesOfATreeAsItIsWritten)
{
    // A tree's names are checked as its elements are reached: the step fails like a failing
    // stream, nothing of the bad element is sent, and the failure reaches the caller.
    struct Case {
        char const* what;
        std::function<void(EXMLElement&)> spoil;
    } const cases[] = {
        {"a closed child", [](EXMLElement& t) { t.Sub("a", 0).Add("x y"); }},
        {"the last child, left open", [](EXMLElement& t) { t.Sub("b", 0).Add("x/><y"); }},
        {"an attribute of the tree's own element", [](EXMLElement& t) { t.SetAttrib("p q", 1); }},
        {"an attribute of a closed child", [](EXMLElement& t) { t.Sub("a", 0).SetAttrib("x=\"1\"", 1); }},
        {"an attribute of the last child", [](EXMLElement& t) { t.Sub("b", 0).SetAttrib("", 1); }},
        {"an attribute of the last child, which has children of its own",
         [](EXMLElement& t) {
             EXMLElement& b = t.Sub("b", 0);
             b.SetAttrib("x y", 1);
             b.Add("c");
         }},
        {"a processing instruction", [](EXMLElement& t) { t.Sub("a", 0) += EXMLPI("t", "?>"); }},
        // Names a reader makes from references (<&#63;x/>, <&#33;--x/>) or from undecodable bytes:
        // after "<" they would open a processing instruction or a comment that swallows the rest.
        {"a child named ?x", [](EXMLElement& t) { t.Sub("a", 0).Add("?x"); }},
        {"a child named !--x", [](EXMLElement& t) { t.Sub("b", 0).Add("!--x"); }},
        {"an attribute named !", [](EXMLElement& t) { t.Sub("a", 0).SetAttrib("!", 1); }},
    };
    for (Case const& c : cases) {
        // Built anew for each case, because `spoil` changes the tree for good and the next case
        // must hold a single bad name.
        EXMLElement tree("t");
        tree.Add("a").SetValue("1");
        tree.Add("b").SetValue("2");
        c.spoil(tree);
        std::string out;
        // `out` is assigned if Written returns, so it stays empty exactly when the failure passed
        // all the way out of the writer to the caller.
        std::string const message = Refusal([&] { out = Written([&](EXMLGenElement& r) { r <<= tree; }); });
        EXPECT_NE(message.find("Cannot write the"), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(out, "") << c.what;
    }
}

TEST(EXMLGenElement, RefusesNamesTheDestinationCannotHold)
{
    // A character outside the destination's encoding can be written as a reference in text,
    // never in a name.
    struct Case {
        EInetEncodedBuffer::eType type;
        char const* name;
        bool held;
    } const cases[] = {
        {EInetEncodedBuffer::eUTF8, "caf\xE9", true},
        {EInetEncodedBuffer::eUTF16LE, "caf\xE9", true},
        {EInetEncodedBuffer::eUTF16BE, "\x80uro", true},
        {EInetEncodedBuffer::eSettings, "\x80uro", true},
        {EInetEncodedBuffer::eLatin1, "caf\xE9", true},
        {EInetEncodedBuffer::eASCII, "caf\xE9", false},
        {EInetEncodedBuffer::eASCII, "cafe", true},
        {EInetEncodedBuffer::GetEncodingType("KOI8-R"), "caf\xE9", false},
    };
    for (Case const& c : cases) {
        Chaine const name(c.name);
        EInetChaineOStream out(c.type);
        std::string message;
        {
            EXMLGenElement root("r", &out, 0);
            // Set before the first Add, which sends it. In US-ASCII the accented e must come out
            // as the reference &#233;, which is looked for below.
            root.SetValue("caf\xE9");  // a value is always written
            // The unary plus turns each lambda into a plain function pointer. Three lambdas have
            // three different types, and the list in braces needs a single one.
            for (auto give : {+[](EXMLGenElement&r, Chaine const&n) { r.Add(n); },
                              +[](EXMLGenElement&r, Chaine const&n) { r.SetAttrib(n, 1); },
                              +[](EXMLGenElement&r, Chaine const&n) { r += EXMLPI(n, ""); }}) {
                message = Refusal([&] { give(root, name); });
                // A refused name leaves the root usable, so the three ways can be tried one after
                // another on the same writer.
                EXPECT_EQ(message.empty(), c.held) << c.name << " in type " << c.type << ": " << message;
            }
            EXMLElement tree("t");
            tree.Add(name);
            // Here the child t is opened first and the name is met while its content is written,
            // which is a separate check from the one made when a name is passed to Add.
            message = Refusal([&] { root += tree; });
            EXPECT_EQ(message.empty(), c.held) << c.name << " in a tree, type " << c.type;
        }
        if (!c.held) {
            // `message` is now the one from the tree, the last to be assigned; it must say which
            // encoding could not hold the name.
            EXPECT_NE(message.find(EInetEncodedBuffer::GetEncodingName(c.type).c_str()), std::string::npos) << message;
            std::string const text = out.Text().ToStdString();
            EXPECT_EQ(text.find("<caf"), std::string::npos) << "type " << c.type;
            // The value directly follows the start tag of r, hence the angle bracket in front. It
            // shows that the character refused in a name was still written as text.
            EXPECT_NE(text.find(">caf&#233;"), std::string::npos) << "type " << c.type;
        }
    }
}

TEST(EXMLGenElement, WrittenDocumentsReadBack)
{
    // What the reader makes of the writer's text: attribute values keep their tabs and line
    // ends, and names read from references that would turn into markup are never written.
    EXMLElement tree("r");
    tree.SetAttrib("lines", "one\ntwo\r\nthree\tfour\rfive");
    tree.SetAttrib("plain", "a  b");
    tree.Add("c").SetAttrib("v", "\n");
    EInetChaineOStream out(EInetEncodedBuffer::eUTF8);
    {
        EXMLDoc doc("r", &out, false);
        doc <<= tree;
    }
    EXMLReader reader;
    EXMLElement const& back = vovoze::testing::ReadText(reader, out.Text());
    EXPECT_EQ(back.Attrib("lines").AsChaine(), "one\ntwo\r\nthree\tfour\rfive");
    EXPECT_EQ(back.Attrib("plain").AsChaine(), "a  b");
    EXPECT_EQ(back.Sub("c", 0).Attrib("v").AsChaine(), "\n");

    // The reader refuses such a name; a tree that holds one anyway is never written.
    EInetChaineIStream hostile("<n&#47;&#62;&#60;admin&#62; a&#61;&#34;1&#34;=\"x\">v</n&#47;&#62;&#60;admin&#62;>");
    // The references in the input stand for the slash, the angle brackets, the equals sign and the
    // quotes, so the decoded element name would be n/><admin> and the attribute name a="1".
    EXPECT_THROW(reader.Read(&hostile, EInetEncodedBuffer::eDetect), EXMLParsingException);
    // The tree itself accepts any name, which makes it possible to build by hand what the reader
    // has just refused and to show that the writer refuses it as well.
    EXMLElement read("n/><admin>");
    read.SetValue("v");
    EInetChaineOStream again;
    EXPECT_THROW(
        {
            EXMLDoc doc(read.Name(), &again, false);
            doc <<= read;
        },
        EInetException);
    EXPECT_EQ(again.Text().ToStdString().find("<admin>"), std::string::npos);
}

// ---------------------------------------------------------------- trees

namespace {

// A small tree with an attribute and a value that need escaping, a nested child, an instruction
// and an empty element. It has two children named line, which lets the tests tell the first from
// the last. Its own name must not appear when its content goes into another element.
EXMLElement SampleTree()
{
    EXMLElement tree("ignored");
    tree.SetAttrib("id", 7);
    tree.SetValue("top");
    EXMLElement& line = tree.Add("line");
    line.SetAttrib("n", 1).SetAttrib("q", "a\"b");
    line.SetValue("a<b");
    line.Add("part").SetValue("p");
    EXMLElement& note = tree.Add("note");
    note += EXMLPI("hint", "x");
    tree.Add("line").SetAttrib("n", 2);
    return tree;
}

}  // namespace

TEST(EXMLGenElement, WritesTrees)
{
    EXMLElement const tree = SampleTree();
    struct Case {
        char const* what;
        Script script;
        std::string out;
    } const cases[] = {
        {"content under the writer's own name", [&](EXMLGenElement& r) { r <<= tree; },
         "<r id=\"7\">top\n"
         "\t<line n=\"1\" q=\"a&quot;b\">a&lt;b\n\t\t<part>p</part>\n\t</line>\n"
         "\t<note>\n\t<?hint x?>\n\t</note>\n"
         "\t<line n=\"2\"/>\n"
         "</r>\n"},
        {"attributes already on the writer keep their place",
         [&](EXMLGenElement& r) {
             r.SetAttrib("x", 0).SetAttrib("id", "old");
             // The note has no attributes and no value, so x and the old id stay as they were, in
             // their order; its one instruction is written at the level of r.
             r <<= tree["note"];
         },
         "<r x=\"0\" id=\"old\">\n<?hint x?>\n</r>\n"},
        {"attributes merged into existing ones",
         [&](EXMLGenElement& r) {
             r.SetAttrib("n", "old").SetAttrib("z", 9);
             // Asking a tree for a name gives its last child of that name, here the empty line
             // with n="2", not the first one with text and a part. The new n replaces the old
             // value in its place and z keeps its own.
             r <<= tree["line"];
         },
         "<r n=\"2\" z=\"9\"/>\n"},
        {"+= opens a child named like the element, left open",
         [&](EXMLGenElement& r) {
             // Sub with index 0 picks the first line. The writer returned for it must be the one
             // operator[] finds afterwards, which shows that it was left open.
             EXMLGenElement& line = r += tree.Sub("line", 0);
             EXPECT_EQ(line.Name(), "line");
             EXPECT_EQ(&r["line"], &line);
         },
         "<r>\n\t<line n=\"1\" q=\"a&quot;b\">a&lt;b\n\t\t<part>p</part>\n\t</line>\n</r>\n"},
        {"a timestamp attribute on the writer stays a timestamp",
         [&](EXMLGenElement& r) {
             // The attribute already is a timestamp, so the text taken from the tree is converted
             // into one and the type does not change; on a new attribute the same text would give
             // another type.
             r.SetAttrib("id", ETimeStamp(2000, 1, 1, 0, 0, 0));
             EXMLElement e("e");
             e.SetAttrib("id", "2001-02-03T04:05:06");
             r <<= e;
             EXPECT_EQ(r.Attrib("id").Type(), EVariant::eTimeStamp);
         },
         "<r id=\"2001-02-03T04:05:06\"/>\n"},
    };
    for (Case const& c : cases) EXPECT_EQ(Written(c.script), c.out) << c.what;
}

namespace {

// The writer calls that give the same document as operator<<= with `element`.
void WriteByCalls(EXMLGenElement& writer, EXMLElement const& element)
{
    // Attributes go first because the first instruction or child sends the start tag, and the
    // value has to be set before the first Add. Children are written by recursion, so this helper
    // is meant for trees of modest depth.
    for (unsigned int i = 0; i < element.AttribCount(); ++i) writer.SetAttrib(element.AttribName(i), element.Attrib(i));
    EXMLPIList const& pis = element.ProcessingInstructions();
    if (!pis.IsEmpty()) writer += pis;
    writer.SetValue(element.Value());
    for (unsigned int i = 0; i < element.Size(); ++i) WriteByCalls(writer.Add(element[i].Name()), element[i]);
}

}  // namespace

TEST(EXMLGenElement, TreesComeOutAsTheCallsThatBuildThem)
{
    EXMLElement mixed("m");
    mixed.SetValue("text & more");
    mixed += EXMLPI("pi", "1");
    mixed.Add("first").SetAttrib("a", "<1>");
    // A nameless element inside a tree writes no tags, yet its value and its children, one of them
    // nameless too, must be placed just as the single calls place them.
    EXMLElement& unnamed = mixed.Add("");
    unnamed.SetValue("loose");
    unnamed.Add("inside").SetValue(3);
    unnamed.Add("");
    EXMLElement& withPis = mixed.Add("p");
    withPis += EXMLPI("x", "");
    withPis += EXMLPI("y", "z");
    withPis.Add("after");
    mixed.Add("stamp").SetValue(ETimeStamp());
    EXMLElement& deep = mixed.Add("d1");
    deep.SetAttrib("n", 1);
    deep.Add("d2").Add("d3").SetValue("bottom");
    deep.Add("d2b");
    mixed.Add("last").SetAttrib("only", "attr");

    // Each last child has children: the whole path stays open, with attributes and values.
    EXMLElement path("path");
    path.SetAttrib("k", "a&b");
    path.Add("closed");
    EXMLElement& p1 = path.Add("p1");
    p1.SetValue("v<1");
    p1.SetAttrib("n", 2);
    EXMLElement& p2 = p1.Add("p2");
    p2.SetAttrib("x", "\"y\"");
    p2.SetAttrib("z", ETimeStamp());
    p2.Add("p3").SetValue(4);

    EXMLElement records("records");
    for (int i = 0; i < 50; ++i) {
        EXMLElement& record = records.Add("r");
        record.SetAttrib("i", i);
        // Every third record, starting with number 0, gets an empty value, so the short empty form
        // and the form with text alternate inside one repeated shape.
        record.Add("v").SetValue(i % 3 ? "x" : "");
    }

    struct Case {
        char const* what;
        // A reference, so the large trees are not copied. The last row binds a temporary to it,
        // which lives as long as the array because Case is an aggregate initialised with braces;
        // giving Case a constructor would end that.
        EXMLElement const& tree;
        unsigned int level;
        unsigned long flags;
    } const cases[] = {
        {"mixed content", mixed, 0, 0},
        {"mixed content, compact", mixed, 0, 3},
        {"mixed content without indentation of the root", mixed, 0xFFFFFFFFu, 0},
        {"mixed content at level 3, no tabs", mixed, 3, 1},
        {"an open path of elements with attributes and values", path, 0, 0},
        {"an open path, compact", path, 0, 3},
        {"records", records, 0, 0},
        {"a single leaf", EXMLElement("leaf"), 0, 0},
    };
    for (Case const& c : cases) {
        auto write = [&](bool byTree) {
            EInetChaineOStream out;
            {
                EXMLOptimizeFOStream layout(out, c.flags);
                EXMLGenElement root("root", &layout, c.level);
                // Set before either way of writing, so the tree's attributes have to be added
                // behind one that is already there and the start tag must not have left yet.
                root.SetAttrib("before", 1);
                if (byTree)
                    root <<= c.tree;
                else
                    WriteByCalls(root, c.tree);
            }
            return out.Text().ToStdString();
        };
        std::string const byTree = write(true);
        EXPECT_EQ(byTree, write(false)) << c.what;
        // Equality alone would also hold if both ways wrote nothing; this makes sure that the
        // start tag of the root is really there.
        EXPECT_NE(byTree.find("<root before=\"1\""), std::string::npos) << c.what;
    }
}

TEST(EXMLGenElement, PreservedContentIsWrittenWithoutLayout)
{
    // Where xml:space="preserve" holds, white space is text: a line end or a tab written there
    // would change it. Layout stops at the start tag of such an element and starts again after
    // its end tag or inside an xml:space="default" below it. A tree and the calls that build it
    // give the same text, and that text reads back as the document it came from.
    struct Case {
        char const* what;
        char const* document;
        std::string indented;
    } const cases[] = {
        {"mixed content of a preserved root", "<a xml:space=\"preserve\">  x <b> y </b>  </a>",
         "<a xml:space=\"preserve\">  x <b> y </b>  </a>\n"},
        {"default below preserve lays out again; the end tags inside preserve stay on the line",
         "<r><p xml:space=\"preserve\"><q><d xml:space=\"default\"><e/><f>t</f></d></q> z</p><s/></r>",
         "<r>\n\t<p xml:space=\"preserve\"><q><d xml:space=\"default\">\n\t\t\t\t<e/>\n\t\t\t\t<f>t</f>\n"
         "\t\t\t</d></q> z</p>\n\t<s/>\n</r>\n"},
        {"a preserved empty element", "<r><a xml:space=\"preserve\"/><b/></r>",
         "<r>\n\t<a xml:space=\"preserve\"/>\n\t<b/>\n</r>\n"},
        {"a preserved last child", "<r><s/><p xml:space=\"preserve\"><q>1</q> <q>2</q></p></r>",
         "<r>\n\t<s/>\n\t<p xml:space=\"preserve\"><q>1</q> <q>2</q></p>\n</r>\n"},
    };
    auto read = [](std::string const& text) {
        // The element is returned by value because the reader that produced it ends with this
        // lambda.
        EXMLReader reader;
        // Braces are needed: with parentheses around Chaine(text) the line would declare a
        // function named in.
        EInetChaineIStream in{Chaine(text)};
        return EXMLElement(reader.Read(&in, EInetEncodedBuffer::eDetect));
    };
    auto write = [](EXMLElement const& tree, unsigned long flags, bool byTree) {
        EInetChaineOStream out;
        {
            EXMLOptimizeFOStream layout(out, flags);
            // The root takes the tree's name here because operator<<= writes a tree's content and
            // leaves its name out.
            EXMLGenElement root(tree.Name(), &layout, 0);
            if (byTree)
                root <<= tree;
            else
                WriteByCalls(root, tree);
        }
        return out.Text().ToStdString();
    };
    // In the second case d stands at level 3, so e and f get four tabs and the end tag of d gets
    // three. After that end tag no line end follows, because q, which inherits preserve, is the
    // content it stands in.
    for (Case const& c : cases) {
        EXMLElement const tree = read(c.document);
        EXPECT_EQ(write(tree, 0, true), c.indented) << c.what;
        EXPECT_EQ(write(tree, 0, false), c.indented) << c.what;
        // Reads the indented text back and writes both trees compactly. If the layout had put
        // white space into preserved text, it would have become part of the value and the two
        // results would differ.
        EXPECT_EQ(write(read(c.indented), 3, true), write(tree, 3, true)) << c.what;
    }

    // The reader keeps no processing instruction there: one given to the writer stays on the line.
    EXMLElement withPi("r");
    EXMLElement& p = withPi.Add("p");
    p.SetAttrib("xml:space", "preserve");
    p += EXMLPI("x", "y");
    p.Add("q").SetValue(1);
    withPi.Add("s");
    for (bool byTree : {true, false}) {
        // The line end comes back after the end tag of p, whose own tags stand in the ordinary
        // content of r; the instruction and q inside it stay on the line.
        EXPECT_EQ(write(withPi, 0, byTree), "<r>\n\t<p xml:space=\"preserve\"><?x y?><q>1</q></p>\n\t<s/>\n</r>\n");
    }
}

TEST(EXMLGenElement, LastChildOfATreeStaysOpen)
{
    EXMLElement tree("t");
    tree.Add("a");
    tree.Add("b").Add("c").SetValue("1");
    std::string const out = Written([&](EXMLGenElement& r) {
        r <<= tree;
        // The tree's last child is still open, so this gives the existing b. Adding to it closes
        // c, and the Add of z on the root then closes b with both children in it.
        EXMLGenElement& b = r["b"];  // still open: more content goes inside it
        b.Add("added").SetValue("2");
        r.Add("z");
    });
    EXPECT_EQ(out, "<r>\n\t<a/>\n\t<b>\n\t\t<c>1</c>\n\t\t<added>2</added>\n\t</b>\n\t<z/>\n</r>\n");
}

TEST(EXMLGenElement, LargeStepsReachTheStreamInBoundedPieces)
{
    // The writer holds its open path and a buffer of bounded size: a step that produces much
    // text sends it in pieces as it goes, never as one block at its end.
    EXMLElement records("t");
    for (int i = 0; i < 10000; ++i) {
        EXMLElement& record = records.Add("record");
        // Even the shortest record, with a one-digit id, takes 53 bytes with its tabs and line
        // ends, so the bound of 40 a record in the table is met with room to spare.
        record.SetAttrib("id", i);
        record.Add("name").SetValue("some name");
    }
    EXMLElement list("t");
    EXMLElement& items = list.Add("list");
    // An item takes 17 bytes with one digit and 21 with five. Half of the items have five digits,
    // which brings the average just above the bound of 20 used below.
    for (int i = 0; i < 20000; ++i) items.Add("item").SetValue(i);
    list.Add("end");  // closes the list: written from the tree as one closed subtree
    std::string const longText(1 << 20, 'x');
    std::string escaped = longText;
    // Puts an entity at every hundredth byte, so the long runs of plain text are broken up and the
    // text grows while it is cut into pieces.
    for (size_t i = 0; i < escaped.size(); i += 100) escaped[i] = '&';

    struct Case {
        char const* what;
        Script script;
        unsigned long long atLeast;
    } const cases[] = {
        {"ten thousand records (about 500 KB)", [&](EXMLGenElement& r) { r <<= records; }, 10000u * 40},
        {"one closed child of twenty thousand items", [&](EXMLGenElement& r) { r <<= list; }, 20000u * 20},
        {"the closing lines of a path 2,000 deep",
         [](EXMLGenElement& r) {
             EXMLGenElement* writer = &r;
             // The elements stand at levels 1 to 2000. Start and end tags of levels 1 to 1999 and
             // the single line of the last one need 4,000,000 tabs in all, and the tags themselves
             // push the total over the bound. The end tags are all sent by the closing of the
             // root.
             for (int i = 0; i < 2000; ++i) writer = &writer->Add("d");
         },
         2000ull * 2000},
        {"a long value", [&](EXMLGenElement& r) { r.SetValue(Chaine(longText)); }, 1u << 20},
        {"a long value with entities", [&](EXMLGenElement& r) { r.SetValue(Chaine(escaped)); }, 1u << 20},
        {"a long attribute value", [&](EXMLGenElement& r) { r.SetAttrib("a", Chaine(escaped)); }, 1u << 20},
    };
    for (Case const& c : cases) {
        LargestWriteStream out;
        {
            EXMLGenElement root("t", &out, 0);
            c.script(root);
        }
        // Makes the limit below meaningful: a writer that sent little or nothing would pass it as
        // well.
        EXPECT_GT(out.total, c.atLeast) << c.what;
        // The limit lies above 64 KB because pieces are of about that size: a piece may run
        // somewhat over before it is sent.
        EXPECT_LE(out.largest, 80u * 1024) << c.what;
    }
}

// Toward a string stream of exactly that class the writer composes a large step straight in the
// string; a class derived from it takes the text through its Write like any other stream. Both
// must show the same text after every step: large steps, a step that fails after much text, a
// copy of the text taken in between, a bracket the caller holds open on the layout filter, and
// the line-start flag the caller's own text follows.
TEST(EXMLGenElement, AStringReceivesWhatAnyStreamReceives)
{
    // Overrides nothing and inherits the constructors. Its different dynamic type is enough to
    // send the text through Write instead of straight into the string.
    struct ViaWrite : EInetChaineOStream {
        using EInetChaineOStream::EInetChaineOStream;
    };
    EXMLElement big("big");
    for (int i = 0; i < 6000; ++i) {
        EXMLElement& row = big.Add("row");
        row.SetAttrib("id", i);
        row.Add("text").SetValue("caf\xE9 & cr\xE8me <b>");  // Windows-1252 text, converted into UTF-8
    }
    // A copy of all the rows with the bad child behind them, so the refusal comes after several
    // hundred kilobytes of the same step have been composed.
    EXMLElement failing = big;
    failing.Add("bad name");  // refused when it is reached, after the rows' text
    auto run = [&](EInetChaineOStream& out, unsigned long flags) {
        std::vector<std::string> seen;
        // Takes a snapshot of the stream's whole text. The indexes used further down follow the
        // order of these calls: 1 is after the first tree, 2 after the second child, 3 inside the
        // bracket.
        auto look = [&] { seen.push_back(out.Text().ToStdString()); };
        EXMLOptimizeFOStream layout(out, flags);
        {
            EXMLDoc doc("root", &layout, false);
            look();
            doc.Add("first") <<= big;
            look();
            // Taken while the stream goes on appending; if the writer composed straight into a
            // buffer shared with this copy, the copy would change.
            Chaine const copy = out.Text();
            doc.Add("second").SetValue("x");
            look();
            EXPECT_EQ(copy.ToStdString(), seen[1]);  // the copy keeps what it was given
            layout.BeginBuffering();
            doc.Add("held") <<= big;
            look();
            layout.EndBuffering();
            look();
            EXPECT_THROW(doc.Add("third") <<= failing, EInetException);
            look();
            // The failed step belonged to the child named third, so that child alone was given up;
            // the document is still open and takes another one.
            doc.Add("fourth").SetValue("y");
            look();
        }
        look();
        // The caller's own text goes through the same filter after the document has closed.
        // Whether a line end is due depends on what the stream knows of the last byte sent, which
        // must be right on both ways.
        layout.SendEol(false);
        layout.Send("end");
        look();
        return seen;
    };
    for (unsigned long flags : {0ul, 3ul}) {
        EInetChaineOStream direct(EInetEncodedBuffer::eUTF8);
        ViaWrite viaWrite(EInetEncodedBuffer::eUTF8);
        // The way through Write serves as the reference and the direct one is held against it,
        // snapshot by snapshot.
        std::vector<std::string> const expected = run(viaWrite, flags);
        std::vector<std::string> const got = run(direct, flags);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Texts of a megabyte: where they part, not the whole of them.
            auto const parted = std::mismatch(got[i].begin(), got[i].end(), expected[i].begin(), expected[i].end());
            // The comparison stops at the end of the shorter text, so this offset is valid in both
            // strings, also when one merely continues the other.
            size_t const at = static_cast<size_t>(parted.first - got[i].begin());
            EXPECT_TRUE(got[i] == expected[i])
                << "flags " << flags << ", step " << i << ": " << got[i].size() << " bytes against "
                << expected[i].size() << ", from byte " << at << " on: " << got[i].substr(at, 40) << " | "
                << expected[i].substr(at, 40);
        }
        // The first tree must be many pieces long, or composing a large step in the string would
        // not have been tested.
        EXPECT_GT(expected[1].size(), 300000u);
        EXPECT_EQ(expected[3], expected[2]);  // held in the bracket until it closes
    }
}

TEST(EXMLGenElement, DeepPathsNeedNoRecursion)
{
    // Deep enough that a call frame for each level would be likely to exhaust the stack. The
    // expected size is 299,999 times 7 bytes plus 4, that is 2,099,997.
    constexpr unsigned int depth = 300000;
    // depth - 1 times "<d>" and "</d>" around the innermost "<d/>", without line ends or tabs.
    unsigned long long const expected = (depth - 1) * 7ull + 4;

    EXMLElement tree("d");
    EXMLElement* node = &tree;
    for (unsigned int i = 1; i < depth; ++i) node = &node->Add("d");

    EInetComputeSizeOStream fromTree(EInetEncodedBuffer::eNative);
    {
        // Compact layout keeps the size proportional to the depth; with tabs it would grow with
        // the square of it, to about 90 billion bytes. The stream counts bytes, so the text is not
        // kept.
        EXMLOptimizeFOStream compact(fromTree, 3);
        EXMLGenElement root("d", &compact, 0);
        // The writer named d takes the place of the tree's outermost element, so that element is
        // counted once and not twice.
        root <<= tree;
    }
    fromTree.End();
    EXPECT_EQ(fromTree.Size(true), expected);

    EInetComputeSizeOStream fromCalls(EInetEncodedBuffer::eNative);
    {
        EXMLOptimizeFOStream compact(fromCalls, 3);
        EXMLGenElement root("d", &compact, 0);
        EXMLGenElement* writer = &root;
        // Here the open path consists of 300,000 writers, and leaving the block has to close and
        // destroy them all from the root's destructor, again without recursion.
        for (unsigned int i = 1; i < depth; ++i) writer = &writer->Add("d");
    }
    fromCalls.End();
    EXPECT_EQ(fromCalls.Size(true), fromTree.Size(true));
}

// ---------------------------------------------------------------- failures

namespace {

// A script with several steps of different kinds: opening children, an instruction after a child,
// and closing. It ends with an explicit Flush because a failure while closing in the destructor
// would be dropped and the test could not see it.
void FailureScript(EXMLGenElement& root)
{
    root.SetAttrib("a", 1);
    root.Add("x").SetValue("1");
    EXMLGenElement& y = root.Add("y");
    y.Add("deep").SetValue("2");
    y += EXMLPI("t", "d");
    root.Add("z");
    root.Flush();
}

}  // namespace

TEST(EXMLGenElement, StreamFailureClosesTheElementAndNothingIsSentTwice)
{
    EXMLElement tree("big");
    // A record takes at least 46 bytes, so the 3000 make over 138,000 and the tree goes out in
    // several pieces. That puts some of the failures in the middle of a step.
    for (int i = 0; i < 3000; ++i) {
        EXMLElement& record = tree.Add("record");
        record.SetAttrib("n", i);
        record.Add("v").SetValue("some text");
    }
    Script const byTree = [&](EXMLGenElement& root) {
        root.Add("first");
        root <<= tree;
        root.Add("after");
        root.Flush();
    };

    // A failAt of 0 gives a stream that works throughout; its text is first compared with a
    // literal, so the runs that fail are measured against known output.
    FailingStream good(0, false);
    {
        EXMLGenElement root("r", &good, 0);
        FailureScript(root);
    }
    ASSERT_EQ(good.written, "<r a=\"1\">\n\t<x>1</x>\n\t<y>\n\t\t<deep>2</deep>\n\t<?t d?>\n\t</y>\n\t<z/>\n</r>\n");

    for (Script const& script : {Script(FailureScript), byTree}) {
        // Records how the good run is cut into writes. Their number sets how many failures are
        // tried, and the pieces themselves give the expected text of each.
        FailingStream whole(0, false);
        {
            EXMLGenElement root("r", &whole, 0);
            script(root);
        }
        ASSERT_GE(whole.writes.size(), 3u);
        // A stream that breaks at each write in turn: what reached it is exactly what a good
        // stream received before that write, the failure reaches the caller, and the destructors
        // that run afterwards neither throw nor retry a piece.
        for (unsigned int failAt = 1; failAt <= whole.writes.size(); ++failAt) {
            FailingStream broken(failAt, false);
            bool thrown = false;
            try {
                // Lives inside the try block, so its destructor runs while the exception is on its
                // way out; an exception from that destructor would end the program.
                EXMLGenElement root("r", &broken, 0);
                script(root);
            } catch (EInetException const& e) {
                thrown = true;
                EXPECT_STREQ(e.what(), "stream failure");
            }
            EXPECT_TRUE(thrown) << "failAt " << failAt;
            std::string before;
            // Collects the writes before the failing one: for failAt 3 those with index 0 and 1,
            // for failAt 1 none.
            for (unsigned int i = 0; i + 1 < failAt; ++i) before += whole.writes[i];
            EXPECT_EQ(broken.written, before) << "failAt " << failAt;
            std::vector<std::string> attempts = broken.attempts;
            // Sorting brings equal pieces next to each other, so a repeated attempt is found by
            // one pass. This relies on the scripts sending no piece twice by themselves.
            std::sort(attempts.begin(), attempts.end());
            EXPECT_EQ(std::adjacent_find(attempts.begin(), attempts.end()), attempts.end()) << "failAt " << failAt;
        }
    }
}

TEST(EXMLGenElement, FailedElementIsNotClosedAgain)
{
    // The stream fails once, while the child closes; it works again afterwards.
    FailingStream out(2, true);
    {
        EXMLGenElement root("r", &out, 0);
        // This is the first write, the start tag of r, and it succeeds. The second one comes with
        // the Flush of the child.
        EXMLGenElement& child = root.Add("c");
        child.SetValue("v");
        EXPECT_THROW(child.Flush(), EInetException);
        // The child is marked closed by its failed step, so this sends nothing, although the
        // stream would accept it again.
        child.Flush();
    }
    // The three attempts are the start tag of r, the lost line of the child, and the end tag of r.
    // The root is not affected by its child's failure and still closes itself, so the text is well
    // formed but lacks c.
    ASSERT_EQ(out.attempts.size(), 3u);
    EXPECT_EQ(out.attempts[1], "\t<c>v</c>\n");
    EXPECT_EQ(out.written, "<r>\n</r>\n");
}

TEST(EXMLGenElement, DestructorDropsAFailure)
{
    FailingStream out(2, false);
    {
        EXMLGenElement root("r", &out, 0);
        // Sends the start tag of r as the first write. The child and the end tag of r follow as
        // one second write when the block ends, which is the one that fails.
        root.Add("c");
    }  // closing fails here: dropped, not thrown
    EXPECT_EQ(out.written, "<r>\n");
    // The failed closing counts as one attempt; a third would mean that a destructor had tried
    // again.
    EXPECT_EQ(out.attempts.size(), 2u);
}
