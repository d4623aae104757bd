/*
 * Moves proxy settings between an EInetProxy and an XML file by way of a tree of EXMLElement.
 * EProxyFile holds the common steps and calls virtual functions for what differs: the default file
 * name and the extra elements. The HTTP class changes only the name, while the FTP class also adds
 * elements of its own. An EInetException thrown inside ReadTo or WriteFrom is caught there and
 * becomes a false result.
 */
#include <vovoze/settings/EProxyFile.h>

#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetProxy.h>
#include <vovoze/imported/EVariant.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/settings/detail/SettingsFile.h>
#include <vovoze/settings/detail/SettingsTree.h>

using namespace vovoze::detail;

namespace {

constexpr unsigned short kDefaultPort = 80;
constexpr unsigned int kDefaultAccessMode = 3;

// Both directions take the key text from here; with different keys, ReadTo could not recover a
// password stored by WriteFrom.
Chaine ProxyKey() { return KeyText(kProxyKeySetting, kProxyKeyDefault); }

Chaine TextOf(EXMLElement const& root, char const* name)
{
    EVariant const* value = LastChildValue(root, name);
    return value ? value->AsChaine() : Chaine();
}

}  // namespace

// ---- EProxyFile ----

EProxyFile::EProxyFile(Chaine const& fileName) : m_fileName(fileName) {}

EProxyFile::EProxyFile(EProxyFile const& other) = default;

EProxyFile& EProxyFile::operator=(EProxyFile const& other) = default;

EProxyFile::~EProxyFile() = default;

// `forWriting` matters only for the default location. The virtual GetDefaultFileName lets this one
// function serve the derived classes too.
Chaine EProxyFile::PathFor(bool forWriting) const
{
    return m_fileName.IsEmpty() ? SettingsFilePath(GetDefaultFileName(), forWriting) : m_fileName;
}

bool EProxyFile::ReadTo(EInetProxy& proxy) const
{
    ClearSettingsFailure();
    try {
        Chaine const path = PathFor(false);
        EXMLReader reader;
        if (!ReadSettingsTree(reader, path)) return SettingsFailure("The file holds no element");
        EXMLElement const& root = static_cast<EXMLReader const&>(reader).Data();

        // Everything is read before the proxy is touched.
        Chaine const server = TextOf(root, "Server");
        EVariant const* port = LastChildValue(root, "Port");
        // The default is for a missing child only: a stored 0 stays 0. The mask keeps the low 16
        // bits, so 65616 would become 80.
        unsigned short const portNumber = port ? static_cast<unsigned short>(port->AsUInt64() & 0xFFFFu) : kDefaultPort;
        Chaine const username = TextOf(root, "Username");
        EVariant const* password = LastChildValue(root, "Password");
        // Revealed before the first setter call, so that an exception raised here finds the proxy
        // still untouched.
        Chaine const plain = password ? RevealPassword(password->AsChaine(), ProxyKey()) : Chaine();

        proxy.SetServer(server, portNumber);
        proxy.SetAuthorization(username, plain, 0);
        return ReadXMLInfo(proxy, root) || SettingsFailure("The settings of this kind of file could not be read");
    } catch (EInetException const& e) {
        return SettingsFailure(e.Message());
    }
}

bool EProxyFile::WriteFrom(EInetProxy const& proxy) const
{
    ClearSettingsFailure();
    try {
        Chaine const path = PathFor(true);
        EXMLReader reader;
        EXMLElement& root = reader.Create(Chaine("Proxy"));
        SetChild(root, "Server", EVariant(proxy.GetServer()));
        SetChild(root, "Port", EVariant(static_cast<int>(proxy.GetPort())));
        SetChild(root, "Username", EVariant(proxy.GetUsername()));
        SetChild(root, "Password", EVariant(ProtectPassword(proxy.GetPassword(), ProxyKey())));
        // Asked before WriteSettingsTree: up to this point only the tree in memory has changed, so
        // a refusal costs the file on disk nothing.
        if (!WriteXMLInfo(proxy, root)) return SettingsFailure("This kind of file refused to write the settings");
        WriteSettingsTree(reader, path);
        return true;
    } catch (EInetException const& e) {
        return SettingsFailure(e.Message());
    }
}

bool EProxyFile::WriteXMLInfo(EInetProxy const&, EXMLElement&) const { return true; }

bool EProxyFile::ReadXMLInfo(EInetProxy&, EXMLElement const&) const { return true; }

Chaine EProxyFile::GetDefaultFileName() const { return "Proxy.xml"; }

// ---- EProxyFileHTTP ----

EProxyFileHTTP::EProxyFileHTTP(Chaine const& fileName) : EProxyFile(fileName) {}

EProxyFileHTTP::EProxyFileHTTP(EProxyFileHTTP const& other) = default;

EProxyFileHTTP& EProxyFileHTTP::operator=(EProxyFileHTTP const& other) = default;

EProxyFileHTTP::~EProxyFileHTTP() = default;

// The base class must be named: this ReadTo hides the inherited one, so a plain ReadTo(proxy)
// would call itself without end. The other typed forms follow the same rule.
bool EProxyFileHTTP::ReadTo(EHTTPProxy& proxy) const { return EProxyFile::ReadTo(proxy); }

bool EProxyFileHTTP::WriteFrom(EHTTPProxy const& proxy) const { return EProxyFile::WriteFrom(proxy); }

Chaine EProxyFileHTTP::GetDefaultFileName() const { return "ProxyHTTP.xml"; }

// ---- EProxyFileFTP ----

EProxyFileFTP::EProxyFileFTP(Chaine const& fileName) : EProxyFile(fileName) {}

EProxyFileFTP::EProxyFileFTP(EProxyFileFTP const& other) = default;

EProxyFileFTP& EProxyFileFTP::operator=(EProxyFileFTP const& other) = default;

EProxyFileFTP::~EProxyFileFTP() = default;

bool EProxyFileFTP::ReadTo(EFTPProxy& proxy) const { return EProxyFile::ReadTo(proxy); }

bool EProxyFileFTP::WriteFrom(EFTPProxy const& proxy) const { return EProxyFile::WriteFrom(proxy); }

bool EProxyFileFTP::WriteXMLInfo(EInetProxy const& proxy, EXMLElement& root) const
{
    // The pointer form of dynamic_cast gives null for another kind of proxy, where the reference
    // form would throw. Null is not an error here: returning true lets the write go on with the
    // four common elements.
    auto const* ftp = dynamic_cast<EFTPProxy const*>(&proxy);
    if (!ftp) return true;
    SetChild(root, "PassiveMode", EVariant(ftp->IsPassiveMode()));
    SetChild(root, "AccessMode", EVariant(static_cast<int>(ftp->GetAccessMode())));
    return true;
}

bool EProxyFileFTP::ReadXMLInfo(EInetProxy& proxy, EXMLElement const& root) const
{
    auto* ftp = dynamic_cast<EFTPProxy*>(&proxy);
    if (!ftp) return true;
    EVariant const* access = LastChildValue(root, "AccessMode");
    EVariant const* passive = LastChildValue(root, "PassiveMode");
    // Keeps the low 32 bits of the stored number. A missing child gives 3, but a stored 0 stays 0.
    auto const accessMode = access ? static_cast<unsigned int>(access->AsUInt64() & 0xFFFFFFFFu) : kDefaultAccessMode;
    ftp->SetPassiveMode(passive ? passive->AsBool() : false);
    ftp->SetAccessMode(accessMode);
    return true;
}

Chaine EProxyFileFTP::GetDefaultFileName() const { return "ProxyFTP.xml"; }
