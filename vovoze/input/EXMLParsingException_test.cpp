/*
 * Checks the parsing exception and the library's message tables together. The tests throw and copy
 * exceptions, compare messages in French and German, list which ids exist, and fill the template
 * through SetMsg. The resource language is a setting shared by the tests, which expect French at
 * their start, so a change of it is tied to the scope of an InLanguage object.
 */
#include <vovoze/imported/EResourceModules.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/module/EModule.h>

#include <gtest/gtest.h>

namespace {

// Exposes the protected SetMsg.
class MessageSetter : public EXMLParsingException {
public:
    using EXMLParsingException::EXMLParsingException;
    using EXMLParsingException::SetMsg;
};

// Chooses a resource language for one test and puts French back afterwards.
class InLanguage {
public:
    explicit InLanguage(unsigned int language) { SetResourceLanguage(language); }
    // Runs also when a failed ASSERT leaves the test early, so the next test still starts in
    // French.
    ~InLanguage() { SetResourceLanguage(1036); }
};

EInetStreamPosition At(unsigned int line, unsigned int column)
{
    EInetStreamPosition p;
    p.line = line;
    p.column = column;
    return p;
}

}  // namespace

TEST(EXMLParsingException, CarriesTheMessageAndThePosition)
{
    try {
        throw EXMLParsingException(28111, VovozeModuleHandle(), At(12, 34));
    } catch (EInetException const& e) {  // caught as the base too
        // Catching by reference keeps the derived object, so the cast can succeed; a catch by
        // value would slice off the position.
        auto const* parsing = dynamic_cast<EXMLParsingException const*>(&e);
        ASSERT_NE(parsing, nullptr);
        EXPECT_EQ(e.Message(), "Commentaire non termin\xE9 !");
        EXPECT_EQ(parsing->Position().line, 12u);
        EXPECT_EQ(parsing->Position().column, 34u);

        EXMLParsingException copy(*parsing);
        // Starts with another id and a null position, so that the checks in the loop can only pass
        // if the assignment replaces both message and position.
        EXMLParsingException assigned(28110, VovozeModuleHandle(), nullptr);
        EXPECT_EQ(assigned.Position().line, 0u);
        assigned = copy;
        for (EXMLParsingException const* x : {&copy, &assigned}) {
            EXPECT_EQ(x->Message(), e.Message());
            EXPECT_EQ(x->Position().line, 12u);
            EXPECT_EQ(x->Position().column, 34u);
        }
    }
}

TEST(EXMLParsingException, MessagesInBothLanguages)
{
    struct Case {
        unsigned int id;
        // Some literals are split after an escape: in "\xE9" followed by "e", the e is a
        // hexadecimal digit too and would be read as part of the escape.
        char const* french;
        char const* german;
    } const cases[] = {
        {28102, "Erreur dans l'ent\xEAte du fichier XML re\xE7u (un caract\xE8re invalide a \xE9t\xE9 rencontr\xE9) !",
         "Fehler im Kopf der XML-Datei (ung\xFCltiges Zeichen gefunden)!"},
        {28112,
         "Chaine lit\xE9rale non termin\xE9"
         "e !",
         "Zeichenkette nicht beendet!"},
        {28113, "Marqueur tronqu\xE9 !", "Tag-Anfangs- o. -Ende-Zeichen unvollst\xE4ndig!"},
        {28124, "Ev\xE9nement impr\xE9vu !", "Unerwartetes Ereignis!"},
        // The German table keeps the French texts of these two.
        {28125, "CDATA non termin\xE9 !", "CDATA non termin\xE9 !"},
        {28127,
         "L'encodage du fichier XML n'est pas connu (l'ent\xEAte <?xml... n'a pas \xE9t\xE9 trouv\xE9"
         "e) !",
         "L'encodage du fichier XML n'est pas connu (l'ent\xEAte <?xml... n'a pas \xE9t\xE9 trouv\xE9"
         "e) !"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(EInetException(c.id, VovozeModuleHandle()).Message(), c.french) << c.id;
        // Lives until the end of this pass, so the French check of the next case runs in French
        // again.
        InLanguage german(2055);
        EXPECT_EQ(EInetException(c.id, VovozeModuleHandle()).Message(), c.german) << c.id;
    }

    // The tables hold the ids 28100 to 28127 that the XML input raises, those of the strict
    // checks (28128 to 28158), and no others.
    for (unsigned int language : {1036u, 2055u}) {
        InLanguage chosen(language);
        // The range goes one id beyond each end, so that an entry just outside the tables would
        // show as well.
        for (unsigned int id = 28099; id <= 28159; ++id) {
            bool listed = id == 28100 || id == 28102 || id == 28103 || (id >= 28109 && id <= 28125) || id == 28127 ||
                          (id >= 28128 && id <= 28158);
            Chaine text;
            EXPECT_EQ(LoadResourceString(VovozeModuleHandle(), id, text), listed) << language << " " << id;
        }
    }
}

TEST(EXMLParsingException, SetMsgFillsTheTemplateByRole)
{
    EXPECT_EQ(AfxFindResourceHandle(28100), VovozeModuleHandle());
    MessageSetter e(28110, VovozeModuleHandle(), At(12, 34));
    e.SetMsg("%d %s");  // the text is inserted as it stands
    EXPECT_EQ(e.Message(),
              "Une erreur s'est produite \xE0 la ligne 12 (colonne 34) lors du traitement du "
              "fichier XML re\xE7u: %d %s");
    // The German template puts the text before the line and column, the French one after them. The
    // same call must serve both, so FillTemplate goes by the kind of placeholder and not by a
    // fixed order of arguments.
    InLanguage german(2055);
    e.SetMsg("boom");
    EXPECT_EQ(
        e.Message(),
        "Bei der Bearbeitung der erhaltenen XML-Datei boom ist ein Fehler auf der Zeile 12 (Spalte 34) aufgetreten.");
}
