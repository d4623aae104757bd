/*
 * Runs one HTTP/1.1 request and its answer over libcurl, in steps that the caller drives:
 * AddHeader, Send, Write up to the announced length, Receive, then Read. The request body is held
 * whole in memory before anything goes out, and the network moves only while Pump runs, inside
 * Receive or inside a Read that finds nothing held. During Pump, libcurl's callbacks change the
 * phase, the counters and the held answer, and leave flags that become exceptions once control is
 * back outside libcurl. The channel is borrowed from a pool in Receive and given back as soon as
 * the transfer ends or fails.
 */
#include <vovoze/imported/detail/HttpExchange.h>

#include <vovoze/imported/detail/OpenSslProcess.h>
#include <vovoze/imported/detail/Printable.h>
#include <vovoze/imported/detail/Utf8Text.h>
#include <vovoze/support/EProcessSettings.h>

#include <cerrno>
#include <cstring>

namespace vovoze::detail {

namespace {

// Idle channels kept per connection; more are closed when given back.
constexpr size_t kIdleChannels = 32;

std::once_flag g_curlInit;

bool IsTokenChar(unsigned char c)
{
    // The characters of an HTTP token (header names).
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds upper case onto lower: 'Q' (0x51) becomes 'q' (0x71). The neighbours
    // stay outside the range: '@' becomes 0x60 and '[' becomes 0x7B.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // strchr also finds the terminating zero of the list, so a NUL byte would pass as a token
    // character without the second test.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Folds only A to Z, whatever the locale; bytes from 0x80 up must match exactly. Header names are
// ASCII, so this is enough for them.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The result points into the characters of `v`, so it must not outlive them. CR and LF are dropped
// only at the end, where libcurl leaves them on a header line; at the front only spaces and tabs
// go.
std::string_view Trim(std::string_view v)
{
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    return v;
}

// Rejects a call without recording a failure: the exchange keeps its phase and can still be used.
// Fail is the counterpart that ends the exchange for good.
[[noreturn]] void Refuse(Chaine const& message)
{
    throw EWinHTTPException(EWinHTTPException::eInvalidRequest, message);
}

// The request target: control characters refused, the characters that a URL cannot carry
// as they are percent-encoded, a leading '/' added when missing.
std::string CheckPath(Chaine const& path)
{
    std::string out;
    out.reserve(path.Length() + 1);
    if (path.IsEmpty() || path[0] != '/') out += '/';
    static char const hex[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < path.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7F)
            Refuse(Chaine::Format("The request path \"%s\" holds a control character", Printable(path).c_str()));
        // '%' is not in this list, so a path that is already encoded passes unchanged ("/a%20b"
        // stays as it is), while "/a b" becomes "/a%20b". '#' has to be encoded because a URL
        // parser would cut the path there as a fragment. Bytes from 0x80 up are encoded as they
        // stand in the text, with no change of code page.
        if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '#' || c == '\\' || c == '^' || c == '`' || c == '{' ||
            c == '|' || c == '}' || c >= 0x80) {
            out += '%';
            // High half first, then low: byte 0xE9 gives "%E9".
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A host name or an IP address (IPv6 with or without brackets).
void CheckHost(Chaine const& host, char const* what)
{
    // Configure pastes this name into a URL, so a character that would end the host part there
    // ('/', '?', '#', '@') must not get through. Only the characters are checked, not the form of
    // the name.
    bool ok = !host.IsEmpty();
    for (unsigned int i = 0; ok && i < host.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(host[i]);
        ok = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '.' || c == '_' ||
             c == ':' || c == '[' || c == ']' || c == '%';
    }
    if (!ok) Refuse(Chaine::Format("The %s name \"%s\" is not a valid host name", what, Printable(host).c_str()));
}

std::string HostForUrl(Chaine const& host)
{
    std::string h = host.ToStdString();
    // The port follows the host after a colon, so an IPv6 address needs brackets to keep the two
    // apart: "::1" with port 443 becomes "[::1]:443". front() is reached only when a colon was
    // found, hence on a text that is not empty.
    if (h.find(':') != std::string::npos && h.front() != '[') return "[" + h + "]";
    return h;
}

// Reads a time-out in milliseconds and clamps it to 0..0x7FFFFFFF, which fits a `long` even where
// that has 32 bits. A negative setting becomes 0, which Configure and Pump take as no limit.
long TimeoutSetting(char const* name, long long fallback)
{
    long long v = EProcessSettings::GetInt(Chaine(name), fallback);
    if (v < 0) v = 0;
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    return static_cast<long>(v);
}

// The default limit of an answer's size (Http.MaxAnswerBytes): 256 MiB.
constexpr long long kDefaultMaxAnswer = 256ll << 20;

}  // namespace

void HttpGlobalInit()
{
    // When the function throws, call_once leaves the flag unset, so the next caller tries the
    // initialisation again instead of going on with an uninitialised library.
    std::call_once(g_curlInit, [] {
        InitOpenSslForProcess();  // before libcurl initialises OpenSSL
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw EWinHTTPException(EWinHTTPException::eOther, "The HTTP library cannot be initialised");
    });
}

// ---------------------------------------------------------------- channels

HttpChannel::~HttpChannel()
{
    // Either handle may be null, because Take throws on a channel of which only one part could be
    // made. The easy handle goes before the multi handle, the order libcurl asks for.
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);  // closes the kept network connections
}

// libcurl must be initialised before any handle is made; doing it here covers every channel that
// Take creates.
HttpChannelPool::HttpChannelPool() { HttpGlobalInit(); }

HttpChannelPool::~HttpChannelPool() = default;

// Hands the caller sole ownership of a channel, so no two exchanges use one libcurl handle at the
// same time. A new channel is made outside the lock, and other threads need not wait for it.
std::unique_ptr<HttpChannel> HttpChannelPool::Take()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_idle.empty()) {
            // The channel given back last is taken first: its kept network connections have been
            // idle the shortest time and are the likeliest to be still open.
            std::unique_ptr<HttpChannel> channel = std::move(m_idle.back());
            m_idle.pop_back();
            return channel;
        }
    }
    auto channel = std::make_unique<HttpChannel>();
    channel->multi = curl_multi_init();
    channel->easy = curl_easy_init();
    // The throw destroys `channel`, whose destructor frees whichever handle was made.
    if (!channel->multi || !channel->easy)
        throw EWinHTTPException(EWinHTTPException::eOutOfMemory,
                                "The HTTP library ran out of memory for a new channel");
    // The kept connections belong to the multi handle and stay with the channel while it sits in
    // the pool; this caps them at four per channel.
    curl_multi_setopt(channel->multi, CURLMOPT_MAXCONNECTS, 4L);
    return channel;
}

