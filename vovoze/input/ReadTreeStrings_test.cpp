// The texts and attribute tables of a read tree are carved from the tree's arena: whatever a
// caller keeps of them, and wherever it drops them, outlives the tree as any string or table would.
#include <vovoze/input/EXMLReader.h>

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/model/detail/TreeBuilder.h>
#include <vovoze/support/detail/ArenaText.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using vovoze::detail::ArenaTables;
using vovoze::detail::ArenaText;
using vovoze::detail::BlockArena;

std::string const kLong(3000, 'L');  // longer than a text carved from an arena

std::unique_ptr<EXMLReader> Read(std::string const& text)
{
    auto reader = std::make_unique<EXMLReader>();
    EInetChaineIStream in(Chaine(text.c_str()));
    reader->Read(&in, EInetEncodedBuffer::eDetect);
    return reader;
}

std::unique_ptr<EXMLReader> ReadOrders()
{
    return Read("<orders><order id=\"n1\" status=\"open\"><note>a &amp; b</note><long>" + kLong +
                "</long></order></orders>");
}

EXMLElement& Order(EXMLReader& reader) { return reader.Data().Sub("order"); }

// What a caller keeps of a tree.
struct Kept {
    Chaine text;
    EVariant value;
    FNamedArray<EVariant> attributes;
    EXMLElement element;
};

struct OutlivingCase {
    char const* what;
    // Takes the part from the tree (the reader's) and may change it while the tree lives.
    void (*keep)(EXMLElement& order, Kept& kept);
    // The tree's status attribute after keep: a change of the part never shows there.
    char const* treeStatus;
    // The part read back (and maybe changed first) once the tree is gone.
    std::string (*after)(Kept& kept);
    std::string expected;
};

Chaine Status(EXMLElement const& order) { return order.Attrib("status").AsChaine(); }

std::string Text(Kept& kept) { return kept.text.ToStdString(); }

}  // namespace

