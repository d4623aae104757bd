/*
 * Holds proxy settings as plain values: the setters store what they are given without checking it,
 * and the HTTP and FTP forms pass server and port to the shared base.
 */
#include <vovoze/imported/EInetProxy.h>

EInetProxy::EInetProxy() = default;
EInetProxy::EInetProxy(Chaine const& server, unsigned short port) : m_server(server), m_port(port) {}
EInetProxy::EInetProxy(EInetProxy const& other) = default;
EInetProxy& EInetProxy::operator=(EInetProxy const& other) = default;
EInetProxy::~EInetProxy() = default;

// Leaves the credentials as they were, so a change of server keeps the earlier user name and
// password unless SetAuthorization is called too.
void EInetProxy::SetServer(Chaine const& server, unsigned short port)
{
    m_server = server;
    m_port = port;
}

void EInetProxy::SetAuthorization(Chaine const& userName, Chaine const& password, unsigned int kind)
{
    m_userName = userName;
    m_password = password;
    m_authorization = kind;
}

EHTTPProxy::EHTTPProxy() = default;
EHTTPProxy::EHTTPProxy(Chaine const& server, unsigned short port) : EInetProxy(server, port) {}
EHTTPProxy::EHTTPProxy(EHTTPProxy const& other) = default;
EHTTPProxy& EHTTPProxy::operator=(EHTTPProxy const& other) = default;
EHTTPProxy::~EHTTPProxy() = default;

EFTPProxy::EFTPProxy() = default;
EFTPProxy::EFTPProxy(Chaine const& server, unsigned short port) : EInetProxy(server, port) {}
EFTPProxy::EFTPProxy(EFTPProxy const& other) = default;
EFTPProxy& EFTPProxy::operator=(EFTPProxy const& other) = default;
EFTPProxy::~EFTPProxy() = default;