void HttpChannelPool::Give(std::unique_ptr<HttpChannel> channel)
{
    // Declared outside the locked block so that it outlives the guard. Closing a channel may mean
    // network work, which would hold up every other Take and Give.
    std::unique_ptr<HttpChannel> surplus;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_idle.size() < kIdleChannels)
            m_idle.push_back(std::move(channel));
        else
            surplus = std::move(channel);
    }
    // `surplus` is closed here, outside the lock.
}

// ---------------------------------------------------------------- exchange: the request

HttpExchange::HttpExchange(HttpRoute r, Chaine const& p, EHTTP::eVerb v) : route(std::move(r)), verb(v)
{
    // The names and the path are checked at construction, so a bad one is reported before any
    // header or body is prepared. An empty proxy name means a direct connection and is not
    // checked.
    CheckHost(route.server, "server");
    if (!route.proxyServer.IsEmpty()) CheckHost(route.proxyServer, "proxy");
    path = CheckPath(p);
}

// The caller may drop an exchange with its answer half read. Detach then takes the transfer off
// the channel, whose libcurl handle still points at this object, and gives the channel back.
HttpExchange::~HttpExchange() { Detach(); }

// Once an exchange has failed, each later step that starts with this check repeats the recorded
// failure instead of working on a dead transfer.
void HttpExchange::ThrowIfFailed() const
{
    if (failure) throw *failure;
}

// Ends the exchange. The first failure is kept, so a later one cannot hide the cause. Detach runs
// before the throw so that the channel is back in the pool when the caller sees the exception. Not
// to be called from a libcurl callback: it would take the handle off while libcurl is still
// working on it.
void HttpExchange::Fail(EWinHTTPException const& f)
{
    if (!failure) failure = std::make_unique<EWinHTTPException>(f);
    phase = eFailed;
    Detach();
    throw *failure;
}

void HttpExchange::Fail(EWinHTTPException::eError error, Chaine const& message)
{
    Fail(EWinHTTPException(error, message));
}

