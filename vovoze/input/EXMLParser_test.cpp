#include <vovoze/input/EXMLParser.h>

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParserFilter.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/input/detail/EventDump.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using vovoze::detail::DescribeEvent;
using vovoze::detail::DrawAll;

namespace {

// A parser that logs its callbacks: "E<event>" for OnEvent, "B<n>" for OnBreakpoint with the
// filter's number in `names`.
class LoggingParser : public EXMLParser {
public:
    using EXMLParser::EXMLParser;
    void OnEvent(eEventType event) override { log.push_back(DescribeEvent(*this, event)); }
    void OnBreakpoint(EXMLParserFilter* filter) override
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == filter) log.push_back("B" + std::to_string(i));
    }
    std::string Log() const
    {
        std::string all;
        for (auto const& word : log) all += (all.empty() ? "" : " ") + word;
        return all;
    }
    std::vector<std::string> log;
    std::vector<EXMLParserFilter*> names;
};

// A filter that takes every event, the end of the document included.
class TakeAll : public EXMLParserFilter {
public:
    bool Accept(EXMLParser::eEventType, Pile<EXMLParserData> const&) override { return true; }
};

struct Failure {
    unsigned int id = 0;
    unsigned int line = 0;
    unsigned int column = 0;
    bool operator==(Failure const& o) const { return id == o.id && line == o.line && column == o.column; }
};

std::ostream& operator<<(std::ostream& os, Failure const& f)
{
    return os << f.id << " at " << f.line << ":" << f.column;
}

}  // namespace

// Every test here feeds its document whole (0) and in pieces of every small size: a token cut
// at a receive boundary must come out as if the text had arrived in one piece.
class ParserStream : public ::testing::TestWithParam<unsigned int> {
protected:
    using Setup = std::function<void(EXMLParser&)>;

    std::string Events(std::string const& doc, Setup const& setup = {})
    {
        EInetChaineIStream input(Chaine(doc), GetParam());
        EXMLParser parser(&input);
        if (setup) setup(parser);
        return DrawAll(parser);
    }

    // The value of the outermost element of `doc`.
    std::string Value(std::string const& doc)
    {
        EInetChaineIStream input(Chaine(doc), GetParam());
        EXMLParser parser(&input);
        EXPECT_EQ(parser.GetNextEvent(), EXMLParser::eEventStartElement) << doc;
        EXPECT_EQ(parser.GetNextEvent(), EXMLParser::eEventElementValue) << doc;
        return parser.Top().Value().AsChaine().ToStdString();
    }

    Failure Error(std::string const& doc)
    {
        EInetChaineIStream input(Chaine(doc), GetParam());
        EXMLParser parser(&input);
        try {
            for (int i = 0; i < 1000 && parser.GetNextEvent() != EXMLParser::eEventNone; ++i) {}
        } catch (EXMLParsingException const& e) {
            return {e.MessageId(), e.Position().line, e.Position().column};
        }
        return {};
    }
};

INSTANTIATE_TEST_SUITE_P(Chunks, ParserStream, ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 7u, 11u, 64u));

TEST_P(ParserStream, RawEvents)
{
    struct Case {
        char const* doc;
        char const* events;
    } const cases[] = {
        {"<A id=\"1\"><B>hello</B><C/>tail</A>", "+A[id=1] +B =\"hello\" -B +C -C + =\"tail\" - -A ."},
        {"<A>head<B/></A>", "+A =\"head\" +B -B -A ."},
        {"<a/><b>x</b>", "+a -a +b =\"x\" -b ."},
        {"<a></a>", "+a -a ."},
        {"<a/>", "+a -a ."},
        {"", "."},
        {"<a>\n  <b/>\n\t<c></c>\r\n</a>\n", "+a +b -b +c -c -a ."},
        {"<r><a>1</a>2<b>3</b>4</r>", "+r +a =\"1\" -a + =\"2\" - +b =\"3\" -b + =\"4\" - -r ."},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE a>\n<!-- first -->\n<a/><?done?>", "+a -a ."},
        // A reference that gives a plain character keeps reading as it did.
        {"<caf&#233; x&#45;y='1'></caf&#xE9;>", "+caf\xE9[x-y=1] -caf\xE9 ."},
    };
    for (auto const& c : cases) EXPECT_EQ(Events(c.doc), c.events) << c.doc;
}

