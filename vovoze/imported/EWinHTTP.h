// The HTTP objects: a session (the proxy settings), a connection to one server and port, and
// requests on it, with the streams that write a request's body and read its answer.
//
// Sessions, connections and requests are reference counted: Alloc gives the caller one
// reference, AddRef adds one, Release drops one and the last Release destroys the object.
// A connection keeps its session alive and a request its connection.
//
// A connection may be used from several threads at once: each request borrows one of the
// connection's network channels for its exchange and gives it back afterwards, so consecutive
// requests reuse the same kept-alive network connection. A request itself is used by one thread
// at a time.
//
// Time-outs are the process-wide settings, in milliseconds, read when a request starts, 0
// meaning no limit for each: Http.ConnectTimeout (name resolution, TCP and TLS set-up; default
// 60 s), Http.SendTimeout (the longest wait for progress while the request is sent; default
// 30 s), Http.ReceiveTimeout (the longest wait for the next bytes of the answer; default 30 s:
// an answer that keeps coming is never cut) and Http.AnswerTimeout (the whole exchange, from
// ReceiveResponse to the answer's last byte; default 0). Http.MaxAnswerBytes bounds the bytes of
// an answer, head and body (default 256 MiB, 0 for no limit); a larger answer fails with
// eTooLarge. Http.CABundle names the file of certificate authorities that HTTPS servers are
// verified against (the system's when unset). Peer and host verification are always on.
// Redirections are not followed.
//
// A request whose whole body was handed to a network connection is never sent again: when that
// connection closes before the answer, the request fails (eConnectionClosed). A kept-alive
// connection found closed before the request goes out is replaced without the caller noticing.
//
// Failures are EWinHTTPException (an EInetHTTPException) with the kind of failure in Error(),
// running out of memory inside the HTTP library included (eOutOfMemory).
#pragma once

#include <vovoze/imported/EHTTPStatusLine.h>
#include <vovoze/imported/EInetProxy.h>
#include <vovoze/imported/EInetStream.h>
#include <vovoze/imported/EMimeHeaderLine.h>
#include <vovoze/imported/EWinHTTPException.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/EUnknown.h>
#include <vovoze/support/Export.h>
#include <vovoze/support/PTableau.h>

#include <atomic>

namespace vovoze::detail {
class HttpChannelPool;
struct HttpExchange;
}  // namespace vovoze::detail

// Request flags of EWinHTTPRequest::Alloc.
inline constexpr unsigned long WINHTTP_FLAG_REFRESH = 0x00000100;  // no cached answer (none is kept here)
inline constexpr unsigned long WINHTTP_FLAG_SECURE = 0x00800000;   // HTTPS

// Flags of EWinHTTPRequest::AddRequestHeader.
inline constexpr unsigned long WINHTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000;  // only when absent
inline constexpr unsigned long WINHTTP_ADDREQ_FLAG_ADD = 0x20000000;         // add (with REPLACE: set)
inline constexpr unsigned long WINHTTP_ADDREQ_FLAG_COALESCE = 0x40000000;    // append to the value
inline constexpr unsigned long WINHTTP_ADDREQ_FLAG_REPLACE = 0x80000000;     // drop the same name first

// Information levels of EWinHTTPRequest::QueryHeaderString.
inline constexpr unsigned long WINHTTP_QUERY_CONTENT_TYPE = 1;
inline constexpr unsigned long WINHTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr unsigned long WINHTTP_QUERY_VERSION = 18;
inline constexpr unsigned long WINHTTP_QUERY_STATUS_CODE = 19;
inline constexpr unsigned long WINHTTP_QUERY_STATUS_TEXT = 20;
inline constexpr unsigned long WINHTTP_QUERY_RAW_HEADERS_CRLF = 22;
inline constexpr unsigned long WINHTTP_QUERY_CUSTOM = 65535;  // the header named by `name`

class VOVOZE_API EHTTP {
public:
    // Request methods.
    enum eVerb { GET = 0, POST, PUT, HEAD };
    // The method's name as sent ("POST").
    static char const* VerbName(eVerb verb) noexcept;
};

