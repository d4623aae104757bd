/*
 * Keeps a password and a contact mail in an XML file by describing its layout in constants and
 * leaving the work to ReadPasswordFile and WritePasswordFile.
 */
#include <vovoze/settings/ESaveInetFile.h>

#include <vovoze/imported/EInetConfig.h>
#include <vovoze/settings/detail/PasswordFile.h>
#include <vovoze/settings/detail/SettingsFile.h>

using namespace vovoze::detail;

namespace {

// The order here is the order of `values` in ReadTo and WriteFrom: index 0 is the password, index
// 1 the mail. A further field needs a slot in both arrays. The flag is true for the protected
// field.
constexpr PasswordFileField kFields[] = {{"Password", true}, {"ContactMail", false}};
constexpr PasswordFileLayout kLayout = {"INetSave", kSaveInetKeySetting, kSaveInetKeyDefault, kFields};

}  // namespace

ESaveInetFile::ESaveInetFile(Chaine const& fileName) : m_fileName(fileName) {}

ESaveInetFile::ESaveInetFile(ESaveInetFile const& other) = default;

ESaveInetFile& ESaveInetFile::operator=(ESaveInetFile const& other) = default;

ESaveInetFile::~ESaveInetFile() = default;

Chaine ESaveInetFile::GetDefaultFileName() const { return "SaveInet.xml"; }

bool ESaveInetFile::ReadTo(ESaveInetConfig& config) const
{
    Chaine values[2];
    if (!ReadPasswordFile(kLayout, GetDefaultFileName(), values)) return false;
    config.SetPassword(values[0]);
    config.SetMail(values[1]);
    return true;
}

bool ESaveInetFile::WriteFrom(ESaveInetConfig const& config) const
{
    Chaine const values[] = {config.GetPassword(), config.GetMail()};
    return WritePasswordFile(kLayout, GetDefaultFileName(), values);
}
