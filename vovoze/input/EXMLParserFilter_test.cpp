/*
 * Checks the filter without running a parser: stacks are built by hand from element names and
 * passed to the filter directly. One test runs a table of events and stacks through Accept; the
 * other follows how template masks are stored, removed, chosen for a stack and copied.
 */
#include <vovoze/input/EXMLParserFilter.h>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Names go from the outermost element to the innermost, so the last one is the element the event
// belongs to.
Pile<EXMLParserData> StackOf(std::initializer_list<char const*> names)
{
    Pile<EXMLParserData> stack;
    for (char const* name : names) stack.Push(EXMLParserData(name));
    return stack;
}

constexpr auto kStart = EXMLParser::eEventStartElement;
constexpr auto kValue = EXMLParser::eEventElementValue;
constexpr auto kEnd = EXMLParser::eEventEndElement;

}  // namespace

TEST(EXMLParserFilter, Accept)
{
    EXMLParserFilter everything;
    EXMLParserFilter startsOfBInA;
    startsOfBInA.SetIgnoreEvents(2);
    // Without a leading slash the template matches at any depth, which is why the stack r, a, b is
    // accepted below while b alone is not.
    startsOfBInA.SetForceEvents("a/b", 2);
    EXMLParserFilter noValuesUnderX;
    noValuesUnderX.SetIgnoreEvents("/x/", 4);
    // Both templates match the stack x, keep, and the forced one wins there; x, y matches only the
    // ignored one.
    noValuesUnderX.SetForceEvents("x/keep", 4);

    // The arrays behind the stack lists live as long as cases because the struct is initialised as
    // an aggregate; a constructor taking the list would leave them dangling.
    struct Case {
        EXMLParserFilter* filter;
        EXMLParser::eEventType event;
        std::initializer_list<char const*> stack;
        bool accepted;
    } const cases[] = {
        {&everything, kStart, {"a"}, true},
        {&everything, kValue, {"a"}, true},
        {&everything, kEnd, {"a"}, true},
        {&everything, EXMLParser::eEventNone, {}, false},
        {&startsOfBInA, kStart, {"r", "a", "b"}, true},
        {&startsOfBInA, kStart, {"b"}, false},
        {&startsOfBInA, kStart, {"a"}, false},
        {&startsOfBInA, kValue, {"b"}, true},
        {&startsOfBInA, kEnd, {"a", "c"}, true},
        {&noValuesUnderX, kValue, {"x", "y"}, false},
        {&noValuesUnderX, kValue, {"x", "keep"}, true},
        {&noValuesUnderX, kValue, {"y"}, true},
        {&noValuesUnderX, kStart, {"x", "y"}, true},
    };
    for (auto const& c : cases) EXPECT_EQ(c.filter->Accept(c.event, StackOf(c.stack)), c.accepted);
}

TEST(EXMLParserFilter, TemplateMasks)
{
    EXMLParserFilter filter;
    filter.SetIgnoreEvents(6);
    EXPECT_EQ(filter.GetIgnoreEvents(), 6ul);

    // A nonzero mask for a template that has one leaves the first in place; 0 removes it.
    filter.SetIgnoreEvents("a/b", 4);
    // This spelling gives a template equal to "a/b", so the call finds the entry already there and
    // its 8 is dropped.
    filter.SetIgnoreEvents("//a/b", 8);
    EXPECT_EQ(filter.GetIgnoreEvents(EXMLParserTemplateStack("a/b")), 4ul);
    filter.SetIgnoreEvents("a/b", 0);
    EXPECT_EQ(filter.GetIgnoreEvents(EXMLParserTemplateStack("a/b")), 0ul);
    filter.SetIgnoreEvents("a/b", 8);
    EXPECT_EQ(filter.GetIgnoreEvents(EXMLParserTemplateStack("a/b")), 8ul);

    // Against a stack, the first matching template in template order gives its mask alone:
    // "b" ("*<b>") sorts before "/a/b" ("<a><b>").
    filter.SetForceEvents("/a/b", 2);
    filter.SetForceEvents("b", 8);
    EXPECT_EQ(filter.GetForceEvents(StackOf({"a", "b"})), 8ul);
    // A template must reach the innermost element: b is open here, but c is on top, so neither
    // template matches.
    EXPECT_EQ(filter.GetForceEvents(StackOf({"b", "c"})), 0ul);
    EXPECT_EQ(filter.GetForceEvents(EXMLParserTemplateStack("/a/b")), 2ul);

    EXMLParserFilter copy(filter);
    EXPECT_EQ(copy.GetIgnoreEvents(), 6ul);
    EXPECT_EQ(copy.GetForceEvents(EXMLParserTemplateStack("b")), 8ul);
    EXMLParserFilter assigned;
    assigned = filter;
    // The ignored mask 8 set last under "a/b" has been copied too, and matches although x encloses
    // a.
    EXPECT_EQ(assigned.GetIgnoreEvents(StackOf({"x", "a", "b"})), 8ul);
}