TEST(ReadTreeStrings, PartsKeptOutliveTheTree)
{
    std::string const digits = "0123456789";
    OutlivingCase const cases[] = {
        {"attribute value copied", [](EXMLElement& o, Kept& k) { k.text = *o.Attrib("status").TextIfText(); }, "open",
         Text, "open"},
        {"element text copied", [](EXMLElement& o, Kept& k) { k.text = *o.Sub("note").Value().TextIfText(); }, "open",
         Text, "a & b"},
        {"long text copied", [](EXMLElement& o, Kept& k) { k.text = *o.Sub("long").Value().TextIfText(); }, "open",
         Text, kLong},
        {"value moved out of the tree", [](EXMLElement& o, Kept& k) { k.value = std::move(o.Attrib("status")); }, "",
         [](Kept& k) { return k.value.AsChaine().ToStdString(); }, "open"},
        {"value copied", [](EXMLElement& o, Kept& k) { k.value = o.Attrib("status"); }, "open",
         [](Kept& k) { return k.value.AsChaine().ToStdString(); }, "open"},
        {"attribute table copied", [](EXMLElement& o, Kept& k) { k.attributes = o.Attributes(); }, "open",
         [](Kept& k) { return k.attributes.ValueAt(1).AsChaine().ToStdString(); }, "open"},
        {"attribute table copied, then changed",
         [](EXMLElement& o, Kept& k) {
             k.attributes = o.Attributes();
             k.attributes.ValueAt(1) = EVariant("closed");
         },
         "open",
         [](Kept& k) {
             return (k.attributes.ValueAt(0).AsChaine() + k.attributes.ValueAt(1).AsChaine()).ToStdString();
         },
         "n1closed"},
        // The kept table still shares the tree's block when the tree goes, and outgrows it after.
        {"attribute table copied, then grown once the tree is gone",
         [](EXMLElement& o, Kept& k) { k.attributes = o.Attributes(); }, "open",
         [](Kept& k) {
             for (char const* name : {"a", "b", "c", "d", "e"}) k.attributes.Add(name, EVariant(name));
             std::string all;
             for (unsigned int i = 0; i < k.attributes.Size(); ++i)
                 all += k.attributes.ValueAt(i).AsChaine().ToStdString();
             return all;
         },
         "n1openabcde"},
        {"element name copied", [](EXMLElement& o, Kept& k) { k.text = o.Sub("note").Name(); }, "open", Text, "note"},
        {"element copied", [](EXMLElement& o, Kept& k) { k.element = o; }, "open",
         [](Kept& k) { return (Status(k.element) + k.element.Sub("note").Value().AsChaine()).ToStdString(); },
         "opena & b"},
        {"element copied, its attributes changed once the tree is gone", [](EXMLElement& o, Kept& k) { k.element = o; },
         "open",
         [](Kept& k) {
             k.element.Attrib(1) = EVariant("shut");
             k.element.AppendAttrib("by", EVariant("me"));
             return (Status(k.element) + k.element.Attrib(2).AsChaine()).ToStdString();
         },
         "shutme"},
        {"changed while the tree holds it",
         [](EXMLElement& o, Kept& k) {
             k.text = *o.Attrib("status").TextIfText();
             k.text.SetAt(0, 'O');
             k.text += " now";
         },
         "open", Text, "Open now"},
        // "n1" leaves room in its piece for a few more bytes.
        {"appended to once the tree is gone, within its piece",
         [](EXMLElement& o, Kept& k) { k.text = *o.Attrib("id").TextIfText(); }, "open",
         [](Kept& k) {
             k.text += "!";
             return Text(k);
         },
         "n1!"},
        {"appended to once the tree is gone, past its piece",
         [](EXMLElement& o, Kept& k) { k.text = *o.Attrib("id").TextIfText(); }, "open",
         [](Kept& k) {
             for (int i = 0; i < 10; ++i) k.text += "0123456789";
             return Text(k);
         },
         "n1" + digits + digits + digits + digits + digits + digits + digits + digits + digits + digits},
    };
    for (OutlivingCase const& c : cases) {
        SCOPED_TRACE(c.what);
        Kept kept;
        auto reader = ReadOrders();
        c.keep(Order(*reader), kept);
        EXPECT_EQ(Status(Order(*reader)), c.treeStatus);
        reader.reset();
        EXPECT_EQ(c.after(kept), c.expected);
    }
}

// The values of the elements built into the tree are carved from its arena, a long text and the
// root's own attributes (read before the tree began) are not, and no arena stays the one being
// built once a read ends, even when it fails: strings made afterwards on the thread are the heap's.
TEST(ReadTreeStrings, OnlyTheTreesValuesAreCarvedWhileItIsBuilt)
{
    auto reader = Read("<r a=\"root\"><o s=\"open\">text</o><o>" + kLong + "</o></r>");
    EXMLElement const& r = reader->Data();
    EXPECT_FALSE(ArenaText::IsCarved(*r.Attrib("a").TextIfText()));
    EXPECT_TRUE(ArenaText::IsCarved(*r.Sub("o").Attrib("s").TextIfText()));
    EXPECT_TRUE(ArenaText::IsCarved(*r.Sub("o").Value().TextIfText()));
    EXPECT_FALSE(ArenaText::IsCarved(*r.Sub("o", 1).Value().TextIfText()));
    EXPECT_FALSE(ArenaTables::IsCarved(r.Attributes()));
    EXPECT_TRUE(ArenaTables::IsCarved(r.Sub("o").Attributes()));
    EXPECT_EQ(BlockArena::Building(), nullptr);
    // A table made once the read is over is the heap's, even from a carved one.
    FNamedArray<EVariant> table = r.Sub("o").Attributes();
    table.Add("t", EVariant("u"));
    EXPECT_FALSE(ArenaTables::IsCarved(table));

    // A table larger than the arena's largest piece is the heap's.
    std::string wide = "<r><o";
    for (int i = 0; i < 3000; ++i) wide += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    auto wideReader = Read(wide + "/></r>");
    EXMLElement const& o = wideReader->Data().Sub("o");
    EXPECT_FALSE(ArenaTables::IsCarved(o.Attributes()));
    EXPECT_EQ(o.Attrib("a2999").AsChaine(), "2999");

    EXPECT_THROW(Read("<r><o s=\"open\">text</o><o>"), EXMLParsingException);
    EXPECT_EQ(BlockArena::Building(), nullptr);
    EXPECT_FALSE(ArenaText::IsCarved(vovoze::detail::TreeText(std::string_view("after"))));

    // A tree built while another is (a document read from within the reading of another) has
    // its own arena, and the outer one is the one being built again when it is done.
    EXMLElement outer("outer"), inner("inner");
    vovoze::detail::TreeBuilder first, second;
    first.Begin(outer);
    BlockArena* const outerArena = BlockArena::Building();
    ASSERT_NE(outerArena, nullptr);
    second.Begin(inner);
    EXPECT_NE(BlockArena::Building(), outerArena);
    second.EndAll();
    EXPECT_EQ(BlockArena::Building(), outerArena);
    first.EndAll();
    EXPECT_EQ(BlockArena::Building(), nullptr);
}