// Checks everything before touching `headers`, so a refused header leaves the list as it was. Send
// passes its extra headers through here as well, which is why it does so while the phase is still
// eBuilding.
void HttpExchange::AddHeader(Chaine const& name, Chaine const& value, unsigned long flags)
{
    ThrowIfFailed();
    if (phase != eBuilding)
        Refuse(Chaine::Format("The header \"%s\" comes after the request was sent", Printable(name).c_str()));
    bool token = !name.IsEmpty();
    for (unsigned int i = 0; token && i < name.Length(); ++i) token = IsTokenChar(static_cast<unsigned char>(name[i]));
    if (!token) Refuse(Chaine::Format("\"%s\" is not a valid header name", Printable(name).c_str()));
    // No control character at all: CR and LF would end the header, and the others (ESC, BEL,
    // NUL, tab) have no business in a value and confuse whoever reads it.
    for (unsigned int i = 0; i < value.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F)
            Refuse(Chaine::Format("The value of the header \"%s\" holds a control character: \"%s\"", name.c_str(),
                                  Printable(value).c_str()));
    }
    // The length is given to libcurl in Configure from the body actually held; a second one from
    // the caller could contradict it and make the receiver misjudge where the request ends.
    if (EqualsNoCase(name.View(), "Content-Length") || EqualsNoCase(name.View(), "Transfer-Encoding"))
        Refuse(Chaine::Format("The header \"%s\" is set by the request itself from the announced body length",
                              name.c_str()));

    // Trimming comes after the control character check, so a trailing CR or LF is refused and not
    // silently removed.
    Chaine trimmed(Trim(value.View()));
    auto same = [&](std::pair<Chaine, Chaine> const& h) { return EqualsNoCase(h.first.View(), name.View()); };
    bool present = false;
    for (auto const& h : headers) present = present || same(h);

    // The flags are tried in a fixed order: ADD_IF_NEW wins over COALESCE, and COALESCE over
    // REPLACE. With none of the three the header is simply appended, even if one of that name
    // exists.
    if (flags & WINHTTP_ADDREQ_FLAG_ADD_IF_NEW) {
        if (!present) headers.emplace_back(name, trimmed);
        return;
    }
    if (flags & WINHTTP_ADDREQ_FLAG_COALESCE) {
        for (auto& h : headers) {
            if (same(h)) {
                // Joins onto the first header of that name: "a" coalesced with "b" gives "a, b".
                // An empty old value is replaced, so that the result does not begin with a comma.
                h.second = h.second.IsEmpty() ? trimmed : h.second + ", " + trimmed;
                return;
            }
        }
        headers.emplace_back(name, trimmed);
        return;
    }
    if (flags & WINHTTP_ADDREQ_FLAG_REPLACE) {
        // All headers of the name go, not just the first. An empty value without the ADD flag then
        // stops here and so works as a deletion; any other value is added below, even if there was
        // nothing to replace.
        std::erase_if(headers, same);
        if (!(flags & WINHTTP_ADDREQ_FLAG_ADD) && trimmed.IsEmpty()) return;
    }
    headers.emplace_back(name, trimmed);
}

// Puts nothing on the network: it checks the announced length, stores the first part of the body
// and closes the list of headers. The transfer itself starts in Receive.
void HttpExchange::Send(void const* data, unsigned int dataLength, unsigned long long totalLength,
                        EHTTPHeader const& extra)
{
    ThrowIfFailed();
    if (phase != eBuilding) Refuse("The request was already sent");
    // The largest body accepted is 4294967295 bytes, one less than 4 GiB.
    if (totalLength > 0xFFFFFFFFull)
        Refuse(Chaine::Format("A request body of %llu bytes is over the limit of 4 GiB", totalLength));
    if (dataLength > totalLength)
        Refuse(Chaine::Format("%u bytes given for a request body announced as %llu bytes", dataLength, totalLength));
    if (dataLength && !data) Refuse("No data given for the first bytes of the request body");
    if ((verb == EHTTP::GET || verb == EHTTP::HEAD) && totalLength)
        Refuse(Chaine::Format("A %s request carries no body", EHTTP::VerbName(verb)));
    for (unsigned int i = 0; i < extra.Size(); ++i)
        AddHeader(extra[i].Name(), extra[i].Value(), WINHTTP_ADDREQ_FLAG_ADD);
    announced = totalLength;
    // Small bodies get their room at once; large ones grow as they are written.
    body.reserve(static_cast<size_t>(totalLength < (1u << 24) ? totalLength : (1u << 24)));
    body.assign(static_cast<char const*>(data), dataLength);
    // With 10 bytes announced and 4 given, the phase is eBody and Write must bring the other 6.
    // With nothing announced, or everything given at once, the request is eReady immediately.
    phase = body.size() == announced ? eReady : eBody;
}

// Collects the rest of the body in memory. Writing before Send is only refused and the exchange
// remains usable, but writing past the announced length fails it for good. A write of zero bytes
// is accepted in any phase but a failed one.
void HttpExchange::Write(void const* data, unsigned int size)
{
    ThrowIfFailed();
    if (!size) return;
    if (phase != eBody) {
        if (phase == eBuilding) Refuse("Body data written before the request was sent");
        Fail(EWinHTTPException::eInvalidRequest,
             Chaine::Format("The request body is longer than the announced %llu bytes", announced));
    }
    // Tested before appending, so nothing of an oversized block is kept. With 10 announced and 4
    // held, a block of 6 completes the body and a block of 7 fails the exchange.
    if (body.size() + size > announced)
        Fail(EWinHTTPException::eInvalidRequest,
             Chaine::Format("The request body is longer than the announced %llu bytes", announced));
    body.append(static_cast<char const*>(data), size);
    if (body.size() == announced) phase = eReady;
}

// A check only: it returns quietly when the body is complete, since the last Send or Write has
// already moved the phase to eReady. Receive relies on it throwing whenever the phase is eBody.
void HttpExchange::EndBody()
{
    ThrowIfFailed();
    if (phase == eBuilding) Refuse("The request body was ended before the request was sent");
    if (phase == eBody)
        Fail(EWinHTTPException::eInvalidRequest,
             Chaine::Format("The request body ended after %llu of the announced %llu bytes",
                            static_cast<unsigned long long>(body.size()), announced));
}

// ---------------------------------------------------------------- exchange: the transfer

Chaine HttpExchange::Where() const
{
    return Chaine::Format("%s:%u", route.server.c_str(), static_cast<unsigned int>(route.port));
}

Chaine HttpExchange::ProxyWhere() const
{
    return Chaine::Format("%s:%u", route.proxyServer.c_str(), static_cast<unsigned int>(route.proxyPort));
}

