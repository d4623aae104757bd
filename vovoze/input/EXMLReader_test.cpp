/*
 * Exercises the reader from end to end: documents given as strings or files become trees, which
 * are compared in compact form, looked up by name, copied, changed and written back. Several tests
 * repeat a document with different chunk values, because the result must not depend on them.
 * Others follow who owns a tree when readers are copied, attached or reused, and what remains
 * after a failed read. A reference to a reader's tree holds only until that reader drops it, which
 * decides the order of many steps here.
 */
#include <vovoze/input/EXMLReader.h>

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetComputeSizeOStream.h>
#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/input/EXMLParserData.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using vovoze::testing::Compact;

// The stream ends with this call, but the returned element belongs to the reader, so the reference
// stays good until the reader reads again, attaches or creates another tree.
EXMLElement& ReadText(EXMLReader& reader, Chaine const& text, unsigned int chunk = 0)
{
    EInetChaineIStream in(text, chunk);
    return reader.Read(&in, EInetEncodedBuffer::eDetect);
}

struct ReadCase {
    char const* what;
    char const* document;
    char const* tree;  // Compact() of the result
};
// GoogleTest finds this function through the argument's type and prints the case by its label
// instead of dumping the bytes of the struct.
void PrintTo(ReadCase const& c, std::ostream* os) { *os << c.what; }

class ReaderReads : public testing::TestWithParam<std::tuple<ReadCase, unsigned int>> {};