TEST_P(ParserStream, MarkupEndsAtItsOwnCloser)
{
    // Comments end at "-->", processing instructions at "?>"; a declaration's internal subset
    // balances its brackets, quoted literals and comments inside it aside.
    struct Case {
        char const* doc;
        char const* events;
    } const cases[] = {
        {"<a><!-- a > b --></a>", "+a -a ."},
        {"<a><!-- (< 8ppem) --><match/></a>", "+a +match -match -a ."},
        {"<a><!----><!-- - -- --->x</a>", "+a =\"x\" -a ."},
        {"<?pi a > b <c> ?><a/>", "+a -a ."},
        {"<!DOCTYPE a [<!ENTITY e \"x>y\"> <!ENTITY f '<'> <!-- c > < --> <?p > ?> <!ELEMENT a (#PCDATA)>]><a/>",
         "+a -a ."},
        {"<!DOCTYPE a SYSTEM \"a>b.dtd\"><a/>", "+a -a ."},
        // Quotes open literals only in declarations that hold them, and not in the internal
        // subset between its declarations.
        {"<!FOO it's><a/>", "+a -a ."},
        {"<!DOCTYPE a [<!FOO it's> <!ENTITY e 'x>y'>]><a/>", "+a -a ."},
        {"<!DOCTYPE a [<!ELEMENT a (b's)> <!ATTLIST a t CDATA 'x>y'> <!NOTATION n SYSTEM \"a>b\">]><a/>", "+a -a ."},
        {"<!DOCTYPE a [ it's ]><!ELEMENT it's><a/>", "+a -a ."},
        {"<!DOCTYPE a PUBLIC 'it>s' \"x'y\"><a/>", "+a -a ."},
    };
    for (auto const& c : cases) EXPECT_EQ(Events(c.doc), c.events) << c.doc;
}

TEST_P(ParserStream, TextJoining)
{
    struct Case {
        char const* doc;
        char const* value;
    } const cases[] = {
        // Blanks between words become one space, none at the ends.
        {"<a>  hello   world \n\t again </a>", "hello world again"},
        {"<a>\r\n x \r y\r\r\n</a>", "x y"},
        // A word opening with a quote or ">" is glued to the word before it when nothing
        // separates them; a blank before it stays one space (no text is lost).
        {"<a>l'homme et l'arbre</a>", "l'homme et l'arbre"},
        {"<a>say \"hi\" now</a>", "say \"hi\" now"},
        {"<a>No order 'missing'</a>", "No order 'missing'"},
        {"<a>x\"y\"z</a>", "x\"y\"z"},
        {"<a>a > b</a>", "a > b"},
        {"<a>a>b</a>", "a>b"},
        {"<a>x <!-- c -->'y'</a>", "x 'y'"},
        {"<a>x = y / z</a>", "x = y / z"},
        // Comments and processing instructions between words are dropped; CDATA joins in.
        {"<a>x<!-- c -->y</a>", "x y"},
        {"<a>x<?pi?>y</a>", "x y"},
        {"<a>x<![CDATA[ y ]]>z</a>", "x  y  z"},
        {"<a>x<![CDATA[]]>y</a>", "x y"},
        {"<a><![CDATA[<b>not a tag</b>]]></a>", "<b>not a tag</b>"},
        {"<a><![CDATA[a ]]]]><![CDATA[>b]]></a>", "a ]]>b"},
        // A CDATA section outside xml:space="preserve" has its line ends made spaces, as text.
        {"<a><![CDATA[line\none]]></a>", "line one"},
        {"<a><![CDATA[\r\n]]></a>", " "},
        {"<a><![CDATA[a\r\n\r\nb\rc\r]]></a>", "a  b c "},
        {"<a><![CDATA[x]]>abc<![CDATA[y]]>'z'</a>", "x abc y'z'"},
        {"<a>one two  three four five six seven eight nine ten eleven twelve \"thirteen\" >fourteen</a>",
         "one two three four five six seven eight nine ten eleven twelve \"thirteen\" >fourteen"},
        {"<a>one two three four five six seven eight nine ten eleven twelve\"thirteen\">fourteen</a>",
         "one two three four five six seven eight nine ten eleven twelve\"thirteen\">fourteen"},
        // Entities and references, in text and CDATA alike.
        {"<a>&lt;&amp;&gt;&quot;&apos;</a>", "<&>\"'"},
        {"<a>&#65;&#x41;&#X42;&#6 6;</a>", "AABB"},
        {"<a>&nbsp;x&;y</a>", "xy"},
        {"<a>AT&T rocks</a>", "AT&T rocks"},
        // References far apart, side by side, cut short at the end, or ended by a far ';'.
        {"<a>0123456789abcdefghij&amp;0123456789abcdefghij&lt;0123456789abcdefghijk&gt;z</a>",
         "0123456789abcdefghij&0123456789abcdefghij<0123456789abcdefghijk>z"},
        {"<a>&amp;&amp;&quot;x&apos;&#65;&gt;&lt;</a>", "&&\"x'A><"},
        // (After 3 and 6 references the text is written 9 and 18 bytes behind where it is read.)
        {"<a>&lt;&lt;&lt;0123456789abcd&amp;0123456789abcdef0123456789</a>",
         "<<<0123456789abcd&0123456789abcdef0123456789"},
        {"<a>&lt;&lt;&lt;&lt;&lt;&lt;0123456789abcdefghij&amp;0123456789abcdefghijklmnop&gt;</a>",
         "<<<<<<0123456789abcdefghij&0123456789abcdefghijklmnop>"},
        {"<a>0123456789abcdef&amp</a>", "0123456789abcdef&amp"},
        {"<a>x&lt</a>", "x&lt"},
        {"<a>x&quo;&amp x;y0123456789abcdef&ampy;z</a>", "xy0123456789abcdefz"},
        {"<a>x<![CDATA[&amp;]]></a>", "x &"},
        {"<a>&#x10041;|&#0;|&#x20AC;|&#233;|&#x100;|&#x;|&#xFFFFFFFF;</a>", "?|?|\x80|\xE9|?|?|?"},
        {"<a>caf\xC3\xA9</a>", "caf\xE9"},
    };
    for (auto const& c : cases) EXPECT_EQ(Value(c.doc), c.value) << c.doc;
}

