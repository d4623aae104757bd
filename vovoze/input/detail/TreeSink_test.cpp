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

TEST(TreeSink, BothRoadsGiveTheSameTree)
{
    char const* const documents[] = {
        "<a k=\"1\" j=\"&amp;\">head<b x=\"y\">in</b>tail<c/><b x=\"z\"/></a>",
        "<first one=\"1\"/><second two=\"2\">text<i>more</i></second>",  // the last root is kept
        "<r><p q=\"1\"><p q=\"2\"><p q=\"3\">deep</p></p></p><p q=\"4\"/></r>",
    };
    for (char const* document : documents) {
        for (unsigned int chunk : {1u, 2u, 3u, 0u}) {
            EXMLReader reader;
            EInetChaineIStream direct(Chaine(document), chunk);
            std::string const expected = Shape(reader.Read(&direct, EInetEncodedBuffer::eDetect));

            EXMLElement* root = nullptr;
            EInetChaineIStream general(Chaine(document), chunk);
            {
                TreeParser parser(&general, &root);
                EXMLParserFilter acceptAll;  // registered: the events go through OnEvent
                parser.SetAcceptFilter(&acceptAll);
                parser.ParseAll();
                parser.Finish();
            }
            ASSERT_NE(root, nullptr) << document;
            EXPECT_EQ(Shape(*root), expected) << document << " chunk " << chunk;
            delete root;
        }
    }
}

}  // namespace
