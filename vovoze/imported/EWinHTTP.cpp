/*
 * Implements the public HTTP objects as a thin layer over HttpExchange, which holds a request's
 * state and does the work. A session supplies proxy settings, a connection adds server, port and a
 * channel pool, and a request combines them into a route for its exchange. Calls on a request then
 * pass to that exchange, and ReceiveResponse lends it the connection's pool. The two streams write
 * and read bodies through the request. Lifetimes run upwards by reference count: stream holds
 * request, request holds connection, connection holds session.
 */
#include <vovoze/imported/EWinHTTP.h>
#include <vovoze/imported/detail/HttpExchange.h>

using vovoze::detail::HttpExchange;
using vovoze::detail::HttpRoute;

// ---------------------------------------------------------------- EWinHTTPException

EWinHTTPException::EWinHTTPException(eError error, Chaine const& message) : EInetHTTPException(message), m_error(error)
{
}

EWinHTTPException::EWinHTTPException(EWinHTTPException const& other) = default;

EWinHTTPException& EWinHTTPException::operator=(EWinHTTPException const& other) = default;

EWinHTTPException::~EWinHTTPException() = default;

// ---------------------------------------------------------------- EHTTP, EHTTPHeader

char const* EHTTP::VerbName(eVerb verb) noexcept
{
    switch (verb) {
    case GET:
        return "GET";
    case POST:
        return "POST";
    case PUT:
        return "PUT";
    case HEAD:
        return "HEAD";
    }
    // Reached only by a value outside the enumeration, which is sent as POST.
    return "POST";
}

EHTTPHeader::EHTTPHeader() = default;

EHTTPHeader::EHTTPHeader(EHTTPHeader const& other) = default;

EHTTPHeader& EHTTPHeader::operator=(EHTTPHeader const& other) = default;

EHTTPHeader::~EHTTPHeader() = default;

void EHTTPHeader::Add(Chaine const& name, Chaine const& value) { m_lines.Add(EMimeHeaderLine(name, value)); }

// ---------------------------------------------------------------- EWinHTTPSession

EWinHTTPSession::EWinHTTPSession(EHTTPProxy const& proxy) : m_proxy(proxy) {}

EWinHTTPSession::~EWinHTTPSession() = default;

EWinHTTPSession* EWinHTTPSession::Alloc(EHTTPProxy const& proxy)
{
    // The constructor is private, so this runs before any session exists, and therefore before any
    // connection or request that needs one.
    vovoze::detail::HttpGlobalInit();
    return new EWinHTTPSession(proxy);
}

// ---------------------------------------------------------------- EWinHTTPConnection

EWinHTTPConnection::EWinHTTPConnection(Chaine const& server, unsigned short port, EWinHTTPSession* session)
    : m_server(server), m_port(port), m_session(session), m_pool(new vovoze::detail::HttpChannelPool())
{
    // Taken last: if allocating the pool throws, the destructor does not run and no session
    // reference is left behind.
    m_session->AddRef();
}

EWinHTTPConnection::~EWinHTTPConnection()
{
    delete m_pool;
    // May destroy the session, so nothing may use it after this.
    m_session->Release();
}

EWinHTTPConnection* EWinHTTPConnection::Alloc(Chaine const& server, unsigned int port, EWinHTTPSession* session)
{
    if (!session) throw EWinHTTPException(EWinHTTPException::eInvalidRequest, "A connection needs a session");
    // Tested while still an unsigned int: after the cast below, 65616 would pass as port 80.
    if (port == 0 || port > 65535)
        throw EWinHTTPException(EWinHTTPException::eInvalidRequest, Chaine::Format("%u is not a valid port", port));
    // Checked the same way as when a request is built, so that a bad name fails here.
    HttpRoute route;
    route.server = server;
    route.port = static_cast<unsigned short>(port);
    // Built only so that its constructor can throw, then destroyed on return. The proxy settings
    // are not part of this check.
    HttpExchange probe(route, Chaine("/"), EHTTP::GET);
    return new EWinHTTPConnection(server, static_cast<unsigned short>(port), session);
}

EWinHTTPSession* EWinHTTPConnection::Session() const
{
    m_session->AddRef();
    return m_session;
}

// ---------------------------------------------------------------- EWinHTTPRequest

EWinHTTPRequest::EWinHTTPRequest(EWinHTTPConnection* connection, Chaine const& path, unsigned long flags,
                                 EHTTP::eVerb verb)
    : m_connection(connection), m_exchange(nullptr)
{
    // Safe to hold by reference: the connection keeps the session alive, and the settings are
    // copied into the route below.
    EHTTPProxy const& proxy = connection->m_session->Proxy();
    HttpRoute route;
    route.server = connection->ServerName();
    route.port = connection->Port();
    route.secure = (flags & WINHTTP_FLAG_SECURE) == WINHTTP_FLAG_SECURE;
    route.proxyServer = proxy.m_server;
    route.proxyPort = proxy.m_port;
    route.proxyUser = proxy.m_userName;
    route.proxyPassword = proxy.m_password;
    // Created before the connection reference is taken. A bad path makes this throw, and since the
    // destructor of a half-built request does not run, a reference taken earlier would never be
    // released.
    m_exchange = new HttpExchange(std::move(route), path, verb);
    m_connection->AddRef();
}

