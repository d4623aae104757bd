// Strict mode through the parser and the reader: the violations come out of the parser with the
// same id, line and column at every chunk size; the lenient mode still reads them as before;
// and a well-formed document gives the same events in both modes.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/input/detail/EventDump.h>
#include <vovoze/model/EXMLElement.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The events, or the error: "error ID at LINE:COLUMN".
std::string Parse(char const* document, unsigned int chunk, bool strict)
{
    // Declared before the parser, which does not own it, so that it is destroyed after the parser.
    EInetChaineIStream stream(Chaine(document), chunk);
    EXMLParser parser(&stream);
    // The mode has to be chosen before DrawAll asks for the first event.
    parser.SetStrict(strict);
    try {
        // When the parser throws, the events drawn so far are lost with the unfinished result, so
        // a failing document is compared by its error alone.
        return vovoze::detail::DrawAll(parser);
    } catch (EXMLParsingException const& e) {
        return "error " + std::to_string(e.MessageId()) + " at " + std::to_string(e.Position().line) + ":" +
               std::to_string(e.Position().column);
    } catch (EInetException const& e) {
        // These errors are reported by their id only, without a position.
        return "error " + std::to_string(e.MessageId());
    }
}

// The small sizes split names, quotes, references and tags between deliveries, so the parser must
// stop in the middle of a token and go on when more text arrives.
constexpr unsigned int kChunks[] = {1, 2, 3, 0};

// The two expected strings are in the form that Parse returns: either the whole list of events or
// one error.
struct Case {
    char const* what;
    char const* document;
    char const* strict;   // what strict mode gives
    char const* lenient;  // what lenient mode gives, as before strict mode existed
};

// In the expected events "+a[b=2]" is a start with its attributes, "=" a text value, "-a" an end
// and "." the end of the document. Lines and columns count from 1: in the first case the second
// line is "  <b 1x='1'/></a>", whose two spaces, "<", "b" and a space put the digit that begins
// the bad name at 2:6. In the duplicate attribute case the second b is the tenth character, hence
// 1:10, while lenient mode keeps the later value.
Case const kCases[] = {
    {"name", "<a>\n  <b 1x='1'/></a>", "error 28128 at 2:6", "+a +b[1x=1] -b -a ."},
    {"unquoted value", "<a b=c/>", "error 28132 at 1:6", "+a[b=c] -a ."},
    {"less-than in value", "<a b='x<y'/>", "error 28133 at 1:8", "+a[b=x<y] -a ."},
    {"duplicate attribute", "<a b='1' b='2'/>", "error 28134 at 1:10", "+a[b=2] -a ."},
    {"undeclared entity", "<a>x&nbsp;y</a>", "error 28137 at 1:5", "+a =\"xy\" -a ."},
    {"ampersand alone", "<a>fish & chips</a>", "error 28135 at 1:9", "+a =\"fish & chips\" -a ."},
    {"illegal character reference", "<a>&#1;</a>", "error 28136 at 1:4", "+a =\"\x01\" -a ."},
    {"control character", "<a>x\x0By</a>", "error 28129 at 1:5", "+a =\"x\x0By\" -a ."},
    {"double hyphen", "<a><!-- x -- y --></a>", "error 28138 at 1:11", "+a -a ."},
    {"CDATA end in text", "<a>x ]]> y</a>", "error 28139 at 1:6", "+a =\"x ]]> y\" -a ."},
    {"declaration not first", "\n<?xml version='1.0'?><a/>", "error 28130 at 2:1", "+a -a ."},
    {"declaration grammar", "<?xml version='1.0' standalone='perhaps'?><a/>", "error 28131 at 1:33", "+a -a ."},
    {"reserved target", "<a><?XmL x?></a>", "error 28140 at 1:4", "+a -a ."},
    {"two roots", "<a/><b/>", "error 28145 at 1:5", "+a -a +b -b ."},
    {"no root", "<?pi x?>", "error 28146 at 1:9", "."},
    {"unbound prefix", "<a><p:b/></a>", "error 28141 at 1:5", "+a +p:b -p:b -a ."},
    {"xml prefix rebound", "<a xmlns:xml='urn:x'/>", "error 28142 at 1:4", "+a[xmlns:xml=urn:x] -a ."},
    {"internal subset", "<!DOCTYPE a [<!ELEMENT a (b|c,d)>]><a/>", "error 28147 at 1:30", "+a -a ."},
    {"entity not balanced", "<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</b></a>", "error 28152 at 1:36",
     "error 28123 at 1:41"},
    {"mismatched end tag", "<a></b>", "error 28123 at 1:6", "error 28123 at 1:6"},
    // Two faults: the first in the text is reported, however the text arrives.
    {"duplicate attribute before a stray equals", "<a x=\"\" x=\"\" =>", "error 28134 at 1:9", "error 28118 at 1:14"},
    {"ampersands for a name", "<&&&&", "error 28128 at 1:2", "error 28115 at 1:2"},
    {"question mark for equals", "<a x?\"1\"2\"/>", "error 28116 at 1:5", "error 28116 at 1:6"},
    {"duplicate attribute before a stray ampersand", "<a x=\"\" x=\"\"/&>", "error 28134 at 1:9",
     "error 28114 at 1:13"},
    {"unfinished xml:space value", "<a xml:space=\"p", "error 28117 at 1:14", "error 28112 at 1:14"},
    {"quote in a name", "<a6&quot;d\">", "error 28155 at 1:4", "error 28115 at 1:2"},
};

