#include <vovoze/model/EXMLElement.h>

#include <vovoze/model/EXMLCursor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<Chaine> Names(PTableau<EXMLElement> const& elements)
{
    std::vector<Chaine> names;
    for (EXMLElement const& e : elements) names.push_back(e.Name());
    return names;
}

std::vector<Chaine> ChildNames(EXMLElement const& e)
{
    std::vector<Chaine> names;
    for (unsigned int i = 0; i < e.Size(); ++i) names.push_back(e[i].Name());
    return names;
}

// An element whose children are named `names`, each child's value being its position.
EXMLElement WithChildren(std::vector<char const*> const& names)
{
    EXMLElement e("root");
    for (size_t i = 0; i < names.size(); ++i) e.Add(names[i]).SetValue(EVariant(static_cast<int>(i)));
    return e;
}

}  // namespace

TEST(EXMLElement, LookupFamiliesOnRepeatedNames)
{
    EXMLElement e = WithChildren({"a", "b", "a"});
    EXMLElement const& c = e;
    EXPECT_EQ(c.Size(), 3u);
    EXPECT_EQ(c.Size("a"), 2u);
    EXPECT_EQ(c.Size("c"), 0u);
    EXPECT_EQ(c.Sub("a", 1).Value().AsInt(), 2);
    EXPECT_EQ(c["a"].Value().AsInt(), 2);
    EXPECT_EQ(c.Sub("a", ~0u).Value().AsInt(), 2);
    EXPECT_EQ(c.Get("a", 0).Value().AsInt(), 0);
    EXPECT_EQ(c.GetValue("b").AsInt(), 1);
    EXPECT_EQ(&c.Get("a", 2), &EXMLElement::SharedEmpty());
    EXPECT_EQ(c.Get("a", 2).Value().AsChaine(), "");
    EXPECT_EQ(c.Get("a", 2).Value().Type(), EVariant::eText);
    EXPECT_TRUE(c.Exist("a", 1));
    EXPECT_FALSE(c.Exist("a", 2));
    EXPECT_FALSE(c.Exist("a", ~0u));
    EXPECT_EQ(Names(c.GetArray("a")), (std::vector<Chaine>{"a", "a"}));
    EXPECT_EQ(c.GetArray("a")[1].Value().AsInt(), 2);
    EXPECT_TRUE(c.GetArray("zz").IsEmpty());

    // The non-const operator[] creates a missing name.
    EXMLElement& created = e["c"];
    EXPECT_EQ(created.Name(), "c");
    EXPECT_EQ(e.Size(), 4u);
    EXPECT_EQ(&e["c"], &e[3u]);
}

TEST(EXMLElement, MissingChildrenGiveStandIns)
{
    EXMLElement e = WithChildren({"a"});
    EXMLElement const& c = e;
    for (EXMLElement const* missing : {&c.Sub("zz"), &c["zz"], &c[5u], &c.SubAnyNS("zz"), &c.Sub("urn:none", "a")}) {
        EXPECT_EQ(missing, &EXMLElement::SharedEmpty());
        EXPECT_TRUE(missing->IsSharedEmpty());
    }

    // Writing through a non-const stand-in changes neither the tree nor the shared elements.
    e.Sub("zz").SetValue("lost");
    e.Sub("zz").Add("child");
    e[9u].SetAttrib("x", "y");
    e.Add("urn:undeclared", "b").SetValue("lost");
    EXPECT_TRUE(e.Sub("zz").IsSharedEmpty());
    EXPECT_TRUE(e.Sub("zz").IsEmpty());
    EXPECT_EQ(e.Sub("zz").Size(), 0u);
    EXPECT_EQ(e.Size(), 1u);
    EXPECT_FALSE(e.Sub("a").IsSharedEmpty());
    for (auto which : {EXMLElement::eEmptyGet, EXMLElement::eEmptyAnyNSIDs, EXMLElement::eEmptyAnyNSLocal}) {
        EXMLElement const& empty = EXMLElement::SharedEmpty(which);
        EXPECT_TRUE(empty.Name().IsEmpty());
        EXPECT_TRUE(empty.IsEmpty());
        EXPECT_EQ(empty.Size(), 0u);
        EXPECT_EQ(empty.AttribCount(), 0u);
    }
}

