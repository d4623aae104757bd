/*
 * Checks the message tables through LoadMessageText. The first test goes through the ids in the
 * three languages and looks at presence and conversions; the second compares a few whole texts
 * after conversion to the code page.
 */
#include <vovoze/resources/detail/MessageTables.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vovoze::detail;

namespace {

// The ids of the parsing messages, and those of the strict checks (28128 to 28155).
std::vector<unsigned int> Ids()
{
    std::vector<unsigned int> ids = {28100, 28102, 28103, 28109, 28110, 28111, 28112, 28113, 28114, 28115, 28116,
                                     28117, 28118, 28119, 28120, 28121, 28122, 28123, 28124, 28125, 28127};
    for (unsigned int id = 28128; id <= 28155; ++id) ids.push_back(id);
    return ids;
}

// The printf conversions of a pattern, in order ("dds" for line, column, text).
std::string Conversions(Chaine const& text)
{
    std::string found;
    // Writing the bound as i + 1 keeps it right for an empty text, where an unsigned Length() - 1
    // would wrap round. It also ensures that a character follows the '%'.
    for (unsigned int i = 0; i + 1 < text.Length(); ++i)
        if (text[i] == '%') found += text[++i];
    return found;
}

}  // namespace

TEST(MessageTables, EveryTableHasEveryIdWithItsPlaceholders)
{
    for (unsigned int language : {kLanguageFrench, kLanguageGerman, kLanguageEnglish}) {
        for (unsigned int id : Ids()) {
            Chaine text;
            // ASSERT ends the test here, since the checks below need a loaded text.
            ASSERT_TRUE(LoadMessageText(id, language, text)) << language << " " << id;
            EXPECT_FALSE(text.IsEmpty());
            EXPECT_EQ(Conversions(text), id == 28100 ? (language == kLanguageGerman ? "sdd" : "dds") : "")
                << language << " " << id;
        }
        Chaine missing;
        // 28101 lies in the gap between 28100 and 28102.
        EXPECT_FALSE(LoadMessageText(28101, language, missing));
    }
}

TEST(MessageTables, TextsOfEachLanguageInWindows1252)
{
    // Accented letters are given as hexadecimal escapes, so the expected bytes do not depend on
    // the source file's encoding. An escape takes in every hexadecimal digit after it; in
    // "\xFCltiges" the l ends it.
    struct Case {
        unsigned int language, id;
        char const* text;
    } const cases[] = {
        {kLanguageFrench, 28111, "Commentaire non termin\xE9 !"},
        {kLanguageGerman, 28102, "Fehler im Kopf der XML-Datei (ung\xFCltiges Zeichen gefunden)!"},
        {kLanguageGerman, 28125, "CDATA non termin\xE9 !"},  // the German table keeps the French text here
        {kLanguageEnglish, 28111, "Unterminated comment!"},
        {kLanguageEnglish, 28123, "End tag does not match the start tag!"},
        {1031, 28110, "Fin de fichier inattendue !"},  // another language reads the French table
    };
    for (auto const& c : cases) {
        Chaine text;
        ASSERT_TRUE(LoadMessageText(c.id, c.language, text));
        EXPECT_EQ(text, c.text) << c.language << " " << c.id;
    }
}
