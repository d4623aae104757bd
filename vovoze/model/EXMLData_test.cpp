/*
 * Checks the attribute table, namespace lookup, value assignment and name helpers of EXMLData
 * through its public interface, using in-memory nodes. Lookups through a non-const node may append
 * an attribute or give the node its own table, so a test that must observe a node unchanged reads
 * it through a const reference or a cast. Many cases therefore check AttribCount after a lookup,
 * to show whether something was created. The namespace cases share a fixture with three
 * declarations, while the others build their own nodes. The later cases cover pouring values
 * between nodes, clearing, and binding values to caller buffers, where each write must also reach
 * the buffer.
 */
#include <vovoze/model/EXMLData.h>

#include <gtest/gtest.h>

#include <string>

#include <cstring>
#include <vector>

namespace {

// Keeps the iteration order of the set, so comparisons against the result check the ascending
// order of the IDs as well as their presence.
std::vector<Chaine> Ids(PUniqueT<Chaine> const& set) { return std::vector<Chaine>(set.begin(), set.end()); }

// A node declaring the default namespace and `p` for the same URI (different case), and `q`
// with an empty URI.
class EXMLDataDeclared : public ::testing::Test {
protected:
    void SetUp() override
    {
        node.SetAttrib("xmlns", "urn:x");
        // The two URIs differ only by case, so a lookup must ignore case to return both the empty
        // ID and "p".
        node.SetAttrib("xmlns:p", "URN:X");
        node.SetAttrib("xmlns:q", "");
    }
    EXMLData node{"n"};
};

}  // namespace

// Both splits cut at the first colon, so "p:a:b" gives "p" and "a:b". They do not simply reverse
// BuildQualifiedName: "a" yields ID "a" with an empty local part, and ":a" yields an empty ID,
// from which rebuilding gives "a" without the colon.
TEST(EXMLData, QualifiedNameParts)
{
    struct Case {
        char const* name;
        char const* id;
        char const* local;
    } const cases[] = {
        {"a", "a", ""}, {"p:a", "p", "a"}, {"p:a:b", "p", "a:b"}, {":a", "", "a"}, {"p:", "p", ""}, {"", "", ""},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(EXMLData::NamespaceIDFromQualifiedName(c.name), c.id) << c.name;
        EXPECT_EQ(EXMLData::LocalPartFromQualifiedName(c.name), c.local) << c.name;
    }
    EXPECT_EQ(EXMLData::BuildQualifiedName("", "a"), "a");
    EXPECT_EQ(EXMLData::BuildQualifiedName("p", "a"), "p:a");
    EXPECT_EQ(EXMLData("p", "a").Name(), "p:a");
}

TEST(EXMLData, NewNodeAndNewAttributeHoldEmptyText)
{
    EXMLData d("e");
    EXPECT_EQ(d.Value().Type(), EVariant::eText);
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(d.AttribCount(), 0u);

    // A non-const read is enough to append the attribute, which starts as empty text just like the
    // value of a new node.
    EVariant& created = d.Attrib("new");
    EXPECT_EQ(created.Type(), EVariant::eText);
    EXPECT_EQ(d.AttribCount(), 1u);
    EXPECT_TRUE(d.HasAttrib("new"));
    EXPECT_FALSE(d.HasAttrib("New"));  // names differ by case
    d.SetAttrib("New", 2);
    EXPECT_EQ(d.AttribCount(), 2u);
    EXPECT_EQ(d.AttribName(1), "New");
    // The unsigned suffix selects the access by position; index 1 is "New" because attributes keep
    // their insertion order.
    EXPECT_EQ(d.Attrib(1u).AsInt(), 2);
}

