/*
 * Turns a message number and a language number into a text in the program's code page. Three
 * constant tables pair ids with UTF-8 literals; LoadMessageText picks one table, has Find scan it,
 * then decodes the bytes found into a Chaine. The code keeps no state of its own between calls, so
 * no order of calls is needed. What comes back is still a pattern: conversions such as those in
 * 28100 are left for the caller to fill in. A lookup stays within one table, so a new message has
 * to be added to all three.
 */
#include <vovoze/imported/detail/Codec.h>
#include <vovoze/resources/detail/MessageTables.h>

#include <cstring>
#include <iterator>

namespace vovoze::detail {

namespace {

// One row of a table. Rows are built from constants only, so the arrays are ready before any code
// runs. The ids have gaps (28101, 28104 to 28108 and 28126), which is why a row cannot be reached
// by subtracting 28100 from its id: 28102 sits at index 1, not 2, and 28109 at index 3, not 9.
struct Message {
    // The same number names the same message in the three tables, so a caller can choose an id
    // without knowing the language. It has to be unique within a table: with a repeated id, the
    // later row could not be reached.
    unsigned int id;
    // Points to a literal with static storage, so a row owns nothing and the pointer stays valid
    // for the whole run. The u8 prefix fixes the bytes whatever character set the compiler uses: é
    // is C3 A9. In 28100 the conversions are ordered %d, %d, %s in French and English but %s, %d,
    // %d in German, so whoever formats the text must order the arguments by the table that served
    // it.
    char8_t const* text;  // UTF-8
};

// French (1036), the primary table.
Message const kFrench[] = {
    {28100, u8"Une erreur s'est produite à la ligne %d (colonne %d) lors du traitement du fichier XML reçu: %s"},
    {28102, u8"Erreur dans l'entête du fichier XML reçu (un caractère invalide a été rencontré) !"},
    {28103, u8"Erreur dans l'entête du fichier XML reçu (le caractère '=' était attendu)"},
    {28109, u8"Pas de correspondance entre les marqueurs ouvrants et fermants dans le fichier XML reçu !"},
    {28110, u8"Fin de fichier inattendue !"},
    {28111, u8"Commentaire non terminé !"},
    {28112, u8"Chaine litérale non terminée !"},
    {28113, u8"Marqueur tronqué !"},
    {28114, u8"Caractère interdit rencontré !"},
    {28115, u8"Nom du marqueur incorrect !"},
    {28116, u8"Caractère inattendu rencontré dans la définition d'un attribut !"},
    {28117, u8"Valeur de l'attribut incorrecte !"},
    {28118, u8"Définition du marqueur incorrecte !"},
    {28119, u8"Marqueur de fin non nommé !"},
    {28120, u8"Marqueur de fin mal formé !"},
    {28121, u8"Données inattendues !"},
    {28122, u8"Fin de fichier inattendue, la pile n'est pas vide !"},
    {28123, u8"Marqueur de fin ne correspondant pas au marqueur de début !"},
    {28124, u8"Evénement imprévu !"},
    {28125, u8"CDATA non terminé !"},
    {28127, u8"L'encodage du fichier XML n'est pas connu (l'entête <?xml... n'a pas été trouvée) !"},
    {28128, u8"Nom incorrect : un caractère ne convient pas à un nom XML !"},
    {28129, u8"Caractère interdit dans un document XML !"},
    {28130, u8"Déclaration XML ailleurs qu'au tout début du document !"},
    {28131, u8"Déclaration XML mal formée (version, encoding, standalone) !"},
    {28132, u8"Valeur d'attribut sans guillemets !"},
    {28133, u8"Caractère '<' dans une valeur d'attribut !"},
    {28134, u8"Attribut en double dans une balise !"},
    {28135, u8"Caractère '&' qui ne commence pas une référence bien formée !"},
    {28136, u8"Référence à un caractère interdit en XML !"},
    {28137, u8"Référence à une entité non déclarée !"},
    {28138, u8"Suite '--' dans un commentaire !"},
    {28139, u8"Suite ']]>' dans le texte !"},
    {28140, u8"Instruction de traitement nommée 'xml' (nom réservé) !"},
    {28141, u8"Préfixe d'espace de noms non déclaré !"},
    {28142, u8"Déclaration d'espace de noms interdite !"},
    {28143, u8"Nom qualifié incorrect (deux-points mal placé) !"},
    {28144, u8"Texte ou référence hors de l'élément racine !"},
    {28145, u8"Second élément racine !"},
    {28146, u8"Document sans élément racine !"},
    {28147, u8"Déclaration de la DTD mal formée !"},
    {28148, u8"Référence à une entité paramètre à l'intérieur d'une déclaration !"},
    {28149, u8"Déclaration de type de document mal placée ou répétée !"},
    {28150, u8"Entité qui se référence elle-même !"},
    {28151, u8"Référence à une entité non analysée, ou à une entité externe dans une valeur d'attribut !"},
    {28152, u8"Texte d'entité mal formé à l'endroit de sa référence !"},
    {28153, u8"Construction '<!' inconnue !"},
    {28154, u8"Instruction de traitement sans nom ou sans espace après son nom !"},
    {28155, u8"Balise mal formée !"},
    {28156, u8"Octets qui ne forment aucun caractère dans l'encodage du document !"},
    {28157, u8"Entités imbriquées les unes dans les autres trop profondément !"},
    {28158, u8"L'encodage déclaré contredit la marque d'ordre des octets ou les premiers octets du document !"},
};

// German, Switzerland (2055).
Message const kGerman[] = {
    {28100,
     u8"Bei der Bearbeitung der erhaltenen XML-Datei %s ist ein Fehler auf der Zeile %d (Spalte %d) aufgetreten."},
    {28102, u8"Fehler im Kopf der XML-Datei (ungültiges Zeichen gefunden)!"},
    {28103, u8"Fehler im Kopf der erhaltenen XML-Datei (es wurde das Zeichen '=' erwartet)"},
    {28109, u8"In der erhaltenen XML-Datei besteht keine Entsprechung zwischen den Tag-Anfangs- und Tag-Ende-Zeichen!"},
    {28110, u8"Unerwartetes Dateiende!"},
    {28111, u8"Kommentar nicht beendet!"},
    {28112, u8"Zeichenkette nicht beendet!"},
    {28113, u8"Tag-Anfangs- o. -Ende-Zeichen unvollständig!"},
    {28114, u8"Unzulässiges Zeichen gefunden!"},
    {28115, u8"Unzulässiger Tagname!"},
    {28116, u8"Unerwartetes Zeichen in einer Attributdefinition!"},
    {28117, u8"Attributwert unzulässig!"},
    {28118, u8"Unzulässige Tagdefinition!"},
    {28119, u8"Tag-Ende-Zeichen nicht benannt!"},
    {28120, u8"Form des Tag-Ende-Zeichens unzulässig!"},
    {28121, u8"Unerwartete Daten!"},
    {28122, u8"Unerwartetes Dateiende, der Stapel ist nicht leer!"},
    {28123, u8"Keine Entsprechung zwischen Tag-Anfangs- und -Ende-Zeichen!"},
    {28124, u8"Unerwartetes Ereignis!"},
    {28125, u8"CDATA non terminé !"},
    {28127, u8"L'encodage du fichier XML n'est pas connu (l'entête <?xml... n'a pas été trouvée) !"},
    {28128, u8"Unzulässiger Name: ein Zeichen passt nicht in einen XML-Namen!"},
    {28129, u8"In XML unzulässiges Zeichen!"},
    {28130, u8"XML-Deklaration nicht ganz am Anfang des Dokuments!"},
    {28131, u8"XML-Deklaration fehlerhaft (version, encoding, standalone)!"},
    {28132, u8"Attributwert ohne Anführungszeichen!"},
    {28133, u8"Zeichen '<' in einem Attributwert!"},
    {28134, u8"Doppeltes Attribut in einem Tag!"},
    {28135, u8"Zeichen '&' ohne gültige Referenz!"},
    {28136, u8"Referenz auf ein in XML unzulässiges Zeichen!"},
    {28137, u8"Referenz auf eine nicht deklarierte Entität!"},
    {28138, u8"Zeichenfolge '--' in einem Kommentar!"},
    {28139, u8"Zeichenfolge ']]>' im Text!"},
    {28140, u8"Verarbeitungsanweisung namens 'xml' (reservierter Name)!"},
    {28141, u8"Namensraum-Präfix nicht deklariert!"},
    {28142, u8"Unzulässige Namensraum-Deklaration!"},
    {28143, u8"Unzulässiger qualifizierter Name (Doppelpunkt falsch gesetzt)!"},
    {28144, u8"Text oder Referenz ausserhalb des Wurzelelements!"},
    {28145, u8"Zweites Wurzelelement!"},
    {28146, u8"Dokument ohne Wurzelelement!"},
    {28147, u8"Fehlerhafte Deklaration in der DTD!"},
    {28148, u8"Parameter-Entität innerhalb einer Deklaration referenziert!"},
    {28149, u8"Dokumenttyp-Deklaration falsch platziert oder wiederholt!"},
    {28150, u8"Entität, die sich selbst referenziert!"},
    {28151, u8"Referenz auf eine nicht analysierte Entität oder auf eine externe Entität in einem Attributwert!"},
    {28152, u8"Text einer Entität an der Stelle ihrer Referenz fehlerhaft!"},
    {28153, u8"Unbekannte Konstruktion '<!'!"},
    {28154, u8"Verarbeitungsanweisung ohne Namen oder ohne Leerraum nach dem Namen!"},
    {28155, u8"Fehlerhaftes Tag!"},
    {28156, u8"Bytes, die in der Codierung des Dokuments kein Zeichen ergeben!"},
    {28157, u8"Zu tief ineinander verschachtelte Entitäten!"},
    {28158,
     u8"Die deklarierte Codierung widerspricht der Bytereihenfolge-Markierung oder den ersten Bytes des Dokuments!"},
};

// English (1033).
Message const kEnglish[] = {
    {28100, u8"An error occurred at line %d (column %d) while processing the XML document received: %s"},
    {28102, u8"Error in the header of the XML document received (an invalid character was found)!"},
    {28103, u8"Error in the header of the XML document received ('=' was expected)"},
    {28109, u8"Start and end tags do not match in the XML document received!"},
    {28110, u8"Unexpected end of file!"},
    {28111, u8"Unterminated comment!"},
    {28112, u8"Unterminated string literal!"},
    {28113, u8"Truncated tag!"},
    {28114, u8"Forbidden character found!"},
    {28115, u8"Invalid tag name!"},
    {28116, u8"Unexpected character in an attribute definition!"},
    {28117, u8"Invalid attribute value!"},
    {28118, u8"Invalid tag definition!"},
    {28119, u8"End tag without a name!"},
    {28120, u8"Malformed end tag!"},
    {28121, u8"Unexpected data!"},
    {28122, u8"Unexpected end of file, the element stack is not empty!"},
    {28123, u8"End tag does not match the start tag!"},
    {28124, u8"Unexpected event!"},
    {28125, u8"Unterminated CDATA section!"},
    {28127, u8"The encoding of the XML document is unknown (the <?xml... header was not found)!"},
    {28128, u8"Invalid name: a character that an XML name cannot hold!"},
    {28129, u8"Character not allowed in an XML document!"},
    {28130, u8"XML declaration elsewhere than at the very start of the document!"},
    {28131, u8"Malformed XML declaration (version, encoding, standalone)!"},
    {28132, u8"Attribute value without quotes!"},
    {28133, u8"'<' in an attribute value!"},
    {28134, u8"Attribute given twice in one tag!"},
    {28135, u8"'&' that does not begin a well-formed reference!"},
    {28136, u8"Reference to a character that XML does not allow!"},
    {28137, u8"Reference to an undeclared entity!"},
    {28138, u8"'--' inside a comment!"},
    {28139, u8"']]>' in text!"},
    {28140, u8"Processing instruction named 'xml' (a reserved name)!"},
    {28141, u8"Undeclared namespace prefix!"},
    {28142, u8"Forbidden namespace declaration!"},
    {28143, u8"Invalid qualified name (misplaced colon)!"},
    {28144, u8"Text or reference outside the root element!"},
    {28145, u8"Second root element!"},
    {28146, u8"Document without a root element!"},
    {28147, u8"Malformed declaration in the DTD!"},
    {28148, u8"Parameter-entity reference inside a declaration!"},
    {28149, u8"Document type declaration misplaced or repeated!"},
    {28150, u8"Entity that refers to itself!"},
    {28151, u8"Reference to an unparsed entity, or to an external entity in an attribute value!"},
    {28152, u8"Entity text not well-formed where it is referred to!"},
    {28153, u8"Unknown '<!' construct!"},
    {28154, u8"Processing instruction without a name or without a blank after its name!"},
    {28155, u8"Malformed tag!"},
    {28156, u8"Bytes that make no character in the document's encoding!"},
    {28157, u8"Entities nested within one another too deep!"},
    {28158, u8"The declared encoding contradicts the byte order mark or the first bytes of the document!"},
};

// Compares ids row by row and hands back the pointer stored in the table, not a copy. The count is
// a parameter because an array passed as a pointer loses its length. With 52 rows in a table, the
// last id, 28158, costs 52 comparisons.
char8_t const* Find(Message const* table, std::size_t count, unsigned int id)
{
    // Does not stop at a larger id, so the rows need not be sorted for the result to be right. For
    // 28103 it passes 28100 and 28102 and matches at i = 2.
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].id == id) return table[i].text;
    // No row holds a null text, so null has one meaning here: the id is not in this table, as with
    // 28101.
    return nullptr;
}

}  // namespace