TEST_P(ParserStream, Attributes)
{
    struct Case {
        char const* doc;
        char const* events;
    } const cases[] = {
        {"<a v='1' w=\"1\" x=1 s=\" p \"/>", "+a[v=1,w=1,x=1,s= p ] -a ."},
        {"<a y=\"a\nb\" c=\"a\r\nb\" z=\"a\tb\"/>", "+a[y=a b,c=a b,z=a\tb] -a ."},
        {"<a e=\"&lt;&#x10041;&#66;\" q='\"' r=\"1\" r=\"2\"/>", "+a[e=<?B,q=\",r=2] -a ."},
        {"<a x=\"1\" <!-- c --> y=\"2\"/>", "+a[x=1,y=2] -a ."},
        {"<a\n  x = \"1\"\n>t</a >", "+a[x=1] =\"t\" -a ."},
        {"<a x=u/>", "+a[x=u] -a ."},
    };
    for (auto const& c : cases) EXPECT_EQ(Events(c.doc), c.events) << c.doc;
}

TEST_P(ParserStream, ManyAttributes)
{
    // Past a few attributes the tag keeps an index of its names: a repeated one still assigns
    // to the first, wherever it stands.
    std::string doc = "<a";
    std::string expected = "+a[";
    for (int i = 0; i < 40; ++i) {
        doc += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
        expected += (i ? "," : "") + std::string("n") + std::to_string(i) + "=" +
                    (i == 3    ? "x"
                     : i == 30 ? "y"
                               : std::to_string(i));
    }
    doc += " n3='x' n30=\"y\"/>";
    expected += "] -a .";
    EXPECT_EQ(Events(doc), expected);

    // Elements of one name with many attributes reuse what the last one left: each still has
    // exactly its own tag's attributes, repeats assigned to the first.
    std::string first = "<e", second = "<e", firstSeen = "+e[", secondSeen = "+e[";
    for (int i = 0; i < 24; ++i) {
        first += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
        firstSeen += (i ? "," : "") + std::string("a") + std::to_string(i) + "=" + std::to_string(i);
    }
    for (int i = 0; i < 20; ++i) {
        int n = i < 18 ? i : 40 + i;  // the same names first, then others
        second += " a" + std::to_string(n) + "='s" + std::to_string(n) + "'";
        secondSeen +=
            (i ? "," : "") + std::string("a") + std::to_string(n) + "=" + (n == 2 ? "again" : "s" + std::to_string(n));
    }
    second += " a2='again'/>";
    EXPECT_EQ(Events("<r>" + first + "/>" + second + first + "/></r>"),
              "+r " + firstSeen + "] -e " + secondSeen + "] -e " + firstSeen + "] -e -r .");
}

TEST_P(ParserStream, ElementsOfOneNameEachHaveTheirOwnAttributes)
{
    // Whatever the earlier elements of its name bore, an element has the attributes of its own
    // tag, in their order, and no value when it starts.
    std::string doc =
        "<r><e a=\"1\" b=\"2\">x</e><e a=\"3\" b=\"4\"/><e a=\"1\" a=\"2\" b=\"3\"/><e a=\"5\"/><e a=\"6\" b=\"7\" "
        "c=\"8\"/>"
        "<e b=\"9\" a=\"0\"/><e/><e a=\"x\" xml:space=\"preserve\"> t </e><e a=\"y\"> t </e>"
        "<e code=\"1\" name=\"2\" code=\"3\"/><e code=\"4\" name=\"5\"/></r>";
    EInetChaineIStream input(Chaine(doc), GetParam());
    EXMLParser parser(&input);
    std::string starts;
    for (EXMLParser::eEventType event; (event = parser.GetNextEvent()) != EXMLParser::eEventNone;) {
        if (event == EXMLParser::eEventStartElement && parser.Top().Name() == "e")
            starts += DescribeEvent(parser, event) + "(" + parser.Top().Value().AsChaine().ToStdString() + ") ";
    }
    EXPECT_EQ(starts,
              "+e[a=1,b=2]() +e[a=3,b=4]() +e[a=2,b=3]() +e[a=5]() +e[a=6,b=7,c=8]() +e[b=9,a=0]() +e() "
              "+e[a=x,xml:space=preserve]() +e[a=y]() +e[code=3,name=2]() +e[code=4,name=5]() ");
}