TEST(EXMLParserStrict, ViolationsAtEveryChunkSizeAndLenientAsBefore)
{
    // Both modes run at every chunk size, so a result that depends on where the input was split
    // fails here, with the case and the size in the message.
    for (Case const& c : kCases) {
        for (unsigned int chunk : kChunks) {
            EXPECT_EQ(Parse(c.document, chunk, true), c.strict) << c.what << " (chunk " << chunk << ")";
            EXPECT_EQ(Parse(c.document, chunk, false), c.lenient) << c.what << " (chunk " << chunk << ")";
        }
    }
}

// Each document has to pass in strict mode, and must not contain the word "error" in a name or
// text, because the test below searches the dumped events for it.
char const* const kWellFormed[] = {
    ("<?xml version='1.0' encoding='UTF-8'?>\n<!-- c -->\n<a x='1' y=\"&lt;&#65;\">\n  text &amp; more\n  "
     "<b xml:space='preserve'>  kept  </b><![CDATA[<raw>]]>tail<?pi data?></a>\n"),
    "<!DOCTYPE r [<!ENTITY e 'dropped'><!ATTLIST r a CDATA '&e;'>]><r>x&e;y<e/></r>",
    "<r xmlns='urn:a' xmlns:p='urn:p'><p:c p:x='1'>t</p:c></r>",
};

TEST(EXMLParserStrict, WellFormedDocumentsGiveTheSameEventsInBothModes)
{
    for (char const* document : kWellFormed) {
        // One lenient run at size 0 serves as the reference for the strict runs at all sizes.
        std::string lenient = Parse(document, 0, false);
        // Needed because two runs failing with the same error would also compare equal.
        EXPECT_EQ(lenient.find("error"), std::string::npos) << lenient;
        for (unsigned int chunk : kChunks) EXPECT_EQ(Parse(document, chunk, true), lenient) << document;
    }
}

// Uses the unquoted value from the table above: the reader accepts it by default and refuses it
// once strict mode is on.
TEST(EXMLParserStrict, ReaderReadsInStrictModeWhenAsked)
{
    EXMLReader reader;
    EXPECT_FALSE(reader.IsStrict());
    EInetChaineIStream lenientStream(Chaine("<a b=c/>"));
    EXPECT_EQ(reader.Read(&lenientStream, EInetEncodedBuffer::eDetect).Name(), "a");

    // The same reader is switched after a completed lenient read, so the setting has to take
    // effect for the next read.
    reader.SetStrict(true);
    // Copying a reader carries the mode along.
    EXMLReader copy(reader);
    EXPECT_TRUE(copy.IsStrict());
    // Chunk size 1 makes the strict read also cope with input that arrives one character at a
    // time.
    EInetChaineIStream strictStream(Chaine("<a b=c/>"), 1);
    try {
        reader.Read(&strictStream, EInetEncodedBuffer::eDetect);
        // Reached only if Read returns normally; without it a reader that ignored the mode would
        // pass the test.
        ADD_FAILURE() << "accepted";
    } catch (EXMLParsingException const& e) {
        // The same id and column as in the table, so the parser's exception reaches the reader's
        // caller with its position intact.
        EXPECT_EQ(e.MessageId(), 28132u);
        EXPECT_EQ(e.Position().column, 6u);
    }
}

}  // namespace
