/*
 * Checks the exact bytes of the event lines: first the escaping alone, in its plain ASCII and its
 * UTF-8 keeping form, then whole lines built from elements made in memory, without a parser.
 */
#include "EventFormat.h"

#include <vovoze/model/EXMLData.h>

#include <gtest/gtest.h>

namespace vovoze::tool {
namespace {

TEST(EventFormat, EscapesEveryByteOutsidePrintableAscii)
{
    struct Case {
        std::string_view bytes;
        bool inAttribute;
        std::string_view expected;
    };
    // The quote is escaped just in an attribute value, where it would otherwise end the value. The
    // NUL case gives its length, since a string_view made from the bare literal would stop at the
    // NUL.
    Case const cases[] = {
        {"plain text 0-9 ~", false, "plain text 0-9 ~"},
        {"a\\b", false, "a\\\\b"},
        {"say \"hi\"", false, "say \"hi\""},
        {"say \"hi\"", true, "say \\\"hi\\\""},
        {"tab\there\nLF\r", false, "tab\\x09here\\x0ALF\\x0D"},
        {"caf\xE9 \x80\xFF", false, "caf\\xE9 \\x80\\xFF"},
        {std::string_view("nul\0end", 7), false, "nul\\x00end"},
        {"\x7F", false, "\\x7F"},
        {"", true, ""},
    };
    for (auto const& c : cases) {
        // The non-empty start shows that AppendEscaped() adds to the string and leaves what it
        // already holds.
        std::string out = "prefix:";
        AppendEscaped(out, c.bytes, c.inAttribute);
        EXPECT_EQ(out, "prefix:" + std::string(c.expected)) << "input: " << c.bytes;
    }
}

TEST(EventFormat, KeepsValidUtf8CharactersWhenAsked)
{
    struct Case {
        std::string_view bytes;
        std::string_view expected;
    };
    // A sequence that does not decode is escaped at its first byte and the next byte is judged
    // afresh, so E4 B8 without its third byte gives two escapes.
    Case const cases[] = {
        {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {"\xC2\x85\xC2\xA0", "\\xC2\\x85\xC2\xA0"},               // C1 control escaped, U+00A0 kept
        {"\xE9t\xE9", "\\xE9t\\xE9"},                             // Windows-1252 bytes: not UTF-8
        {"\xC3", "\\xC3"},                                        // cut at the end
        {"\xE4\xB8", "\\xE4\\xB8"},                               // cut inside
        {"\xC0\xAF \xED\xA0\x80", "\\xC0\\xAF \\xED\\xA0\\x80"},  // overlong, surrogate
        {"\xC3\xA9\tq\\", "\xC3\xA9\\x09q\\\\"},                  // controls and '\\' as before
    };
    for (auto const& c : cases) {
        std::string out;
        AppendEscaped(out, c.bytes, false, true);
        EXPECT_EQ(out, c.expected) << "input: " << c.bytes;
    }
}

TEST(EventFormat, LinesOfTheThreeEvents)
{
    EXMLData element("c:line");
    element.SetAttrib("sku", "FR-\"42\"");
    element.SetAttrib("qty", "12");
    // keepUtf8 is left at false here, so the byte E9 prints as four characters and the backslash
    // is doubled.
    element.SetValue("Caf\xE9\\1kg");
    EXPECT_EQ(FormatStart(element), "S c:line sku=\"FR-\\\"42\\\"\" qty=\"12\"\n");
    EXPECT_EQ(FormatValue(element), "V Caf\\xE9\\\\1kg\n");
    EXPECT_EQ(FormatEnd(element), "E c:line\n");

    // The nameless element of text after a child keeps the space after the letter; an empty
    // value prints no line at all.
    EXMLData nameless;
    EXPECT_EQ(FormatStart(nameless), "S \n");
    EXPECT_EQ(FormatEnd(nameless), "E \n");
    EXPECT_EQ(FormatValue(nameless), "");
}

}  // namespace
}  // namespace vovoze::tool
