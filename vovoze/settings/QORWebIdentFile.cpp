/*
 * Stores a web identity through the shared password-file functions, and supplies the decoder for
 * passwords kept in the older Base64 form.
 */
#include <vovoze/settings/QORWebIdentFile.h>

#include <vovoze/imported/EBase64.h>
#include <vovoze/imported/EInetConfig.h>
#include <vovoze/settings/detail/PasswordFile.h>
#include <vovoze/settings/detail/SettingsFile.h>

using namespace vovoze::detail;

namespace {

// ReadTo and WriteFrom rely on this order: `values[0]` is the password and `values[1]` the user
// name.
constexpr PasswordFileField kFields[] = {{"Password", true}, {"Username", false}};
constexpr PasswordFileLayout kLayout = {"IWebIdent", kWebIdentKeySetting, kWebIdentKeyDefault, kFields};

// Swaps the case of the ASCII letters; every other byte, those above 127 included, is kept.
Chaine SwapAsciiCase(Chaine text)
{
    for (unsigned int i = 0; i < text.Length(); ++i) {
        char c = text[i];
        // Upper and lower case ASCII letters lie 32 apart, so 'A' (65) becomes 'a' (97) and "aBc1"
        // becomes "AbC1". Swapping twice restores the text.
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

// Decoding has to come first: case carries meaning in Base64, so swapping the encoded text would
// change the bytes it stands for.
Chaine QORWebIdentFile::Deryptage(Chaine& text) const { return SwapAsciiCase(EBase64::DecodeAsChaine(text)); }

bool QORWebIdentFile::ReadTo(QORWebIdent& identity) const
{
    Chaine values[2];
    // The lambda lets ReadPasswordFile call Deryptage, which is a private member and needs `this`.
    if (!ReadPasswordFile(kLayout, GetDefaultFileName(), values, [this](Chaine& text) { return Deryptage(text); }))
        return false;
    identity.SetPassword(values[0]);
    identity.SetUsername(values[1]);
    return true;
}

bool QORWebIdentFile::WriteFrom(QORWebIdent const& identity) const
{
    Chaine const values[] = {identity.GetPassword(), identity.GetUsername()};
    return WritePasswordFile(kLayout, GetDefaultFileName(), values);
}
