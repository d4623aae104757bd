#include <vovoze/settings/ESaveInetFile.h>

#include <vovoze/imported/EInetConfig.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EVariant.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/settings/detail/SettingsFile.h>
#include <vovoze/settings/detail/SettingsTree.h>

using namespace vovoze::detail;

namespace {

Chaine SaveInetKey() { return KeyText(kSaveInetKeySetting, kSaveInetKeyDefault); }

}  // namespace

ESaveInetFile::ESaveInetFile(Chaine const& fileName) : m_fileName(fileName) {}

ESaveInetFile::ESaveInetFile(ESaveInetFile const& other) = default;

ESaveInetFile& ESaveInetFile::operator=(ESaveInetFile const& other) = default;

ESaveInetFile::~ESaveInetFile() = default;

Chaine ESaveInetFile::GetDefaultFileName() const { return "SaveInet.xml"; }

bool ESaveInetFile::ReadTo(ESaveInetConfig& config) const
{
    try {
        Chaine const path = SettingsFilePath(GetDefaultFileName(), false);
        EXMLReader reader;
        if (!ReadSettingsTree(reader, path)) return false;
        EXMLElement const& root = static_cast<EXMLReader const&>(reader).Data();

        EVariant const* stored = LastChildValue(root, "Password");
        Chaine const digits = stored ? stored->AsChaine() : Chaine();
        // An empty element stands for no password; it is not decoded.
        Chaine const password = digits.IsEmpty() ? Chaine() : RevealPassword(digits, SaveInetKey());
        EVariant const* mail = LastChildValue(root, "ContactMail");
        Chaine const contactMail = mail ? mail->AsChaine() : Chaine();

        config.SetPassword(password);
        config.SetMail(contactMail);
        return true;
    } catch (EInetException const&) {
        return false;
    }
}

bool ESaveInetFile::WriteFrom(ESaveInetConfig const& config) const
{
    try {
        Chaine const path = SettingsFilePath(GetDefaultFileName(), true);
        Chaine const digits = ProtectPassword(config.GetPassword(), SaveInetKey());
        EXMLReader reader;
        EXMLElement& root = reader.Create(Chaine("INetSave"));
        SetChild(root, "Password", EVariant(digits));
        SetChild(root, "ContactMail", EVariant(config.GetMail()));
        WriteSettingsTree(reader, path);
        return true;
    } catch (EInetException const&) {
        return false;
    }
}
