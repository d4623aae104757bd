#include <vovoze/input/EXMLParserData.h>

#include <gtest/gtest.h>

TEST(EXMLParserData, Reset)
{
    EXMLParserData element("a");
    element.SetAttrib("x", "1");
    element.SetValue("text");
    EXPECT_EQ(element.Position().line, 0u);

    EXMLParserData fresh;
    fresh.Reset(element);
    EXPECT_EQ(fresh.Name(), "a");
    EXPECT_EQ(fresh.Attrib(Chaine("x")).AsChaine(), "1");
    EXPECT_EQ(fresh.Value().AsChaine(), "text");

    element.Reset("b", EInetStreamPosition{3, 4});
    EXPECT_EQ(element.Name(), "b");
    EXPECT_EQ(element.AttribCount(), 0u);
    EXPECT_TRUE(element.IsEmpty());
    EXPECT_EQ(element.Position().column, 4u);
    // The copy made before does not see the reset.
    EXPECT_EQ(fresh.AttribCount(), 1u);

    // A node that has attributes of its own keeps them in place, cleared unless the other node
    // has them too; a timestamp attribute stays a timestamp.
    EXMLParserData holder("h");
    holder.SetAttrib("when", EVariant(ETimeStamp(2024, 5, 6, 7, 8, 9)));
    holder.SetAttrib("y", "old");
    EXMLParserData source("s");
    source.SetAttrib("when", "2001-02-03T04:05:06");
    holder.Reset(source);
    EXPECT_EQ(holder.Name(), "s");
    ASSERT_EQ(holder.AttribCount(), 2u);
    EXPECT_EQ(holder.Attrib(Chaine("when")).Type(), EVariant::eTimeStamp);
    EXPECT_EQ(holder.Attrib(Chaine("when")).AsChaine(), "2001-02-03T04:05:06");
    EXPECT_TRUE(holder.Attrib(Chaine("y")).IsEmpty());
}