// Sets every option afresh for this exchange, as the channel may have served another one.
// `errorText`, `headerList` and `this` are handed to libcurl as bare pointers, so the exchange
// must stay at its address until Detach.
void HttpExchange::Configure()
{
    CURL* e = channel->easy;
    // Clears the previous user's options, such as its proxy credentials and body callbacks, but
    // leaves the open network connections, which can then be reused.
    curl_easy_reset(e);

    std::string url =
        (route.secure ? "https://" : "http://") + HostForUrl(route.server) + ":" + std::to_string(route.port) + path;
    // libcurl copies string options, so `url`, and later `proxy` and `bundle`, may go out of scope
    // before the transfer runs.
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Without this libcurl would resolve dot segments itself: "/a/../b" would be requested as
    // "/b".
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Keeps libcurl from using signals for its time-outs, which would not work in a process with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A redirect is returned to the caller as an ordinary answer with its 3xx status.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);

    // Never the environment's proxy settings: only the session's.
    if (route.proxyServer.IsEmpty()) {
        // An empty proxy name switches proxies off in libcurl; leaving the option unset would let
        // variables such as http_proxy decide.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    } else {
        std::string proxy =
            "http://" + HostForUrl(route.proxyServer) + ":" + std::to_string(route.proxyPort ? route.proxyPort : 8080);
        curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
        // The empty list overrides the no_proxy variable, so every host goes through the session's
        // proxy.
        curl_easy_setopt(e, CURLOPT_NOPROXY, "");
        // Otherwise the head of the proxy's answer to CONNECT would reach OnHeader, whose blank
        // line would set `headersIn` with the proxy's status in place of the server's.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!route.proxyUser.IsEmpty()) {
            // Name and password are set apart, so a colon in the user name is not taken for the
            // separator.
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, route.proxyUser.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, route.proxyPassword.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
    }

    // Verification stays on; the authorities come from the process setting when given.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate be issued for the host name in the URL; a valid certificate
    // for another host fails.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    Chaine bundle = EProcessSettings::Get(Chaine("Http.CABundle"));
    if (!bundle.IsEmpty()) curl_easy_setopt(e, CURLOPT_CAINFO, bundle.c_str());

    // Defaults in milliseconds: 60 s to connect and 30 s without progress in either direction,
    // with no limit on the answer as a whole. They are read for each exchange, so a changed
    // setting applies from the next Receive.
    connectMs = TimeoutSetting("Http.ConnectTimeout", 60000);
    sendMs = TimeoutSetting("Http.SendTimeout", 30000);
    receiveMs = TimeoutSetting("Http.ReceiveTimeout", 30000);
    answerMs = TimeoutSetting("Http.AnswerTimeout", 0);
    // libcurl takes 0 for its own default of 300 s: no limit is its largest value instead.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connectMs ? connectMs : 0x7FFFFFFFL);

    // Zero or a negative setting means no limit. libcurl's check needs an announced length, so
    // Count adds up the bytes as they come and also covers chunked answers.
    long long limit = EProcessSettings::GetInt(Chaine("Http.MaxAnswerBytes"), kDefaultMaxAnswer);
    maxAnswer = limit > 0 ? static_cast<unsigned long long>(limit) : 0;
    // An announced length over the limit is refused before any of the body comes.
    if (maxAnswer) curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxAnswer));

    switch (verb) {
    case EHTTP::GET:
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        break;
    case EHTTP::HEAD:
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        break;
    case EHTTP::PUT:
        // Changes only the method word. Everything else is set up as for a POST, so both verbs
        // send their body through OnRead and OnSeek.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
        [[fallthrough]];
    case EHTTP::POST:
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // The body is complete by now, so its size is the announced length, and libcurl writes the
        // Content-Length from it.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &HttpExchange::OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &HttpExchange::OnSeek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
        break;
    }

    // The request is exactly its headers: libcurl's own Accept and Expect are removed, and so is
    // its default Content-Type of a POST when the caller gave none.
    headerList = curl_slist_append(headerList, "Expect:");
    headerList = curl_slist_append(headerList, "Accept:");
    bool hasType = false;
    for (auto const& h : headers) hasType = hasType || EqualsNoCase(h.first.View(), "Content-Type");
    if (!hasType) headerList = curl_slist_append(headerList, "Content-Type:");
    for (auto const& h : headers) {
        // "Name;" is libcurl's form of a header with an empty value ("Name:" would remove it).
        // Values go out as UTF-8, like the body.
        std::string line = h.first.ToStdString();
        if (h.second.IsEmpty()) {
            line += ';';
        } else {
            line += ": ";
            AppendUtf8Of(h.second, line);
        }
        // On failure curl_slist_append returns null and leaves the old list alone. Keeping the
        // result apart means `headerList` still owns that list and Detach can free it.
        curl_slist* grown = curl_slist_append(headerList, line.c_str());
        if (!grown) throw EWinHTTPException(EWinHTTPException::eOutOfMemory, "The HTTP library ran out of memory");
        headerList = grown;
    }
    // libcurl does not copy this list: it has to live until the transfer is over, and Detach is
    // what frees it.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList);

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpExchange::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpExchange::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &HttpExchange::OnPrereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
}