TEST_P(ParserStream, KeptCopiesOfElementsStayAsTheyWere)
{
    // A caller may keep copies of the elements it is shown, sharing their attribute tables as
    // the tree reader does: later elements of the same name leave them alone.
    class Keeper : public EXMLParser {
    public:
        using EXMLParser::EXMLParser;
        void OnEvent(eEventType event) override
        {
            if (event == eEventStartElement) kept.push_back(static_cast<EXMLData const&>(Top()));
        }
        std::vector<EXMLData> kept;
    };
    EInetChaineIStream input(Chaine("<r><e a=\"1\" b=\"2\"/><e a=\"3\" b=\"4\"/><e a=\"5\"/><e a=\"6\" b=\"7\"/></r>"),
                             GetParam());
    Keeper parser(&input);
    parser.ParseAll();
    std::string all;
    for (EXMLData const& e : parser.kept) {
        all += e.Name().ToStdString() + "[";
        for (unsigned int i = 0; i < e.AttribCount(); ++i)
            all += (i ? "," : "") + e.AttribName(i).ToStdString() + "=" + e.Attrib(i).AsChaine().ToStdString();
        all += "] ";
    }
    EXPECT_EQ(all, "r[] e[a=1,b=2] e[a=3,b=4] e[a=5] e[a=6,b=7] ");
}

TEST_P(ParserStream, XmlSpace)
{
    struct Case {
        char const* doc;
        char const* events;
    } const cases[] = {
        {"<a xml:space=\"preserve\">  x  y </a>", "+a[xml:space=preserve] =\"  x  y \" -a ."},
        {"<a xml:space=\"preserve\"><b xml:space=\"default\">  x  y </b> z </a>",
         "+a[xml:space=preserve] +b[xml:space=default] =\"x y\" -b + =\" z \" - -a ."},
        // An empty element's xml:space ends with it.
        {"<a><b xml:space=\"preserve\"/>  x  </a>", "+a +b[xml:space=preserve] -b + =\"x\" - -a ."},
        {"<a xml:space=\"preserve\">x\r\ny\tz</a>", "+a[xml:space=preserve] =\"x\r\ny\tz\" -a ."},
        {"<a xml:space=\"preserve\">\n <b/>\n</a>", "+a[xml:space=preserve] =\"\n \" +b -b + =\"\n\" - -a ."},
        {"<a xml:space=\"preserve\"><b>1</b></a> <c> 2 </c>", "+a[xml:space=preserve] +b =\"1\" -b -a +c =\"2\" -c ."},
        {"<a xml:space=\"preserve\"> x <!-- c --> y </a>", "+a[xml:space=preserve] =\" x  y \" -a ."},
        {"<a xml:space=\"preserve\">l'a \"b\" &amp; c&#65;</a>", "+a[xml:space=preserve] =\"l'a \"b\" & cA\" -a ."},
        {"<a xml:space='preserve'>x<![CDATA[ y ]]> z</a>", "+a[xml:space=preserve] =\"x y  z\" -a ."},
        {"<a xml:space='preserve'><![CDATA[x\r\ny\n]]></a>", "+a[xml:space=preserve] =\"x\r\ny\n\" -a ."},
        // An inner level's xml:space ends with it, deeper levels after it inherit the outer one
        // again; a repeated xml:space in one tag sets it again.
        {"<a xml:space=\"preserve\"><b xml:space=\"default\"/><c><d> z </d></c></a>",
         "+a[xml:space=preserve] +b[xml:space=default] -b +c +d =\" z \" -d -c -a ."},
        {"<a xml:space=\"preserve\" xml:space=\"default\"> x </a><b> y </b>",
         "+a[xml:space=default] =\"x\" -a +b =\"y\" -b ."},
    };
    for (auto const& c : cases) EXPECT_EQ(Events(c.doc), c.events) << c.doc;
}