// Extra request headers handed to EWinHTTPRequest::Send, in order.
class VOVOZE_API EHTTPHeader {
public:
    EHTTPHeader();
    EHTTPHeader(EHTTPHeader const& other);
    EHTTPHeader& operator=(EHTTPHeader const& other);
    ~EHTTPHeader();

    // Appends a header (checked when the request is sent).
    void Add(Chaine const& name, Chaine const& value);
    unsigned int Size() const noexcept { return m_lines.Size(); }
    EMimeHeaderLine const& operator[](unsigned int index) const { return m_lines[index]; }

private:
    PTableau<EMimeHeaderLine> m_lines;
};

// The proxy settings shared by the connections made from it.
class VOVOZE_API EWinHTTPSession : public ECountedUnknownMT {
public:
    // A session sending through `proxy` (directly when its server is empty). One reference for
    // the caller.
    static EWinHTTPSession* Alloc(EHTTPProxy const& proxy);

    // The proxy settings (fixed at Alloc). Thread-safe.
    EHTTPProxy const& Proxy() const noexcept { return m_proxy; }

protected:
    ~EWinHTTPSession() override;

private:
    explicit EWinHTTPSession(EHTTPProxy const& proxy);
    EHTTPProxy m_proxy;
};

// The way to one server and port. Thread-safe: requests on it may run on several threads at
// once, each on a network connection of its own; idle network connections are kept and reused.
class VOVOZE_API EWinHTTPConnection : public ECountedUnknownMT {
public:
    // A connection to `server` (a host name or an IP address) and `port`, through `session`,
    // which must not be null and gets a reference for the life of the connection. Throws
    // EWinHTTPException (eInvalidRequest) for an empty or malformed server name or port 0.
    // Nothing is sent yet.
    static EWinHTTPConnection* Alloc(Chaine const& server, unsigned int port, EWinHTTPSession* session);

    Chaine const& ServerName() const noexcept { return m_server; }
    unsigned short Port() const noexcept { return m_port; }
    // The session, with a reference added for the caller, who releases it.
    EWinHTTPSession* Session() const;
    // How many network connections the requests on this connection have opened so far.
    unsigned long ConnectionsOpened() const noexcept { return m_opened.load(); }

protected:
    ~EWinHTTPConnection() override;

private:
    EWinHTTPConnection(Chaine const& server, unsigned short port, EWinHTTPSession* session);

    Chaine m_server;
    unsigned short m_port;
    EWinHTTPSession* m_session;
    vovoze::detail::HttpChannelPool* m_pool;
    std::atomic<unsigned long> m_opened{0};
    friend class EWinHTTPRequest;
};

// One HTTP exchange on a connection. In order: AddRequestHeader (any number), Send (announces
// the body length), the body (WriteData or an EWinHTTPRequestOStream), ReceiveResponse, then the
// status, the headers and the body of the answer (ReadData or an EWinHTTPRequestIStream).
// Used by one thread at a time.
class VOVOZE_API EWinHTTPRequest : public ECountedUnknownMT {
public:
    // A request of `verb` on `path` (the part of the URL from the first '/'; a missing leading
    // '/' is added), over HTTPS when `flags` holds WINHTTP_FLAG_SECURE. `connection` must not be
    // null and gets a reference for the life of the request. Throws EWinHTTPException
    // (eInvalidRequest) for a path holding control characters (CR and LF among them).
    static EWinHTTPRequest* Alloc(EWinHTTPConnection* connection, Chaine const& path, unsigned long flags,
                                  EHTTP::eVerb verb = EHTTP::POST);

    // Adds a request header. `flags` as WinHTTP's: ADD adds, REPLACE first removes the headers of
    // that name (REPLACE alone with an empty value only removes), ADD_IF_NEW adds only when the
    // name is absent, COALESCE appends ", value" to an existing one. A name that is not a plain
    // token, a value holding a control character (CR, LF, NUL, tab, ESC...), and the framing
    // headers Content-Length and Transfer-Encoding are refused with EWinHTTPException
    // (eInvalidRequest). The value, 8-bit text, is sent as UTF-8. Before Send only.
    void AddRequestHeader(Chaine const& name, Chaine const& value,
                          unsigned long flags = WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);