TEST_P(ReaderReads, OneElementPerStartEvent)
{
    auto const& [c, chunk] = GetParam();
    EXMLReader reader;
    EXMLElement& root = ReadText(reader, Chaine(c.document), chunk);
    // Read must hand out the reader's own root, not a copy, so the addresses are compared.
    EXPECT_EQ(&root, &reader.Data());
    EXPECT_EQ(Compact(root), c.tree);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ReaderReads,
    testing::Combine(testing::Values(ReadCase{"attributes and entities",
                                              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- c --><a x=\"1\" "
                                              "y='&lt;'>\n  <b>caf\xC3\xA9 &amp; co</b>\n  "
                                              "<c/>\n</a>\n",
                                              "<a x=\"1\" y=\"&lt;\"><b>caf\xC3\xA9 &amp; co</b><c/></a>"},
                                     ReadCase{"text then a child", "<a>head<b>in</b></a>", "<a>head<b>in</b></a>"},
                                     ReadCase{"several top-level elements: the last is kept",
                                              "<first><x/></first><second k=\"v\">2</second>",
                                              "<second k=\"v\">2</second>"},
                                     ReadCase{"deeper nesting", "<r><p><q>1</q><q>2</q></p><p/></r>",
                                              "<r><p><q>1</q><q>2</q></p><p/></r>"}),
                     testing::Values(0u, 1u, 4u)),
    [](testing::TestParamInfo<std::tuple<ReadCase, unsigned int>> const& info) {
        // GoogleTest accepts only letters, digits and underscores here, and names must differ
        // within the suite. "text then a child" with chunk 4 becomes "text_then_a_child_chunk4".
        std::string name;
        for (char const* p = std::get<0>(info.param).what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name + "_chunk" + std::to_string(std::get<1>(info.param));
    });

// The value of an element is its own text before its first child; later text becomes a child
// with the empty name.
TEST(EXMLReader, TextAroundChildren)
{
    EXMLReader reader;
    EXMLElement const& root = ReadText(reader, Chaine("<a>head<b>in</b>tail<c/></a>"));
    EXPECT_EQ(root.Value().AsChaine(), "head");
    ASSERT_EQ(root.Size(), 3u);
    EXPECT_EQ(root[0u].Name(), "b");
    EXPECT_EQ(root[0u].Value().AsChaine(), "in");
    // The text after </b> cannot join the value "head" without losing its place, so it stands as a
    // nameless child between b and c.
    EXPECT_EQ(root[1u].Name(), "");
    EXPECT_EQ(root[1u].Value().AsChaine(), "tail");
    EXPECT_EQ(root[2u].Name(), "c");

    // Reading again with the same reader drops the first tree, so root must not be used from here
    // on.
    EXMLElement const& simple = ReadText(reader, Chaine("<a>text<b/></a>"));
    EXPECT_EQ(simple.Value().AsChaine(), "text");
    EXPECT_EQ(simple.Size(), 1u);
}

TEST(EXMLReader, DocumentWithoutElementGives28110)
{
    for (char const* text :
         {"<?xml version=\"1.0\"?>\n<!-- only a comment -->\n", "<?xml version=\"1.0\"?>", "<!-- c --><?pi x?>"}) {
        EXMLReader reader;
        // Gives the reader a tree to lose: without it, the HasData check below would pass even if
        // Read left old trees alone.
        reader.Create(Chaine("old"));
        try {
            ReadText(reader, Chaine(text));
            ADD_FAILURE() << "no exception for " << text;
        } catch (EXMLParsingException const& e) {
            EXPECT_EQ(e.MessageId(), 28110u) << text;
            EXPECT_NE(e.Message(), "") << text;
        }
        EXPECT_FALSE(reader.HasData()) << text;  // the old tree was dropped before reading
    }
    EXMLReader reader;
    EXPECT_THROW(reader.Read(static_cast<EInetIStream*>(nullptr), EInetEncodedBuffer::eDetect), EXMLParsingException);
}

TEST(EXMLReader, FailedReadKeepsWhatWasBuilt)
{
    EXMLReader reader;
    try {
        ReadText(reader, Chaine("<a><b>x</b><c>"));
        ADD_FAILURE() << "no exception";
    } catch (EXMLParsingException const& e) {
        EXPECT_EQ(e.MessageId(), 28122u);
    }
    // Both a and c were open when the input ended. Finish joins open elements to their parents
    // before the exception leaves Read, so c is found inside a.
    ASSERT_TRUE(reader.HasData());
    EXPECT_EQ(Compact(reader.Data()), "<a><b>x</b><c/></a>");
    EXMLReader copy(reader);  // owned: the copy gets its own tree
    EXPECT_NE(&copy.Data(), &reader.Data());
}

// A read that fails inside an element tells which element was open and where its start tag
// was; any other outcome leaves nothing to tell, also after an earlier failure.
TEST(EXMLReader, OpenElementAfterAFailedRead)
{
    struct {
        char const* document;
        unsigned int id;            // the error, 0 for none
        char const* open;           // the innermost open element, null for none
        // Both count from 1. In "  <b>" two blanks and the "<" come before the name, so b stands
        // in column 4.
        unsigned int line, column;  // of the open element's name
        char const* value;          // the open element's text so far
        char const* attributes;     // its attributes, as name=value with a space after each
    } const cases[] = {
        {"<a>\n  <b>x<i/>y</c>\n</a>", 28123, "b", 2, 4, "x", ""},
        {"<r><a>\n<b k=\"v\" j=\"w\"></a>", 28123, "b", 2, 2, "", "k=v j=w "},
        {"<a>\n  <b q=\"1\">x", 28122, "b", 2, 4, "x", "q=1 "},
        {"<a z=\"0\"><b>x</b>tail", 28122, "a", 1, 2, "", "z=0 "},  // the text after <b> is no element
        {"<a><b>x</b></a>", 0, nullptr, 0, 0, nullptr, nullptr},
        {"<a><b x></b></a>", 28116, nullptr, 0, 0, nullptr, nullptr},  // an error inside a tag
        {"<!-- nothing -->", 28110, nullptr, 0, 0, nullptr, nullptr},
    };
    for (auto const& c : cases) {
        // Small chunks can end in the middle of a tag or a name; position, value and attributes
        // must come out the same as with chunk 0.
        for (unsigned int chunk : {1u, 2u, 3u, 0u}) {
            EXMLReader reader;
            // This read ends inside an element and so sets OpenElement. The cases that expect null
            // then show that the next Read clears it.
            EXPECT_THROW(ReadText(reader, Chaine("<stale>"), chunk), EXMLParsingException);  // replaced below
            try {
                ReadText(reader, Chaine(c.document), chunk);
                // Reached only when nothing was thrown, which is right just for the case whose id
                // is 0.
                EXPECT_EQ(c.id, 0u) << c.document;
            } catch (EXMLParsingException const& e) {
                EXPECT_EQ(e.MessageId(), c.id) << c.document;
            } catch (...) {
                ADD_FAILURE() << c.document;
            }
            EXMLParserData const* open = reader.OpenElement();
            if (!c.open) {
                EXPECT_EQ(open, nullptr) << c.document;
                // Goes on to the next chunk value of the same document, since a null pointer
                // leaves nothing more to compare.
                continue;
            }
            ASSERT_NE(open, nullptr) << c.document;
            EXPECT_EQ(open->Name(), c.open) << c.document;
            EXPECT_EQ(open->Position().line, c.line) << c.document;
            EXPECT_EQ(open->Position().column, c.column) << c.document << " chunk " << chunk;
            EXPECT_EQ(open->Value().AsChaine(), c.value) << c.document << " chunk " << chunk;
            std::string attributes;
            // The string built here also fixes the order: attributes must come as the document has
            // them, "k=v j=w " for k before j.
            for (auto [name, value] : open->Attribs())
                attributes += std::string(name.c_str()) + "=" + value.AsChaine().c_str() + " ";
            EXPECT_EQ(attributes, c.attributes) << c.document << " chunk " << chunk;
        }
    }
    EXMLReader reader;
    EXPECT_THROW(ReadText(reader, Chaine("<a><b></a>")), EXMLParsingException);
    ASSERT_NE(reader.OpenElement(), nullptr);
    // The copy constructor clones the open element, so the copy's pointer does not depend on what
    // the first reader does next.
    EXMLReader copy(reader);
    ASSERT_NE(copy.OpenElement(), nullptr);
    EXPECT_EQ(copy.OpenElement()->Name(), "b");
    reader.Create(Chaine("new"));
    EXPECT_EQ(reader.OpenElement(), nullptr);
}

// Levels of every size, read whole or cut short by an error: lookups by name agree with the
// children's order, and the tree can be changed afterwards.
TEST(EXMLReader, ReadLevelsAnswerLookupsByName)
{
    // The names take turns child by child (run 1), or come in runs that return later (run 4).
    auto document = [](unsigned int children, unsigned int run, bool finished) {
        std::string text = "<r>";
        for (unsigned int i = 0; i < children; ++i) {
            // The division comes first: with run 4, children 0 to 3 are a, 4 to 7 b, 8 to 11 c,
            // and 12 to 15 a again. With run 1 the name changes at each child.
            char const name = "abc"[i / run % 3];
            text += std::string("<") + name + ">" + std::to_string(i) + "</" + name + ">";
        }
        // Without the closing tags the input ends while both open and r are unfinished, so their
        // levels are completed by Finish and not by end tags.
        text += "<open><x/><y/>";
        if (finished) text += "</open></r>";
        return text;
    };
    auto expectLevel = [](EXMLElement const& r, unsigned int children) {
        ASSERT_EQ(r.Size(), children + 1);
        for (char const* name : {"a", "b", "c"}) {
            unsigned int k = 0;
            for (unsigned int i = 0; i < children; ++i) {
                if (r[i].Name() != name) continue;
                // Here k counts the children of this name seen so far, so the lookup must give the
                // very object that walking the level in order meets as number k.
                ASSERT_EQ(&r.Get(name, k), &r[i]) << name << k;
                EXPECT_EQ(r.Get(name, k).Value().AsInt(), static_cast<int>(i));
                ++k;
            }
            // After the walk k is the total for this name, and 0 for a name that does not occur,
            // as with no children before open.
            EXPECT_EQ(r.Size(name), k) << name;
        }
        EXPECT_EQ(&r.Get("open"), &r[children]);
        EXPECT_EQ(r.Get("open").Size(), 2u);
        EXPECT_EQ(&r.Get("open").Get("y"), &r.Get("open")[1u]);
    };
    for (unsigned int run : {1u, 4u}) {
        for (unsigned int children : {0u, 1u, 7u, 8u, 9u, 40u}) {
            for (bool finished : {true, false}) {
                EXMLReader reader;
                try {
                    ReadText(reader, Chaine(document(children, run, finished)));
                    EXPECT_TRUE(finished);
                } catch (EXMLParsingException const&) {
                    EXPECT_FALSE(finished);
                }
                ASSERT_TRUE(reader.HasData());
                EXMLElement& r = reader.Data();
                // An ASSERT inside the lambda only leaves the lambda. This macro is what ends the
                // test, before the changes below run on a level already known to be wrong.
                ASSERT_NO_FATAL_FAILURE(expectLevel(r, children))
                    << children << " run " << run << (finished ? "" : " cut");
                // Changing the level afterwards keeps the lookups right.
                unsigned int const as = r.Size("a");
                r.Add("b").SetValue("added");
                // With 0 children there is no a to remove, and the call must then leave the level
                // as it is.
                r.Remove("a", 0);
                // The index ~0u is far beyond the number of matches and must give the last b,
                // which is the one just added behind open.
                EXPECT_EQ(r.Get("b", ~0u).Value().AsChaine(), "added");
                EXPECT_EQ(r.Size("a"), as > 0 ? as - 1 : 0u);
                // The first child is an a whenever there are children, so removing it moves open
                // from index children to children - 1. Without children open stays at 0.
                EXPECT_EQ(&r.Get("open"), &r[children > 0 ? children - 1 : 0u]);
            }
        }
    }
}

// The levels of a read tree share their storage: parts kept by the caller outlive the reader and
// the rest of the tree, and changing a part (shared or not) never shows in the other copies.
TEST(EXMLReader, PartsOfAReadTreeOutliveIt)
{
    std::string text = "<r>";
    // Attribute n and the text of v both hold the index of the element, so each copy can be
    // recognised later.
    for (int i = 0; i < 30; ++i) text += "<o n=\"" + std::to_string(i) + "\"><v>" + std::to_string(i) + "</v><w/></o>";
    text += "</r>";
    std::vector<EXMLElement> kept;
    EXMLElement whole;
    {
        EXMLReader reader;
        EXMLElement& r = ReadText(reader, Chaine(text.c_str()));
        // Visits 0, 7, 14, 21 and 28, so kept[k] is a copy of child 7 * k.
        for (unsigned int i = 0; i < r.Size(); i += 7) kept.push_back(r[i]);
        // Copied before the changes below, so none of them may show in whole.
        whole = r;
        // The reader's own tree changes: a level grows, one is emptied, one is cleared.
        r.Sub("o", 1).Add("extra");
        r.Sub("o", 2).RemoveAll("");
        r.Sub("o", 3).Clear();
    }
    ASSERT_EQ(kept.size(), 5u);
    for (unsigned int k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(kept[k].Attrib("n").AsInt(), static_cast<int>(k * 7));
        EXPECT_EQ(kept[k].Get("v").Value().AsInt(), static_cast<int>(k * 7));
    }
    // kept[0] came from child 0 and kept[1] from child 7, the two elements of whole that are
    // checked next. Size 2 stands for v and w.
    kept[0].Sub("v").SetValue("changed");
    kept[1].Add("x");
    EXPECT_EQ(whole.Get("o", 0).Get("v").Value().AsInt(), 0);
    EXPECT_EQ(whole.Get("o", 7).Size(), 2u);
    // Children 1, 2 and 3 are those that were grown, emptied and cleared in the reader's tree.
    EXPECT_EQ(whole.Get("o", 1).Size(), 2u);
    EXPECT_EQ(whole.Get("o", 2).Size(), 2u);
    EXPECT_EQ(whole.Get("o", 3).Get("v").Value().AsInt(), 3);
    // The reader is gone already and whole now lets go of its levels too; kept[4], a copy of child
    // 28, must still have its own.
    whole = EXMLElement();
    EXPECT_EQ(kept[4].Get("v").Value().AsInt(), 28);
}

// Ownership: a tree read or created is the reader's, an attached one is not.
TEST(EXMLReader, AttachedTreesAreNeverDeleted)
{
    // Declared outside the block, so that it outlives the readers that refer to it and can be
    // checked once they are destroyed.
    EXMLElement mine("mine");
    mine.Add(Chaine("kid")).SetValue(EVariant("k"));
    {
        EXMLReader reader;
        EXPECT_EQ(&reader.Attach(mine), &mine);
        EXMLReader shared(reader);  // attached: the copy refers to the same tree
        EXPECT_EQ(&shared.Data(), &mine);
        // Read drops the attached tree first. As the reader does not own it, only the pointer is
        // cleared and mine stays whole.
        EXMLElement& read = ReadText(reader, Chaine("<new/>"));
        EXPECT_NE(&read, &mine);
        EXPECT_EQ(Compact(mine), "<mine><kid>k</kid></mine>");
        EXMLReader owning(reader);  // now owned: a tree of its own
        EXPECT_NE(&owning.Data(), &reader.Data());
        EXPECT_EQ(owning.Data().Name(), "new");
        reader.Attach(mine);
        // Assignment takes over the lack of ownership too: shared refers to mine again and will
        // not delete it.
        shared = reader;
        EXPECT_EQ(&shared.Data(), &mine);
        EXMLReader& self = owning;
        // operator= recognises its own address and returns at once, so the owned tree is kept.
        owning = self;
        EXPECT_EQ(owning.Data().Name(), "new");
        reader.Attach(reader.Data());  // attaching its own tree keeps it
        EXPECT_EQ(&reader.Data(), &mine);
    }
    EXPECT_EQ(Compact(mine), "<mine><kid>k</kid></mine>");
}

TEST(EXMLReader, CreateCopyAndData)
{
    EXMLReader reader;
    EXMLReader const& view = reader;
    EXPECT_FALSE(reader.HasData());
    // The const Data never creates a tree, so the reader is still empty after this call; the
    // non-const one would have made a root.
    EXPECT_TRUE(view.Data().IsSharedEmpty());
    EXMLElement source("src");
    source.Add(Chaine("a"));
    EXMLElement& made = reader.Create(source);
    source.Add(Chaine("b"));
    EXPECT_EQ(Compact(made), "<src><a/></src>");
    // Create from an element inside the reader's own tree.
    EXMLElement& inner = reader.Create(reader.Data()[0u]);
    // made belonged to the tree that Create has just dropped, so only inner may be used now, and
    // only until the next Create.
    EXPECT_EQ(inner.Name(), "a");
    EXPECT_EQ(reader.Create(Chaine("named")).Name(), "named");
    EXPECT_EQ(view.Data().Name(), "named");

    EXMLReader empty;
    EXMLElement& created = empty.Data();  // creates an empty root rather than failing
    EXPECT_TRUE(empty.HasData());
    EXPECT_EQ(created.Name(), "");
}

// Gives a test a directory of its own and removes it with its contents when the scope ends, also
// after a failed ASSERT. If the constructor throws, there is no directory to remove.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vovoze-reader-XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer it is given, so it needs writable
        // memory, and it returns a pointer into that buffer. The path is therefore copied into
        // m_path before pattern goes.
        char* made = mkdtemp(pattern.data());
        if (!made) throw std::runtime_error("mkdtemp");
        m_path = made;
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    Chaine File(char const* name) const { return Chaine((m_path + "/" + name).c_str()); }

private:
    std::string m_path;
};

