#include <vovoze/support/FNamedArray.h>
#include <vovoze/support/FSortedMap.h>
#include <vovoze/support/PTableau.h>
#include <vovoze/support/PUniqueT.h>
#include <vovoze/support/Pile.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The table grows in one block: every size keeps its entries in order, an entry added from a
// value of the same table survives the growth, and copies taken along the way keep their own
// entries.
TEST(Containers, NamedArrayGrowsAndCopiesApart)
{
    FNamedArray<Chaine> t;
    std::vector<FNamedArray<Chaine>> copies;
    for (unsigned int n = 0; n < 40; ++n) {
        copies.push_back(t);
        Chaine name = Chaine::FromUInt64(n);
        if (n == 0)
            t.Add(name, Chaine("first"));
        else
            t.FindOrAdd(name, t.ValueAt(0)) += name;  // the initial value lives in the table
        ASSERT_EQ(t.Size(), n + 1);
        for (unsigned int i = 0; i <= n; ++i) {
            ASSERT_EQ(t.NameAt(i), Chaine::FromUInt64(i));
            ASSERT_EQ(t.ValueAt(i), i == 0 ? Chaine("first") : "first" + Chaine::FromUInt64(i));
        }
    }
    for (unsigned int n = 0; n < copies.size(); ++n) {
        ASSERT_EQ(copies[n].Size(), n) << n;
        if (n > 0) {
            copies[n].ValueAt(0) = "changed";
            EXPECT_EQ(copies[n].Find("0"), 0);
            EXPECT_EQ(copies[n].Find(Chaine::FromUInt64(n - 1).View()), static_cast<int>(n - 1));
            EXPECT_EQ(copies[n].Find(Chaine::FromUInt64(n).View()), -1);
        }
    }
    EXPECT_EQ(t.ValueAt(0), "first");
    EXPECT_EQ(t.Find("39"), 39);
    FNamedArray<Chaine> reserved = t;  // room made in a shared table stays this copy's own
    reserved.Reserve(64);
    reserved.Add("new", "v");
    EXPECT_EQ(reserved.Size(), 41u);
    EXPECT_EQ(t.Size(), 40u);
    EXPECT_FALSE(reserved.SameStorage(t));
    t.RemoveAll();
    EXPECT_EQ(t.Size(), 0u);
    EXPECT_EQ(t.Find("0"), -1);
    EXPECT_EQ(copies[5].Size(), 5u);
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

TEST(Containers, StackKeepsTakenElementsForReuse)
{
    // A kept element comes back as it was left; any other push or removal first drops the kept
    // ones, so that the stack's own elements stay where the indexes say.
    Pile<std::string> p;
    p.Push("a");
    p.Reuse() = "b";
    p.Reuse() = "c";
    p.KeepTop();
    p.KeepTop();
    ASSERT_EQ(p.Size(), 1u);
    EXPECT_EQ(p.Top(), "a");
    EXPECT_EQ(p.Reuse(), "b");
    p.Push("d");
    ASSERT_EQ(p.Size(), 3u);
    EXPECT_EQ(p[1], "b");
    EXPECT_EQ(p.Top(), "d");
    p.KeepTop();
    p.RemoveTop();
    ASSERT_EQ(p.Size(), 1u);
    EXPECT_EQ(p.Reuse(), "");
    // A copy shares the elements until one side changes: taking the copy's top leaves this one.
    Pile<std::string> copy = p;
    copy.KeepTop();
    EXPECT_EQ(copy.Size(), 1u);
    EXPECT_EQ(p.Size(), 2u);
    EXPECT_EQ(p.Pop(), "");
    EXPECT_EQ(copy.Reuse(), "");
}