TEST(EXMLElement, RemoveRenumbersTheIndex)
{
    EXMLElement e = WithChildren({"a", "b", "a"});
    e.Remove("a", 0);
    EXPECT_EQ(ChildNames(e), (std::vector<Chaine>{"b", "a"}));
    EXPECT_EQ(&e.Sub("b"), &e[0u]);
    EXPECT_EQ(&e.Sub("a"), &e[1u]);
    EXPECT_EQ(e.Sub("a").Value().AsInt(), 2);

    // Missing names and indexes change nothing.
    e.Remove("a", 1).Remove("zz").RemoveAll("zz").RemoveAnyNS("zz").RemoveAllAnyNS("zz");
    EXPECT_EQ(e.Size(), 2u);

    EXMLElement last = WithChildren({"a", "b", "a", "a"});
    last.Remove("a", ~0u);
    EXPECT_EQ(ChildNames(last), (std::vector<Chaine>{"a", "b", "a"}));
    EXPECT_EQ(last.Sub("a", 1).Value().AsInt(), 2);

    EXMLElement all = WithChildren({"a", "b", "a", "c"});
    all.RemoveAll("a");
    EXPECT_EQ(ChildNames(all), (std::vector<Chaine>{"b", "c"}));
    EXPECT_EQ(all.Sub("c").Value().AsInt(), 3);
    all.ProcessingInstructions().Add("pi", "kept");
    all.RemoveAll("");
    EXPECT_EQ(all.Size(), 0u);
    EXPECT_FALSE(all.Exist("b"));
    EXPECT_EQ(all.ProcessingInstructions().Size(), 1u);
}

// The index must answer as a plain scan of the children would, through any mix of appends and
// removals (including names that collide, repeat, or are empty).
TEST(EXMLElement, IndexAgreesWithTheChildrenThroughRandomChanges)
{
    std::mt19937 random(12345);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back(i % 7 == 0 ? std::string() : std::string("n") + std::to_string(i % 23));
    EXMLElement e("root");
    for (int step = 0; step < 3000; ++step) {
        Chaine name(names[random() % names.size()]);
        switch (random() % 5) {
        case 0:
        case 1:
            e.Add(name);
            break;
        case 2:
            e.Remove(name, random() % 3);
            break;
        case 3:
            e.Remove(name, ~0u);
            break;
        default:
            if (random() % 20 == 0) e.RemoveAllAnyNS(PUniqueT<Chaine>{""}, name);
            break;
        }
        if (step % 50 != 0) continue;
        for (auto const& n : names) {
            Chaine wanted(n);
            std::vector<unsigned int> positions;
            for (unsigned int i = 0; i < e.Size(); ++i)
                if (e[i].Name() == wanted) positions.push_back(i);
            ASSERT_EQ(e.Size(wanted), positions.size()) << "step " << step;
            for (unsigned int k = 0; k < positions.size(); ++k)
                ASSERT_EQ(&e.Get(wanted, k), &static_cast<EXMLElement const&>(e)[positions[k]]);
        }
    }
}

namespace {

// Every lookup by name agrees with a scan of the children: counts, each position, the last one.
void ExpectLookupsMatchScan(EXMLElement const& e, std::vector<Chaine> const& names)
{
    for (Chaine const& name : names) {
        std::vector<unsigned int> positions;
        for (unsigned int i = 0; i < e.Size(); ++i)
            if (e[i].Name() == name) positions.push_back(i);
        ASSERT_EQ(e.Size(name), positions.size()) << name;
        for (unsigned int k = 0; k < positions.size(); ++k) ASSERT_EQ(&e.Get(name, k), &e[positions[k]]) << name;
        ASSERT_EQ(&e.Get(name, ~0u), positions.empty() ? &EXMLElement::SharedEmpty() : &e[positions.back()]);
        ASSERT_EQ(e.GetArray(name).Size(), positions.size());
    }
}

}  // namespace