TEST(EXMLData, ConstLookupsNeverCreate)
{
    EXMLData d("e");
    // Overload resolution follows the constness of the expression: the same calls made on d would
    // append attributes.
    EXMLData const& c = d;
    EXPECT_TRUE(c.Attrib("missing").IsEmpty());
    EXPECT_TRUE(c.Attrib("p", "missing").IsEmpty());
    // The colon makes this argument a URI. Nothing declares it, so the ID set is empty and the
    // lookup goes on as the any-namespace form, still without creating.
    EXPECT_TRUE(c.Attrib("urn:none", "missing").IsEmpty());
    EXPECT_TRUE(c.AttribAnyNS("missing").IsEmpty());
    EXPECT_TRUE(c.AttribAnyNS(PUniqueT<Chaine>{"a"}, "missing").IsEmpty());
    EXPECT_TRUE(c.AttribAnyNS(PUniqueT<Chaine>{}, "missing").IsEmpty());
    // Comparing addresses shows that a missing attribute yields the one shared value and not a
    // fresh empty one.
    EXPECT_EQ(&c.Attrib("missing"), &EXMLData::EmptyValue());
    EXPECT_EQ(d.AttribCount(), 0u);
    // A failed const lookup does not even allocate an empty table.
    EXPECT_FALSE(d.Attributes().HasStorage());
}

TEST(EXMLData, CopiesShareAttributesUntilWritten)
{
    EXMLData a("a");
    a.SetAttrib("x", "1");
    EXMLData b = a;
    EXPECT_TRUE(b.Attributes().SameStorage(a.Attributes()));
    // The cast is essential: a plain b.Attrib("x") would pick the non-const form and end the
    // sharing before the next check.
    EXPECT_EQ(static_cast<EXMLData const&>(b).Attrib("x").AsChaine(), "1");
    EXPECT_TRUE(b.Attributes().SameStorage(a.Attributes()));  // const read keeps sharing
    b.Attrib("x");                                            // a non-const accessor unshares even when only reading
    EXPECT_FALSE(b.Attributes().SameStorage(a.Attributes()));
    b.SetAttrib("x", "2");
    b.SetAttrib("y", "3");
    EXPECT_EQ(a.Attrib("x").AsChaine(), "1");
    EXPECT_FALSE(a.HasAttrib("y"));

    EXMLData c("c");
    c = b;
    // Assignment replaces the name too: b was copied from a and carries the name "a", so c loses
    // its own.
    EXPECT_EQ(c.Name(), "a");
    EXPECT_EQ(c.Attrib("y").AsChaine(), "3");
}

TEST_F(EXMLDataDeclared, NamespacesAndIdsFromUri)
{
    FDictionnary<Chaine> ns = node.Namespaces();
    // Three declarations stand on the node but only two are reported, since the one for "q" has an
    // empty URI. Keys come in ascending order, which puts the default namespace, with its empty
    // ID, first.
    ASSERT_EQ(ns.Size(), 2u);
    EXPECT_EQ(ns.KeyAt(0), "");
    EXPECT_EQ(ns.ValueAt(0), "urn:x");
    EXPECT_EQ(ns.KeyAt(1), "p");
    EXPECT_EQ(ns.ValueAt(1), "URN:X");
    // The spelling asked for matches neither declaration byte for byte, so both hits depend on the
    // comparison ignoring case.
    EXPECT_EQ(Ids(node.NamespaceIDsFromURI("urn:X")), (std::vector<Chaine>{"", "p"}));
    EXPECT_TRUE(node.NamespaceIDsFromURI("urn:y").IsEmpty());
}