// Collects the content piece by piece: each round appends what View shows, skips it so that it is
// not added twice, and asks Receive for more. The first View comes before the first Receive, so
// bytes already waiting after the opening are kept.
Chaine FileBytes(Chaine const& path)
{
    EInetFileIStream in(path, true);
    Chaine bytes;
    do {
        bytes += in.View();
        in.Skip(in.ContentLength());
    } while (in.Receive());
    return bytes;
}

TEST(EXMLReader, WriteBackWithFormatAndEncoding)
{
    struct {
        unsigned long format;
        EInetEncodedBuffer::eType encoding;
        // With UTF-8 the declaration names the encoding only when this is set, as the second and
        // third cases show.
        bool force;
        char const* bytes;
    } const cases[] = {
        {0, EInetEncodedBuffer::eSettings, false,
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<root a=\"1\">\n\t<x>caf\xE9</x>\n\t<empty/>\n</root>\n"},
        {1, EInetEncodedBuffer::eUTF8, false,
         "<?xml version=\"1.0\"?>\n<root a=\"1\">\n<x>caf\xC3\xA9</x>\n<empty/>\n</root>\n"},
        {3, EInetEncodedBuffer::eUTF8, true,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><root a=\"1\"><x>caf\xC3\xA9</x><empty/></root>"},
    };
    TempDir dir;
    EXMLReader writer;
    EXMLElement& root = writer.Create(Chaine("root"));
    root.SetAttrib(Chaine("a"), EVariant(1));
    // The accented letter is given as the single byte E9. The windows-1252 file keeps that byte,
    // while the UTF-8 files must hold C3 A9.
    root.Add(Chaine("x")).SetValue(EVariant("caf\xE9"));
    root.Add(Chaine("empty"));
    for (auto const& c : cases) {
        // Each case writes to the same path, so the new file must replace the whole of the longer
        // or shorter one before it.
        Chaine const path = dir.File("out.xml");
        ASSERT_TRUE(writer.Write(path, c.format, c.encoding, c.force));
        EXPECT_EQ(FileBytes(path), c.bytes) << c.format;
        // Line breaks and tabs added by the layout must not come back as text, so the tree read
        // back equals the one written for each format.
        EXMLReader back(path, EInetEncodedBuffer::eDetect);
        EXPECT_EQ(Compact(back.Data()), Compact(root)) << c.format;
    }
}

