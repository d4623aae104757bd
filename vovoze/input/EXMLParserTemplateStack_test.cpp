/*
 * Checks how a template turns a path or an XML fragment into steps, and how those steps are then
 * matched, searched, compared and queried. Tables of cases drive the reading and matching tests:
 * text goes through the constructor, and the result is seen through Text() and XPath() or through
 * Matches() on a stack made by StackOf. The search is protected, so a derived class opens it to
 * the tests. Templates and stacks are built afresh inside each test, so the tests can run in any
 * order.
 */
#include <vovoze/input/EXMLParserTemplateStack.h>

#include <vovoze/imported/EInetException.h>
#include <vovoze/input/EXMLParsingException.h>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Pushes the names in the order given, so the first is the outermost element at index 0 and the
// last is the top, as Matches counts them.
Pile<EXMLParserData> StackOf(std::initializer_list<char const*> names)
{
    Pile<EXMLParserData> stack;
    for (char const* name : names) stack.Push(EXMLParserData(name));
    return stack;
}

// Exposes the protected search.
class SearchableTemplate : public EXMLParserTemplateStack {
public:
    using EXMLParserTemplateStack::EXMLParserTemplateStack;
    using EXMLParserTemplateStack::FindMatch;
};

}  // namespace

// Text() tells "*" (any depth) from "<*>" (one element), which XPath() alone cannot show for
// "**a". There the two leading stars are added without merging, while the implied "//" of an
// unanchored path adds no third. In "a/@x/b" the inner "@x" piece becomes an any-depth step.
TEST(EXMLParserTemplateStack, BuildsStepsFromPathsAndFragments)
{
    struct Case {
        char const* text;
        char const* steps;  // Text(0)
        char const* xpath;
    } const cases[] = {
        {"", "", ""},
        {"a/b", "*<a><b>", "a/b"},
        {"/a/b", "<a><b>", "/a/b"},
        {"//a", "*<a>", "a"},
        {"a//b", "*<a>*<b>", "a//b"},
        {"/a/", "<a>*", "/a/"},
        {"a/*/b", "*<a><*><b>", "a/*/b"},
        {"a/b/@id", "*<a><b>", "a/b"},
        {"a/@x/b", "*<a>*<b>", "a//b"},
        {"/", "*", ""},
        {"*", "*", ""},
        {"**a", "**<a>", "a"},
        {"  a/ b  ", "*<a>< b>", "a/ b"},
        // Fragments follow the chain of first children down to the first end tag.
        {"<a><b/></a>", "<a><b>", "/a/b"},
        {"<a>*<b/></a>", "<a>*<b>", "/a//b"},
        {"<a>*</a>", "<a>*", "/a/"},
        {"*<a/>", "*<a>", "a"},
        {"  <*><b/></*>", "<*><b>", "/*/b"},
        {"<a>x<b/></a>", "<a>", "/a"},
        {"<a><b/><c/></a>", "<a><b>", "/a/b"},
        {"<a x='1'>\n  <b>\n    <c/>\n  </b>\n</a>", "<a><b><c>", "/a/b/c"},
        {"<caf\xE9/>", "<caf\xE9>", "/caf\xE9"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><caf\xC3\xA9/>", "<caf\xE9>", "/caf\xE9"},
    };
    // The \xE9 rows need a single-byte text code page: the UTF-8 fragment's bytes C3 A9 must come
    // back as the one byte E9.
    for (auto const& c : cases) {
        EXMLParserTemplateStack path(c.text);
        EXPECT_EQ(path.Text(0), c.steps) << c.text;
        EXPECT_EQ(path.XPath(), c.xpath) << c.text;
    }
}

TEST(EXMLParserTemplateStack, FragmentSteps)
{
    EXMLParserTemplateStack path("<a id='7'><*/></a>");
    // Stops the test here on a wrong count, since Step() needs an index below Size().
    ASSERT_EQ(path.Size(), 2u);
    EXPECT_EQ(path.Step(0).Type(), EXMLParserWildcard::eName);
    // The step is made from the parser's element, so it keeps attributes that Text() leaves out.
    EXPECT_EQ(path.Step(0).Attrib(Chaine("id")).AsChaine(), "7");
    EXPECT_EQ(path.Step(1).Type(), EXMLParserWildcard::eAnyElement);
}

// Reading asks for no event after the first end tag, so the error has to lie at or before it: in
// "<a><b></a>" it is the third event, the end tag that does not fit b.
TEST(EXMLParserTemplateStack, MalformedFragmentsThrow)
{
    EXPECT_THROW(EXMLParserTemplateStack("<a><b></a>"), EXMLParsingException);
    EXPECT_THROW(EXMLParserTemplateStack("<a"), EXMLParsingException);
    EXPECT_THROW(EXMLParserTemplateStack("<a b=>"), EXMLParsingException);
    EXPECT_THROW(EXMLParserTemplateStack("<?xml version='1.0' encoding='no-such-code'?><a/>"), EInetException);
}

// For "a//b/c//d" on a, b, b, c, d, the last step takes d from the top, a takes entry 0, and the
// run b/c fails at entry 1 but fits at entry 2. "/a//b/c" on a, b, x, c fails because b must stand
// directly below the final c.
TEST(EXMLParserTemplateStack, Matches)
{
    struct Case {
        char const* path;
        std::initializer_list<char const*> stack;
        bool matches;
    } const cases[] = {
        {"", {}, true},
        {"", {"a"}, false},
        {"*", {}, true},
        {"*", {"a", "b", "c"}, true},
        {"a/b", {"a", "b"}, true},
        {"a/b", {"x", "a", "b"}, true},
        {"a/b", {"a", "b", "c"}, false},
        {"a/b", {"a", "x", "b"}, false},
        {"a/b", {"b"}, false},
        {"/a/", {"a"}, true},
        {"/a/", {"a", "b", "c"}, true},
        {"/a/", {"x", "a"}, false},
        {"/a/", {}, false},
        {"**a", {"a"}, true},
        {"**a", {"x", "a"}, true},
        {"**a", {"a", "x"}, false},
        {"A/b", {"a", "b"}, false},
        {"a/*/b", {"r", "a", "x", "b"}, true},
        {"a/*/b", {"a", "b"}, false},
        {"a//b", {"a", "b"}, true},
        {"a//b", {"x", "a", "y", "z", "b"}, true},
        {"a//b", {"a", "b", "c"}, false},
        {"a//b", {"b", "a"}, false},
        {"/a//b/c", {"a", "x", "b", "c"}, true},
        {"/a//b/c", {"a", "b", "x", "c"}, false},
        {"a//b//c", {"x", "a", "y", "b", "z", "c"}, true},
        {"a//b//c", {"a", "c", "b"}, false},
        {"a//b/c//d", {"a", "b", "b", "c", "d"}, true},
        {"a//b/c//d", {"a", "b", "x", "c", "d"}, false},
        {"<a>*<b/></a>", {"a", "x", "b"}, true},
        {"<a>*<b/></a>", {"x", "a", "b"}, false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(EXMLParserTemplateStack(c.path).Matches(StackOf(c.stack), 0, 0), c.matches) << c.path;
    }
}

TEST(EXMLParserTemplateStack, MatchesFromAnyStepAndEntry)
{
    SearchableTemplate path("a//b");  // any-depth, a, any-depth, b
    Pile<EXMLParserData> stack = StackOf({"x", "a", "y", "b"});
    // Step 1 is the name a, so the leading any-depth step is left out and entry 1 must itself be
    // a; y falls to the any-depth step between.
    EXPECT_TRUE(path.Matches(stack, 1, 1));
    EXPECT_FALSE(path.Matches(stack, 2, 1));
    EXPECT_TRUE(path.Matches(stack, 3, 3));
    // Both indexes are past the end: no steps left cover no entries.
    EXPECT_TRUE(path.Matches(stack, 4, 4));
    EXPECT_EQ(path.FindMatch(stack, 0, 1), 1);
    // Entries 2 and 3 are not a, and the last start tried, 4, has no entry left for it.
    EXPECT_EQ(path.FindMatch(stack, 2, 1), -1);
    EXPECT_EQ(path.FindMatch(stack, 0, 3), 3);
}

TEST(EXMLParserTemplateStack, EqualityAndOrder)
{
    // Both give three steps, because a path without a leading "/" gets an any-depth step in front.
    EXPECT_EQ(EXMLParserTemplateStack("a/b"), EXMLParserTemplateStack("//a/b"));
    EXPECT_EQ(EXMLParserTemplateStack("<a><b/></a>"), EXMLParserTemplateStack("/a/b"));
    EXPECT_NE(EXMLParserTemplateStack("/a/b"), EXMLParserTemplateStack("a/b"));
    // Fewer steps first, then the steps' text in byte order.
    EXPECT_LT(EXMLParserTemplateStack("/a/b"), EXMLParserTemplateStack("a/b"));
    // One step against two: the count decides before the letters are looked at.
    EXPECT_LT(EXMLParserTemplateStack("/z"), EXMLParserTemplateStack("a"));
    // Two steps each, so the texts decide: "*<b>" comes before "<a><b>" because '*' is a lower
    // byte than '<'.
    EXPECT_LT(EXMLParserTemplateStack("b"), EXMLParserTemplateStack("/a/b"));
    EXPECT_FALSE(EXMLParserTemplateStack("a/b") < EXMLParserTemplateStack("//a/b"));
}

TEST(EXMLParserTemplateStack, StepQueries)
{
    EXMLParserTemplateStack anchored("/a/b");
    EXPECT_FALSE(anchored.HasWildcard());
    EXPECT_TRUE(EXMLParserTemplateStack("/a/*").HasWildcard());
    EXMLParserTemplateStack inside("/a/");
    EXPECT_FALSE(inside.IsAny(0));
    EXPECT_TRUE(inside.IsAny(1));
    // Index 2 is past the last step, where the answer is false although nothing remains; the empty
    // template below gives the same.
    EXPECT_FALSE(inside.IsAny(2));
    EXPECT_TRUE(EXMLParserTemplateStack("**").IsAny(0));
    EXPECT_TRUE(EXMLParserTemplateStack().IsEmpty());
    EXPECT_FALSE(EXMLParserTemplateStack().IsAny(0));

    // Steps added by hand get no any-depth step in front, so the template is anchored at the
    // outermost element.
    EXMLParserTemplateStack built;
    built.AddSubElement(" a ");
    built.AddSubElement("*");
    EXPECT_EQ(built.Text(), "<a><*>");
    EXPECT_EQ(built.XPath(), "/a/*");
    EXPECT_EQ(built.Text(1), "<*>");
    EXPECT_TRUE(built.HasWildcard(1));
    EXPECT_TRUE(built.Matches(StackOf({"a", "x"})));
}

TEST(EXMLParserWildcard, TypesAndTexts)
{
    EXPECT_EQ(EXMLParserWildcard(0, "*").Type(), EXMLParserWildcard::eAnyElement);
    EXMLParserWildcard any(EXMLParserWildcard::eAnyDepth);
    EXPECT_EQ(any.Text(), "*");
    EXPECT_EQ(any.XPath(), "");

    // The same "*" is read in two ways: as an element's name it stands for one element, as the
    // value of nameless data for any depth.
    EXMLParserData star("*");
    EXPECT_EQ(EXMLParserWildcard(star).Type(), EXMLParserWildcard::eAnyElement);
    EXMLParserData text;
    text.SetValue("*");
    EXPECT_EQ(EXMLParserWildcard(text).Type(), EXMLParserWildcard::eAnyDepth);
    EXMLParserData element("a");
    element.SetAttrib("k", "v");
    EXMLParserWildcard step(element);
    EXPECT_EQ(step.Type(), EXMLParserWildcard::eName);
    EXPECT_EQ(step.Text(), "<a>");
    EXPECT_EQ(step.Attrib(Chaine("k")).AsChaine(), "v");
    // The step carries k="v" and still matches an element without it; names are compared with
    // case, as the next check shows.
    EXPECT_TRUE(step.Matches(EXMLParserData("a")));
    EXPECT_FALSE(step.Matches(EXMLParserData("A")));
}