TEST(EXMLData, LaterDeclarationOfSameIdWins)
{
    EXMLData d("e");
    d.SetAttrib("xmlns:p", "urn:a");
    d.SetAttrib("xmlnsx", "urn:not-a-declaration");
    d.SetAttrib("Xmlns:r", "urn:not-either");
    d.SetAttrib("xmlns:p", "urn:b");  // same attribute: replaced in place
    FDictionnary<Chaine> ns = d.Namespaces();
    // Only "xmlns:p" counts: "xmlnsx" has no colon after "xmlns", and "Xmlns:r" fails because the
    // declaration prefix is case-sensitive, unlike the URI comparison.
    ASSERT_EQ(ns.Size(), 1u);
    EXPECT_EQ(ns.ValueAt(0), "urn:b");

    // "xmlns" and "xmlns:" both declare the default namespace; the later non-empty one wins.
    d.SetAttrib("xmlns", "urn:first");
    d.SetAttrib("xmlns:", "urn:second");
    d.SetAttrib("xmlns:e", "");
    // Index 0 is now the default namespace, because its empty ID sorts before "p".
    EXPECT_EQ(d.Namespaces().ValueAt(0), "urn:second");
    // The member form must agree with a search of the merged dictionary. For "urn:first" both give
    // an empty set: the attribute still exists, but the later "xmlns:" has overridden it, so its
    // URI must no longer yield the empty ID.
    for (char const* uri : {"urn:first", "urn:second", "urn:b", "URN:B"})
        EXPECT_EQ(Ids(d.NamespaceIDsFromURI(uri)), Ids(EXMLData::NamespaceIDsFromURI(uri, d.Namespaces()))) << uri;
    EXPECT_EQ(Ids(d.NamespaceIDsFromURI("urn:second")), (std::vector<Chaine>{""}));
}

TEST_F(EXMLDataDeclared, UriFormPrefersDefaultThenPrefixedThenCreatesDefault)
{
    // Neither exists: the first ID of the set (the empty one) is created.
    EXMLData fresh = node;
    // The URI resolves to the IDs "" and "p". Neither "id" nor "p:id" exists, so the first ID
    // names the new attribute, and an empty ID adds no colon.
    fresh.Attrib("urn:x", "id") = EVariant("created");
    EXPECT_TRUE(fresh.HasAttrib("id"));
    EXPECT_FALSE(fresh.HasAttrib("p:id"));

    // Only p:id exists: it is selected.
    EXMLData prefixed = node;
    prefixed.SetAttrib("p:id", "P");
    EXPECT_EQ(prefixed.Attrib("urn:x", "id").AsChaine(), "P");
    EXPECT_EQ(static_cast<EXMLData const&>(prefixed).Attrib("urn:X", "id").AsChaine(), "P");
    EXPECT_TRUE(prefixed.HasAttrib("urn:x", "id"));
    EXPECT_FALSE(prefixed.HasAttrib("id"));

    // Both exist: the unprefixed one wins.
    prefixed.SetAttrib("id", "D");
    EXPECT_EQ(prefixed.Attrib("urn:x", "id").AsChaine(), "D");
    // The setter selects its target just as the reader does, so it overwrites "id" and leaves
    // "p:id" alone.
    prefixed.SetAttrib("urn:x", "id", "D2");
    EXPECT_EQ(prefixed.Attrib("id").AsChaine(), "D2");
    EXPECT_EQ(prefixed.Attrib("p:id").AsChaine(), "P");
}

TEST_F(EXMLDataDeclared, IdArgumentIgnoresDeclarations)
{
    // Without a colon the argument is an ID, so "p:id" is addressed directly and the URI declared
    // for "p" plays no part.
    node.Attrib("p", "id") = EVariant("v");
    EXPECT_TRUE(node.HasAttrib("p:id"));
    node.Attrib("zz", "id");  // zz is declared nowhere; still addressed directly
    EXPECT_TRUE(node.HasAttrib("zz:id"));
    node.Attrib("", "plain");
    EXPECT_TRUE(node.HasAttrib("plain"));
}

TEST(EXMLData, UndeclaredUriAnswersAsAnyNamespace)
{
    EXMLData d("e");
    d.SetAttrib("x:id", "X");
    EXPECT_TRUE(d.HasAttrib("urn:undeclared", "id"));
    EXPECT_EQ(d.Attrib("urn:undeclared", "id").AsChaine(), "X");
    // An undeclared URI leaves no ID to build a prefix from, hence the plain name. The final count
    // of 2 also shows that the two lookups before this created nothing.
    d.SetAttrib("urn:undeclared", "other", "O");  // nothing matches: created under the plain name
    EXPECT_EQ(d.Attrib("other").AsChaine(), "O");
    EXPECT_EQ(d.AttribCount(), 2u);
}