    // Starts the request: `extra` headers are added, the body will be `totalLength` bytes, of
    // which the first `dataLength` are at `data` (may be null when 0). The rest follows through
    // WriteData or an EWinHTTPRequestOStream. A length over 4 GiB - 1, or `dataLength` over
    // `totalLength`, is refused with EWinHTTPException (eInvalidRequest). Once only.
    void Send(void const* data, unsigned int dataLength, unsigned long long totalLength,
              EHTTPHeader const& extra = EHTTPHeader());
    // The same with the first bytes given as text.
    void Send(Chaine const& data, unsigned long long totalLength, EHTTPHeader const& extra = EHTTPHeader());
    // Appends body bytes. More than the announced length is refused (EWinHTTPException,
    // eInvalidRequest) and the request then fails.
    void WriteData(void const* data, unsigned int size);
    // Declares the body complete; throws (eInvalidRequest) when it is shorter than announced, and
    // the request then fails.
    void EndRequest();

    // Sends the request and waits for the answer's status line and headers. Throws
    // EWinHTTPException for every failure of the exchange, and for a body that is not complete.
    void ReceiveResponse();
    // The answer's status line (after ReceiveResponse).
    EHTTPStatusLine QueryReplyStatus() const;
    // A header of the answer (after ReceiveResponse): the value of WINHTTP_QUERY_CONTENT_TYPE,
    // WINHTTP_QUERY_CONTENT_LENGTH, of the header `name` with WINHTTP_QUERY_CUSTOM (several of
    // one name are joined by ", ", except Content-Type and Content-Length, of which the first
    // counts), the status code, reason or version, or all headers with
    // WINHTTP_QUERY_RAW_HEADERS_CRLF. Empty when absent.
    Chaine QueryHeaderString(unsigned long infoLevel, char const* name = nullptr) const;
    // Reads up to `size` bytes of the answer's body (chunked or not, as sent) into `buffer`;
    // returns 0 at its end. Throws EWinHTTPException when the exchange fails before the end, so
    // a cut answer is never taken for a whole one.
    unsigned int ReadData(void* buffer, unsigned int size);

    // The connection (no reference added).
    EWinHTTPConnection* Connection() const noexcept { return m_connection; }

protected:
    ~EWinHTTPRequest() override;

private:
    EWinHTTPRequest(EWinHTTPConnection* connection, Chaine const& path, unsigned long flags, EHTTP::eVerb verb);

    EWinHTTPConnection* m_connection;
    vovoze::detail::HttpExchange* m_exchange;
    friend class EWinHTTPRequestOStream;
};

// The body of a request, written as a stream: the bytes sent to it go into the request's body.
// Ending the stream (End(), or its destruction) completes the body; a body shorter or longer than
// announced makes the request fail (at End(), or at ReceiveResponse when the stream was only
// destroyed).
class VOVOZE_API EWinHTTPRequestOStream : public EInetOStream {
public:
    // A stream on `request` (which gets a reference while the stream lives) for a body of
    // `length` bytes encoded as `encoding` (what GetEncoding answers the writers). When the
    // request has not been sent yet, it is sent here with that length.
    EWinHTTPRequestOStream(EWinHTTPRequest* request, unsigned long long length,
                           EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eUTF8);
    ~EWinHTTPRequestOStream() override;

    EInetEncodedBuffer::eType GetEncoding() const override { return m_encoding; }

protected:
    void Write(unsigned char const* data, unsigned int size) override;
    void Close() override;

private:
    EWinHTTPRequest* m_request;
    EInetEncodedBuffer::eType m_encoding;
};

// The body of a request's answer, read as a stream. ReceiveResponse is called first when it has
// not been. Failures of the exchange are thrown from Receive().
class VOVOZE_API EWinHTTPRequestIStream : public EInetIStream {
public:
    // A stream on `request`, which gets a reference while the stream lives.
    explicit EWinHTTPRequestIStream(EWinHTTPRequest* request);
    ~EWinHTTPRequestIStream() override;

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override;
    unsigned int GetBufferSize() const override;

private:
    EWinHTTPRequest* m_request;
};
