/*
 * Checks the processing-instruction list and the stylesheet instruction built on it. The list
 * tests cover lookup by target and by position, the shared empty instruction that stands for a
 * missing one, and copies that must not see each other's changes. The stylesheet tests check that
 * the data string is computed from href, type and encoding, and survives copying into a list.
 */
#include <vovoze/model/EXMLPI.h>

#include <gtest/gtest.h>

#include <string>

TEST(EXMLPIList, TargetsCompareWithoutCase)
{
    EXMLPIList list;
    list.Add("a", "1").Add("B", "2").Add(EXMLPI("b", "3"));
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_EQ(list.Size("b"), 2u);
    // The index counts matches only, from zero: "B" and "b" both match, so 1 picks the third
    // instruction added.
    EXPECT_EQ(list.Get("B", 1).Data(), "3");
    EXPECT_EQ(list["b"].Data(), "2");
    EXPECT_TRUE(list.Exist("A"));
    EXPECT_FALSE(list.Exist("c"));
    EXPECT_EQ(list[1u].Target(), "B");
}

TEST(EXMLPIList, MissingInstructionsAreOrderly)
{
    EXMLPIList list;
    list.Add("a", "1");
    EXMLPIList const& c = list;
    // Addresses are compared, since an equal but separate empty instruction would not prove that
    // the shared one is returned.
    EXPECT_EQ(&c.Get("a", 1), &EXMLPIList::EmptyPI());
    EXPECT_EQ(&c[7u], &EXMLPIList::EmptyPI());

    // Writing through the non-const lookup of a missing instruction changes nothing shared.
    list.Get("zz", 0).SetData("lost");
    EXPECT_TRUE(list.Get("zz", 0).Data().IsEmpty());
    EXPECT_TRUE(EXMLPIList::EmptyPI().Data().IsEmpty());
    EXPECT_EQ(list.Size(), 1u);
}

TEST(EXMLPIList, PositionalAccessExtends)
{
    EXMLPIList list;
    // The non-const position 5 on an empty list fills places 0 to 5 with empty instructions, hence
    // six.
    EXMLPI& last = list[5u];
    EXPECT_EQ(list.Size(), 6u);
    EXPECT_TRUE(last.Target().IsEmpty());
    EXPECT_TRUE(last.Data().IsEmpty());
    list[2u].SetData("x");
    EXPECT_EQ(list.Size(), 6u);
    EXPECT_EQ(list[2u].Data(), "x");

    // 0xFFFFFFFF is the last instruction; on an empty list the non-const form makes one.
    list[5u].SetData("last");
    EXMLPIList const& c = list;
    EXPECT_EQ(&list[~0u], &list[5u]);
    EXPECT_EQ(c[~0u].Data(), "last");
    EXPECT_EQ(list.Size(), 6u);
    EXMLPIList empty;
    // The cast selects the const lookup, which must leave the list empty for the non-const lookup
    // that follows.
    EXPECT_EQ(&static_cast<EXMLPIList const&>(empty)[~0u], &EXMLPIList::EmptyPI());
    empty[~0u].SetData("made");
    EXPECT_EQ(empty.Size(), 1u);
    EXPECT_EQ(empty[0u].Data(), "made");
}

TEST(EXMLPIList, CopiesShareUntilChanged)
{
    EXMLPIList a;
    EXPECT_TRUE(a.IsEmpty());
    a.Add("t", "1");
    EXMLPIList b = a;
    b.Add("t", "2");
    // Changing an instruction in place must separate the copies just as adding one does.
    b[0u].SetData("changed");
    EXPECT_EQ(a.Size(), 1u);
    EXPECT_EQ(a[0u].Data(), "1");
    b.Clear();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(a.Size(), 1u);
}

TEST(EXMLPIList, RangeForOverInstructions)
{
    EXMLPIList list;
    // On an empty list neither loop may run its body, so reaching it is itself the failure.
    for (EXMLPI const& pi : static_cast<EXMLPIList const&>(list)) ADD_FAILURE() << pi.Target();
    for (EXMLPI& pi : list) ADD_FAILURE() << pi.Target();
    list.Add("a", "1").Add("b", "2");
    EXMLPIList copy = list;
    std::string targets;
    for (EXMLPI& pi : copy) {
        targets += pi.Target().ToStdString();
        pi.SetData("changed");
    }
    EXPECT_EQ(targets, "ab");
    EXPECT_EQ(copy[1u].Data(), "changed");
    EXPECT_EQ(list[1u].Data(), "2");
}

TEST(EXMLPIStylesheet, TypeGuessAndData)
{
    struct Case {
        char const* href;
        char const* type;
        char const* expectedType;
    } const cases[] = {
        {"styles/main.CSS", "", "text/css"},
        {"x.xsl?v=.css", "", "text/css"},  // ".css" is looked for first
        {"x.XSL", "", "text/xsl"},
        {"x.txt", "", ""},
        {"x.css", "text/plain", "text/plain"},
    };
    for (auto const& c : cases) {
        EXMLPIStylesheet sheet(c.href, c.type, EInetEncodedBuffer::eDetect);
        EXPECT_EQ(sheet.Target(), "xml-stylesheet");
        EXPECT_EQ(sheet.Type(), c.expectedType) << c.href;
        // An unknown extension still writes the attribute, as type="" for x.txt, while eDetect
        // writes no charset.
        EXPECT_EQ(sheet.Data(), Chaine::Format("href=\"%s\" type=\"%s\"", c.href, c.expectedType)) << c.href;
    }
}

TEST(EXMLPIStylesheet, CharsetFollowsEncoding)
{
    EXMLPIStylesheet sheet("a.css", "", EInetEncodedBuffer::eUTF8);
    Chaine name = EInetEncodedBuffer::GetEncodingName(EInetEncodedBuffer::eUTF8);
    // An empty name would make the expected string below meaningless, so the test stops here.
    ASSERT_FALSE(name.IsEmpty());
    EXPECT_EQ(sheet.Data(), "href=\"a.css\" type=\"text/css\" charset=\"" + name + "\"");
    sheet.SetEncoding(EInetEncodedBuffer::eDetect);
    EXPECT_EQ(sheet.Data(), "href=\"a.css\" type=\"text/css\"");

    // Copies and the list keep the computed data.
    sheet.SetSheet("b.xsl", "");
    EXMLPIStylesheet copy = sheet;
    EXPECT_EQ(copy.Href(), "b.xsl");
    EXPECT_EQ(copy.Data(), "href=\"b.xsl\" type=\"text/xsl\"");
    EXMLPIList list;
    list.Add(copy);
    EXPECT_EQ(list["XML-STYLESHEET"].Data(), copy.Data());
}