EWinHTTPRequest::~EWinHTTPRequest()
{
    // The exchange goes first because it works with the connection's pool, and the release after
    // it may destroy the connection and that pool.
    delete m_exchange;
    m_connection->Release();
}

EWinHTTPRequest* EWinHTTPRequest::Alloc(EWinHTTPConnection* connection, Chaine const& path, unsigned long flags,
                                        EHTTP::eVerb verb)
{
    // Must come before the constructor, which reads the session through this pointer.
    if (!connection) throw EWinHTTPException(EWinHTTPException::eInvalidRequest, "A request needs a connection");
    return new EWinHTTPRequest(connection, path, flags, verb);
}

void EWinHTTPRequest::AddRequestHeader(Chaine const& name, Chaine const& value, unsigned long flags)
{
    m_exchange->AddHeader(name, value, flags);
}

void EWinHTTPRequest::Send(void const* data, unsigned int dataLength, unsigned long long totalLength,
                           EHTTPHeader const& extra)
{
    m_exchange->Send(data, dataLength, totalLength, extra);
}

void EWinHTTPRequest::Send(Chaine const& data, unsigned long long totalLength, EHTTPHeader const& extra)
{
    // The text supplies only the first bytes: with 3 characters and a total of 10, the other 7
    // must follow through WriteData.
    m_exchange->Send(data.c_str(), data.Length(), totalLength, extra);
}

void EWinHTTPRequest::WriteData(void const* data, unsigned int size) { m_exchange->Write(data, size); }

void EWinHTTPRequest::EndRequest() { m_exchange->EndBody(); }

// The pool and the counter belong to the connection and are shared by its requests, possibly on
// several threads, hence the atomic counter.
void EWinHTTPRequest::ReceiveResponse() { m_exchange->Receive(*m_connection->m_pool, m_connection->m_opened); }

EHTTPStatusLine EWinHTTPRequest::QueryReplyStatus() const { return m_exchange->Status(); }

Chaine EWinHTTPRequest::QueryHeaderString(unsigned long infoLevel, char const* name) const
{
    return m_exchange->Header(infoLevel, name);
}

unsigned int EWinHTTPRequest::ReadData(void* buffer, unsigned int size)
{
    // Lets a caller read the body without calling ReceiveResponse; any failure of the exchange
    // then surfaces from this read.
    if (!m_exchange->headersIn) ReceiveResponse();
    return m_exchange->Read(buffer, size);
}

// ---------------------------------------------------------------- streams

EWinHTTPRequestOStream::EWinHTTPRequestOStream(EWinHTTPRequest* request, unsigned long long length,
                                               EInetEncodedBuffer::eType encoding)
    : m_request(request), m_encoding(encoding)
{
    if (!m_request) throw EWinHTTPException(EWinHTTPException::eInvalidRequest, "A request stream needs a request");
    HttpExchange& x = *m_request->m_exchange;
    // A request still being built is sent here with no first bytes, leaving the whole body to the
    // stream. One already sent must have announced the same total: after Send with 20 of 100
    // bytes, the stream is still opened with 100, not 80.
    if (x.phase == HttpExchange::eBuilding) {
        m_request->Send(nullptr, 0, length);
    } else if (x.announced != length) {
        throw EWinHTTPException(
            EWinHTTPException::eInvalidRequest,
            Chaine::Format("A body stream of %llu bytes on a request announced with %llu bytes", length, x.announced));
    }
    // Last, because a constructor that throws never reaches the destructor's Release.
    m_request->AddRef();
}

EWinHTTPRequestOStream::~EWinHTTPRequestOStream()
{
    // An exception leaving a destructor would end the process. End is called here and not left to
    // the base destructor, where Write and Close of this class could no longer be reached.
    try {
        End();
    } catch (...) {
        // The request keeps the failure and reports it at ReceiveResponse.
    }
    // Only after End, which may still write to the request.
    m_request->Release();
}

void EWinHTTPRequestOStream::Write(unsigned char const* data, unsigned int size) { m_request->WriteData(data, size); }

// Throws when fewer bytes were written than announced; the caller sees this from an explicit End
// but not from destruction.
void EWinHTTPRequestOStream::Close() { m_request->EndRequest(); }

EWinHTTPRequestIStream::EWinHTTPRequestIStream(EWinHTTPRequest* request) : m_request(request)
{
    if (!m_request) throw EWinHTTPException(EWinHTTPException::eInvalidRequest, "An answer stream needs a request");
    // Only the reference is taken here; the answer is not awaited until the first Read.
    m_request->AddRef();
}

EWinHTTPRequestIStream::~EWinHTTPRequestIStream() { m_request->Release(); }

unsigned int EWinHTTPRequestIStream::Read(unsigned char* buffer, unsigned int size)
{
    // The first call may block while the request is sent and the headers arrive; 0 marks the end
    // of the body.
    return m_request->ReadData(buffer, size);
}

unsigned int EWinHTTPRequestIStream::GetBufferSize() const { return 16 * 1024; }