TEST_P(ParserStream, ErrorsCarryIdAndPosition)
{
    struct Case {
        char const* doc;
        Failure failure;
    } const cases[] = {
        {"<a <b/>", {28109, 1, 5}},
        {"<a><!-- x </a>", {28111, 1, 4}},
        {"<?pi x > y", {28111, 1, 1}},
        {"<!DOCTYPE a [ <!ENTITY e \"x>\"> <a/>", {28111, 1, 1}},
        {"<a b=\"x", {28112, 1, 6}},
        {"<a /", {28113, 1, 4}},
        {"<a /x>", {28114, 1, 4}},
        {"<>", {28115, 1, 2}},
        {"<a b>", {28116, 1, 5}},
        {"<a b=>", {28117, 1, 6}},
        {"<a xml:space=\"Preserve\"/>", {28117, 1, 14}},
        {"<a", {28118, 1, 3}},
        {"<a =x>", {28118, 1, 4}},
        {"<a <![CDATA[x]]>>", {28118, 1, 4}},
        {"<a></>", {28119, 1, 6}},
        {"<a></a b>", {28120, 1, 8}},
        {"<!-- -->hello<a/>", {28121, 1, 14}},
        {"<a><b></b>", {28122, 1, 11}},
        {"<a></b>", {28123, 1, 6}},
        {"</a>", {28123, 1, 3}},
        {"<\"\"/></\"\">", {28123, 1, 8}},
        {"<a>\n  <b>\n</c>", {28123, 3, 3}},
        {"<a>\r<b></c>", {28123, 1, 6}},
        {"<a>\r\n<b x='1'\r\n y=></b>", {28117, 3, 4}},
        {"<a/>tail", {28124, 1, 9}},
        {"<a/>x \r\n y\n <b/>", {28124, 3, 2}},
        {"<a><![CDATA[x", {28125, 1, 4}},
        // A name never comes out of its references (or quotes) holding markup, blanks or
        // controls.
        {"<n&#47;&#62;&#60;admin&#62;/>", {28115, 1, 2}},
        {"<a &#62;x='1'/>", {28116, 1, 4}},
        {"<a b&#10;c='1'/>", {28116, 1, 4}},
        {"<a></a&#62;>", {28115, 1, 6}},
        {"<\"a b\"/>", {28115, 1, 2}},
        {"<a&#1;/>", {28115, 1, 2}},
        {"<a\x01b/>", {28115, 1, 2}},
        {"<r a\x7F='1'/>", {28116, 1, 4}},
    };
    for (auto const& c : cases) EXPECT_EQ(Error(c.doc), c.failure) << c.doc;
}

TEST_P(ParserStream, StackAndTop)
{
    EInetChaineIStream input(Chaine("<a x=\"1\"><b>t</b></a>"), GetParam());
    EXMLParser parser(&input);
    EXPECT_EQ(parser.SourceStream(), &input);
    EXPECT_EQ(parser.Top().Name(), "");
    EXPECT_EQ(parser.GetNextEvent(), EXMLParser::eEventStartElement);
    EXPECT_EQ(parser.GetNextEvent(), EXMLParser::eEventStartElement);
    ASSERT_EQ(parser.Stack().Size(), 2u);
    EXPECT_EQ(parser.Stack()[0].Attrib(Chaine("x")).AsChaine(), "1");
    EXPECT_EQ(parser.Top().Position().line, 1u);
    EXPECT_EQ(parser.Top().Position().column, 11u);
    EXPECT_EQ(parser.GetNextEvent(), EXMLParser::eEventElementValue);
    EXPECT_EQ(parser.GetNextEvent(), EXMLParser::eEventEndElement);
    // The ending element is still on top during its end event, and gone after the next call.
    EXPECT_EQ(parser.Top().Name(), "b");
    EXPECT_EQ(parser.GetNextEvent(), EXMLParser::eEventEndElement);
    EXPECT_EQ(parser.Top().Name(), "a");
    EXPECT_EQ(parser.Stack().Size(), 1u);
    EXPECT_EQ(parser.GetNextEvent(), EXMLParser::eEventNone);
    EXPECT_TRUE(parser.Stack().IsEmpty());
    EXPECT_EQ(parser.GetNextEvent(), EXMLParser::eEventNone);
}