// A tree dropped on another thread while this one keeps some of its texts, and texts handed to
// another thread and dropped there after the tree is gone here: the arena goes with the last of
// them, wherever that is, and each thread then reads its next tree as before.
TEST(ReadTreeStrings, TreesAndTextsDroppedOnOtherThreads)
{
    std::string doc = "<r>";
    for (int i = 0; i < 2000; ++i) doc += "<o id=\"" + std::to_string(i) + "\">v" + std::to_string(i) + "</o>";
    doc += "</r>";
    for (int round = 0; round < 3; ++round) {
        auto reader = Read(doc);
        std::vector<Chaine> here, there;
        std::vector<FNamedArray<EVariant>> tablesThere;
        for (unsigned int i = 0; i + 2 < 2000; i += 3) {
            here.push_back(*reader->Data().Sub("o", i).Attrib("id").TextIfText());
            there.push_back(*reader->Data().Sub("o", i + 1).Value().TextIfText());
            tablesThere.push_back(reader->Data().Sub("o", i + 2).Attributes());
        }
        EXMLElement tree = reader->Data();
        reader.reset();
        std::thread worker(
            [tree = std::move(tree), there = std::move(there), tables = std::move(tablesThere)]() mutable {
                tree = EXMLElement();
                for (unsigned int k = 0; k < there.size(); ++k)
                    if (there[k] != Chaine(("v" + std::to_string(3 * k + 1)).c_str())) ADD_FAILURE() << k;
                there.clear();
                for (unsigned int k = 0; k < tables.size(); ++k)
                    if (tables[k].ValueAt(0).AsChaine() != Chaine(std::to_string(3 * k + 2).c_str()))
                        ADD_FAILURE() << k;
                tables.clear();
                // This thread's spare arena (perhaps the one just let go) serves a tree of its own.
                auto again = Read("<r><o id=\"x\">y</o></r>");
                if (again->Data().Sub("o").Value().AsChaine() != "y") ADD_FAILURE();
            });
        worker.join();
        for (unsigned int k = 0; k < here.size(); ++k) EXPECT_EQ(here[k], Chaine(std::to_string(3 * k).c_str()));
    }
}

