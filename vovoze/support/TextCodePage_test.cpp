// The character helpers that do not depend on the code page, and the default code page. The
// "utf-8" road is tested by its own program (tests/codepage), since the choice is made once.
#include <vovoze/support/TextCodePage.h>

#include <gtest/gtest.h>

#include <string>

using CP = ETextCodePage;

TEST(TextCodePage, DefaultIsWindows1252)
{
    EXPECT_EQ(CP::Current(), CP::eWindows1252);
    EXPECT_STREQ(CP::Name(), "windows-1252");
    std::string out;
    for (std::uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x4E2Du, 0u, 0xD800u, 0x110000u}) CP::AppendCodePoint(cp, out);
    EXPECT_EQ(out, "A\xE9\x80????");
}

TEST(TextCodePage, Utf8Decoding)
{
    struct Case {
        char const* bytes;
        std::uint32_t cp;
        std::size_t length;
    } const cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\x80", CP::kInvalid, 1},              // a lone continuation byte
        {"\xC0\xAF", CP::kInvalid, 1},          // an overlong lead
        {"\xE0\x80\x80", CP::kInvalid, 1},      // overlong three-byte form
        {"\xED\xA0\x80", CP::kInvalid, 1},      // a surrogate
        {"\xF4\x90\x80\x80", CP::kInvalid, 1},  // beyond U+10FFFF
        {"\xE2\x82"
         "A",
         CP::kInvalid, 2},                  // cut off: the valid beginning is one invalid part
        {"\xF0\x9F\x98", CP::kInvalid, 3},  // cut off by the end of the input
        {"\xFF", CP::kInvalid, 1},
    };
    for (auto const& c : cases) {
        std::string bytes(c.bytes);
        std::size_t length = 0;
        EXPECT_EQ(CP::DecodeUtf8(bytes.data(), bytes.size(), length), c.cp) << bytes;
        EXPECT_EQ(length, c.length) << bytes;
    }
    EXPECT_EQ(CP::ValidUtf8Length("ab\xC3\xA9"
                                  "c\xE2\x82"),
              5u);
    EXPECT_TRUE(CP::IsValidUtf8("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"));
    for (std::uint32_t cp : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string utf8;
        CP::AppendUtf8(cp, utf8);
        std::size_t length = 0;
        EXPECT_EQ(CP::DecodeUtf8(utf8.data(), utf8.size(), length), cp);
        EXPECT_EQ(length, utf8.size());
    }
}

TEST(TextCodePage, Windows1252Table)
{
    for (unsigned int b = 0; b < 256; ++b) {
        std::uint32_t cp = CP::Cp1252ToUnicode(static_cast<unsigned char>(b));
        EXPECT_TRUE(CP::HasCp1252(cp)) << b;
        EXPECT_EQ(CP::UnicodeToCp1252(cp), b) << b;
    }
    EXPECT_EQ(CP::Cp1252ToUnicode(0x80), 0x20ACu);
    EXPECT_EQ(CP::Cp1252ToUnicode(0x81), 0x81u);
    EXPECT_FALSE(CP::HasCp1252(0x80));  // the C1 control whose byte is the euro sign
    EXPECT_FALSE(CP::HasCp1252(0x4E2D));
    EXPECT_EQ(CP::UnicodeToCp1252(0x4E2D), '?');
}

TEST(TextCodePage, XmlNameClasses)
{
    struct Case {
        std::uint32_t cp;
        bool start, name;
    } const cases[] = {
        {'a', true, true},      {'_', true, true},     {':', true, true},       {'1', false, true},
        {'-', false, true},     {'.', false, true},    {' ', false, false},     {'<', false, false},
        {0xB7, false, true},    {0xD7, false, false},  {0xE9, true, true},      {0x300, false, true},
        {0x3A9, true, true},    {0x2040, false, true}, {0x65E5, true, true},    {0x3000, false, false},
        {0xFFFE, false, false}, {0x1F600, true, true}, {0xF0000, false, false}, {CP::kInvalid, false, false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(CP::IsNameStartChar(c.cp), c.start) << std::hex << c.cp;
        EXPECT_EQ(CP::IsNameChar(c.cp), c.name) << std::hex << c.cp;
    }
    // Names in Windows-1252 text: one byte per character.
    EXPECT_TRUE(CP::IsXmlName("caf\xE9"));
    EXPECT_TRUE(CP::IsXmlName("a.b-c:d"));
    EXPECT_FALSE(CP::IsXmlName(""));
    EXPECT_FALSE(CP::IsXmlName("1a"));
    EXPECT_FALSE(
        CP::IsXmlName("a\xD7"
                      "b"));  // the multiplication sign
    EXPECT_FALSE(CP::IsXmlName("a b"));
    EXPECT_TRUE(CP::FitsCp1252("anything \x80\xFF"));
}