// Small levels are looked up without an index and large ones with one: a level that keeps
// crossing between the two, by single and bulk removals, copies and appends, still answers
// as a scan would.
TEST(EXMLElement, LookupsHoldAcrossSmallAndLargeLevels)
{
    std::vector<Chaine> names{"a", "b", "c", "", "d"};
    std::mt19937 random(777);
    EXMLElement e("root");
    EXMLElement snapshot;
    for (int step = 0; step < 4000; ++step) {
        Chaine const& name = names[random() % names.size()];
        unsigned int size = e.Size();
        unsigned int wanted = 4 + random() % 10;  // the size wanders around the limit of 8
        if (size < wanted) {
            e.Add(name);
        } else {
            switch (random() % 4) {
            case 0:
                e.RemoveAll(name);
                break;
            case 1:
                e.Remove(name, ~0u);
                break;
            case 2:
                e.Remove(name, random() % 3);
                break;
            default:
                e.RemoveAnyNS(name);
                break;
            }
        }
        if (step % 97 == 0) snapshot = e;  // shared until the next change clones the level
        ASSERT_NO_FATAL_FAILURE(ExpectLookupsMatchScan(e, names)) << "step " << step;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectLookupsMatchScan(snapshot, names));
}

// A removal renumbers only the children after the one removed: among many distinct names, with
// runs of one name and names that come back later, every lookup still answers as a scan would,
// whether the removal is at the front, in the middle or at the end.
TEST(EXMLElement, RemovalAmongManyDistinctNames)
{
    std::vector<Chaine> names;
    EXMLElement e("root");
    for (unsigned int i = 0; i < 300; ++i) {
        // Distinct names, a run of "r" every 50 children, and "x" every 7.
        Chaine name = i % 50 < 3 ? Chaine("r") : i % 7 == 0 ? Chaine("x") : Chaine(std::to_string(i).c_str());
        e.Add(name).SetValue(EVariant(static_cast<int>(i)));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    struct Removal {
        char const* name;
        unsigned int index;
    } const removals[] = {{"x", 0}, {"r", 4}, {"160", 0}, {"x", ~0u}, {"299", 0}, {"5", 0}, {"r", 0}, {"x", 10}};
    for (Removal const& r : removals) {
        unsigned int before = e.Size();
        e.Remove(r.name, r.index);
        ASSERT_EQ(e.Size(), before - 1) << r.name;
        ASSERT_NO_FATAL_FAILURE(ExpectLookupsMatchScan(e, names)) << r.name << " " << r.index;
    }
    EXPECT_FALSE(e.Exist("160"));
    EXPECT_EQ(e.Get("162").Value().AsInt(), 162);
}

// Range-for over all children and over those of one name, on a small level (names compared) and
// a large one (through the index); writing through the non-const ranges of a copy leaves the
// original alone.
TEST(EXMLElement, RangeForOverChildren)
{
    for (unsigned int size : {0u, 5u, 20u}) {
        EXMLElement original("root");
        for (unsigned int i = 0; i < size; ++i) original.Add(i % 3 ? "b" : "a").SetValue(EVariant(static_cast<int>(i)));
        EXMLElement const& c = original;

        std::vector<Chaine> names;
        for (EXMLElement const& child : c.Children()) names.push_back(child.Name());
        EXPECT_EQ(names, ChildNames(original)) << size;
        for (char const* name : {"a", "b", "missing"}) {
            std::vector<EXMLElement const*> seen;
            for (EXMLElement const& child : c.Children(name)) seen.push_back(&child);
            ASSERT_EQ(seen.size(), c.Size(name)) << size << name;
            for (unsigned int k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], &c.Get(name, k)) << size << name;
        }

        EXMLElement copy = original;
        for (EXMLElement& child : copy.Children("a")) child.SetValue("changed");
        for (EXMLElement& child : copy.Children()) child.SetAttrib("seen", "1");
        for (unsigned int i = 0; i < size; ++i) {
            EXPECT_EQ(copy[i].Value().AsChaine(), i % 3 ? Chaine(std::to_string(i).c_str()) : Chaine("changed"));
            EXPECT_TRUE(copy[i].HasAttrib("seen"));
            EXPECT_EQ(c[i].Value().AsInt(), static_cast<int>(i));
            EXPECT_EQ(c[i].AttribCount(), 0u);
        }
        EXPECT_EQ(c.Children().size(), size);
    }
}

