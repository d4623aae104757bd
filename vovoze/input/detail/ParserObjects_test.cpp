// The element stack as callers see it: each level's element is made once and serves every
// element opened at that level, so each must start with its own name, position and attributes
// only, and its value empty, whatever the element before it at that level held.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr unsigned int kChunks[] = {1, 2, 3, 0};

std::string Describe(EXMLParserData const& e)
{
    std::string out = e.Name().c_str();
    out += '@' + std::to_string(e.Position().line) + ':' + std::to_string(e.Position().column);
    for (unsigned int i = 0; i < e.AttribCount(); ++i)
        out += std::string(i ? "," : "[") + e.AttribName(i).c_str() + '=' + e.Attrib(i).AsChaine().c_str() +
               (i + 1 == e.AttribCount() ? "]" : "");
    out += '\'' + std::string(e.Value().AsChaine().c_str()) + '\'';
    return out;
}

// Every element as the top of the stack at its start event (kept copies when `keep`, which
// then must not change) and at its end event.
std::string Levels(char const* document, unsigned int chunk, bool keep)
{
    EInetChaineIStream stream(Chaine(document), chunk);
    EXMLParser parser(&stream);
    std::string out;
    std::vector<std::pair<EXMLParserData, std::string>> kept;
    for (EXMLParser::eEventType e; (e = parser.GetNextEvent()) != EXMLParser::eEventNone;) {
        if (e != EXMLParser::eEventStartElement && e != EXMLParser::eEventEndElement) continue;
        EXMLParserData const& top = parser.Stack().Top();
        out += (e == EXMLParser::eEventStartElement ? " +" : " -") + Describe(top);
        if (keep && e == EXMLParser::eEventStartElement) kept.emplace_back(top, Describe(top));
    }
    for (auto const& [element, seen] : kept)
        if (Describe(element) != seen) out += " changed:" + seen + "->" + Describe(element);
    return out;
}

TEST(ParserStack, EachLevelStartsFresh)
{
    struct Case {
        char const* what;
        char const* document;
        char const* levels;
    };
    Case const cases[] = {
        {"a value before an element without one", "<a><b>x</b><c/></a>",
         " +a@1:2'' +b@1:5'' -b@1:5'x' +c@1:13'' -c@1:13'' -a@1:2''"},
        {"attributes before an element without any", "<a><b x='1' y='2'/><c/><b/></a>",
         " +a@1:2'' +b@1:5[x=1,y=2]'' -b@1:5[x=1,y=2]'' +c@1:21'' -c@1:21'' +b@1:25'' -b@1:25'' -a@1:2''"},
        {"an element of the same name with other attributes", "<a><b x='1'>t</b><b y='2'/><b/></a>",
         " +a@1:2'' +b@1:5[x=1]'' -b@1:5[x=1]'t' +b@1:19[y=2]'' -b@1:19[y=2]'' +b@1:29'' -b@1:29'' -a@1:2''"},
        {"levels deeper than before, then shallower", "<a><b><c>1</c></b><d><e><f/></e></d><g/></a>",
         " +a@1:2'' +b@1:5'' +c@1:8'' -c@1:8'1' -b@1:5'' +d@1:20'' +e@1:23'' +f@1:26'' -f@1:26'' -e@1:23''"
         " -d@1:20'' +g@1:38'' -g@1:38'' -a@1:2''"},
    };
    for (Case const& c : cases)
        for (bool keep : {false, true})
            for (unsigned int chunk : kChunks)
                EXPECT_EQ(Levels(c.document, chunk, keep), c.levels)
                    << c.what << ", chunk " << chunk << ", kept " << keep;
}

// Short texts are mostly copied as they are in one step; each rule of joining must still hold
// at the edges of that step (sixteen characters, a blank or reference in them), and the next
// element's position must follow the text.
TEST(ParserStack, ShortTextsAreJoined)
{
    struct Case {
        char const* document;
        char const* levels;
    };
    Case const cases[] = {
        {"<r><a>ab </a><b/></r>", " +r@1:2'' +a@1:5'' -a@1:5'ab' +b@1:15'' -b@1:15'' -r@1:2''"},
        {"<r><a>a\tb  c</a><b/></r>", " +r@1:2'' +a@1:5'' -a@1:5'a b c' +b@1:18'' -b@1:18'' -r@1:2''"},
        {"<r><a>x &amp; y</a><b/></r>", " +r@1:2'' +a@1:5'' -a@1:5'x & y' +b@1:21'' -b@1:21'' -r@1:2''"},
        {"<r><a>0123456789abcdef</a><b/></r>",
         " +r@1:2'' +a@1:5'' -a@1:5'0123456789abcdef' +b@1:28'' -b@1:28'' -r@1:2''"},
        {"<r><a>0123456789abcdefg</a><b/></r>",
         " +r@1:2'' +a@1:5'' -a@1:5'0123456789abcdefg' +b@1:29'' -b@1:29'' -r@1:2''"},
        {"<r><a>ab\ncd</a><b/></r>", " +r@1:2'' +a@1:5'' -a@1:5'ab cd' +b@2:8'' -b@2:8'' -r@1:2''"},
        {"<r><a> 'q' \"s\"</a><b/></r>", " +r@1:2'' +a@1:5'' -a@1:5''q' \"s\"' +b@1:20'' -b@1:20'' -r@1:2''"},
    };
    for (Case const& c : cases)
        for (unsigned int chunk : kChunks)
            EXPECT_EQ(Levels(c.document, chunk, false), c.levels) << c.document << ", chunk " << chunk;
}

// A derived parser that reads objects and then tokens, as a caller of the protected operations
// may: the token after an object is the one that follows the object's next token in the input,
// however much of the input the object reader had looked at ahead.
class ObjectsThenTokens : public EXMLParser {
public:
    using EXMLParser::EXMLParser;

    // The first object, then the tokens up to the end of the input (read as outside a tag),
    // each as type:text@line:column.
    std::string Read()
    {
        std::string out = std::to_string(GetNextObj());
        for (;;) {
            EXMLParserToken const& token = GetNextToken(false, false);
            if (token.Type() == EXMLParserToken::eTokEnd) return out;
            out += ' ' + std::to_string(token.Type()) + ':' + token.Text().c_str() + '@' +
                   std::to_string(token.Position().line) + ':' + std::to_string(token.Position().column);
        }
    }
};

TEST(ParserObjects, TokensAfterAnObjectFollowItsNextToken)
{
    struct Case {
        char const* document;
        char const* read;
    };
    Case const cases[] = {
        // After the start tag the current token is "one": "two" comes next.
        {"<a>one two</a>", "1 8:two@1:8 3:</@1:11 8:a@1:13 8:>@1:14"},
        {"<a>one</a>", "1 3:</@1:7 8:a@1:9 8:>@1:10"},
        {"<a>\n one <b/></a>", "1 2:<@2:6 8:b/@2:7 8:>@2:9 3:</@2:10 8:a@2:12 8:>@2:13"},
    };
    for (Case const& c : cases)
        for (unsigned int chunk : kChunks) {
            EInetChaineIStream stream(Chaine(c.document), chunk);
            ObjectsThenTokens parser(&stream);
            EXPECT_EQ(parser.Read(), c.read) << c.document << ", chunk " << chunk;
        }
}

}  // namespace
