// Proxy settings: EInetProxy (server, port, user name, password) and its HTTP and FTP forms.
// Values; the fields are public and may be read directly.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EInetProxy {
public:
    // No proxy: empty server, port 0, no user.
    EInetProxy();
    EInetProxy(Chaine const& server, unsigned short port);
    EInetProxy(EInetProxy const& other);
    EInetProxy& operator=(EInetProxy const& other);
    virtual ~EInetProxy();

    void SetServer(Chaine const& server, unsigned short port);
    // The credentials sent to the proxy; `kind` 0 is basic authentication.
    void SetAuthorization(Chaine const& userName, Chaine const& password, unsigned int kind = 0);

    Chaine const& GetServer() const noexcept { return m_server; }
    unsigned short GetPort() const noexcept { return m_port; }
    Chaine const& GetUsername() const noexcept { return m_userName; }
    Chaine const& GetPassword() const noexcept { return m_password; }
    unsigned int GetAuthorizationKind() const noexcept { return m_authorization; }
    // True when a proxy server is set (an empty server means a direct connection).
    bool IsSet() const noexcept { return !m_server.IsEmpty(); }

    Chaine m_server;
    unsigned short m_port = 0;
    Chaine m_userName;
    Chaine m_password;
    unsigned int m_authorization = 0;
};

class VOVOZE_API EHTTPProxy : public EInetProxy {
public:
    EHTTPProxy();
    EHTTPProxy(Chaine const& server, unsigned short port);
    EHTTPProxy(EHTTPProxy const& other);
    EHTTPProxy& operator=(EHTTPProxy const& other);
    ~EHTTPProxy() override;
};

class VOVOZE_API EFTPProxy : public EInetProxy {
public:
    // How the FTP client reaches the server through the proxy (other values are kept as given).
    enum _AccessMode : unsigned int {
        eAccessDirect = 0,      // no proxy
        eAccessUserAtHost = 1,  // USER user@host
        eAccessSite = 2,        // SITE host
        eAccessOpen = 3         // OPEN host, the default
    };

    EFTPProxy();
    EFTPProxy(Chaine const& server, unsigned short port);
    EFTPProxy(EFTPProxy const& other);
    EFTPProxy& operator=(EFTPProxy const& other);
    ~EFTPProxy() override;

    void SetPassiveMode(bool passive) noexcept { m_passive = passive; }
    void SetAccessMode(unsigned int mode) noexcept { m_accessMode = static_cast<_AccessMode>(mode); }
    bool IsPassiveMode() const noexcept { return m_passive; }
    _AccessMode GetAccessMode() const noexcept { return m_accessMode; }

    bool m_passive = false;
    _AccessMode m_accessMode = eAccessOpen;
};