// Starts the transfer and returns as soon as the answer's head is complete; the body is fetched by
// Read. A second call does nothing. The pool is remembered for Detach, so it must outlive the
// exchange's use of the channel.
void HttpExchange::Receive(HttpChannelPool& p, std::atomic<unsigned long>& o)
{
    ThrowIfFailed();
    if (phase == eBuilding) Refuse("The answer is asked for before the request was sent");
    if (phase == eBody) EndBody();  // throws: the body is short
    if (phase != eReady) return;    // already received

    pool = &p;
    opened = &o;
    channel = pool->Take();
    Configure();
    CURLMcode mc = curl_multi_add_handle(channel->multi, channel->easy);
    if (mc != CURLM_OK) Fail(EWinHTTPException::eOther, Chaine(curl_multi_strerror(mc)));
    phase = eConnecting;
    // Both clocks must be set before Pump, which measures its limits from them.
    phaseStart = answerStart = Clock::now();
    // Part of the body may arrive together with the head; it waits in `received`. A transfer that
    // breaks after the head does not fail here: Read reports it once the held bytes are used up.
    Pump([this] { return headersIn; });
    if (!headersIn) {
        // The transfer ended without a complete answer head.
        if (ended) Fail(*ended);
        Fail(EWinHTTPException::eConnectionClosed,
             Chaine::Format("The connection to %s was closed before the whole answer was received", Where().c_str()));
    }
}

// Drives the transfer on the caller's thread until `ready` holds or the transfer ends; the
// callbacks run inside curl_multi_perform. Each round checks the overall limit, lets libcurl do
// what it can without waiting, looks for the end, checks the limit of the phase, then sleeps until
// there is network activity or a limit is near. `ready` may still be false on return, so callers
// must test for that.
template <class Ready>
void HttpExchange::Pump(Ready ready)
{
    while (!transferEnded && !ready()) {
        // The whole answer's limit is checked before each step, so that an answer whose bytes
        // keep coming cannot outrun it.
        long answerLeft = 0;
        if (answerMs) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - answerStart).count();
            if (spent >= answerMs)
                Fail(EWinHTTPException::eTimeout,
                     Chaine::Format("The answer of %s took longer than its time-out of %ld ms (Http.AnswerTimeout)",
                                    Where().c_str(), answerMs));
            answerLeft = static_cast<long>(answerMs - spent);
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(channel->multi, &running);
        if (mc != CURLM_OK) Fail(EWinHTTPException::eOther, Chaine(curl_multi_strerror(mc)));
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(channel->multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                // TransferEnded leaves `channel` null, so the loop has to be left at once: its
                // condition would use the channel again.
                TransferEnded(msg->data.result);  // gives the channel back
                break;
            }
        }
        // After the end there is no channel left to poll, and when `ready` holds a wait would only
        // delay the caller.
        if (transferEnded || ready()) break;

        // Each phase has its own limit: connecting, then the longest wait for progress while
        // sending the request or receiving the answer.
        long waitMs = answerMs && answerLeft < 1000 ? answerLeft : 1000;
        // The phase is changed by the callbacks, so it is read anew in each round. A limit of 0
        // skips the check.
        long limit = phase == eConnecting ? connectMs : phase == eSending ? sendMs : receiveMs;
        if (limit) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - phaseStart).count();
            // libcurl watches the connect time itself; this is the backstop.
            long grace = phase == eConnecting ? 200 : 0;
            // With a connect limit of 60000 ms this fires only from 60200 ms on, which gives
            // libcurl's own time-out the chance to end the transfer first.
            if (spent >= limit + grace) {
                char const* what = phase == eConnecting ? "connecting to"
                                   : phase == eSending  ? "sending the request to"
                                                        : "waiting for the answer of";
                char const* setting = phase == eConnecting ? "Http.ConnectTimeout"
                                      : phase == eSending  ? "Http.SendTimeout"
                                                           : "Http.ReceiveTimeout";
                Fail(EWinHTTPException::eTimeout,
                     Chaine::Format("Time-out after %ld ms %s %s (%s)", limit, what, Where().c_str(), setting));
            }
            // Shortens the sleep so that the limit is noticed on time: with a limit of 30000 ms
            // and 29700 spent, the wait is 300 ms and not 1000. The difference is above zero,
            // because the test before has already failed the other case.
            if (limit + grace - spent < waitMs) waitMs = static_cast<long>(limit + grace - spent);
        }
        mc = curl_multi_poll(channel->multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
        if (mc != CURLM_OK) Fail(EWinHTTPException::eOther, Chaine(curl_multi_strerror(mc)));
    }
}

