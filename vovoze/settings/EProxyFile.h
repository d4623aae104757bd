// Proxy settings files: "Proxy.xml" (EProxyFile), "ProxyHTTP.xml" (EProxyFileHTTP) and
// "ProxyFTP.xml" (EProxyFileFTP), kept in the settings folder unless a path is given.
//
// A file is a Windows-1252 XML document with the root "Proxy" and one child per setting, in
// this order: Server, Port, Username, Password (the password protected under the key text
// Crypt.ProxyKey, as 64 upper-case hexadecimal digits), then for the FTP file PassiveMode and
// AccessMode. On reading, the root's name is not checked, the last child of a name counts,
// unknown children are ignored and a missing child gives its default (empty text, port 80,
// passive mode off, access mode 3).
//
// Every read and write handles the whole file; nothing is cached. A write replaces the file
// atomically (mode 0600): a failed or interrupted write leaves the previous file whole. Errors
// are not thrown: ReadTo and WriteFrom return false, and a failed ReadTo leaves the proxy as
// it was. No locks: callers that share a file between threads or processes serialise calls.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class EInetProxy;
class EHTTPProxy;
class EFTPProxy;
class EXMLElement;

class VOVOZE_API EProxyFile {
public:
    // `fileName` is the file's path, used unchanged; empty means GetDefaultFileName() in the
    // settings folder.
    EProxyFile(Chaine const& fileName = Chaine());
    EProxyFile(EProxyFile const& other);
    EProxyFile& operator=(EProxyFile const& other);
    virtual ~EProxyFile();

    // Reads the file into `proxy` (server and port, then user name and password with
    // authorization kind 0, then ReadXMLInfo). True when the file was read and ReadXMLInfo
    // agreed; on false the proxy is unchanged unless ReadXMLInfo itself failed after the
    // common settings were given to it.
    bool ReadTo(EInetProxy& proxy) const;
    // Writes `proxy` to the file. False, leaving the previous file as it was, when WriteXMLInfo
    // refuses, when the password is too long for its protected form, or on any file error.
    bool WriteFrom(EInetProxy const& proxy) const;

    // The path given to the constructor (empty for the default location).
    Chaine const& FileName() const noexcept { return m_fileName; }

protected:
    // Adds the elements of a derived file to `root` after the common ones; false cancels the
    // write. The base adds nothing.
    virtual bool WriteXMLInfo(EInetProxy const& proxy, EXMLElement& root) const;
    // Reads the elements of a derived file from `root` into `proxy`; false makes ReadTo fail.
    // The base reads nothing.
    virtual bool ReadXMLInfo(EInetProxy& proxy, EXMLElement const& root) const;
    // The file name used in the settings folder when no path was given.
    virtual Chaine GetDefaultFileName() const;

private:
    Chaine PathFor(bool forWriting) const;

    Chaine m_fileName;
};

class VOVOZE_API EProxyFileHTTP : public EProxyFile {
public:
    EProxyFileHTTP(Chaine const& fileName = Chaine());
    EProxyFileHTTP(EProxyFileHTTP const& other);
    EProxyFileHTTP& operator=(EProxyFileHTTP const& other);
    ~EProxyFileHTTP() override;

    bool ReadTo(EHTTPProxy& proxy) const;
    bool WriteFrom(EHTTPProxy const& proxy) const;

protected:
    // "ProxyHTTP.xml".
    Chaine GetDefaultFileName() const override;
};

class VOVOZE_API EProxyFileFTP : public EProxyFile {
public:
    EProxyFileFTP(Chaine const& fileName = Chaine());
    EProxyFileFTP(EProxyFileFTP const& other);
    EProxyFileFTP& operator=(EProxyFileFTP const& other);
    ~EProxyFileFTP() override;

    // The typed forms: the FTP elements are read into and written from `proxy`.
    bool ReadTo(EFTPProxy& proxy) const;
    bool WriteFrom(EFTPProxy const& proxy) const;

protected:
    // Appends PassiveMode and AccessMode. Given a proxy that is not an EFTPProxy (through the
    // untyped EProxyFile forms), it appends nothing.
    bool WriteXMLInfo(EInetProxy const& proxy, EXMLElement& root) const override;
    // Sets the passive-mode flag, then the access mode. Given a proxy that is not an
    // EFTPProxy, it reads nothing.
    bool ReadXMLInfo(EInetProxy& proxy, EXMLElement const& root) const override;
    // "ProxyFTP.xml".
    Chaine GetDefaultFileName() const override;
};