TEST(EXMLData, IdHoldingColonIsNotResolvedForever)
{
    // The prefix "a:b" is declared for the URI "a:b": resolving it must stop after one step.
    EXMLData d("e");
    d.SetAttrib("xmlns:a:b", "a:b");
    d.SetAttrib("a:b", "x", "v");
    // The argument "a:b" contains a colon and is resolved as a URI, giving the ID "a:b". That ID
    // is joined to "x" as "a:b:x" and looked up by exact name; treating it as a URI again would
    // lead back to the same ID.
    EXPECT_EQ(d.Attrib("a:b:x").AsChaine(), "v");
    EXPECT_TRUE(d.HasAttrib("a:b", "x"));
    EXPECT_EQ(d.AttribCount(), 2u);
}

TEST(EXMLData, IdSetForms)
{
    EXMLData d("e");
    d.SetAttrib("b:x", "B");
    d.SetAttrib("x", "plain");
    // The set iterates in ascending order whatever the order written here: "a:x" is tried first
    // and is missing, then "b:x" matches. The same order makes "a" the prefix of the attribute
    // created for "y".
    PUniqueT<Chaine> ab{"b", "a"};
    EXPECT_EQ(d.AttribAnyNS(ab, "x").AsChaine(), "B");
    EXPECT_TRUE(d.HasAttribAnyNS(ab, "x"));
    EXPECT_FALSE(d.HasAttribAnyNS(ab, "y"));
    d.SetAttribAnyNS(ab, "y", "new");  // no match: created with the first ID of the set
    EXPECT_EQ(d.Attrib("a:y").AsChaine(), "new");
    // The empty ID addresses unprefixed attributes.
    EXPECT_EQ(d.AttribAnyNS(PUniqueT<Chaine>{""}, "x").AsChaine(), "plain");
}

TEST(EXMLData, AnyNamespaceForms)
{
    EXMLData d("e");
    d.SetAttrib("id", "plain");
    EXPECT_EQ(d.AttribAnyNS("id").AsChaine(), "plain");
    d.SetAttrib("x:id", "prefixed");
    // A prefixed match wins even though the plain "id" stands earlier in the table, so adding a
    // prefixed attribute can change what an existing any-namespace lookup returns.
    EXPECT_EQ(d.AttribAnyNS("id").AsChaine(), "prefixed");
    EXPECT_EQ(static_cast<EXMLData const&>(d).AttribAnyNS("id").AsChaine(), "prefixed");

    // Declarations are attributes too.
    EXMLData decl("e");
    decl.SetAttrib("xmlns:p", "urn:p");
    // "xmlns:p" has the local part "p", so an any-namespace search for "p" finds the declaration.
    EXPECT_TRUE(decl.HasAttribAnyNS("p"));
    EXPECT_EQ(decl.AttribAnyNS("p").AsChaine(), "urn:p");

    // An unprefixed attribute has no local part: an empty local name does not select it.
    EXMLData plain("e");
    plain.SetAttrib("a", "A");
    // LocalPartFromQualifiedName("a") is empty as well, so comparing local parts alone would
    // wrongly match here; the name must contain a colon.
    EXPECT_FALSE(plain.HasAttribAnyNS(""));

    // Non-const forms create under the plain name; an empty ID set acts as the any-namespace form.
    EXMLData e("e");
    e.SetAttribAnyNS("k", "1");
    e.SetAttribAnyNS(PUniqueT<Chaine>{}, "k", "2");
    e.SetAttribAnyNS(PUniqueT<Chaine>{}, "m", "3");
    // The empty set finds the "k" created just before and overwrites it, so only "m" is added.
    EXPECT_EQ(e.AttribCount(), 2u);
    EXPECT_EQ(e.Attrib("k").AsChaine(), "2");
    EXPECT_EQ(e.Attrib("m").AsChaine(), "3");
    EXPECT_TRUE(e.HasAttribAnyNS(PUniqueT<Chaine>{}, "m"));
}

