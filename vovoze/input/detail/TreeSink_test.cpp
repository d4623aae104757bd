// A reader's parser builds its tree straight from the parser's objects while nothing is
// registered on it, and through OnEvent otherwise: both roads give the same tree.
#include <vovoze/input/detail/TreeSink.h>

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParserFilter.h>
#include <vovoze/input/EXMLReader.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A parser that builds into `*root` as the reader's does; OnEvent takes the general road.
class TreeParser : public EXMLParser, public vovoze::detail::TreeSink {
public:
    TreeParser(EInetIStream* in, EXMLElement** root) : EXMLParser(in, EInetEncodedBuffer::eDetect), TreeSink(root) {}
    void OnEvent(eEventType event) override { Take(event, Top()); }
};

// The tree as one line of text: names, attributes and values, children in brackets.
std::string Shape(EXMLElement const& e)
{
    std::string text = std::string(e.Name().c_str()) + "=" + e.Value().AsChaine().c_str();
    for (auto [name, value] : e.Attribs()) text += std::string(" @") + name.c_str() + "=" + value.AsChaine().c_str();
    if (e.Size()) {
        text += " [";
        for (unsigned int i = 0; i < e.Size(); ++i) text += (i ? ", " : "") + Shape(e[i]);
        text += "]";
    }
    return text;
}

// Reads `document` with a TreeParser: `drawn` events first one by one (through OnEvent), then
// the rest with ParseAll, straight into the tree unless `acceptAll` registers a filter.
std::string ReadWithTreeParser(char const* document, unsigned int chunk, unsigned int drawn, bool acceptAll)
{
    EXMLElement* root = nullptr;
    EInetChaineIStream in{Chaine(document), chunk};
    {
        TreeParser parser(&in, &root);
        EXMLParserFilter filter;
        if (acceptAll) parser.SetAcceptFilter(&filter);
        for (unsigned int i = 0; i < drawn; ++i)
            if (parser.GetNextEvent() == EXMLParser::eEventNone) break;
        parser.ParseAll();
        parser.Finish();
    }
    std::string shape = root ? Shape(*root) : "(none)";
    delete root;
    return shape;
}

TEST(TreeSink, BothRoadsGiveTheSameTree)
{
    char const* const documents[] = {
        "<a k=\"1\" j=\"&amp;\">head<b x=\"y\">in</b>tail<c/><b x=\"z\"/></a>",
        "<first one=\"1\"/><second two=\"2\">text<i>more</i></second>",  // the last root is kept
        "<r><p q=\"1\"><p q=\"2\"><p q=\"3\">deep</p></p></p><p q=\"4\"/></r>",
        // Texts cut by comments, instructions and sections, before and after child elements.
        "<m>x<!-- c -->y<?pi z?><e/>p<!-- c -->q<![CDATA[<r>]]><f>v</f><g/></m>",
    };
    for (char const* document : documents) {
        for (unsigned int chunk : {1u, 2u, 3u, 0u}) {
            EXMLReader reader;
            EInetChaineIStream direct(Chaine(document), chunk);
            std::string const expected = Shape(reader.Read(&direct, EInetEncodedBuffer::eDetect));
            EXPECT_EQ(ReadWithTreeParser(document, chunk, 0, true), expected) << document << " chunk " << chunk;
            // The straight road taken after any number of events drawn through OnEvent.
            for (unsigned int drawn = 0; drawn < 40; ++drawn)
                EXPECT_EQ(ReadWithTreeParser(document, chunk, drawn, false), expected)
                    << document << " chunk " << chunk << " after " << drawn << " events";
        }
    }
}

}  // namespace
