/*
 * Turns a file layout and a row of texts into a small XML tree and back, encoding the fields
 * marked as passwords on the way. Both functions clear the thread's failure reason first, do all
 * work that can fail before they change anything the caller sees, and turn an EInetException into
 * false with its message recorded.
 */
#include <vovoze/settings/detail/PasswordFile.h>

#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EVariant.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/settings/detail/SettingsFile.h>
#include <vovoze/settings/detail/SettingsTree.h>

#include <vector>

namespace vovoze::detail {

bool ReadPasswordFile(PasswordFileLayout const& layout, Chaine const& fileName, std::span<Chaine> values,
                      EarlierPasswordForm const& earlier)
{
    ClearSettingsFailure();
    try {
        Chaine const path = SettingsFilePath(fileName, false);
        EXMLReader reader;
        if (!ReadSettingsTree(reader, path)) return SettingsFailure("The file holds no element");
        EXMLElement const& root = static_cast<EXMLReader const&>(reader).Data();

        // Everything is read before a value is given back.
        std::vector<Chaine> read(layout.fields.size());
        for (std::size_t i = 0; i < layout.fields.size(); ++i) {
            // Null when the root has no such child; the field then reads as empty.
            EVariant const* stored = LastChildValue(root, layout.fields[i].name);
            Chaine text = stored ? stored->AsChaine() : Chaine();
            if (!layout.fields[i].password || text.IsEmpty())
                read[i] = text;  // an empty element stands for no password; it is not decoded
            else if (earlier && !IsProtectedForm(text))
                read[i] = earlier(text);
            else
                read[i] = RevealPassword(text, KeyText(layout.keySetting, layout.keyDefault));
        }
        // The shorter of the two lengths limits the copy, so a caller may pass fewer values than
        // the layout has fields.
        for (std::size_t i = 0; i < read.size() && i < values.size(); ++i) values[i] = read[i];
        return true;
    } catch (EInetException const& e) {
        return SettingsFailure(e.Message());
    }
}

bool WritePasswordFile(PasswordFileLayout const& layout, Chaine const& fileName, std::span<Chaine const> values)
{
    ClearSettingsFailure();
    try {
        Chaine const path = SettingsFilePath(fileName, true);
        EXMLReader reader;
        EXMLElement& root = reader.Create(Chaine(layout.root));
        for (std::size_t i = 0; i < layout.fields.size(); ++i) {
            // A field without a value is still written, as empty text, which keeps the file's
            // elements complete and in order.
            Chaine const value = i < values.size() ? values[i] : Chaine();
            bool const password = layout.fields[i].password;
            SetChild(
                root, layout.fields[i].name,
                EVariant(password ? ProtectPassword(value, KeyText(layout.keySetting, layout.keyDefault)) : value));
        }
        // The tree is complete by now, so a password that is too long has already thrown and the
        // old file was not touched.
        WriteSettingsTree(reader, path);
        return true;
    } catch (EInetException const& e) {
        return SettingsFailure(e.Message());
    }
}

}  // namespace vovoze::detail
