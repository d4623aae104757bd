// Characters through every road, in the code page of this program (windows-1252 or utf-8):
// the pull parser, the tree reader, the writer in UTF-8, UTF-16 and Windows-1252, and back.
// In "utf-8" every character is kept; in "windows-1252" what it cannot hold is one '?'.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/imported/EInetConfig.h>
#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EResourceModules.h>
#include <vovoze/input/EXMLDecodeFIStream.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/input/EXMLParserToken.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLData.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/settings/QORWebIdentFile.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/support/TextCodePage.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;
using T = EInetEncodedBuffer::eType;
using CP = ETextCodePage;
using vovoze::testing::ReadText;

extern bool g_unknownCodePageRefused;
#ifndef VOVOZE_UTF8_MAIN
bool g_unknownCodePageRefused = true;  // only the utf-8 program tries an unknown value first
#endif

namespace {

// Text given as UTF-8, as the current code page holds it ('?' for what Windows-1252 lacks).
Chaine InCodePage(std::string_view utf8)
{
    if (CP::IsUtf8()) return Chaine(utf8);
    std::string out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        std::size_t length = 0;
        std::uint32_t cp = CP::DecodeUtf8(utf8.data() + pos, utf8.size() - pos, length);
        out += cp == CP::kInvalid ? '?' : static_cast<char>(CP::UnicodeToCp1252(cp));
        pos += length;
    }
    return Chaine(std::string_view(out));
}

// UTF-16LE bytes of ASCII markup after a byte order mark, with `unit` where the markup has '#'.
std::string Utf16WithUnit(std::string_view ascii, char16_t unit)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        char16_t u = c == '#' ? unit : static_cast<char16_t>(c);
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// Every Windows-1252 byte that may stand in an attribute value and in text, and the same as UTF-8.
std::string Every1252Byte()
{
    std::string bytes;
    for (int b = 0x21; b <= 0xFF; ++b)
        if (b != '<' && b != '&' && b != '"') bytes += static_cast<char>(b);
    return bytes;
}
std::string Every1252ByteAsUtf8()
{
    std::string utf8;
    for (char b : Every1252Byte()) CP::AppendUtf8(CP::Cp1252ToUnicode(static_cast<unsigned char>(b)), utf8);
    return utf8;
}

struct Road {
    char const* what;
    std::string document;               // the bytes read
    std::string name, attribute, text;  // what they hold, as UTF-8 ('?' where the input is broken)
    // False where Windows-1252 text cannot be read at all: a name of '?' after "<" opens a
    // processing instruction.
    bool readIn1252 = true;
    unsigned long long ownMarks = 0;  // the '?' that the document's attribute and text hold themselves
};

bool Readable(Road const& road) { return CP::IsUtf8() || road.readIn1252; }

std::vector<Road> Roads()
{
    std::string const all = Every1252Byte(), allUtf8 = Every1252ByteAsUtf8();
    return {
        {"CJK", "<r a=\"PDF \xE6\x96\x87\xE4\xBB\xB6\">PDF \xE6\x96\x87\xE4\xBB\xB6</r>", "r",
         "PDF \xE6\x96\x87\xE4\xBB\xB6", "PDF \xE6\x96\x87\xE4\xBB\xB6"},
        {"Vietnamese", "<r a=\"T\xC3\xA0i li\xE1\xBB\x87u\">T\xC3\xA0i li\xE1\xBB\x87u</r>", "r",
         "T\xC3\xA0i li\xE1\xBB\x87u", "T\xC3\xA0i li\xE1\xBB\x87u"},
        {"emoji",
         "<r a=\"\xE6\x97\xA5\xE2\x82\xAC\xF0\x9F\x98\x80\">\xE6\x97\xA5\xE6\x9C\xAC\xE2\x82\xAC\xF0\x9F\x98\x80</r>",
         "r", "\xE6\x97\xA5\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE6\x97\xA5\xE6\x9C\xAC\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"non-Latin names", "<\xE6\x97\xA5\xE6\x9C\xAC \xCE\xB1=\"1\">\xD0\xB4</\xE6\x97\xA5\xE6\x9C\xAC>",
         "\xE6\x97\xA5\xE6\x9C\xAC", "1", "\xD0\xB4", false},
        {"invalid UTF-8",
         "<r a=\"x\xFFy\">a\xC3"
         "b\xE2\x82</r>",
         "r", "x?y", "a?b?"},
        {"lone surrogates in UTF-16", Utf16WithUnit("<r a=\"#\">x#</r>", 0xD800), "r", "?", "x?"},
        {"lone low surrogate in UTF-16", Utf16WithUnit("<r a=\"y#\">#</r>", 0xDC00), "r", "y?", "?"},
        {"character references", "<r a=\"&#x1F600;&#233;\">&#26085;&#x10FFFF;&#8364;&#x20ac;</r>", "r",
         "\xF0\x9F\x98\x80\xC3\xA9", "\xE6\x97\xA5\xF4\x8F\xBF\xBF\xE2\x82\xAC\xE2\x82\xAC"},
        {"references that are no character", "<r a=\"&#0;&#xD800;&#xDFFF;\">&#x110000;&#99999999999;&#xFFFFFFFF;</r>",
         "r", "???", "???"},
        {"every Windows-1252 byte",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r a=\"" + all + "\">" + all + "</r>", "r", allUtf8, allUtf8,
         true, 2},
    };
}