TEST_P(ParserStream, MergedValues)
{
    struct Case {
        char const* doc;
        unsigned long flags;
        char const* events;
    } const cases[] = {
        {"<L><a>a</a><b>b</b></L>", 0, "+L =\"a,b\" -L ."},
        {"<L><a>a</a><e/><b>b</b></L>", 0, "+L =\"a,b\" -L ."},
        {"<L><a>a</a><e/><b>b</b></L>", 1, "+L =\"a,,b\" -L ."},
        {"<L><e/><a>a</a></L>", 1, "+L =\",a\" -L ."},
        {"<L>head<a>a</a></L>", 0, "+L =\"head,a\" -L ."},
        {"<L><a>a</a>tail</L>", 0, "+L =\"a,tail\" -L ."},
        {"<L><a><g>x</g></a><b>y</b></L>", 1, "+L =\"x,y\" -L ."},
        {"<L>x</L>", 0, "+L =\"x\" -L ."},
        {"<L/>", 0, "+L -L ."},
        {"<L></L>", 0, "+L -L ."},
        {"<r><L><a>1</a></L><z>2</z><L>3</L></r>", 0, "+r +L =\"1\" -L +z =\"2\" -z +L =\"3\" -L -r ."},
        {"<L><L>a</L><b>c</b></L>", 0, "+L =\"a,c\" -L ."},
        {"<r><L><a>1</a><a>2</a></L><L><a>3</a></L></r>", 0, "+r +L =\"1,2\" -L +L =\"3\" -L -r ."},
        {"<L>h<a>1</a>m<b/>t</L>", 1, "+L =\"h,1,m,,t\" -L ."},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(Events(c.doc, [&](EXMLParser& p) { p.SetMergeValue("L", ",", c.flags); }), c.events)
            << c.doc << " flags " << c.flags;
    }
}

TEST_P(ParserStream, MergeRegistrations)
{
    EInetChaineIStream input(Chaine("<r><m><a>1</a><b>2</b></m></r>"), GetParam());
    EXMLParser parser(&input);
    parser.SetMergeValue("/r/m", "+", 0);
    parser.SetMergeValue("//m", " | ", 0);  // equal to "m": replaces nothing, a second entry
    parser.SetMergeValue("m", "-", 0);      // replaces the settings of "//m"
    EXPECT_TRUE(parser.IsMergeValue(EXMLParserTemplateStack("m")));
    EXPECT_FALSE(parser.IsMergeValue(EXMLParserTemplateStack("a")));
    // In template order "m" ("*<m>") sorts before "/r/m" ("<r><m>") and gives its separator.
    EXPECT_EQ(DrawAll(parser), "+r +m =\"1-2\" -m -r .");
    parser.RemMergeValue("/r/m");
    EXPECT_FALSE(parser.IsMergeValue(EXMLParserTemplateStack("/r/m")));
}

TEST_P(ParserStream, AnyDepthTemplatesFollowTheStack)
{
    // Templates with "//" between names are matched against the stack as it changes: siblings
    // replacing matched elements, and elements closing back below a match.
    class Capturing : public EXMLParser {
    public:
        using EXMLParser::EXMLParser;
        void OnEvent(eEventType event) override
        {
            if (event == eEventElementValue && Top().Name() == "b")
                log += Data("a//b").Value().AsChaine().ToStdString() + " ";
        }
        std::string log;
    };
    EInetChaineIStream input(Chaine("<r><a><x><b>1</b></x></a><b>2</b><a><b>3</b><c><b>4</b></c></a><b>5</b></r>"),
                             GetParam());
    Capturing parser(&input);
    parser.Data("a//b");
    parser.ParseAll();
    EXPECT_EQ(parser.log, "1 1 3 4 4 ");

    EXPECT_EQ(Events("<r><a>1<i>2</i></a><z><a>3</a></z><a><q><a>4</a></q></a></r>",
                     [](EXMLParser& p) { p.SetMergeValue("/r//a", ",", 0); }),
              "+r +a =\"1,2\" -a +z +a =\"3\" -a -z +a =\"4\" -a -r .");
}

TEST_P(ParserStream, CapturedData)
{
    EInetChaineIStream input(
        Chaine("<r><item id=\"1\" k=\"a\">x</item><other id=\"9\"/><item id=\"2\" k=\"b\">y</item></r>"), GetParam());
    EXMLParser parser(&input);
    parser.Data("item").Attrib(Chaine("id"));
    EXMLData& all = parser.Data("r/*");
    parser.ParseAll();
    EXMLData const& item = static_cast<EXMLParser const&>(parser).Data("item");
    EXPECT_EQ(item.Value().AsChaine(), "y");
    ASSERT_EQ(item.AttribCount(), 1u);
    EXPECT_EQ(item.Attrib(0).AsChaine(), "2");
    EXPECT_EQ(item.Name(), "");
    EXPECT_EQ(all.Value().AsChaine(), "y");
    EXPECT_EQ(all.AttribCount(), 0u);
    EXPECT_TRUE(static_cast<EXMLParser const&>(parser).Data("nothing").IsEmpty());
}

