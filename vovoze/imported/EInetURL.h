// EInetURL: a URL of the form scheme://[user[:password]@]server[:port][/path][?query][#fragment].
// A value; copies are independent.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EInetURL {
public:
    // An empty URL (no server).
    EInetURL();
    // Parses `url`. Without "scheme://" the scheme is http. An empty server, a port that is not
    // a number from 1 to 65535, or a control character or space anywhere throws EInetException.
    explicit EInetURL(Chaine const& url);
    explicit EInetURL(char const* url);
    EInetURL(EInetURL const& other);
    EInetURL& operator=(EInetURL const& other);
    ~EInetURL();

    // The scheme in lower case ("http", "https", "ftp").
    Chaine const& Scheme() const noexcept { return m_scheme; }
    // The server name or address, as written (an IPv6 address without its brackets).
    Chaine const& Server() const noexcept { return m_server; }
    // The port written in the URL; with `withDefault`, the scheme's port when none was written
    // (80 for http, 443 for https, 21 for ftp), else 0.
    unsigned short Port(bool withDefault = true) const noexcept;
    // The path. With `forRequest`, the target of a request line: the path ("/" when empty)
    // followed by "?" and the query when there is one; without, the path as written.
    Chaine Path(bool forRequest = true) const;
    Chaine const& Query() const noexcept { return m_query; }
    Chaine const& UserName() const noexcept { return m_userName; }
    Chaine const& Password() const noexcept { return m_password; }
    // True when the exchange is secured: the scheme is https, or the port is 443.
    bool IsKnownSecurePort() const noexcept;

    // Replaces the server. With `readsPort`, a ":port" at the end of `server` becomes the port;
    // with `resetsPort` (and no port read), the port returns to the scheme's default. Both false:
    // only the server name changes.
    void SetServer(Chaine const& server, bool readsPort = false, bool resetsPort = false);
    // Replaces the port (0: the scheme's default).
    void SetPort(unsigned short port) noexcept { m_port = port; }
    // Replaces the path (a "/" is put in front when missing).
    void SetPath(Chaine const& path);

    // The URL as text: scheme://[user[:password]@]server[:port]path[?query].
    Chaine Text() const;
    // True when no server is set.
    bool IsEmpty() const noexcept { return m_server.IsEmpty(); }

private:
    void Parse(Chaine const& url);

    Chaine m_scheme;
    Chaine m_userName;
    Chaine m_password;
    Chaine m_server;
    unsigned short m_port = 0;
    Chaine m_path;
    Chaine m_query;
};