TEST(EXMLReader, WriteWithoutTreeWritesNothing)
{
    TempDir dir;
    Chaine const path = dir.File("kept.xml");
    {
        // The block closes the file before the reader is asked to write, so its content is
        // complete and any change to it would show.
        EInetFileOStream file(path, false, EInetEncodedBuffer::eUTF8);
        file.Send("<kept/>");
        file.End();
    }
    EXMLReader reader;
    EXPECT_FALSE(reader.Write(path, 0, EInetEncodedBuffer::eSettings, false));
    EXPECT_EQ(FileBytes(path), "<kept/>");
    EInetChaineOStream out;
    EXPECT_FALSE(reader.Write(&out, false));
    EXPECT_EQ(out.Text(), "");
    // Opening the file fails before parsing starts, so the error is expected as the base
    // EInetException and not as a parsing error.
    EXPECT_THROW(EXMLReader(dir.File("missing.xml"), EInetEncodedBuffer::eDetect), EInetException);
}

// A million levels: reading, writing back and destroying the tree use no machine stack per level.
TEST(EXMLReader, MillionLevelDocument)
{
    unsigned int const depth = 1000000;
    std::string text;
    // Each level takes 7 characters, 3 for the start tag and 4 for the end tag.
    text.reserve(depth * 7);
    for (unsigned int i = 0; i < depth; ++i) text += "<d>";
    for (unsigned int i = 0; i < depth; ++i) text += "</d>";
    EXMLReader reader;
    {
        // The braces are needed: with parentheses this line would declare a function that takes a
        // Chaine named text.
        EInetChaineIStream in{Chaine(text)};
        reader.Read(&in, EInetEncodedBuffer::eDetect);
    }
    unsigned int levels = 1;
    // Walks down by pointer, since a recursive walk would itself need a stack frame for each
    // level. The count starts at 1 for the root, so it ends equal to depth.
    for (EXMLElement const* e = &reader.Data(); e->Size() != 0; e = &(*e)[0u]) {
        ASSERT_EQ(e->Size(), 1u);
        ++levels;
    }
    EXPECT_EQ(levels, depth);

    EInetComputeSizeOStream size;
    {
        EXMLOptimizeFOStream compact(size, 3);
        ASSERT_TRUE(reader.Write(&compact, false));
    }
    // The layout stream has ended before this call, the same order that EXMLReader::Write keeps
    // for files. The innermost element has no content and shrinks from 7 bytes to 4, so the total
    // is 21 + 6999993 + 4 = 7000018.
    size.End();
    // The declaration, depth - 1 start and end tags, and the innermost <d/>.
    EXPECT_EQ(size.Size(true), 21u + 7u * (depth - 1) + 4u);
}

}  // namespace
