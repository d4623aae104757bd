/*
 * Splits a URL into scheme, user name, password, server, port, path and query, and joins them
 * again. The constructors that take text hand it to Parse, which reports unusable input by
 * throwing EInetException through Bad. A stored port of 0 means that none was given, and Port can
 * then fill in the scheme's default. The query is held without its question mark, which Path and
 * Text put back. Error messages quote the URL as Shown returns it.
 */
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetURL.h>
#include <vovoze/imported/detail/Printable.h>

#include <string>

namespace {

// `url` as a message may show it: a password written in it replaced by "***" (everything after
// the first ':' of the part before the last '@' ahead of the query), control characters as \xNN.
Chaine Shown(Chaine const& url)
{
    std::string_view text = url.View();
    size_t sep = text.find("://");
    size_t start = sep == std::string_view::npos ? 0 : sep + 3;
    size_t end = text.find_first_of("?#", start);
    if (end == std::string_view::npos) end = text.size();
    // The last '@' counts, so one inside the password is masked with the rest: "bob:p@w@host"
    // becomes "bob:***@host".
    size_t at = text.substr(0, end).rfind('@');
    std::string shown(text);
    if (at != std::string_view::npos && at > start) {
        size_t colon = text.substr(start, at - start).find(':');
        if (colon != std::string_view::npos)
            shown = std::string(text.substr(0, start + colon + 1)) + "***" + std::string(text.substr(at));
    }
    return vovoze::detail::Printable(Chaine(shown));
}

[[noreturn]] void Bad(Chaine const& url, char const* why)
{
    throw EInetException(Chaine("Invalid URL \"") + Shown(url) + "\": " + why);
}

unsigned short DefaultPort(Chaine const& scheme)
{
    // The comparison is case-sensitive; Parse stores the scheme in lower case for this. 0 stands
    // for a scheme without a known default.
    if (scheme == "https") return 443;
    if (scheme == "ftp") return 21;
    if (scheme == "http") return 80;
    return 0;
}

// A port number from 1 to 65535; 0 when `text` is not one.
unsigned short ReadPort(std::string_view text)
{
    // Five digits at most keep the value within 99999, so the sum cannot overflow before the range
    // check. Leading zeros count as digits: "00080" is 80, "000080" is refused.
    if (text.empty() || text.size() > 5) return 0;
    unsigned int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned int>(c - '0');
    }
    return value >= 1 && value <= 65535 ? static_cast<unsigned short>(value) : 0;
}

// Splits "host[:port]" or "[v6]:port"; false when the port part is malformed.
bool SplitHostPort(std::string_view text, std::string_view& host, unsigned short& port, bool& hasPort)
{
    hasPort = false;
    port = 0;
    // The brackets are stripped from the host, since the colons inside them do not introduce a
    // port. Text puts them back.
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (rest.empty()) return true;
        if (rest[0] != ':') return false;
        hasPort = true;
        port = ReadPort(rest.substr(1));
        return port != 0;
    }
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        host = text;
        return true;
    }
    host = text.substr(0, colon);
    hasPort = true;
    port = ReadPort(text.substr(colon + 1));
    return port != 0;
}

}  // namespace

EInetURL::EInetURL() = default;

EInetURL::EInetURL(Chaine const& url) { Parse(url); }

EInetURL::EInetURL(char const* url) { Parse(Chaine(url)); }

EInetURL::EInetURL(EInetURL const& other) = default;

EInetURL& EInetURL::operator=(EInetURL const& other) = default;

EInetURL::~EInetURL() = default;

// Expects a newly constructed object: the user name, password and query are assigned only when the
// URL has them.
void EInetURL::Parse(Chaine const& url)
{
    std::string_view text = url.View();
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
    // refused as control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) Bad(url, "control character or space");
    size_t sep = text.find("://");
    if (sep != std::string_view::npos) {
        m_scheme = Chaine(text.substr(0, sep));
        m_scheme.MakeLower();
        if (m_scheme.IsEmpty()) Bad(url, "empty scheme");
        text = text.substr(sep + 3);
    } else {
        m_scheme = "http";
    }
    // The fragment goes first, so that a '/', '?' or '@' inside it is not taken for a delimiter.
    // It is not stored.
    size_t fragment = text.find('#');
    if (fragment != std::string_view::npos) text = text.substr(0, fragment);
    size_t authorityEnd = text.find_first_of("/?");
    std::string_view authority = text.substr(0, authorityEnd);
    // The test is needed because substr throws when it starts at npos, whereas npos as a length
    // just takes the rest.
    std::string_view rest = authorityEnd == std::string_view::npos ? std::string_view() : text.substr(authorityEnd);

    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view user = authority.substr(0, at);
        size_t colon = user.find(':');
        m_userName = Chaine(user.substr(0, colon));
        if (colon != std::string_view::npos) m_password = Chaine(user.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    std::string_view host;
    bool hasPort = false;
    if (!SplitHostPort(authority, host, m_port, hasPort)) Bad(url, "the port is not a number from 1 to 65535");
    if (host.empty()) Bad(url, "no server");
    m_server = Chaine(host);

    size_t question = rest.find('?');
    m_path = Chaine(rest.substr(0, question));
    if (question != std::string_view::npos) m_query = Chaine(rest.substr(question + 1));
}

unsigned short EInetURL::Port(bool withDefault) const noexcept
{
    // An explicit port wins over the default. The result can still be 0 for a scheme that
    // DefaultPort does not know.
    if (m_port || !withDefault) return m_port;
    return DefaultPort(m_scheme);
}

Chaine EInetURL::Path(bool forRequest) const
{
    if (!forRequest) return m_path;
    // A request target cannot be empty, so a URL with only the query "x=1" gives "/?x=1".
    Chaine target = m_path.IsEmpty() ? Chaine("/") : m_path;
    if (!m_query.IsEmpty()) target += Chaine("?") + m_query;
    return target;
}

// Either sign is enough: https on port 8443 counts, and so does http on port 443.
bool EInetURL::IsKnownSecurePort() const noexcept { return m_scheme == "https" || Port(true) == 443; }

void EInetURL::SetServer(Chaine const& server, bool readsPort, bool resetsPort)
{
    if (readsPort) {
        std::string_view host;
        unsigned short port = 0;
        bool hasPort = false;
        // "host:8080" sets both members and returns, whatever resetsPort says. Plain "host" falls
        // through, and resetsPort decides whether the earlier port survives.
        if (SplitHostPort(server.View(), host, port, hasPort) && hasPort) {
            m_server = Chaine(host);
            m_port = port;
            return;
        }
    }
    m_server = server;
    if (resetsPort) m_port = 0;
}

void EInetURL::SetPath(Chaine const& path)
{
    m_path = path;
    if (!m_path.IsEmpty() && m_path[0] != '/') m_path = Chaine("/") + m_path;
}

Chaine EInetURL::Text() const
{
    Chaine text = m_scheme + "://";
    // A password is written only along with a user name, and in clear, unlike in Shown.
    if (!m_userName.IsEmpty()) {
        text += m_userName;
        if (!m_password.IsEmpty()) text += Chaine(":") + m_password;
        text += '@';
    }
    // A colon in the server can only be part of an IPv6 address here, which needs brackets to keep
    // it apart from the port.
    bool v6 = m_server.Find(':') >= 0;
    if (v6) text += '[';
    text += m_server;
    if (v6) text += ']';
    if (m_port) text += Chaine::Format(":%u", static_cast<unsigned int>(m_port));
    text += m_path;
    if (!m_query.IsEmpty()) text += Chaine("?") + m_query;
    return text;
}