TEST_P(ParserStream, AcceptFilter)
{
    EXMLParserFilter noValues;
    noValues.SetIgnoreEvents(4);
    EXPECT_EQ(Events("<a><b>1</b>2</a>", [&](EXMLParser& p) { p.SetAcceptFilter(&noValues); }), "+a +b -b + - -a .");

    EXMLParserFilter startsUnderA;
    startsUnderA.SetIgnoreEvents(2);
    startsUnderA.SetForceEvents("a/b", 2);
    EXPECT_EQ(Events("<r><a><b>1</b></a><b/></r>", [&](EXMLParser& p) { p.SetAcceptFilter(&startsUnderA); }),
              "+b =\"1\" -b -a -b -r .");
    EXPECT_EQ(Events("<a/>",
                     [&](EXMLParser& p) {
                         p.SetAcceptFilter(&noValues);
                         p.RemAcceptFilter();
                     }),
              "+a -a .");

    // Templates with "//" between names follow the stack as siblings replace matched elements.
    EXMLParserFilter startsUnderAnyA;
    startsUnderAnyA.SetIgnoreEvents(2 | 4 | 8);
    startsUnderAnyA.SetForceEvents("a//b", 2);
    EXPECT_EQ(Events("<r><a><x><b/></x></a><b/><q><a><b/></a><b/></q><a><b>1</b></a></r>",
                     [&](EXMLParser& p) { p.SetAcceptFilter(&startsUnderAnyA); }),
              "+b +b +b .");
}

TEST_P(ParserStream, BreakpointsInterleaveWithEvents)
{
    EInetChaineIStream input(Chaine("<r><b>1</b><c/></r>"), GetParam());
    LoggingParser parser(&input);
    EXMLParserFilter startsOfB;
    startsOfB.SetIgnoreEvents(2 | 4 | 8);
    startsOfB.SetForceEvents("b", 2);
    EXMLParserFilter every;
    EXMLParserFilter noValues;
    noValues.SetIgnoreEvents(4);
    parser.names = {&startsOfB, &every};
    parser.SetBreakpoint(&startsOfB);
    EXPECT_EQ(parser.SetBreakpoint(&every), &every);
    parser.SetBreakpoint(&every);
    // The value of b is dropped by the accept filter but still reaches the breakpoints.
    parser.SetAcceptFilter(&noValues);
    parser.ParseAll();
    EXPECT_EQ(parser.Log(), "+r B1 +b B0 B1 B1 -b B1 +c B1 -c B1 -r B1 .");
}

// ParseAll starting with nothing registered: whatever OnEvent registers, or removes, counts
// from the very next event on.
TEST_P(ParserStream, RegistrationsFromOnEventCountFromTheNextEvent)
{
    class Registering : public LoggingParser {
    public:
        using LoggingParser::LoggingParser;
        void OnEvent(eEventType event) override
        {
            LoggingParser::OnEvent(event);
            if (event != eEventStartElement) return;
            if (Top().Name() == "r") atRoot(*this);
            if (Top().Name() == "n" && atN) atN(*this);
        }
        std::function<void(Registering&)> atRoot, atN;
    };
    EXMLParserFilter every;
    EXMLParserFilter noValues;
    noValues.SetIgnoreEvents(4);
    struct Case {
        char const* what;
        std::function<void(Registering&)> atRoot, atN;
        char const* log;
    } const cases[] = {
        {"merge", [](Registering& p) { p.SetMergeValue("/r/m", ",", 0); }, {}, "+r +m =\"1,2\" -m +n =\"3\" -n -r ."},
        {"breakpoint",
         [&every](Registering& p) { p.SetBreakpoint(&every); },
         {},
         "+r +m B0 =\"1\" B0 +i B0 =\"2\" B0 -i B0 -m B0 +n B0 =\"3\" B0 -n B0 -r B0 ."},
        {"breakpoint removed", [&every](Registering& p) { p.SetBreakpoint(&every); },
         [&every](Registering& p) { p.RemBreakpoint(&every); },
         "+r +m B0 =\"1\" B0 +i B0 =\"2\" B0 -i B0 -m B0 +n =\"3\" -n -r ."},
        {"accept filter", [&noValues](Registering& p) { p.SetAcceptFilter(&noValues); },
         [](Registering& p) { p.RemAcceptFilter(); }, "+r +m +i -i -m +n =\"3\" -n -r ."},
        {"capture", [](Registering& p) { p.Data("m/i"); },
         [](Registering& p) { p.log.push_back("m/i=" + p.Data("m/i").Value().AsChaine().ToStdString()); },
         "+r +m =\"1\" +i =\"2\" -i -m +n m/i=2 =\"3\" -n -r ."},
    };
    for (Case const& c : cases) {
        EInetChaineIStream input(Chaine("<r><m>1<i>2</i></m><n>3</n></r>"), GetParam());
        Registering parser(&input);
        parser.names = {&every};
        parser.atRoot = c.atRoot;
        parser.atN = c.atN;
        parser.ParseAll();
        EXPECT_EQ(parser.Log(), c.log) << c.what;
    }
}