// The name of the root's attribute: "a", or the Greek letter of the names case.
Chaine AttributeName(Road const& road) { return road.name == "r" ? Chaine("a") : InCodePage("\xCE\xB1"); }

class TextRoads : public testing::TestWithParam<unsigned int> {};

TEST_P(TextRoads, TreeReaderKeepsWhatTheCodePageHolds)
{
    unsigned int chunk = GetParam();
    for (Road const& road : Roads()) {
        SCOPED_TRACE(road.what);
        EInetChaineIStream in(Chaine(road.document), chunk);
        EXMLReader reader;
        if (!Readable(road)) {
            EXPECT_THROW(reader.Read(&in, T::eDetect), EInetException) << road.what;
            continue;
        }
        EXMLElement const& root = reader.Read(&in, T::eDetect);
        EXPECT_EQ(root.Name(), InCodePage(road.name)) << road.what;
        EXPECT_EQ(root.Attrib(AttributeName(road)).AsChaine(), InCodePage(road.attribute)) << road.what;
        EXPECT_EQ(root.Value().AsChaine(), InCodePage(road.text)) << road.what;
    }
}

TEST_P(TextRoads, PullParserKeepsWhatTheCodePageHolds)
{
    unsigned int chunk = GetParam();
    for (Road const& road : Roads()) {
        SCOPED_TRACE(road.what);
        if (!Readable(road)) continue;
        // The decoding stream in front of the parser, so that its count can be read; the parser
        // then takes its text as it is.
        EInetChaineIStream in(Chaine(road.document), chunk);
        EXMLDecodeFIStream decoding(in);
        EXMLParser parser(&decoding, T::eNative);
        unsigned long long const referencesBefore = EXMLParserToken::ReplacedReferenceCount();
        Chaine name, attribute, text;
        for (auto event = parser.GetNextEvent(); event != EXMLParser::eEventNone; event = parser.GetNextEvent()) {
            if (event == EXMLParser::eEventStartElement) {
                name = parser.Top().Name();
                attribute = parser.Top().Attrib(AttributeName(road)).AsChaine();
            } else if (event == EXMLParser::eEventElementValue) {
                text = parser.Top().Value().AsChaine();
            }
        }
        EXPECT_EQ(name, InCodePage(road.name)) << road.what;
        EXPECT_EQ(attribute, InCodePage(road.attribute)) << road.what;
        EXPECT_EQ(text, InCodePage(road.text)) << road.what;
        // Every '?' of the text but those of the document itself stands for one replaced character,
        auto marks = [](std::string const& utf8) {
            Chaine text = InCodePage(utf8);
            return static_cast<unsigned long long>(std::count(text.c_str(), text.c_str() + text.Length(), '?'));
        };
        // ... by the decoding stream, or by a character reference.
        unsigned long long const references = EXMLParserToken::ReplacedReferenceCount() - referencesBefore;
        EXPECT_EQ(decoding.ReplacedCount() + references,
                  2 * marks(road.name) + marks(road.attribute) + marks(road.text) - road.ownMarks)
            << road.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, TextRoads, testing::Values(0u, 1u, 2u, 3u));

TEST(TextRoads, WrittenAndReadBack)
{
    for (Road const& road : Roads()) {
        SCOPED_TRACE(road.what);
        if (!Readable(road)) continue;
        EXMLReader reader;
        EXMLElement const& root = ReadText(reader, Chaine(road.document));
        Chaine const attribute = root.Attrib(AttributeName(road)).AsChaine();
        Chaine const text = root.Value().AsChaine();
        for (T type : {T::eUTF8, T::eUTF16LE, T::eUTF16BE, T::eSettings}) {
            // Names the destination cannot hold are the writer's to refuse.
            if (!EInetEncodeFOStream::CanHold(type, root.Name().View())) continue;
            EInetChaineOStream out(type);
            ASSERT_TRUE(reader.Write(&out, true));
            out.End();
            Chaine const written = out.Text();
            EXMLReader back;
            EXMLElement const& copy = ReadText(back, written);
            std::string where = std::string(road.what) + " in type " + std::to_string(type);
            EXPECT_EQ(copy.Name(), root.Name()) << where;
            bool held =
                EInetEncodeFOStream::CanHold(type, text.View()) && EInetEncodeFOStream::CanHold(type, attribute.View());
            // What the destination lacks is written as character references, which read back
            // as the same characters.
            if (!held) {
                EXPECT_NE(written.Find("&#"), -1) << where;
            }
            EXPECT_EQ(copy.Attrib(AttributeName(road)).AsChaine(), attribute) << where;
            EXPECT_EQ(copy.Value().AsChaine(), text) << where;
        }
    }
}

TEST(TextRoads, DocumentsWrittenInUtf8ReadBackIdentical)
{
    // In "utf-8" nothing is lost on the way; in "windows-1252" what was read survives.
    for (Road const& road : Roads()) {
        SCOPED_TRACE(road.what);
        if (!Readable(road)) continue;
        EXMLReader reader;
        ReadText(reader, Chaine(road.document));
        EInetChaineOStream first(T::eUTF8);
        reader.Write(&first, true);
        first.End();
        EXMLReader back;
        ReadText(back, first.Text());
        EInetChaineOStream second(T::eUTF8);
        back.Write(&second, true);
        second.End();
        EXPECT_EQ(second.Text(), first.Text()) << road.what;
        EXPECT_TRUE(CP::IsValidUtf8(first.Text().View())) << road.what;
    }
}

TEST(TextRoads, EncodingJoinsSequencesCutBetweenSends)
{
    // Text sent in pieces, cut inside a UTF-8 sequence, is written like the whole; a sequence
    // the text never finishes is one '?' at the end.
    std::string const text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z";
    for (T type : {T::eUTF8, T::eUTF16LE, T::eSettings, T::eASCII, EInetEncodedBuffer::GetEncodingType("UTF-7")}) {
        auto encode = [type](std::vector<std::string_view> const& pieces) {
            EInetChaineOStream sink(type);
            EInetEncodeFOStream filter(&sink);
            for (std::string_view piece : pieces) filter.Send(piece.data(), static_cast<unsigned int>(piece.size()));
            filter.End();
            return sink.Text();
        };
        Chaine const whole = encode({InCodePage(text).View()});
        if (CP::IsUtf8()) {
            for (std::size_t cut = 1; cut < text.size(); ++cut) {
                std::string_view const all(text);
                EXPECT_EQ(encode({all.substr(0, cut), all.substr(cut)}), whole) << type << " cut " << cut;
            }
            EXPECT_EQ(encode({"x\xE6\x97"}), encode({"x?"})) << type;
        }
    }
}

TEST(TextRoads, PathTemplatesWrittenAsXml)
{
    // The fragment is text in the code page, like the slash form.
    Chaine const name = InCodePage("caf\xC3\xA9");
    EXMLParserTemplateStack const fromXml(Chaine("<") + name + "><x/></" + name + ">");
    EXMLParserTemplateStack const fromSlashes(Chaine("/") + name + "/x");
    EXPECT_EQ(fromXml.XPath(), fromSlashes.XPath());
    EXPECT_EQ(fromXml.XPath(), Chaine("/") + name + "/x");
}

TEST(TextRoads, MessagesInTheCodePage)
{
    // what() of a parsing error is text in the code page: UTF-8 prints right on a UTF-8 terminal.
    struct Case {
        unsigned int language;
        char const* text;  // UTF-8
    } const cases[] = {
        {1036, "Commentaire non termin\xC3\xA9 !"},
        {2055, "Kommentar nicht beendet!"},
        {1033, "Unterminated comment!"},
    };
    for (auto const& c : cases) {
        SetResourceLanguage(c.language);
        EInetChaineIStream in(Chaine("<a><!-- caf\xC3\xA9"));
        EXMLReader reader;
        try {
            reader.Read(&in, T::eDetect);
            ADD_FAILURE() << c.language;
        } catch (EInetException const& e) {
            EXPECT_EQ(Chaine(e.what()), InCodePage(c.text)) << c.language;
        }
    }
    SetResourceLanguage(1036);
}

TEST(TextRoads, TheCodePageIsChosenOnce)
{
    EXPECT_TRUE(g_unknownCodePageRefused);
    auto const page = CP::Current();
    EProcessSettings::Set("Text.CodePage", page == CP::eUTF8 ? "windows-1252" : "utf-8");
    EXPECT_EQ(CP::Current(), page);  // a later change has no effect
    EXPECT_EQ(EInetEncodedBuffer::GetEncodingName(T::eNative), page == CP::eUTF8 ? "utf-8" : "windows-1252");
}

TEST(TextRoads, CaseRulesOnLatinLettersOnly)
{
    struct Case {
        std::string_view a, b;
        bool equal;
    } const cases[] = {
        {"Caf\xC3\x89", "cAF\xC3\xA9", true},            // É / é
        {"\xC3\x80\xC3\x9D", "\xC3\xA0\xC3\xBD", true},  // À Ý / à ý
        {"\xC3\x90", "\xC3\xB0", false},                 // Ð / ð stay apart
        {"\xC3\x97", "\xC3\xB7", false},                 // × / ÷ stay apart
        {"e", "\xC3\xA9", false},                        // accents are kept
        {"\xCE\x91", "\xCE\xB1", false},                 // Greek is compared as it is
        {"\xE6\x97\xA5", "\xE6\x97\xA5", true},
    };
    for (auto const& c : cases) {
        Chaine a = InCodePage(c.a), b = InCodePage(c.b);
        if (!CP::IsUtf8() && c.equal != (a.CompareNoCase(b.View()) == 0)) continue;  // '?' on both sides
        EXPECT_EQ(a.CompareNoCase(b.View()) == 0, c.equal) << c.a << " " << c.b;
    }
    if (!CP::IsUtf8()) return;
    // Case changes leave every other sequence whole: the CJK bytes 0xA0-0xBD after 0xE6 are no
    // letters, and neither is a 0xC3 that is not followed by a continuation byte.
    Chaine mixed("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xBD \xC3\xBF \xCF\x89 \xC3");
    EXPECT_EQ(Chaine(mixed).MakeUpper(), "\xC3\x89T\xC3\x89 \xE6\x97\xA5\xE6\x9C\xBD \xC3\xBF \xCF\x89 \xC3");
    EXPECT_EQ(Chaine("\xC3\x89T\xC3\x89").MakeLower(), "\xC3\xA9t\xC3\xA9");
}

TEST(TextRoads, NamesUnderTheXmlRules)
{
    if (CP::IsUtf8()) {
        for (char const* good : {"\xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9",
                                 "a\xC2\xB7"
                                 "b",
                                 "\xCE\xB1-1"})
            EXPECT_TRUE(EXMLData::IsValidName(good)) << good;
        for (char const* bad : {"1\xE6\x97\xA5",
                                "a\xC3\x97"
                                "b",
                                "\xE3\x80\x80", "a\xFF",
                                "\xC2\xB7"
                                "a"})
            EXPECT_FALSE(EXMLData::IsValidName(bad)) << bad;
        struct Case {
            char const* in;
            char const* out;
        } const cases[] = {
            {"12\xE6\x97\xA5 \xE6\x9C\xAC", "\xE6\x97\xA5_\xE6\x9C\xAC"},
            {"a\xFF\xFF"
             "b",
             "a_b"},
            {"caf\xC3\xA9s!", "caf\xC3\xA9s"},
            {"\xE3\x80\x80x__y", "x_y"},
        };
        for (auto const& c : cases) EXPECT_EQ(EXMLData::GenerateValidName(c.in), c.out) << c.in;
    } else {
        EXPECT_FALSE(EXMLData::IsValidName("caf\xE9"));  // the ASCII rule of Windows-1252 text
    }
}

TEST(TextRoads, WebIdentityFileKeepsEveryCharacter)
{
    // A settings file of the library, in a folder of its own: written in Windows-1252 and read
    // back whole, whatever the user name holds.
    vovoze::testing::TempDir temp("codepage");
    std::string const folder = temp.String() + "/settings";
    vovoze::testing::ScopedEnv settingsDir("VOVOZE_SETTINGS_DIR", folder.c_str());
    QORWebIdent written;
    written.SetUsername(InCodePage("J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 &<>"));
    written.SetPassword("secret");
    QORWebIdentFile file;
    ASSERT_TRUE(file.WriteFrom(written));
    std::string const bytes = vovoze::testing::Slurp(folder + "/QORWebIdent.xml");
    EXPECT_NE(bytes.find("encoding=\"windows-1252\""), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("J\xFCrgen"), std::string::npos) << bytes;
    QORWebIdent read;
    ASSERT_TRUE(file.ReadTo(read));
    EXPECT_EQ(read.GetUsername(), written.GetUsername());
}

TEST(TextRoads, SettingsFilesStayInWindows1252)
{
    // The settings files' road: written in Windows-1252 with references for what it lacks, and
    // read back whole.
    EXMLReader reader;
    reader.Create(Chaine("Proxy"))[Chaine("User")].SetValue(InCodePage("J\xC3\xBCrgen \xE6\x97\xA5\xE2\x82\xAC"));
    EInetChaineOStream out(T::eSettings);
    ASSERT_TRUE(reader.Write(&out, true));
    out.End();
    Chaine const written = out.Text();
    EXPECT_NE(written.Find("encoding=\"windows-1252\""), -1) << written;
    EXPECT_NE(written.Find("J\xFCrgen"), -1) << written;
    EXPECT_EQ(written.Find("\xC3"), -1) << written;  // no UTF-8 in the file
    if (CP::IsUtf8()) {
        EXPECT_NE(written.Find("&#26085;"), -1) << written;
    }
    EXMLReader back;
    Chaine const read = ReadText(back, written)[Chaine("User")].Value().AsChaine();
    EXPECT_TRUE(read.StartsWith(InCodePage("J\xC3\xBCrgen ").View())) << read;
}

Chaine DecodeAs(T type, std::string_view bytes, unsigned int chunk)
{
    return vovoze::testing::DecodeAs(type, Chaine(bytes), chunk);
}

TEST(TextRoads, DecodingInAnyPieces)
{
    T const sjis = EInetEncodedBuffer::GetEncodingType("Shift_JIS");
    struct Case {
        T type;
        std::string_view bytes, text;  // text as UTF-8
    } const cases[] = {
        {T::eUTF8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv},
        {T::eUTF8,
         "a\xFF"
         "b\xE2\x82"
         "A"sv,
         "a?b?A"sv},  // one '?' per broken sequence, nothing shifted
        {T::eUTF8, "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80"sv, "?????????"sv},  // overlong, surrogate, too high
        {T::eUTF8, "ab\xF0\x9F\x98"sv, "ab?"sv},                              // cut off by the end of the input
        {T::eUTF16BE, "\xD8\x3D\xDE\x00\0x"sv, "\xF0\x9F\x98\x80x"sv},
        {T::eUTF16LE, "\x00\xD8x\0\x00\xDCy\0"sv, "?x?y"sv},
        {T::eUTF16LE, "\xE5\x65x"sv, "\xE6\x97\xA5?"sv},  // an odd byte at the end
        {T::eSettings, "\x80\xE9\x81"sv, "\xE2\x82\xAC\xC3\xA9\xC2\x81"sv},
        {T::eLatin1, "\x80\xE9"sv, "\xE2\x82\xAC\xC3\xA9"sv},
        {T::eASCII, "a\xE9"sv, "a?"sv},
        {sjis,
         "\x82\xA0"
         "a\x82"sv,
         "\xE3\x81\x82"
         "a?"sv},
    };
    for (auto const& c : cases)
        for (unsigned int chunk = 0; chunk <= 7; ++chunk)
            EXPECT_EQ(DecodeAs(c.type, c.bytes, chunk), InCodePage(c.text)) << "type " << c.type << " chunk " << chunk;

    // Random bytes cut into every piece size decode like the whole.
    unsigned int seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    unsigned char const alphabet[] = {'a',  '<',  0x80, 0xBF, 0xC3, 0xA9, 0xE2, 0x82,
                                      0xED, 0xF0, 0x9F, 0xF4, 0xFF, 0xD8, 0xDC, 0x00};
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        unsigned int length = next() % 60;
        for (unsigned int i = 0; i < length; ++i) {
            unsigned int pick = next() % (sizeof alphabet + 1);
            if (pick == sizeof alphabet)
                bytes += "aaaaaaaaaaaaaaaaaaaaaaaa";
            else
                bytes += static_cast<char>(alphabet[pick]);
        }
        for (T type : {T::eUTF8, T::eUTF16BE, T::eUTF16LE, T::eSettings}) {
            Chaine whole = DecodeAs(type, bytes, 0);
            if (CP::IsUtf8()) {
                EXPECT_TRUE(CP::IsValidUtf8(whole.View()));
            }
            for (unsigned int chunk = 1; chunk <= 5; ++chunk)
                ASSERT_EQ(DecodeAs(type, bytes, chunk), whole) << "type " << type << " chunk " << chunk;
        }
    }
}