// Names held in std::string and std::string_view reach the same children and attributes as
// Chaine and literals do; literals and positions keep their own forms.
TEST(EXMLElement, NamesAsStandardStrings)
{
    std::string const item = "item";
    std::string_view const other = "p:other";
    EXMLElement e("root");
    e.Add(item).SetAttrib(std::string("id"), "1");
    e.Add(other);
    e[item].SetValue("last");
    EXMLElement const& c = e;
    EXPECT_EQ(c.Size(item), 1u);
    EXPECT_TRUE(c.Exist(other));
    EXPECT_EQ(&c.Get(item), &c[0u]);
    EXPECT_EQ(&c[item], &c[0u]);
    EXPECT_EQ(&e.Sub(item), &e[0u]);
    EXPECT_EQ(c.GetValue(item).AsChaine(), "last");
    EXPECT_EQ(c.GetArray(item).Size(), 1u);
    EXPECT_EQ(c.SizeAnyNS(std::string("other")), 1u);
    EXPECT_EQ(&c.GetAnyNS(std::string_view("other")), &c[1u]);
    EXPECT_TRUE(c[0u].HasAttrib(std::string_view("id")));
    EXPECT_EQ(c[0u].Attrib(std::string("id")).AsChaine(), "1");
    EXPECT_FALSE(c[0u].HasAttrib(std::string("ID")));

    EXMLCursor cursor(e, false);
    EXPECT_TRUE(cursor.Exist(item));
    EXPECT_EQ(&cursor[item].Element(), &e[0u]);

    e.RemoveAnyNS(std::string("other"));
    e.Remove(item);
    EXPECT_EQ(e.Size(), 0u);
    e.Add("x");
    e.RemoveAll(std::string_view("x"));
    EXPECT_EQ(e.Size(), 0u);
}

// Find gives a pointer or null and never creates, nor hands out a stand-in.
TEST(EXMLElement, FindNeverCreates)
{
    EXMLElement e = WithChildren({"a", "b", "a"});
    EXMLElement const& c = e;
    EXPECT_EQ(c.Find("a"), &c[0u]);
    EXPECT_EQ(c.Find("a", 1), &c[2u]);
    EXPECT_EQ(c.Find("a", ~0u), &c[2u]);
    EXPECT_EQ(c.Find("a", 2), nullptr);
    EXPECT_EQ(c.Find(Chaine("zz")), nullptr);
    EXPECT_EQ(e.Find(std::string("zz")), nullptr);
    EXPECT_EQ(EXMLElement().Find("a"), nullptr);
    EXPECT_EQ(e.Size(), 3u);

    EXMLElement copy = e;
    copy.Find("b")->SetValue("changed");
    EXPECT_EQ(copy.Get("b").Value().AsChaine(), "changed");
    EXPECT_EQ(c.Get("b").Value().AsInt(), 1);
}

// Pouring pairs the j-th child of a name with the j-th of the same name, whichever side is a
// small level and whichever a large one.
TEST(EXMLElement, CopyFromPairsChildrenOnSmallAndLargeLevels)
{
    auto level = [](unsigned int count) {
        EXMLElement e("e");
        for (unsigned int i = 0; i < count; ++i) e.Add(i % 3 == 0 ? "x" : "y").SetValue(EVariant(static_cast<int>(i)));
        return e;
    };
    for (unsigned int from : {2u, 5u, 12u, 30u}) {
        for (unsigned int into : {0u, 3u, 9u, 20u}) {
            EXMLElement const source = level(from);
            for (bool addMissing : {false, true}) {
                EXMLElement target = level(into);
                target.CopyFrom(source, addMissing);
                unsigned int sx = source.Size("x"), sy = source.Size("y");
                unsigned int tx = level(into).Size("x"), ty = level(into).Size("y");
                EXPECT_EQ(target.Size("x"), addMissing ? std::max(sx, tx) : tx);
                EXPECT_EQ(target.Size("y"), addMissing ? std::max(sy, ty) : ty);
                for (char const* n : {"x", "y"}) {
                    for (unsigned int j = 0; j < target.Size(n); ++j) {
                        EVariant const& got = target.Get(n, j).Value();
                        if (j < source.Size(n))
                            EXPECT_EQ(got.AsInt(), source.Get(n, j).Value().AsInt())
                                << from << "->" << into << " " << n << j;
                        else
                            EXPECT_TRUE(got.IsEmpty()) << from << "->" << into << " " << n << j;
                    }
                }
                ASSERT_NO_FATAL_FAILURE(ExpectLookupsMatchScan(target, {"x", "y"}));
            }
        }
    }
}