TEST(EXMLData, TimestampsStayTimestamps)
{
    EXMLData d("e");
    d.SetAttrib("when", EVariant(ETimeStamp(2020, 1, 1)));
    // The attribute already holds a timestamp, so the text is parsed into it. Unreadable text
    // gives the zero timestamp and does not turn the attribute into text.
    d.SetAttrib("when", "2024-03-05T10:20:30");
    EXPECT_EQ(d.Attrib("when").Type(), EVariant::eTimeStamp);
    EXPECT_EQ(d.Attrib("when").AsTimeStamp(), ETimeStamp(2024, 3, 5, 10, 20, 30));
    d.SetAttrib("when", "not a date");
    EXPECT_EQ(d.Attrib("when").Type(), EVariant::eTimeStamp);
    EXPECT_TRUE(d.Attrib("when").AsTimeStamp().IsZero());

    d.Value() = EVariant(ETimeStamp(2000, 1, 1));
    d <<= EVariant("05.06.2007 08:09");
    // The dotted form is read day first: "05.06.2007" is 5 June.
    EXPECT_EQ(d.Value().AsTimeStamp(), ETimeStamp(2007, 6, 5, 8, 9, 0));

    // Other targets take the source's type.
    d.SetAttrib("n", 5);
    EXPECT_EQ(d.Attrib("n").Type(), EVariant::eInt);
}

TEST(EXMLData, CopyFromPoursValuesIntoExistingAttributes)
{
    EXMLData source("src");
    source.SetValue("v");
    source.SetAttrib("b", "B");
    source.SetAttrib("c", "C");

    for (bool addMissing : {false, true}) {
        EXMLData target("dst");
        target.SetValue("old");
        target.SetAttrib("a", "A");
        target.SetAttrib("b", "old");
        target.CopyFrom(source, addMissing);
        EXPECT_EQ(target.Name(), "dst");
        EXPECT_EQ(target.Value().AsChaine(), "v");
        // The source has "b" and "c", the target "a" and "b". Only "c" is missing, so the count
        // grows from 2 to 3 when adding is allowed, and "a" stays in first place with its value
        // cleared.
        ASSERT_EQ(target.AttribCount(), addMissing ? 3u : 2u);
        EXPECT_EQ(target.AttribName(0), "a");
        EXPECT_TRUE(target.Attrib("a").IsEmpty());
        EXPECT_EQ(target.Attrib("b").AsChaine(), "B");
        if (addMissing) {
            EXPECT_EQ(target.AttribName(2), "c");
            EXPECT_EQ(target.Attrib("c").AsChaine(), "C");
        }
    }

    EXMLData viaOperator("dst");
    viaOperator.SetAttrib("c", "");
    viaOperator <<= source;
    // The operator never adds attributes: "c" is filled because it already exists, while the
    // source's "b" is ignored.
    EXPECT_EQ(viaOperator.AttribCount(), 1u);
    EXPECT_EQ(viaOperator.Attrib("c").AsChaine(), "C");

    // Pouring a node into itself keeps its values.
    source.CopyFrom(source, true);
    // CopyFrom clears the target before pouring, so when source and target are the same node its
    // values would be lost unless that case is handled.
    EXPECT_EQ(source.Value().AsChaine(), "v");
    EXPECT_EQ(source.Attrib("c").AsChaine(), "C");
}

// Many attributes, in another order than the source's: each value lands on its own name, the
// target's order stays, and the missing ones are appended in the source's order.
TEST(EXMLData, CopyFromManyAttributesInAnyOrder)
{
    EXMLData source("src");
    for (int i = 0; i < 40; ++i) source.SetAttrib(Chaine(("a" + std::to_string(i)).c_str()), EVariant(i));
    for (bool addMissing : {false, true}) {
        EXMLData target("dst");
        // The even names, last first, then one the source lacks.
        for (int i = 38; i >= 0; i -= 2) target.SetAttrib(Chaine(("a" + std::to_string(i)).c_str()), "old");
        target.SetAttrib("own", "old");
        target.CopyFrom(source, addMissing);
        // The target starts with 20 even names plus "own", which makes 21. The 20 odd names are
        // appended only when adding is allowed, giving 41.
        ASSERT_EQ(target.AttribCount(), addMissing ? 41u : 21u);
        EXPECT_EQ(target.AttribName(0), "a38");
        EXPECT_EQ(target.AttribName(20), "own");
        EXPECT_TRUE(target.Attrib("own").IsEmpty());
        for (int i = 0; i < 40; ++i) {
            Chaine name(("a" + std::to_string(i)).c_str());
            if (i % 2 && !addMissing) {
                EXPECT_FALSE(target.HasAttrib(name)) << name;
                continue;
            }
            EXPECT_EQ(target.Attrib(name).AsInt(), i) << name;
        }
        if (addMissing) {
            // Appended names follow the 21 existing ones in source order, so "a1" lands at index
            // 21 and "a39" at 21 + 19 = 40.
            EXPECT_EQ(target.AttribName(21), "a1");
            EXPECT_EQ(target.AttribName(40), "a39");
        }
    }
}