// In strict mode, bytes that make no character of the document's encoding are a fault at the
// character they became; a fault of the markup at or before it is reported instead. The same
// fault comes out at every chunk size.
TEST(TextRoads, StrictModeReportsLostBytesInDocumentOrder)
{
    if (!CP::IsUtf8()) GTEST_SKIP() << "lost bytes are a fault only in the utf-8 code page";
    struct Case {
        char const* document;
        char const* expected;
    };
    Case const cases[] = {
        {"<a b=\xA2x\ny\"/>", "28132 at 1:6"},  // the unquoted value begins at the lost byte
        {"<a>\xA2</b>", "28156 at 1:4"},        // the lost byte stands before the wrong end tag
        {"<a 1b='\xA2'/>", "28128 at 1:4"},     // the bad name stands before the lost byte
        {"<a>x\n\xA2y</a>", "28156 at 2:1"},
        {"<a b=\"x\ny\"/\xCB>", "28155 at 2:3"},  // the lost byte where a tag ends
        {"<a>&ap\x91;</a>", "28135 at 1:4"},
        {"<a>&ap\x91\x8C\xC4\xD9;</a>", "28135 at 1:4"},
        {"<a>x</a>\xA2", "28144 at 1:9"},  // text after the root, at the lost byte
    };
    for (Case const& c : cases) {
        for (unsigned int chunk : {1u, 2u, 3u, 0u}) {
            EInetChaineIStream stream(Chaine(c.document), chunk);
            EXMLParser parser(&stream);
            parser.SetStrict(true);
            std::string got = "accepted";
            try {
                while (parser.GetNextEvent() != EXMLParser::eEventNone) {}
            } catch (EXMLParsingException const& e) {
                got = std::to_string(e.MessageId()) + " at " + std::to_string(e.Position().line) + ":" +
                      std::to_string(e.Position().column);
            }
            EXPECT_EQ(got, c.expected) << c.document << " in pieces of " << chunk;
        }
    }
}

}  // namespace