TEST(EXMLElement, IdSetFormsMatchPrefixedChildrenOnly)
{
    EXMLElement e = WithChildren({"p:x", "x", "q:x"});
    PUniqueT<Chaine> pq{"p", "q"};
    EXPECT_EQ(Names(e.GetArrayAnyNS(pq, "x")), (std::vector<Chaine>{"q:x", "p:x"}));
    EXPECT_EQ(e.SizeAnyNS(pq, "x"), 2u);
    EXPECT_EQ(e.GetAnyNS(pq, "x", 0).Name(), "p:x");
    EXPECT_EQ(e.GetAnyNS(pq, "x", ~0u).Name(), "q:x");
    EXPECT_EQ(e.SubAnyNS(pq, "x", 1).Name(), "q:x");
    EXPECT_EQ(&e.GetAnyNS(pq, "x", 2), &EXMLElement::SharedEmpty(EXMLElement::eEmptyAnyNSIDs));
    EXPECT_EQ(&e.GetAnyNS(PUniqueT<Chaine>{}, "x"), &EXMLElement::SharedEmpty(EXMLElement::eEmptyAnyNSIDs));

    // By local name alone, every x matches.
    EXPECT_EQ(e.SizeAnyNS("x"), 3u);
    EXPECT_EQ(Names(e.GetArrayAnyNS("x")), (std::vector<Chaine>{"q:x", "x", "p:x"}));
    EXPECT_EQ(e.GetAnyNS("x", 1).Name(), "x");
    EXPECT_EQ(e.GetValueAnyNS("x", ~0u).AsInt(), 2);
    EXPECT_EQ(&e.GetAnyNS("y"), &EXMLElement::SharedEmpty(EXMLElement::eEmptyAnyNSLocal));

    // The empty ID counts the unprefixed child but never selects it.
    EXMLElement single = WithChildren({"x"});
    PUniqueT<Chaine> defaultOnly{""};
    EXPECT_EQ(single.SizeAnyNS(defaultOnly, "x"), 1u);
    EXPECT_TRUE(single.ExistAnyNS(defaultOnly, "x", 0));
    EXPECT_TRUE(single.GetAnyNS(defaultOnly, "x", 0).IsSharedEmpty());
    EXPECT_TRUE(single.GetArrayAnyNS(defaultOnly, "x").IsEmpty());
}

TEST(EXMLElement, RemovalByNamespace)
{
    EXMLElement e = WithChildren({"a:x", "b:x", "a:x"});
    e.RemoveAllAnyNS("x");  // the last match is a:x: both a:x go, b:x stays
    EXPECT_EQ(ChildNames(e), (std::vector<Chaine>{"b:x"}));

    EXMLElement f = WithChildren({"a:x", "x", "b:x", "a:x"});
    f.RemoveAnyNS("x", 1);
    EXPECT_EQ(ChildNames(f), (std::vector<Chaine>{"a:x", "b:x", "a:x"}));
    f.RemoveAnyNS(PUniqueT<Chaine>{"a"}, "x", 1);
    EXPECT_EQ(ChildNames(f), (std::vector<Chaine>{"a:x", "b:x"}));
    f.RemoveAnyNS(PUniqueT<Chaine>{}, "x", 0);  // an empty set removes nothing
    EXPECT_EQ(f.Size(), 2u);
    f.RemoveAnyNS("x", ~0u);
    EXPECT_EQ(ChildNames(f), (std::vector<Chaine>{"a:x"}));

    EXMLElement g = WithChildren({"x", "a:x", "b:x", "", "y"});
    g.RemoveAllAnyNS(PUniqueT<Chaine>{"", "a"}, "x");
    EXPECT_EQ(ChildNames(g), (std::vector<Chaine>{"b:x", "", "y"}));
    g.RemoveAllAnyNS(PUniqueT<Chaine>{""}, "");  // removes the child named "" only
    EXPECT_EQ(ChildNames(g), (std::vector<Chaine>{"b:x", "y"}));
}

