// The records of the vendor's services, written into and read from elements (no network).
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/webservice/EWebServiceQORMethod.h>

#include <gtest/gtest.h>

namespace {

using QOR = EWebServiceQORMethod;

// Names and texts of the children of `e`, in order: "Name=text".
std::vector<std::string> Children(EXMLElement const& e)
{
    std::vector<std::string> out;
    // Size() without a name counts all children, so comparing this list checks names, texts, order
    // and duplicates at once.
    for (unsigned int i = 0; i < e.Size(); ++i)
        out.push_back(e[i].Name().ToStdString() + "=" + e[i].Value().AsChaine().ToStdString());
    return out;
}

}  // namespace

TEST(QORRecordsTest, ApplicationInfoFromTheSettingsWrittenOncePerField)
{
    // The two names differ to show that the web name wins. The name is kept for the process, so
    // these settings must be in place before the first ApplicationInfo is built.
    EProcessSettings::Set("App.ShortName", "Compta");
    EProcessSettings::Set("App.WebShortName", "ComptaWeb");
    EProcessSettings::Unset("App.CountryCode");
    QOR::ApplicationInfo info;
    EXPECT_EQ(info.shortName, "ComptaWeb");
    EXPECT_EQ(info.countryId, "FR") << "the last fallback";
    EXPECT_FALSE(info.version.IsEmpty());

    // Both settings change, but just the country code, which is read for each record, shows up in
    // the next one.
    EProcessSettings::Set("App.WebShortName", "Changed");
    EProcessSettings::Set("App.CountryCode", "CH");
    QOR::ApplicationInfo later;
    EXPECT_EQ(later.shortName, "ComptaWeb") << "kept for the process once read";
    EXPECT_EQ(later.countryId, "CH");

    EXMLElement target("Ident");
    // Placed first with an old text, so the expected order starts with Version, and the second
    // StoreIn would reveal any doubled child.
    target.Add("Version").SetValue("old");
    later.StoreIn(target);
    later.StoreIn(target);
    std::vector<std::string> expected = {"Version=" + later.version.ToStdString(), "ShortName=ComptaWeb",
                                         "CountryId=CH", "LanguageId=" + later.languageId.ToStdString()};
    EXPECT_EQ(Children(target), expected) << "an existing child keeps its place; nothing is doubled";
    // Settings outlast the test, so the country code is removed again.
    EProcessSettings::Unset("App.CountryCode");
}

TEST(QORRecordsTest, NameValuesAppendAndReadBack)
{
    QOR::NameValueCollection list;
    list.entries.Add(QOR::NameValue("a", "1"));
    list.entries.Add(QOR::NameValue("b", "2"));
    EXMLElement target("Params");
    list.StoreIn(target);
    list.StoreIn(target);
    EXPECT_EQ(target.Size("NameValue"), 4u) << "each StoreIn appends";

    QOR::NameValueCollection read;
    read.entries.Add(QOR::NameValue("stale", "x"));
    // The target holds a, b, a, b. Had the stale entry survived, the size would be 5 and index 1
    // would be "a".
    read.ReadIn(target);
    ASSERT_EQ(read.entries.Size(), 4u);
    EXPECT_EQ(read.entries[1].name, "b");
    EXPECT_EQ(read.entries[3].value, "2");
    read.ReadIn(EXMLElement("Empty"));
    EXPECT_TRUE(read.IsEmpty()) << "ReadIn replaces even with nothing";

    // Starts with both fields filled, so an untouched value would be noticed.
    QOR::NameValue one("kept", "set before");
    EXMLElement onlyName("NameValue");
    onlyName.Add("Name").SetValue("n");
    one.ReadIn(onlyName);
    EXPECT_EQ(one.name, "n");
    EXPECT_EQ(one.value, "") << "a missing Value child empties the value";
}

TEST(QORRecordsTest, StringArraysKeepDocumentOrSortedOrder)
{
    EXMLElement source("List");
    source.Add("string").SetValue("one");
    // Stands between the two strings to show that children are picked by name and the order of the
    // rest is kept.
    source.Add("other").SetValue("skipped");
    source.Add("string").SetValue("two");
    QOR::StringArray strings;
    strings.ReadIn(source);
    ASSERT_EQ(strings.Data().Size(), 2u);
    EXPECT_EQ(strings.Data()[0], "one");
    EXPECT_EQ(strings.Data()[1], "two");
    EXMLElement written("Out");
    strings.StoreIn(written);
    EXPECT_EQ(Children(written), (std::vector<std::string>{"string=one", "string=two"}));

    QOR::StringArray::SortedNoCase sorted;
    // Five texts go in and four come out: "alpha" equals "Alpha" when case is ignored, and the
    // first one added stays. A case-sensitive order would put "BRAVO" before "alpha" and keep both
    // spellings.
    for (char const* s : {"delta", "Alpha", "charlie", "BRAVO", "alpha"}) sorted.Add(s);
    QOR::StringArray fromSorted(sorted);
    EXPECT_TRUE(fromSorted.Data().SameStorage(sorted.Data())) << "shared, not copied";
    EXMLElement out("Out");
    fromSorted.StoreIn(out);
    EXPECT_EQ(Children(out),
              (std::vector<std::string>{"string=Alpha", "string=BRAVO", "string=charlie", "string=delta"}));
}
