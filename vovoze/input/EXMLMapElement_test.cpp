/*
 * Checks the map element from outside, by comparing the text of the tree it built with expected
 * XML. A table of cases runs both forms and the flags through GetNextBreakpoint, recording the
 * tree at each stop and once more after the document. A separate test drives a derived class
 * through ParseAll to check the veto hooks and to count allocations against frees.
 */
#include <vovoze/input/EXMLMapElement.h>

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vovoze::testing::Compact;

// The second order lacks the extra attribute, the second item and the note of the first, so
// anything left over from the first match would show in the second report.
char const* const kOrders =
    "<orders>"
    "<order id=\"1\" extra=\"e1\"><item>a</item><item>b</item><note>n1<sub>deep</sub></note></order>"
    "<order id=\"2\"><item>c</item></order>"
    "</orders>";

// One row of the table. An empty reports list with a non-empty last means that the tree was filled
// without the parser ever being stopped.
struct MapCase {
    char const* what;
    char const* document;
    char const* path;
    char const* templateTree;  // the tree to fill; null for the owning form
    unsigned long flags;
    std::vector<char const*> reports;  // Element() at each breakpoint
    char const* last;                  // Element() after the document
};
// GoogleTest finds this by argument-dependent lookup and prints the case's description instead of
// its raw bytes.
void PrintTo(MapCase const& c, std::ostream* os) { *os << c.what; }

class MapElement : public testing::TestWithParam<MapCase> {};

// The map element as a breakpoint: each completed subtree stops GetNextBreakpoint.
TEST_P(MapElement, ReportsEachCompletedSubtree)
{
    MapCase const& c = GetParam();
    // Declared before the map so that it is destroyed after it: in the filling form the map keeps
    // a pointer to the element that Read returns.
    EXMLReader templateReader;
    std::unique_ptr<EXMLMapElement> map;
    if (c.templateTree) {
        EInetChaineIStream in{Chaine(c.templateTree)};
        map = std::make_unique<EXMLMapElement>(EXMLParserTemplateStack(c.path),
                                               templateReader.Read(&in, EInetEncodedBuffer::eDetect), c.flags);
        EXPECT_TRUE(map->HasElement());
        EXPECT_EQ(map->GetFlags(), c.flags);
    } else {
        map = std::make_unique<EXMLMapElement>(EXMLParserTemplateStack(c.path), c.flags);
        EXPECT_FALSE(map->HasElement());
        // The owning form adds flag 1 by itself, so 0 reads back as 1 and 4 as 5.
        EXPECT_EQ(map->GetFlags(), c.flags | 1);
    }
    // The small chunk size makes tags and values straddle reads, so the result must not depend on
    // where the input is cut.
    EInetChaineIStream in(Chaine(c.document), 3);
    EXMLParser parser(&in);
    parser.SetBreakpoint(map.get());
    std::vector<std::string> reports;
    while (EXMLParserFilter* hit = parser.GetNextBreakpoint()) {
        EXPECT_EQ(hit, map.get());
        // Rendered to text at once, because the next match clears or replaces the element.
        reports.push_back(Compact(map->Element()).ToStdString());
    }
    // Converted to strings so that the contents are compared, not the pointers.
    EXPECT_EQ(reports, std::vector<std::string>(c.reports.begin(), c.reports.end()));
    EXPECT_EQ(Compact(map->Element()), c.last);
}

