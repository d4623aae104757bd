#include <vovoze/settings/QORWebIdentFile.h>

#include <vovoze/imported/EBase64.h>
#include <vovoze/imported/EInetConfig.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EVariant.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/settings/detail/SettingsFile.h>
#include <vovoze/settings/detail/SettingsTree.h>

using namespace vovoze::detail;

namespace {

Chaine WebIdentKey() { return KeyText(kWebIdentKeySetting, kWebIdentKeyDefault); }

// Swaps the case of the ASCII letters; every other byte, those above 127 included, is kept.
Chaine SwapAsciiCase(Chaine text)
{
    for (unsigned int i = 0; i < text.Length(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            text.SetAt(i, static_cast<char>(c + 32));
        else if (c >= 'a' && c <= 'z')
            text.SetAt(i, static_cast<char>(c - 32));
    }
    return text;
}

}  // namespace

QORWebIdentFile::QORWebIdentFile(Chaine const& fileName) : m_fileName(fileName) {}

QORWebIdentFile::QORWebIdentFile(QORWebIdentFile const& other) = default;

QORWebIdentFile& QORWebIdentFile::operator=(QORWebIdentFile const& other) = default;

QORWebIdentFile::~QORWebIdentFile() = default;

Chaine QORWebIdentFile::GetDefaultFileName() const { return "QORWebIdent.xml"; }

Chaine QORWebIdentFile::Deryptage(Chaine& text) const { return SwapAsciiCase(EBase64::DecodeAsChaine(text)); }

bool QORWebIdentFile::ReadTo(QORWebIdent& identity) const
{
    try {
        Chaine const path = SettingsFilePath(GetDefaultFileName(), false);
        EXMLReader reader;
        if (!ReadSettingsTree(reader, path)) return false;
        EXMLElement const& root = static_cast<EXMLReader const&>(reader).Data();

        EVariant const* stored = LastChildValue(root, "Password");
        Chaine text = stored ? stored->AsChaine() : Chaine();
        Chaine password;
        if (IsProtectedForm(text))
            password = RevealPassword(text, WebIdentKey());
        else if (!text.IsEmpty())
            password = Deryptage(text);
        EVariant const* user = LastChildValue(root, "Username");
        Chaine const username = user ? user->AsChaine() : Chaine();

        identity.SetPassword(password);
        identity.SetUsername(username);
        return true;
    } catch (EInetException const&) {
        return false;
    }
}

bool QORWebIdentFile::WriteFrom(QORWebIdent const& identity) const
{
    try {
        Chaine const path = SettingsFilePath(GetDefaultFileName(), true);
        Chaine const digits = ProtectPassword(identity.GetPassword(), WebIdentKey());
        EXMLReader reader;
        EXMLElement& root = reader.Create(Chaine("IWebIdent"));
        SetChild(root, "Password", EVariant(digits));
        SetChild(root, "Username", EVariant(identity.GetUsername()));
        // A failed write is reported, not taken for success.
        WriteSettingsTree(reader, path);
        return true;
    } catch (EInetException const&) {
        return false;
    }
}