// Records the outcome without throwing. A failure is kept in `ended`, for Receive or Read to raise
// when the caller has had what arrived before it. The counts and the error details are read from
// the channel, so Detach must come last.
void HttpExchange::TransferEnded(CURLcode code)
{
    transferEnded = true;
    result = code;
    // Counts new network connections only: the number is 0 when a kept-alive one was reused.
    long connects = 0;
    if (curl_easy_getinfo(channel->easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0 && opened)
        opened->fetch_add(static_cast<unsigned long>(connects));
    if (code == CURLE_OK)
        phase = eDone;
    else
        ended = std::make_unique<EWinHTTPException>(Failure(code));
    Detach();  // the channel is free for others while the caller reads what is held
}

// Undoes what ties the channel to this exchange and gives it back. It may be called repeatedly,
// and is (from TransferEnded, Fail and the destructor): without a channel it does nothing.
void HttpExchange::Detach()
{
    if (!channel) return;
    // An incomplete transfer taken off its multi handle closes its network connection.
    curl_multi_remove_handle(channel->multi, channel->easy);
    // The easy handle lives on in the pool, so its pointers to the header list and to `errorText`
    // are cleared before the list is freed and the exchange goes away.
    curl_easy_setopt(channel->easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(channel->easy, CURLOPT_ERRORBUFFER, nullptr);
    if (headerList) {
        curl_slist_free_all(headerList);
        headerList = nullptr;
    }
    if (pool) pool->Give(std::move(channel));
    channel.reset();
}

// Turns a libcurl code into the exception for the caller. The flags set by the callbacks are
// looked at first: libcurl reports a transfer aborted by a callback under a general code that
// would hide the real reason.
EWinHTTPException HttpExchange::Failure(CURLcode code) const
{
    using E = EWinHTTPException;
    if (resendRefused)
        return E(E::eConnectionClosed,
                 Chaine::Format("The connection to %s was closed before the answer; the request was sent whole "
                                "and is not sent again",
                                Where().c_str()));
    if (overLimit) return TooLarge();
    if (outOfMemory)
        return E(E::eOutOfMemory, Chaine::Format("Out of memory receiving the answer of %s", Where().c_str()));
    Chaine detail(errorText[0] ? errorText : curl_easy_strerror(code));
    bool viaProxy = !route.proxyServer.IsEmpty();
    long tunnel = 0;
    if (channel) curl_easy_getinfo(channel->easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    // The status of the proxy's answer to CONNECT, for example 407 when it wants credentials. It
    // stays 0 for plain http, where no tunnel is made and a proxy's error arrives as an ordinary
    // answer.
    if (viaProxy && tunnel >= 300)
        return E(E::eProxyFailure, Chaine::Format("The proxy %s refused the connection to %s (status %ld)",
                                                  ProxyWhere().c_str(), Where().c_str(), tunnel));
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return E(E::eHostNotFound, Chaine::Format("The server name \"%s\" cannot be resolved", route.server.c_str()));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return E(E::eHostNotFound,
                 Chaine::Format("The proxy name \"%s\" cannot be resolved", route.proxyServer.c_str()));
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        if (channel) curl_easy_getinfo(channel->easy, CURLINFO_OS_ERRNO, &osError);
        // With a proxy, the connection that failed is the one to the proxy, so the message names
        // it and not the server.
        Chaine target = viaProxy ? "the proxy " + ProxyWhere() : Where();
        // An error number of 0 means that libcurl has none to give; it is reported as a refusal as
        // well.
        if (osError == ECONNREFUSED || osError == 0)
            return E(E::eConnectionRefused, Chaine::Format("The connection to %s was refused", target.c_str()));
        return E(E::eConnectionRefused,
                 Chaine::Format("%s cannot be reached: %s", target.c_str(), std::strerror(static_cast<int>(osError))));
    }
    // The connect time-out is the only one given to libcurl, so this code is reported as a failure
    // to connect. The other limits are kept by Pump, which throws its own messages.
    case CURLE_OPERATION_TIMEDOUT: {
        Chaine target = viaProxy ? "the proxy " + ProxyWhere() : Where();
        if (!connectMs) return E(E::eTimeout, Chaine::Format("Time-out connecting to %s", target.c_str()));
        return E(E::eTimeout, Chaine::Format("Time-out after %ld ms connecting to %s (Http.ConnectTimeout)", connectMs,
                                             target.c_str()));
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return E(E::eSecureFailure,
                 Chaine::Format("The secure connection to %s failed: %s", Where().c_str(), detail.c_str()));
    case CURLE_GOT_NOTHING:
        return E(E::eConnectionClosed,
                 Chaine::Format("The server %s closed the connection before the answer", Where().c_str()));
    case CURLE_SEND_ERROR:
        return E(E::eConnectionClosed, Chaine::Format("The connection to %s broke while the request was sent: %s",
                                                      Where().c_str(), detail.c_str()));
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
        return E(E::eConnectionClosed,
                 Chaine::Format("The connection to %s was closed before the whole answer was received: %s",
                                Where().c_str(), detail.c_str()));
    // libcurl's own refusal, from CURLOPT_MAXFILESIZE_LARGE. The limit kept by Count is reported
    // through `overLimit` above.
    case CURLE_FILESIZE_EXCEEDED:
        return TooLarge();
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
        return E(E::eBadAnswer,
                 Chaine::Format("The answer of %s is not valid HTTP: %s", Where().c_str(), detail.c_str()));
    case CURLE_PROXY:
        return E(E::eProxyFailure, Chaine::Format("The proxy %s failed: %s", ProxyWhere().c_str(), detail.c_str()));
    case CURLE_OUT_OF_MEMORY:
        return E(E::eOutOfMemory, Chaine::Format("Out of memory in the exchange with %s", Where().c_str()));
    default:
        return E(E::eOther, Chaine::Format("The exchange with %s failed: %s", Where().c_str(), detail.c_str()));
    }
}

EWinHTTPException HttpExchange::TooLarge() const
{
    return EWinHTTPException(
        EWinHTTPException::eTooLarge,
        Chaine::Format("The answer of %s is larger than the limit of %llu bytes (Http.MaxAnswerBytes)", Where().c_str(),
                       maxAnswer));
}

// Adds `n` bytes to the answer's total, which covers status lines, headers and trailers as well as
// the body. The limit itself is still allowed: with 100, the hundredth byte passes and the next
// one fails. On false the callback must return 0, which makes libcurl abort.
bool HttpExchange::Count(size_t n)
{
    answerBytes += n;
    if (maxAnswer && answerBytes > maxAnswer) {
        overLimit = true;
        return false;
    }
    if (phase == eReceiving) phaseStart = Clock::now();  // progress: the wait starts again
    return true;
}

// ---------------------------------------------------------------- exchange: the answer

unsigned int HttpExchange::Read(void* buffer, unsigned int size)
{
    ThrowIfFailed();
    if (!headersIn) Refuse("The answer is read before it was received");
    if (!size) return 0;
    // The network is used only when everything held has been handed out. This keeps the memory
    // down to what one round of Pump brings, and the buffer can be emptied together with its read
    // position.
    if (receivedAt == received.size() && !transferEnded) {
        received.clear();
        receivedAt = 0;
        // The wait for the next bytes starts now, not while the caller was busy with the last.
        phaseStart = Clock::now();
        Pump([this] { return !received.empty(); });
    }
    // Gives what is there and does not wait to fill `buffer`: 10 held bytes read with a size of 4
    // come out as 4, 4 and 2.
    if (receivedAt < received.size()) {
        size_t n = received.size() - receivedAt;
        if (n > size) n = size;
        std::memcpy(buffer, received.data() + receivedAt, n);
        receivedAt += n;
        return static_cast<unsigned int>(n);
    }
    // Reached only when nothing is held any more, so the caller gets all bytes that arrived before
    // a broken transfer is reported. A return of 0 for a `size` above zero therefore means the
    // complete end of the answer.
    if (ended) Fail(*ended);
    return 0;
}

EHTTPStatusLine HttpExchange::Status() const
{
    ThrowIfFailed();
    return status;
}

Chaine HttpExchange::Header(unsigned long infoLevel, char const* name) const
{
    ThrowIfFailed();
    // Several headers of one name are joined by ", ", except those that hold one value only,
    // where the first counts (two Content-Type headers do not make a list of types).
    auto find = [this](std::string_view wanted) {
        bool single = EqualsNoCase(wanted, "Content-Type") || EqualsNoCase(wanted, "Content-Length");
        Chaine value;
        // A flag, and not a test for an empty `value`, so that an empty first header still counts:
        // "" and "b" give ", b". A header that is absent gives an empty text, just like one
        // without a value.
        bool first = true;
        for (auto const& h : answerHeaders) {
            if (!EqualsNoCase(h.first.View(), wanted)) continue;
            if (!first) value += ", ";
            value += h.second;
            if (single) break;
            first = false;
        }
        return value;
    };
    switch (infoLevel) {
    case WINHTTP_QUERY_CONTENT_TYPE:
        return find("Content-Type");
    case WINHTTP_QUERY_CONTENT_LENGTH:
        return find("Content-Length");
    case WINHTTP_QUERY_VERSION:
        return status.Version();
    case WINHTTP_QUERY_STATUS_CODE:
        return Chaine::Format("%u", status.Code());
    case WINHTTP_QUERY_STATUS_TEXT:
        return status.Reason();
    // Rebuilt from the parsed headers and not kept from the wire: folded lines appear joined and
    // the blanks around values are gone. The extra CR LF is the blank line that ends a head.
    case WINHTTP_QUERY_RAW_HEADERS_CRLF: {
        Chaine all = status.Text() + "\r\n";
        for (auto const& h : answerHeaders) all += h.first + ": " + h.second + "\r\n";
        return all + "\r\n";
    }
    case WINHTTP_QUERY_CUSTOM:
        return name ? find(name) : Chaine();
    // An unknown level gives an empty text, not an exception.
    default:
        return Chaine();
    }
}

// ---------------------------------------------------------------- libcurl callbacks

size_t HttpExchange::OnHeader(char* data, size_t size, size_t count, void* self)
{
    auto* x = static_cast<HttpExchange*>(self);
    size_t n = size * count;
    if (!x->Count(n)) return 0;  // aborts the transfer
    if (x->headersIn) return n;  // trailers of a chunked body
    std::string_view line(data, n);
    // Whatever was collected from an earlier head is dropped here, so only the last one counts.
    // After "103", a blank line and "200", the caller sees status 200 and its headers alone.
    if (line.substr(0, 5) == "HTTP/") {
        // A new answer head (after 1xx answers, or after a retry on a fresh connection).
        x->status = EHTTPStatusLine(Chaine(line));
        x->informational = x->status.Code() < 200;
        x->answerHeaders.clear();
        // A server may answer while the body is still going out. From then on the receive limit
        // applies, and OnRead no longer touches the phase.
        if (x->phase == eSending || x->phase == eConnecting) {
            x->phase = eReceiving;
            x->phaseStart = Clock::now();
        }
        return n;
    }
    std::string_view text = Trim(line);
    if (text.empty()) {
        // The blank line after a 1xx head does not complete the answer; the final head is still to
        // come.
        if (!x->informational) x->headersIn = true;
        return n;
    }
    // Looks at the untrimmed line, since Trim has removed the very blank that marks a
    // continuation. A value "a" followed by the line " b" becomes "a b".
    if ((line[0] == ' ' || line[0] == '\t') && !x->answerHeaders.empty()) {
        // A folded continuation of the previous header.
        x->answerHeaders.back().second += ' ';
        x->answerHeaders.back().second += text;
        return n;
    }
    // Only the first colon separates, so "X-Time: 10:30" keeps "10:30" as its value. A line
    // without a colon is skipped and does not fail the answer.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return n;
    x->answerHeaders.emplace_back(Chaine(Trim(text.substr(0, colon))), Chaine(Trim(text.substr(colon + 1))));
    return n;
}

size_t HttpExchange::OnBody(char* data, size_t size, size_t count, void* self)
{
    auto* x = static_cast<HttpExchange*>(self);
    size_t n = size * count;
    if (!x->Count(n)) return 0;  // aborts the transfer (CURLE_WRITE_ERROR)
    // An exception must not pass through libcurl's C code. The flag carries the reason out, and
    // Failure turns it into an out-of-memory error.
    try {
        x->received.append(data, n);
    } catch (...) {
        x->outOfMemory = true;
        return 0;
    }
    return n;
}

// Hands out the next part of the body: 100000 bytes with a buffer of 65536 go as 65536 and then
// 34464.
size_t HttpExchange::OnRead(char* data, size_t size, size_t count, void* self)
{
    auto* x = static_cast<HttpExchange*>(self);
    size_t n = x->body.size() - x->bodySent;
    if (n > size * count) n = size * count;
    std::memcpy(data, x->body.data() + x->bodySent, n);
    x->bodySent += n;
    // Stays set even if the body is rewound later. OnSeek and OnPrereq depend on that, because
    // `bodySent` alone no longer tells that everything went out once.
    if (x->bodySent == x->body.size()) x->wholeBodyHanded = true;
    if (x->phase == eSending) x->phaseStart = Clock::now();  // progress
    // With the last part handed over, the wait is for the server, so the limit changes from
    // sending to receiving and its clock starts again.
    if (x->bodySent == x->body.size() && x->phase == eSending) {
        x->phase = eReceiving;
        x->phaseStart = Clock::now();
    }
    return n;
}

int HttpExchange::OnSeek(void* self, curl_off_t offset, int origin)
{
    // libcurl rewinds the body to send the request again on a fresh network connection when a
    // kept-alive one broke under it. Only a body not yet wholly handed over may go again: once
    // all of it went out, the server may have acted on it.
    auto* x = static_cast<HttpExchange*>(self);
    if (x->wholeBodyHanded) {
        // Makes Failure say why the request was not repeated, instead of giving libcurl's message
        // about a failed rewind.
        x->resendRefused = true;
        return CURL_SEEKFUNC_FAIL;
    }
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > x->body.size()) return CURL_SEEKFUNC_FAIL;
    x->bodySent = static_cast<size_t>(offset);
    // OnRead restarts the clock only in eSending, so the phase has to go back when there is body
    // left to send and no complete head has arrived.
    if (x->phase == eReceiving && x->bodySent < x->body.size() && !x->headersIn) x->phase = eSending;
    return CURL_SEEKFUNC_OK;
}

int HttpExchange::OnPrereq(void* self, char*, char*, int, int)
{
    // Connected (or a kept-alive connection reused): the request is about to be sent. A second
    // time means libcurl is sending it again after the first network connection broke; a POST
    // or PUT that was already handed over whole is not repeated (an empty body is whole from the
    // start), while GET and HEAD may go again.
    auto* x = static_cast<HttpExchange*>(self);
    bool carriesBody = x->verb == EHTTP::POST || x->verb == EHTTP::PUT;
    // The count stands first in the condition so that it grows on each call. The empty body is
    // tested separately because libcurl may not call OnRead for it, which would leave
    // `wholeBodyHanded` false.
    if (x->attempts++ > 0 && carriesBody && (x->wholeBodyHanded || x->body.empty())) {
        x->resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    // Ends the connecting phase and its limit. Without a body there is nothing for OnRead to hand
    // over, so the wait for the answer begins directly.
    x->phase = x->body.empty() ? eReceiving : eSending;
    x->phaseStart = Clock::now();
    return CURL_PREREQFUNC_OK;
}

}  // namespace vovoze::detail