// Range-for over the attributes gives names and values in table order; values changed through
// the non-const range of a copy leave the original alone. FindAttrib never creates.
TEST(EXMLData, RangeForOverAttributesAndFindAttrib)
{
    EXMLData node("n");
    node.SetAttrib("a", "1").SetAttrib("b", "2").SetAttrib("c", "3");
    std::vector<std::string> seen;
    for (auto [name, value] : static_cast<EXMLData const&>(node).Attribs())
        seen.push_back(name.ToStdString() + "=" + value.AsChaine().ToStdString());
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=2", "c=3"}));

    EXMLData copy = node;
    // The binding copies an AttribRef, whose members are references, so assigning to value writes
    // into the node. Calling the non-const Attribs() first detaches copy from the table it shares
    // with node.
    for (auto [name, value] : copy.Attribs()) value = EVariant(name + "!");
    EXPECT_EQ(copy.Attrib("b").AsChaine(), "b!");
    EXPECT_EQ(static_cast<EXMLData const&>(node).Attrib("b").AsChaine(), "2");
    EXMLData empty("empty");
    // A node without attributes gives an empty range, so any pass through the body is a failure.
    for (auto [name, value] : empty.Attribs()) ADD_FAILURE() << name;

    EXPECT_EQ(node.FindAttrib("zz"), nullptr);
    EXPECT_EQ(static_cast<EXMLData const&>(node).FindAttrib(Chaine("B")), nullptr);
    EXPECT_EQ(node.AttribCount(), 3u);
    ASSERT_NE(node.FindAttrib("c"), nullptr);
    *node.FindAttrib("c") = EVariant("changed");
    EXPECT_EQ(node.Attrib("c").AsChaine(), "changed");
}

TEST(EXMLData, CopyFromKeepsTimestampTargets)
{
    EXMLData source("s");
    source.SetAttrib("t", "2021-02-03");
    EXMLData target("t");
    target.SetAttrib("t", EVariant(ETimeStamp(1999, 1, 1)));
    target.CopyFrom(source, false);
    // The source holds text, yet the target keeps its timestamp type, because pouring uses the
    // same converting assignment as SetAttrib and not a plain replacement.
    EXPECT_EQ(target.Attrib("t").Type(), EVariant::eTimeStamp);
    EXPECT_EQ(target.Attrib("t").AsTimeStamp(), ETimeStamp(2021, 2, 3));
}

TEST(EXMLData, ClearKeepsNamesAndDoesNotTouchCopies)
{
    EXMLData d("e");
    d.SetValue("v");
    d.SetAttrib("a", "1");
    d.SetAttrib("t", EVariant(ETimeStamp(2020, 1, 1)));
    EXMLData copy = d;
    d.Clear();
    EXPECT_EQ(d.Name(), "e");
    EXPECT_TRUE(d.IsEmpty());
    ASSERT_EQ(d.AttribCount(), 2u);
    EXPECT_TRUE(d.Attrib("a").IsEmpty());
    // Clearing resets the content but not the type, so a later text assignment is still read as a
    // timestamp.
    EXPECT_EQ(d.Attrib("t").Type(), EVariant::eTimeStamp);
    EXPECT_TRUE(d.Attrib("t").AsTimeStamp().IsZero());
    // The table was shared when Clear ran, so Clear has to detach it before resetting values;
    // otherwise the copy would be emptied too.
    EXPECT_EQ(copy.Attrib("a").AsChaine(), "1");
    EXPECT_EQ(copy.Value().AsChaine(), "v");
}