// A read tree that holds levels of another read tree gives each arena back what is its own when
// it goes: the other tree's levels and texts, freed within this tree's destruction, are not
// counted against this tree's arena, whether this tree frees them (the other one gone first) or
// they outlive it in an element kept from them. Also when the grafted part is the first met by
// the destruction of a top level too large for the tree's arena (the last child of the root).
TEST(ReadTreeStrings, TreeHoldingLevelsOfAnotherTree)
{
    std::string wide = "<orders>";
    for (int i = 0; i < 1000; ++i) wide += "<order id=\"n" + std::to_string(i) + "\" status=\"open\"/>";
    wide += "</orders>";
    for (bool wideTop : {false, true})
        for (bool keepGrafted : {false, true}) {
            SCOPED_TRACE(std::string(wideTop ? "wide top level, " : "") +
                         (keepGrafted ? "grafted part kept" : "nothing kept"));
            auto reader = wideTop ? Read(wide) : ReadOrders();
            EXMLElement& target = wideTop ? reader->Data() : Order(*reader);
            auto other = Read("<items><item code=\"x1\"><name>bolt</name><size>m8</size></item></items>");
            target.Add(other->Data().Sub("item"));
            other.reset();
            EXPECT_EQ(target.Sub("item").Sub("name").Value().AsChaine(), "bolt");
            EXMLElement kept;
            if (keepGrafted) kept = target.Sub("item");
            reader.reset();
            if (keepGrafted) {
                EXPECT_EQ(kept.Sub("size").Value().AsChaine(), "m8");
            }
            kept = EXMLElement();
            // Both arenas are whole: the next reads on this thread carve from the spare as usual.
            auto again = ReadOrders();
            EXPECT_EQ(Status(Order(*again)), "open");
        }
}

// A string copied from a read tree once it is built gets a buffer of its own (a kept value must
// not keep the whole tree's arena alive), whether copied, assigned, or copied with a value or an
// attribute table that is then changed; the tree's own string stays where it was.
TEST(ReadTreeStrings, CopiesMadeAfterTheReadAreTheHeaps)
{
    auto reader = ReadOrders();
    EXMLElement& order = Order(*reader);
    Chaine const& status = *order.Attrib("status").TextIfText();
    ASSERT_TRUE(ArenaText::IsCarved(status));

    Chaine copied(status);
    Chaine assigned;
    assigned = status;
    EVariant value = order.Attrib("status");
    FNamedArray<EVariant> table = order.Attributes();
    table.ValueAt(0) = EVariant("changed");  // the shared table is copied, its values with it
    for (Chaine const* c : {static_cast<Chaine const*>(&copied), &static_cast<Chaine const&>(assigned),
                            value.TextIfText(), table.ValueAt(1).TextIfText()}) {
        EXPECT_EQ(*c, "open");
        EXPECT_FALSE(ArenaText::IsCarved(*c));
    }
    EXPECT_TRUE(ArenaText::IsCarved(status));
}

// The names of a read tree are shared by its elements (and attributes): destroying the tree lets
// go of all their holds, many at a time, however many names there are, while copies kept here or
// dropped on another thread meanwhile stay valid and are freed once, by their last holder.
TEST(ReadTreeStrings, NamesSharedByManyElements)
{
    std::string doc = "<r>";
    for (int round = 0; round < 3; ++round)
        for (int n = 0; n < 100; ++n)
            doc += "<e" + std::to_string(n) + " a" + std::to_string(n % 7) + "=\"v\"><in" + std::to_string(n % 5) +
                   "/></e" + std::to_string(n) + ">";
    doc += "</r>";
    for (bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "copies dropped on another thread" : "copies kept here");
        auto reader = Read(doc);
        std::vector<Chaine> kept, dropped;
        for (unsigned int n = 0; n < 100; n += 3) {
            EXMLElement const& e = reader->Data()[n];
            kept.push_back(e.Name());
            kept.push_back(e.AttribName(0));
            dropped.push_back(e[0u].Name());
        }
        std::thread worker([&dropped, otherThread] {
            if (otherThread) dropped.clear();
        });
        reader.reset();
        worker.join();
        for (unsigned int k = 0; k < kept.size(); k += 2) {
            unsigned int const n = 3 * (k / 2);
            EXPECT_EQ(kept[k], Chaine(("e" + std::to_string(n)).c_str()));
            EXPECT_EQ(kept[k + 1], Chaine(("a" + std::to_string(n % 7)).c_str()));
        }
        for (unsigned int k = 0; k < dropped.size(); ++k)
            EXPECT_EQ(dropped[k], Chaine(("in" + std::to_string(3 * k % 5)).c_str()));
    }
}
