#include <vovoze/support/FNamedArray.h>
#include <vovoze/support/FSortedMap.h>
#include <vovoze/support/PTableau.h>
#include <vovoze/support/PUniqueT.h>
#include <vovoze/support/Pile.h>

#include <gtest/gtest.h>

TEST(Containers, ArrayCopiesShareUntilWritten)
{
    PTableau<int> a{1, 2, 3};
    PTableau<int> b = a;
    EXPECT_TRUE(a.SameStorage(b));
    b[0] = 9;
    EXPECT_FALSE(a.SameStorage(b));
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(b[0], 9);
    b.RemoveAt(1);
    EXPECT_EQ(b.Size(), 2u);
    EXPECT_EQ(b[1], 3);
}

TEST(Containers, NamedArrayKeepsInsertionOrderAndComparesExactly)
{
    FNamedArray<int> t;
    t.Add("b", 1);
    t.Add("a", 2);
    t.Add("A", 3);
    EXPECT_EQ(t.NameAt(0), "b");
    EXPECT_EQ(t.Find("A"), 2);
    EXPECT_EQ(t.Find("a"), 1);
    EXPECT_EQ(t.Find("c"), -1);
    t.FindOrAdd("c", 4) = 5;
    EXPECT_EQ(t.ValueAt(3), 5);
    FNamedArray<int> copy = t;
    copy.ValueAt(0) = 100;
    EXPECT_EQ(t.ValueAt(0), 1);
}

TEST(Containers, DictionariesSortByBytesOrWithoutCase)
{
    FDictionnary<int> d;
    d["b"] = 1;
    d["B"] = 2;
    d["a"] = 3;
    ASSERT_EQ(d.Size(), 3u);
    EXPECT_EQ(d.KeyAt(0), "B");
    EXPECT_EQ(d.KeyAt(1), "a");
    EXPECT_TRUE(d.Remove("a"));
    EXPECT_FALSE(d.Contains("a"));

    FDictionnaryNoCase<int> n;
    n["b"] = 1;
    n["B"] = 2;
    n["\xC9t\xE9"] = 3;
    EXPECT_EQ(n.Size(), 2u);
    EXPECT_EQ(n.ValueAt(static_cast<unsigned int>(n.Find("b"))), 2);
    EXPECT_TRUE(n.Contains("\xE9T\xC9"));
}

TEST(Containers, UniqueSetAndStack)
{
    PUniqueT<Chaine> s;
    EXPECT_TRUE(s.Add("p"));
    EXPECT_TRUE(s.Add(""));
    EXPECT_FALSE(s.Add("p"));
    ASSERT_EQ(s.Size(), 2u);
    EXPECT_EQ(s[0], "");
    Pile<int> p;
    p.Push(1);
    p.Push(2);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p.Top(), 2);
    EXPECT_EQ(p.Pop(), 2);
    EXPECT_EQ(p.Size(), 1u);
}