TEST(EXMLElement, UriArgumentsUseThisElementsDeclarations)
{
    EXMLElement env("soap:Envelope");
    env.SetAttrib("xmlns:soap", "urn:soap");
    env.SetAttrib("xmlns:alt", "URN:SOAP");
    EXMLElement& body = env.Add("urn:soap", "Body");  // first ID in ascending order: "alt"
    EXPECT_EQ(body.Name(), "alt:Body");
    env.Add("soap", "Header");
    EXPECT_EQ(env[1u].Name(), "soap:Header");
    env.Add("urn:soap", "Body");
    env.Add("soap:Body");

    EXPECT_EQ(env.Size("urn:soap", "Body"), 3u);
    EXPECT_TRUE(env.Exist("urn:soap", "Body", 2));
    EXPECT_EQ(env.Get("urn:soap", "Body", 2).Name(), "soap:Body");
    EXPECT_EQ(env.Sub("soap", "Header").Name(), "soap:Header");
    EXPECT_EQ(Names(env.GetArray("urn:soap", "Body")), (std::vector<Chaine>{"soap:Body", "alt:Body", "alt:Body"}));
    EXPECT_EQ(env.Size("urn:other", "Body"), 0u);
    EXPECT_TRUE(env.Get("urn:other", "Body").IsSharedEmpty());

    env.Remove("urn:soap", "Body", 0);
    EXPECT_EQ(ChildNames(env), (std::vector<Chaine>{"soap:Header", "alt:Body", "soap:Body"}));
    env.RemoveAll("urn:soap", "Body");
    EXPECT_EQ(ChildNames(env), (std::vector<Chaine>{"soap:Header"}));

    // The default namespace's empty ID wins when it is declared.
    EXMLElement d("d");
    d.SetAttrib("xmlns", "urn:d");
    d.SetAttrib("xmlns:p", "urn:d");
    EXPECT_EQ(d.Add("urn:d", "child").Name(), "child");
}

TEST(EXMLElement, CopiesShareUntilChanged)
{
    EXMLElement original("root");
    original.Add("a").Add("deep").SetValue("1");
    original.Add("b");
    original += EXMLPI("pi", "data");

    EXMLElement copy = original;
    copy.Sub("a").Sub("deep").SetValue("2");
    copy.Add("c");
    copy.ProcessingInstructions()[0u].SetData("changed");
    EXPECT_EQ(original.Get("a").Get("deep").Value().AsChaine(), "1");
    EXPECT_EQ(original.Size(), 2u);
    EXPECT_EQ(original.ProcessingInstructions()[0u].Data(), "data");
    EXPECT_EQ(copy.Get("a").Get("deep").Value().AsChaine(), "2");
    EXPECT_EQ(copy.Size(), 3u);

    // Assignment brings the instructions along, as the copy constructor does.
    EXMLElement assigned("other");
    assigned.Add("x");
    assigned = original;
    EXPECT_EQ(assigned.Name(), "root");
    EXPECT_EQ(ChildNames(assigned), (std::vector<Chaine>{"a", "b"}));
    EXPECT_EQ(assigned.ProcessingInstructions().Size(), 1u);

    // An element built from a node takes its data only.
    EXMLData data("n");
    data.SetAttrib("k", "v");
    EXMLElement fromData(data);
    EXPECT_EQ(fromData.Name(), "n");
    EXPECT_EQ(fromData.Attrib("k").AsChaine(), "v");
}

TEST(EXMLElement, AssignmentAndAddAcceptPartsOfThemselves)
{
    EXMLElement e("root");
    e.Add("a").Add("inner").SetValue("v");
    e.Add("b");
    e.Add(e[0u]);  // a copy of the first child, while the array may move
    EXPECT_EQ(ChildNames(e), (std::vector<Chaine>{"a", "b", "a"}));
    EXPECT_EQ(e.Sub("a", 1).Get("inner").Value().AsChaine(), "v");
    e.Add(e[1u].Name());
    EXPECT_EQ(e.Size("b"), 2u);

    e = e.Sub("a");  // the source lives inside the element being replaced
    EXPECT_EQ(e.Name(), "a");
    EXPECT_EQ(ChildNames(e), (std::vector<Chaine>{"inner"}));
    e = std::move(e.Sub("inner"));
    EXPECT_EQ(e.Name(), "inner");
    EXPECT_EQ(e.Value().AsChaine(), "v");
}

