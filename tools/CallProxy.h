// Where `vovoze call` sends its request: the proxy given on the command line, else the one of the
// proxy settings files, else the one of the environment, read as command-line HTTP clients read
// it (http_proxy for http URLs; https_proxy or HTTPS_PROXY for https URLs; all_proxy or
// ALL_PROXY for both; no_proxy or NO_PROXY lists the hosts reached directly).
#pragma once

#include <vovoze/imported/EInetProxy.h>

#include <optional>
#include <string>

namespace vovoze::tool {

// The proxy named in the environment for a request to `host` over `scheme` ("http", "https"),
// as "host:port" with an optional "user:password@" in front; nothing when there is none or the
// host is listed in no_proxy. A value without a port means port 1080.
struct EnvironmentProxy {
    std::string host;
    unsigned short port = 1080;
    std::string user;
    std::string password;
};
std::optional<EnvironmentProxy> ProxyFromEnvironment(std::string const& scheme, std::string const& host);

// Whether `host` matches the no_proxy list `list` (comma-separated host names, domain suffixes
// with or without a leading '.', IP addresses, or "*" for every host; case is ignored).
bool HostInNoProxy(std::string const& list, std::string const& host);

// `text` with its "%XX" escapes decoded (user names and passwords written in URLs).
std::string PercentDecode(std::string const& text);

// The proxy of the settings files: ProxyHTTP.xml, else Proxy.xml, when one is present and names
// a server.
std::optional<EHTTPProxy> ProxyFromSettings();

}  // namespace vovoze::tool
