#include <vovoze/model/EXMLCursor.h>

#include <gtest/gtest.h>

#include <string>

TEST(EXMLCursor, VisitsLandOnSuccessiveChildren)
{
    // From an empty element and from a template that already has two items.
    for (unsigned int existing : {0u, 2u}) {
        EXMLElement root("root");
        for (unsigned int i = 0; i < existing; ++i) root.Add("item").SetValue(EVariant(static_cast<int>(i)));
        EXMLCursor cursor(root, false);
        for (unsigned int visit = 0; visit < 3; ++visit) {
            EXPECT_EQ(cursor.Exist("item"), visit < existing) << existing << " " << visit;
            EXMLCursor child = cursor["item"];
            EXPECT_EQ(&child.Element(), &root.Sub("item", visit));
            EXPECT_FALSE(child.ReuseFirst());
        }
        EXPECT_EQ(root.Size("item"), 3u);
        EXPECT_EQ(root.Get("item", 1).Value().AsChaine(), existing ? "1" : "");
    }
}

TEST(EXMLCursor, ReuseFirstMergesEveryVisit)
{
    EXMLElement root("root");
    EXMLCursor cursor(root, true);
    EXPECT_FALSE(cursor.Exist("item"));
    for (int i = 0; i < 3; ++i) {
        EXMLCursor child = cursor["item"];
        EXPECT_EQ(&child.Element(), &root.Sub("item"));
        EXPECT_TRUE(child.ReuseFirst());
        EXPECT_TRUE(cursor.Exist("item"));
    }
    EXPECT_EQ(root.Size(), 1u);
    EXPECT_TRUE(EXMLCursor(cursor).ReuseFirst());
}

TEST(EXMLCursor, CountsArePerNameAndReset)
{
    EXMLElement root("root");
    EXMLCursor cursor(root, false);
    cursor["a"];
    cursor["a"];
    EXMLCursor b = cursor["b"];
    EXPECT_EQ(&b.Element(), &root.Sub("b", 0));

    // A copy carries the counts; changing it leaves the original's alone.
    EXMLCursor copy = cursor;
    copy["a"];
    EXPECT_EQ(root.Size("a"), 3u);
    EXPECT_TRUE(cursor.Exist("a"));  // the original's next visit is the third, which now exists

    cursor.Reset();
    EXPECT_EQ(&cursor["a"].Element(), &root.Sub("a", 0));
    EXPECT_EQ(root.Size("a"), 3u);
}

// Many distinct names, each visited in turn: every visit lands on the child of its own rank,
// and a copy taken midway counts on from where it was taken without changing the original.
TEST(EXMLCursor, ManyNamesKeepTheirOwnCounts)
{
    EXMLElement root("root");
    EXMLCursor cursor(root, false);
    EXMLCursor midway;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 500; ++i) {
            Chaine name(("n" + std::to_string(i)).c_str());
            EXMLCursor child = cursor[name];
            ASSERT_EQ(&child.Element(), &root.Sub(name, static_cast<unsigned int>(round))) << name;
        }
        if (round == 0) midway = cursor;
    }
    EXPECT_EQ(root.Size(), 1000u);
    EXPECT_TRUE(midway.Exist("n7"));  // its next visit of n7 is the second, which exists
    EXPECT_FALSE(cursor.Exist("n7"));
    EXMLCursor third = cursor["n7"];
    EXPECT_EQ(&third.Element(), &root.Sub("n7", 2));
    EXPECT_EQ(&midway["n7"].Element(), &root.Sub("n7", 1));
}

TEST(EXMLCursor, VisitAfterRemovedChildrenAppendsUpToItsIndex)
{
    EXMLElement root("root");
    EXMLCursor cursor(root, false);
    cursor["item"];
    cursor["item"];
    root.RemoveAll("item");
    EXMLCursor third = cursor["item"];
    EXPECT_EQ(root.Size("item"), 3u);
    EXPECT_EQ(&third.Element(), &root.Sub("item", 2));
}

TEST(EXMLCursor, DefaultCursorNeverChangesItsSharedElement)
{
    EXMLCursor cursor;
    EXPECT_FALSE(cursor.ReuseFirst());
    EXPECT_TRUE(cursor.Element().Name().IsEmpty());
    EXMLCursor child = cursor["x"];
    EXPECT_EQ(&child.Element(), &cursor.Element());
    EXPECT_EQ(cursor.Element().Size(), 0u);

    EXMLElement root("root");
    cursor = EXMLCursor(root, false);
    cursor["x"];
    EXPECT_EQ(root.Size("x"), 1u);
}