TEST(EXMLElement, ClearKeepsStructure)
{
    EXMLElement e("root");
    e.SetValue("r");
    e.SetAttrib("a", "1");
    EXMLElement& child = e.Add("child");
    child.SetValue("c");
    child.SetAttrib("b", "2");
    child.Add("leaf").SetValue("l");
    child += EXMLPI("pi", "x");
    e += EXMLPI("pi", "y");
    EXMLElement copy = e;

    e.Clear();
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(e.AttribCount(), 1u);
    EXPECT_TRUE(e.Attrib("a").IsEmpty());
    ASSERT_TRUE(e.Exist("child"));
    EXPECT_TRUE(e.Get("child").IsEmpty());
    EXPECT_TRUE(e.Get("child").HasAttrib("b"));
    EXPECT_TRUE(e.Get("child").Get("leaf").IsEmpty());
    EXPECT_FALSE(e.Get("child").Get("leaf").IsSharedEmpty());
    EXPECT_TRUE(e.ProcessingInstructions().IsEmpty());
    EXPECT_TRUE(e.Get("child").ProcessingInstructions().IsEmpty());
    // The copy still holds everything.
    EXPECT_EQ(copy.Get("child").Get("leaf").Value().AsChaine(), "l");
    EXPECT_EQ(copy.Get("child").ProcessingInstructions().Size(), 1u);
}

TEST(EXMLElement, CopyFromPoursIntoTemplates)
{
    EXMLElement source("src");
    source.SetValue("v");
    source.Add("item").SetValue("1");
    source.Add("other").SetValue("o");
    source.Add("item").SetValue("2");
    source.Sub("item", 1).Add("sub").SetValue("s");
    source += EXMLPI("pi", "d");

    EXMLElement target("tpl");
    target.Add("item").SetValue("old").SetAttrib("keep", "x");
    target.Add("unmatched").SetValue("old");

    EXMLElement fixed = target;
    fixed.CopyFrom(source, false);
    EXPECT_EQ(fixed.Name(), "tpl");
    EXPECT_EQ(fixed.Value().AsChaine(), "v");
    EXPECT_EQ(ChildNames(fixed), (std::vector<Chaine>{"item", "unmatched"}));
    EXPECT_EQ(fixed.Get("item").Value().AsChaine(), "1");
    EXPECT_TRUE(fixed.Get("item").HasAttrib("keep"));
    EXPECT_TRUE(fixed.Get("item").Attrib("keep").IsEmpty());
    EXPECT_TRUE(fixed.Get("unmatched").IsEmpty());
    EXPECT_EQ(fixed.ProcessingInstructions().Size(), 1u);

    EXMLElement grown = target;
    grown.CopyFrom(source, true);
    EXPECT_EQ(ChildNames(grown), (std::vector<Chaine>{"item", "unmatched", "other", "item"}));
    EXPECT_EQ(grown.Get("item", 1).Value().AsChaine(), "2");
    EXPECT_EQ(grown.Get("item", 1).Get("sub").Value().AsChaine(), "s");
    EXPECT_EQ(grown.Get("other").Value().AsChaine(), "o");

    // Into an empty element, the source's structure is rebuilt in order.
    EXMLElement fresh("fresh");
    fresh <<= source;  // addMissing false: nothing to pour children into
    EXPECT_EQ(fresh.Size(), 0u);
    fresh.CopyFrom(source, true);
    EXPECT_EQ(ChildNames(fresh), ChildNames(source));

    // The source is untouched.
    EXPECT_EQ(source.Get("item").Value().AsChaine(), "1");
    EXPECT_EQ(target.Get("item").Value().AsChaine(), "old");
}

