#include "ErrorContext.h"

#include <vovoze/imported/EInetChaineStream.h>

#include <gtest/gtest.h>

namespace vovoze::tool {
namespace {

TEST(FormatErrorContext, CaretUnderTheColumnInCharactersOrBytes)
{
    struct Case {
        std::string_view line;
        unsigned int column;
        unsigned int width;
        bool inBytes;
        std::string_view expected;
    };
    Case const cases[] = {
        {"<a>x</b>", 6, 80, false, "<a>x</b>\n     ^\n"},
        {"<a>\xC3\xA9</b>", 6, 80, false, "<a>\xC3\xA9</b>\n     ^\n"},  // é is one character
        {"<a>\xC3\xA9</b>", 7, 80, true, "<a>\xC3\xA9</b>\n     ^\n"},   // and two bytes
        {"<a>\xE4\xB8\xAD</b>", 8, 80, true, "<a>\xE4\xB8\xAD</b>\n     ^\n"},
        {"<a>", 4, 80, false, "<a>\n   ^\n"},          // just past the end
        {"<a>", 40, 80, false, "<a>\n   ^\n"},         // far past it: at the end
        {"\t<a\x1B>", 4, 80, false, " <a?>\n   ^\n"},  // tab and ESC take one cell each
        {"", 1, 80, false, "\n^\n"},
        {std::string_view("<\0a\0", 4), 2, 80, false, ""},  // two-byte text: no context
    };
    for (auto const& c : cases)
        EXPECT_EQ(FormatErrorContext(c.line, c.column, c.width, c.inBytes), c.expected)
            << c.line << " column " << c.column;
}

TEST(FormatErrorContext, LongLinesAreCutAroundTheColumn)
{
    std::string line(100, 'x');
    line[49] = 'E';
    // Width 20: the column in the middle, "..." at both cut ends, the caret under the 'E'.
    EXPECT_EQ(FormatErrorContext(line, 50, 20, false),
              "..." + std::string(7, 'x') + "E" + std::string(6, 'x') + "...\n" + std::string(10, ' ') + "^\n");
    // Near the start or the end only that end is cut.
    EXPECT_EQ(FormatErrorContext(line, 1, 20, false), std::string(17, 'x') + "...\n^\n");
    EXPECT_EQ(FormatErrorContext(line, 100, 20, false),
              "..." + std::string(17, 'x') + "\n" + std::string(19, ' ') + "^\n");
}

TEST(ContextIStream, KeepsTheLinesOfWhatPassedThrough)
{
    std::string document = "<a>\r\n";
    for (int i = 0; i < 200000; ++i) document += "<b>some text</b>\n";  // past the kept MiB
    document += "<last/>";
    EInetChaineIStream source(Chaine(document), 4096);
    ContextIStream context(source);
    while (context.Receive()) context.Skip(context.ContentLength());
    EXPECT_FALSE(context.Line(1).has_value());  // dropped
    EXPECT_EQ(context.Line(200001), std::optional<std::string>("<b>some text</b>"));
    EXPECT_EQ(context.Line(200002), std::optional<std::string>("<last/>"));
    EXPECT_FALSE(context.Line(200003).has_value());

    EInetChaineIStream small(Chaine("<a>\r\n<b>"), 1);
    ContextIStream kept(small);
    while (kept.Receive()) kept.Skip(kept.ContentLength());
    EXPECT_EQ(kept.Line(1), std::optional<std::string>("<a>"));  // without its CR
    EXPECT_EQ(kept.Line(2), std::optional<std::string>("<b>"));

    // A UTF-8 byte order mark is not part of the first line's columns.
    for (char const* text : {"\xEF\xBB\xBF<a>\n\xEF\xBB\xBF<b>", "\xEF\xBB\xBF<a>"}) {
        EInetChaineIStream marked(Chaine(text), 1);
        ContextIStream withMark(marked);
        while (withMark.Receive()) withMark.Skip(withMark.ContentLength());
        EXPECT_EQ(withMark.Line(1), std::optional<std::string>("<a>")) << text;
    }
    EInetChaineIStream second(Chaine("<a>\n\xEF\xBB\xBF<b>"), 2);
    ContextIStream later(second);
    while (later.Receive()) later.Skip(later.ContentLength());
    EXPECT_EQ(later.Line(2), std::optional<std::string>("\xEF\xBB\xBF<b>"));  // only the document's first bytes
}

}  // namespace
}  // namespace vovoze::tool
