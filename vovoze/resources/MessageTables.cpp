#include <vovoze/resources/detail/MessageTables.h>
#include <vovoze/imported/detail/Codec.h>

#include <cstring>
#include <iterator>

namespace vovoze::detail {

namespace {

struct Message {
    unsigned int id;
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
};

// German, Switzerland (2055).
Message const kGerman[] = {
    {28100, u8"Bei der Bearbeitung der erhaltenen XML-Datei %s ist ein Fehler auf der Zeile %d (Spalte %d) aufgetreten."},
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
};

char8_t const* Find(Message const* table, std::size_t count, unsigned int id)
{
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].id == id) return table[i].text;
    return nullptr;
}

}  // namespace

bool LoadMessageText(unsigned int id, unsigned int language, Chaine& text)
{
    char8_t const* utf8 = language == kLanguageGerman    ? Find(kGerman, std::size(kGerman), id)
                          : language == kLanguageEnglish ? Find(kEnglish, std::size(kEnglish), id)
                                                         : Find(kFrench, std::size(kFrench), id);
    if (!utf8) return false;
    // The tables are kept as UTF-8 and served in the text code page.
    auto const* bytes = reinterpret_cast<unsigned char const*>(utf8);
    std::size_t size = std::strlen(reinterpret_cast<char const*>(utf8));
    Chaine converted;
    char* out = converted.GetBufferSetLength(static_cast<unsigned int>(size));
    std::size_t used = 0, replaced = 0;
    std::size_t n = DecodeUtf8(bytes, size, out, size, true, used, replaced);
    converted.Truncate(static_cast<unsigned int>(n));
    text = converted;
    return true;
}

}  // namespace vovoze::detail
