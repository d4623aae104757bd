#include <vovoze/webservice/EWebServiceMethod.h>

#include <vovoze/imported/EBase64.h>
#include <vovoze/imported/EInetHTTPException.h>
#include <vovoze/imported/EMimeHeaderLine.h>
#include <vovoze/imported/detail/Utf8Text.h>
#include <vovoze/soap/ESOAPException.h>

#include <string>

namespace {

// Releases one reference of a counted HTTP object on every way out of a scope.
template <class T>
class Held {
public:
    explicit Held(T* object) noexcept : m_object(object) {}
    Held(Held const&) = delete;
    Held& operator=(Held const&) = delete;
    ~Held()
    {
        if (m_object) m_object->Release();
    }
    T* get() const noexcept { return m_object; }
    void Reset() noexcept
    {
        if (m_object) m_object->Release();
        m_object = nullptr;
    }
    T* operator->() const noexcept { return m_object; }

private:
    T* m_object;
};

// The proxy of the connection's session.
EHTTPProxy ProxyOf(EWinHTTPConnection* connection)
{
    Held<EWinHTTPSession> session(connection->Session());
    return session->Proxy();
}

// `url` aimed at the connection's server and port.
EInetURL OnConnection(EInetURL url, EWinHTTPConnection* connection)
{
    url.SetServer(connection->ServerName(), false, false);
    url.SetPort(connection->Port());
    return url;
}

// Flags of WinHTTP's AddRequestHeader: ADD | REPLACE.
constexpr unsigned long kSetHeader = 0xA0000000;

// A user name or password as written in a URL, as the bytes it stands for: the 8-bit text in
// UTF-8, then its %XX escapes decoded (a '%' not followed by two hexadecimal digits stays).
std::string UrlCredential(Chaine const& written)
{
    std::string utf8;
    vovoze::detail::AppendUtf8Of(written, utf8);
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 2 < utf8.size() && hex(utf8[i + 1]) >= 0 && hex(utf8[i + 2]) >= 0) {
            out += static_cast<char>(hex(utf8[i + 1]) * 16 + hex(utf8[i + 2]));
            i += 2;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

// The Authorization header value for the credentials written in `url` ("user:password@"), the
// Basic scheme that command-line HTTP clients use for them; empty without a user name.
Chaine BasicAuthorization(EInetURL const& url)
{
    if (url.UserName().IsEmpty()) return Chaine();
    std::string pair = UrlCredential(url.UserName()) + ":" + UrlCredential(url.Password());
    return "Basic " + EBase64::Encode(pair.data(), static_cast<unsigned int>(pair.size()));
}

}  // namespace

EWebServiceMethod::EWebServiceMethod(EInetURL const& url, Chaine const& uri, Chaine const& method,
                                     Chaine const& namespaceID, EHTTPProxy const& proxy)
    : m_request(uri, method, namespaceID), m_url(url), m_proxy(proxy)
{
}

EWebServiceMethod::EWebServiceMethod(EWinHTTPConnection* connection, EInetURL const& url, Chaine const& uri,
                                     Chaine const& method, Chaine const& namespaceID)
    : m_request(uri, method, namespaceID), m_url(OnConnection(url, connection)), m_proxy(ProxyOf(connection))
{
    m_connection = connection;
    m_connection->AddRef();
}

EWebServiceMethod::EWebServiceMethod(EWebServiceMethod const* other, Chaine const& method, Chaine const& namespaceID)
    : m_connection(other->m_connection),
      m_request(other->m_request.URI(), method, namespaceID),
      m_url(other->m_url),
      m_proxy(other->m_proxy)
{
    if (m_connection) m_connection->AddRef();
}

EWebServiceMethod::EWebServiceMethod(EWebServiceMethod const& other)
    : m_connection(other.m_connection),
      m_request(other.m_request),
      m_response(other.m_response),
      m_url(other.m_url),
      m_proxy(other.m_proxy)
{
    if (m_connection) m_connection->AddRef();
}

EWebServiceMethod& EWebServiceMethod::operator=(EWebServiceMethod const& other)
{
    m_request = other.m_request;
    m_response = other.m_response;
    m_url = other.m_url;
    m_proxy = other.m_proxy;
    // Referenced first, released second: right also when both hold the same connection.
    if (other.m_connection) other.m_connection->AddRef();
    if (m_connection) m_connection->Release();
    m_connection = other.m_connection;
    return *this;
}

EWebServiceMethod::~EWebServiceMethod()
{
    if (m_connection) m_connection->Release();
}

EWinHTTPConnection* EWebServiceMethod::Connection() const
{
    if (m_connection) m_connection->AddRef();
    return m_connection;
}

void EWebServiceMethod::Prepare(EXMLElement&) {}

void EWebServiceMethod::Prepare(ESOAPRPCRequest& request) { Prepare(request.Params()); }

void EWebServiceMethod::Process(EXMLElement const&) {}

void EWebServiceMethod::Process(ESOAPRPCResponse const& response)
{
    if (response.IsFault())
        throw ESOAPResponseFaultException(response.FaultCode(), response.FaultString(), response.FaultDetail());
    Process(response.Response());
}

void EWebServiceMethod::Process(EHTTPStatusLine const& status)
{
    unsigned int code = status.Code();
    if (code / 100 != 2 && code != 500) throw EInetHTTPStatusException(EHTTPStatusLine(status));
}

void EWebServiceMethod::Execute()
{
    m_response.Clear();
    Prepare(m_request);

    if (!m_connection) {
        Held<EWinHTTPSession> session(EWinHTTPSession::Alloc(m_proxy));
        m_connection = EWinHTTPConnection::Alloc(m_url.Server(), m_url.Port(true), session.get());
        // The connection keeps the session alive; this method's reference goes with `session`.
    }

    // The exact length of the body: the request is measured as it will be written (UTF-8).
    // The HTTP request refuses a body over 4 GiB rather than announce a wrapped length.
    unsigned long long length = m_request.ContentLength();

    unsigned long flags = WINHTTP_FLAG_REFRESH;
    if (m_url.IsKnownSecurePort()) flags |= WINHTTP_FLAG_SECURE;
    Held<EWinHTTPRequest> http(EWinHTTPRequest::Alloc(m_connection, m_url.Path(true), flags, EHTTP::POST));
    // Header values holding a line break are refused by the request (no header injection).
    http->AddRequestHeader(Chaine("SOAPAction"), "\"" + m_request.SOAPAction() + "\"", kSetHeader);
    http->AddRequestHeader(Chaine("Content-Type"), Chaine("text/xml; charset=utf-8"), kSetHeader);
    // Credentials in the URL are sent, never silently dropped.
    Chaine authorization = BasicAuthorization(m_url);
    if (!authorization.IsEmpty()) http->AddRequestHeader(Chaine("Authorization"), authorization, kSetHeader);
    http->Send(nullptr, 0, length, EHTTPHeader());
    {
        EWinHTTPRequestOStream body(http.get(), length, EInetEncodedBuffer::eUTF8);
        m_request.Send(body);
        body.End();  // a body of another length than measured fails here
    }
    http->ReceiveResponse();

    Process(http->QueryReplyStatus());

    EMimeHeaderLine type(Chaine("Content-Type"), http->QueryHeaderString(WINHTTP_QUERY_CONTENT_TYPE, nullptr));
    if (!type.HasValue("text/xml", true)) throw EInetHTTPUnsupportedContentTypeException(type.Value());

    {
        // The encoding comes from the XML itself, not from the header's charset.
        EWinHTTPRequestIStream answer(http.get());
        m_response.Read(answer, EInetEncodedBuffer::eDetect);
    }
    http.Reset();  // the request is done before the answer is processed

    Process(static_cast<ESOAPRPCResponse const&>(m_response));
}