TEST_P(ParserStream, GetNextBreakpointDeliversOneHitPerCall)
{
    EInetChaineIStream input(Chaine("<r><b>1</b></r>"), GetParam());
    LoggingParser parser(&input);
    EXMLParserFilter startsOfB;
    startsOfB.SetIgnoreEvents(2 | 4 | 8);
    startsOfB.SetForceEvents("b", 2);
    EXMLParserFilter every;
    parser.names = {&startsOfB, &every};
    parser.SetBreakpoint(&startsOfB);
    parser.SetBreakpoint(&every);
    EXPECT_EQ(parser.GetNextBreakpoint(), &every);      // start r
    EXPECT_EQ(parser.GetNextBreakpoint(), &startsOfB);  // start b hits both
    EXPECT_EQ(parser.Log(), "+r B1 +b B0");
    EXPECT_EQ(parser.GetNextBreakpoint(), &every);
    EXPECT_EQ(parser.Log(), "+r B1 +b B0 B1");
    // Events drawn with GetNextEvent record hits that wait for the next GetNextBreakpoint.
    EXPECT_EQ(parser.GetNextEvent(), EXMLParser::eEventElementValue);
    EXPECT_EQ(parser.GetNextEvent(), EXMLParser::eEventEndElement);
    // The value and the end of b both hit `every`: one pending hit.
    EXPECT_EQ(parser.GetNextBreakpoint(), &every);
    EXPECT_EQ(parser.GetNextBreakpoint(), &every);  // end r
    EXPECT_EQ(parser.GetNextBreakpoint(), nullptr);
    EXPECT_EQ(parser.Log(), "+r B1 +b B0 B1 =\"1\" -b B1 -r B1 .");
}

TEST_P(ParserStream, RemovedBreakpointHitIsDropped)
{
    EInetChaineIStream input(Chaine("<r><b/></r>"), GetParam());
    LoggingParser parser(&input);
    EXMLParserFilter first, second;
    parser.names = {&first, &second};
    parser.SetBreakpoint(&first);
    parser.SetBreakpoint(&second);
    EXPECT_EQ(parser.GetNextBreakpoint(), &first);
    parser.RemBreakpoint(&second);
    EXPECT_EQ(parser.GetNextBreakpoint(), &first);  // start b: the pending hit of second is gone
    parser.RemBreakpoint(&first);
    EXPECT_EQ(parser.GetNextBreakpoint(), nullptr);
    EXPECT_EQ(parser.Log(), "+r B0 +b B0 -b -r .");
}

TEST_P(ParserStream, BreakpointOnTheEndFiresOnce)
{
    // A breakpoint that takes eEventNone fires once at the end, however often the end is drawn.
    EInetChaineIStream input(Chaine("<a/>"), GetParam());
    LoggingParser parser(&input);
    TakeAll all;
    parser.names = {&all};
    parser.SetBreakpoint(&all);
    parser.ParseAll();
    EXPECT_EQ(parser.Log(), "+a B0 -a B0 . B0");
    EXPECT_EQ(parser.GetNextBreakpoint(), nullptr);
    parser.ParseAll();
    EXPECT_EQ(parser.Log(), "+a B0 -a B0 . B0 . .");
}

TEST(EXMLParser, DeepNestingStaysOffTheMachineStack)
{
    unsigned int const depth = 200000;
    std::string doc;
    doc.reserve(depth * 7 + 1);
    for (unsigned int i = 0; i < depth; ++i) doc += "<a>";
    doc += "x";
    for (unsigned int i = 0; i < depth; ++i) doc += "</a>";
    {
        EInetChaineIStream input{Chaine(doc)};
        EXMLParser parser(&input);
        unsigned int events = 0;
        unsigned int deepest = 0;
        for (; parser.GetNextEvent() != EXMLParser::eEventNone; ++events)
            if (parser.Stack().Size() > deepest) deepest = parser.Stack().Size();
        EXPECT_EQ(events, 2 * depth + 1);
        EXPECT_EQ(deepest, depth);
    }
    {
        // A merge swallows everything below the third level.
        EInetChaineIStream input{Chaine(doc)};
        EXMLParser parser(&input);
        parser.SetMergeValue("/a/a/a", ",");
        EXPECT_EQ(DrawAll(parser), "+a +a +a =\"x\" -a -a -a .");
    }
}

TEST(EXMLParser, EncodedDocuments)
{
    // The decoding stream works out the encoding; the parser sees 8-bit text.
    struct Case {
        std::string doc;
        char const* value;
    } const cases[] = {
        {std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>"), "\xE9"},
        {std::string("\xEF\xBB\xBF<a>\xE2\x82\xAC</a>"), "\x80"},
        {std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18), "\xE9"},
    };
    for (auto const& c : cases) {
        EInetChaineIStream input{Chaine(c.doc)};
        EXMLParser parser(&input);
        EXPECT_EQ(DrawAll(parser), std::string("+a =\"") + c.value + "\" -a .");
    }
}