// In the case that creates what is missing, the tree starts with one item and one note. The first
// order puts "a" in that item, and "b" finds no second one, so a new item is added after the note.
// The structure then stays: the second order reports an empty extra, sub and second item. With
// flag 4 "a" and "b" both go to the first item, so "b" is what remains.
INSTANTIATE_TEST_SUITE_P(
    Forms, MapElement,
    testing::Values(
        MapCase{"owning",
                kOrders,
                "order",
                nullptr,
                0,
                {"<order id=\"1\" extra=\"e1\"><item>a</item><item>b</item><note>n1<sub>deep</sub></note></order>",
                 "<order id=\"2\"><item>c</item></order>"},
                "<order id=\"2\"><item>c</item></order>"},
        MapCase{"owning, every element of a name into the first",
                kOrders,
                "/orders/order",
                nullptr,
                4,
                {"<order id=\"1\" extra=\"e1\"><item>b</item><note>n1<sub>deep</sub></note></order>",
                 "<order id=\"2\"><item>c</item></order>"},
                "<order id=\"2\"><item>c</item></order>"},
        MapCase{"owning, not reported", kOrders, "order", nullptr, 2, {}, "<order id=\"2\"><item>c</item></order>"},
        MapCase{
            "filling: only what the tree has",
            kOrders,
            "order",
            "<order id=\"\"><item/><note/></order>",
            0,
            {"<order id=\"1\"><item>a</item><note>n1</note></order>", "<order id=\"2\"><item>c</item><note/></order>"},
            "<order id=\"2\"><item>c</item><note/></order>"},
        MapCase{"filling, creating what is missing",
                kOrders,
                "order",
                "<order id=\"\"><item/><note/></order>",
                1,
                {"<order id=\"1\" extra=\"e1\"><item>a</item><note>n1<sub>deep</sub></note><item>b</item></order>",
                 "<order id=\"2\" extra=\"\"><item>c</item><note><sub/></note><item/></order>"},
                "<order id=\"2\" extra=\"\"><item>c</item><note><sub/></note><item/></order>"},
        MapCase{
            "filling, every element of a name into the first",
            kOrders,
            "order",
            "<order id=\"\"><item/><note/></order>",
            4,
            {"<order id=\"1\"><item>b</item><note>n1</note></order>", "<order id=\"2\"><item>c</item><note/></order>"},
            "<order id=\"2\"><item>c</item><note/></order>"},
        MapCase{"filling, not reported",
                kOrders,
                "order",
                "<order id=\"\"><item/><note/></order>",
                2,
                {},
                "<order id=\"2\"><item>c</item><note/></order>"},
        MapCase{"a match inside a match is part of it",
                "<list><item>1<item>2</item></item><item>3</item></list>",
                "item",
                nullptr,
                0,
                {"<item>1<item>2</item></item>", "<item>3</item>"},
                "<item>3</item>"},
        MapCase{"any depth: the whole document",
                "<a><b>1</b></a>",
                "*",
                nullptr,
                0,
                {"<a><b>1</b></a>"},
                "<a><b>1</b></a>"},
        MapCase{"no match", kOrders, "/order", nullptr, 0, {}, ""}),
    [](testing::TestParamInfo<MapCase> const& info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores here, so "no match" becomes
        // "no_match". The cast is needed because isalnum is undefined for negative char values.
        for (char const* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The hooks: vetoes, and elements managed by the derived class.
class Counting : public EXMLMapElement {
public:
    // The counters belong to the caller and are held by reference, so they can still be read after
    // the map is destroyed.
    Counting(int& allocated, int& freed)
        : EXMLMapElement(EXMLParserTemplateStack("order"), 0), m_allocated(allocated), m_freed(freed)
    {
    }
    // The base destructor cannot reach the FreeElement below.
    ~Counting() override { DropElement(); }

    int ends = 0;

protected:
    bool OnStart(EXMLParser::eEventType, Pile<EXMLParserData> const& stack) override
    {
        return stack.Top().Attrib(Chaine("id")).AsChaine() != "skip";
    }
    // The increment comes first, so the count includes the completed subtree that is vetoed.
    bool OnEnd() override { return ++ends != 1; }  // the first completed subtree is not reported
    EXMLElement* AllocElement(Chaine const& name) override
    {
        ++m_allocated;
        return EXMLMapElement::AllocElement(name);
    }
    void FreeElement(EXMLElement* element) override
    {
        // The first match passes null here because there is no previous element, and counting it
        // would make the frees exceed the allocations.
        if (element) ++m_freed;
        EXMLMapElement::FreeElement(element);
    }

private:
    int& m_allocated;
    int& m_freed;
};

TEST(EXMLMapElementHooks, VetoesAndElementManagement)
{
    struct Collecting : EXMLParser {
        using EXMLParser::EXMLParser;
        void OnBreakpoint(EXMLParserFilter* filter) override
        {
            // The cast holds because the only breakpoint registered on this parser is a Counting.
            reports.push_back(Compact(static_cast<EXMLMapElement*>(filter)->Element()).ToStdString());
        }
        std::vector<std::string> reports;
    };
    int allocated = 0;
    int freed = 0;
    {
        // Declared before the parser, so the filter outlives the parser that points to it.
        Counting map(allocated, freed);
        EInetChaineIStream in{
            Chaine("<r><order id=\"1\"/><order id=\"skip\"><x/></order><order id=\"3\"/>"
                   "<order id=\"4\"/></r>")};
        Collecting parser(&in);
        parser.SetBreakpoint(&map);
        parser.ParseAll();
        EXPECT_EQ(parser.reports, (std::vector<std::string>{"<order id=\"3\"/>", "<order id=\"4\"/>"}));
        // Orders 1, 3 and 4 complete. Order 1 is vetoed at its end, so it is counted here but
        // absent from the reports.
        EXPECT_EQ(map.ends, 3);
        // The order with id "skip" is refused at its start, before an element is allocated for it.
        EXPECT_EQ(allocated, 3);
        // Order 3 replaced the element of order 1, and order 4 replaced that of order 3. The
        // element of order 4 is still held.
        EXPECT_EQ(freed, 2);
    }
    // The last element is freed by DropElement() in the derived destructor. Left to the base
    // destructor, it would be deleted without being counted.
    EXPECT_EQ(freed, 3);
}

}  // namespace