TEST(EXMLData, AttachDescriptors)
{
    struct Case {
        short size;
        bool flag;
        unsigned short kind;
        // A positive size is kept and the flag chooses between kinds 0 and 7. With zero or a
        // negative size the flag no longer matters: both rows give kind 21, and -3 becomes size 1.
        short expectedSize;
    } const cases[] = {{8, true, 0, 8}, {8, false, 7, 8}, {0, true, 21, 1}, {-3, false, 21, 1}};
    // One byte is enough although some cases declare a size of 8, because the descriptors are only
    // inspected and never attached.
    char buffer[1];
    for (auto const& c : cases) {
        ETypeConvertor t = EXMLData::MakeConvertor(buffer, c.size, c.flag);
        EXPECT_EQ(t.buffer, buffer);
        EXPECT_EQ(t.kind, c.kind) << c.size << c.flag;
        EXPECT_EQ(t.size, c.expectedSize) << c.size << c.flag;
    }
}

TEST(EXMLData, AttachedValuesWriteThroughToBuffers)
{
    // The buffers are declared before the node, so they are destroyed after it and outlive their
    // bindings.
    char text[6] = "";
    char field[4];
    char flag = 0;
    EXMLData d("e");
    d.Attach(text, sizeof text, true);
    d.SetValue("abcdefgh");
    // Six bytes hold five characters and the terminator, so the rest of the text is cut off.
    EXPECT_STREQ(text, "abcde");

    d.AttachAttrib("fixed", field, sizeof field, false);
    d.SetAttrib("fixed", "ab");
    // A fixed-width field is padded with blanks and has no terminator, hence the byte comparison;
    // reading it back drops the padding.
    EXPECT_EQ(std::memcmp(field, "ab  ", 4), 0);
    EXPECT_EQ(d.Attrib("fixed").AsChaine(), "ab");

    // No "p:ok" exists yet, so the call creates it from the only ID of the set and binds it. Size
    // 0 selects the one-byte boolean form.
    d.AttachAttribAnyNS(PUniqueT<Chaine>{"p"}, "ok", &flag, 0, false);
    d.SetAttrib("p:ok", true);
    EXPECT_EQ(flag, 1);

    // Clearing keeps the bindings and writes through them: the text becomes empty, the field all
    // blanks and the boolean byte 0.
    d.Clear();
    EXPECT_STREQ(text, "");
    EXPECT_EQ(std::memcmp(field, "    ", 4), 0);
    EXPECT_EQ(flag, 0);
}

TEST(EXMLData, ValidNames)
{
    // A colon or underscore may open a name, while digits, '-' and '.' are valid only after the
    // first character.
    for (char const* good : {":a", "_1", "a.b-c", "a:b:c", "Z"}) EXPECT_TRUE(EXMLData::IsValidName(good)) << good;
    for (char const* bad : {"", "1a", "a b", "-a", ".a", "caf\xE9"}) EXPECT_FALSE(EXMLData::IsValidName(bad)) << bad;
}

TEST(EXMLData, GenerateValidName)
{
    struct Case {
        char const* in;
        char const* out;
    } const cases[] = {
        {"12ab c", "ab_c"}, {"a??b", "a_b"}, {"x!", "x"},      {"_x", "_x"},        {"_", ""},
        {"123", ""},        {"", ""},        {"a___b", "a_b"}, {"__a", "_a"},       {"caf\xE9s", "caf_s"},
        {"ok", "ok"},       {"a b", "a_b"},  {"a!!", "a"},     {"-.9a.b-", "a.b-"},
    };
    for (auto const& c : cases) EXPECT_EQ(EXMLData::GenerateValidName(c.in), c.out) << c.in;
}