TEST(EXMLElement, CopyFromAcrossOneTree)
{
    // Source inside the target.
    EXMLElement root("root");
    root.Add("a").Add("x").SetValue("ax");
    root.Sub("a").Add("y").SetValue("ay");
    root.CopyFrom(root.Sub("a"), true);
    EXPECT_EQ(ChildNames(root), (std::vector<Chaine>{"a", "x", "y"}));
    EXPECT_EQ(root.Get("x").Value().AsChaine(), "ax");
    EXPECT_EQ(root.Get("y").Value().AsChaine(), "ay");
    EXPECT_TRUE(root.Get("a").Get("x").IsEmpty());

    // Target inside the source: the source as it was is poured, once.
    EXMLElement tree("t");
    tree.SetValue("top");
    tree.Add("t").SetValue("inner");
    tree.Sub("t").CopyFrom(tree, true);
    EXMLElement const& inner = tree.Get("t");
    EXPECT_EQ(inner.Value().AsChaine(), "top");
    EXPECT_EQ(inner.Get("t").Value().AsChaine(), "inner");
    EXPECT_EQ(inner.Get("t").Size(), 0u);
}

TEST(EXMLElement, SetArray)
{
    EXMLElement e = WithChildren({"x", "a", "x", "b"});
    PTableau<EXMLElement> items{EXMLElement("x"), EXMLElement("x")};
    items[0].SetValue("n1");

    EXMLElement keep = e;
    keep.SetArray(items, false);
    EXPECT_EQ(ChildNames(keep), (std::vector<Chaine>{"a", "b", "x", "x"}));
    EXPECT_EQ(keep.Get("x").Value().AsChaine(), "n1");
    EXPECT_EQ(keep.Get("b").Value().AsInt(), 3);

    EXMLElement replace = e;
    replace.SetArray(items, true);
    EXPECT_EQ(ChildNames(replace), (std::vector<Chaine>{"x", "x"}));

    // The array may be made of the element's own children.
    e.SetArray(e.GetArray("x"), false);
    EXPECT_EQ(ChildNames(e), (std::vector<Chaine>{"a", "b", "x", "x"}));
    EXPECT_EQ(e.Get("x", 1).Value().AsInt(), 2);
}

// Wide levels of subtrees, around the size of the destructor's work list kept on the machine
// stack: a tree whose subtrees another tree shares still holds them, whole, after the first goes.
TEST(EXMLElement, WideTreesFreedWhileCopiesShareTheirSubtrees)
{
    struct {
        unsigned int width, depth;
    } const shapes[] = {{1, 1000}, {31, 3}, {32, 3}, {33, 3}, {500, 4}};
    for (auto const& shape : shapes) {
        auto copy = std::make_unique<EXMLElement>();
        {
            EXMLElement root("root");
            for (unsigned int i = 0; i < shape.width; ++i) {
                EXMLElement* at = &root.Add("c");
                for (unsigned int d = 1; d < shape.depth; ++d) at = &at->Add("c");
                at->SetValue(static_cast<int>(i));
            }
            *copy = root;
            copy->Add("own");  // the copy's top level is its own, its subtrees still shared
        }
        ASSERT_EQ(copy->Size(), shape.width + 1);
        for (unsigned int i = 0; i < shape.width; ++i) {
            EXMLElement const* at = &(*copy)[i];
            for (unsigned int d = 1; d < shape.depth; ++d) at = &(*at)[0u];
            EXPECT_EQ(at->Value().AsInt(), static_cast<int>(i)) << shape.width << "x" << shape.depth;
        }
    }
}

// Hundreds of thousands of levels: destroying, copying, changing a copy, clearing and pouring
// must not run out of machine stack.
TEST(EXMLElement, VeryDeepTrees)
{
    constexpr int depth = 300000;
    EXMLElement root("root");
    EXMLElement* at = &root;
    for (int i = 0; i < depth; ++i) {
        at = &at->Add("n");
        at->SetValue("v");
    }
    EXMLElement copy = root;
    copy.Sub("n").SetValue("changed");
    copy.Clear();
    EXMLElement poured("root");
    poured.CopyFrom(root, true);
    EXMLElement const* walk = &poured;
    int levels = 0;
    while (walk->Size() == 1) {
        walk = &(*walk)[0u];
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(walk->Value().AsChaine(), "v");
    root = EXMLElement("other");
}