// Works in two stages, the lookup and then the conversion. The result depends on the lookup alone,
// and on success the former content of `text` is replaced, not added to.
bool LoadMessageText(unsigned int id, unsigned int language, Chaine& text)
{
    // French has no test of its own: it is the last branch, so 1036 and an unlisted number such as
    // 1031 end in the same table. Each std::size must name the same array as the argument before
    // it, or the scan would stop early or run past the end; it also lets rows be added without
    // touching this line. A further language needs its branch ahead of the last one.
    char8_t const* utf8 = language == kLanguageGerman    ? Find(kGerman, std::size(kGerman), id)
                          : language == kLanguageEnglish ? Find(kEnglish, std::size(kEnglish), id)
                                                         : Find(kFrench, std::size(kFrench), id);
    // Has to come before strlen, which needs a valid pointer. The French table does not stand in
    // for a row missing from the German or English one: such an id fails here.
    if (!utf8) return false;
    // The tables are kept as UTF-8 and served in the text code page.
    auto const* bytes = reinterpret_cast<unsigned char const*>(utf8);
    // Counts bytes, not characters, and leaves out the closing zero. "Commentaire non terminé !"
    // has 25 characters but gives 26, because é takes two bytes.
    std::size_t size = std::strlen(reinterpret_cast<char const*>(utf8));
    // Decoding goes into a local string, so the caller's `text` keeps its old value until the new
    // one is complete.
    Chaine converted;
    // The UTF-8 byte count is enough room: a character takes at least one byte in UTF-8 and a
    // single byte in Windows-1252, so the output cannot be longer than the input. The length must
    // be set before decoding, which writes straight through `out`.
    char* out = converted.GetBufferSetLength(static_cast<unsigned int>(size));
    std::size_t used = 0, replaced = 0;
    // The first `size` bounds the bytes read and the second the room in `out`. The returned `n` is
    // the length that counts from here on.
    std::size_t n = DecodeUtf8(bytes, size, out, size, true, used, replaced);
    // Drops the tail of the buffer that decoding did not fill. For 28111 in French, 25 of the 26
    // characters are kept; without this step the text would carry a stray character at its end. A
    // pure ASCII text keeps its full length.
    converted.Truncate(static_cast<unsigned int>(n));
    text = converted;
    return true;
}

}  // namespace vovoze::detail
