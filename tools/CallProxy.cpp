#include "CallProxy.h"

#include "Cli.h"

#include <vovoze/settings/EProxyFile.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vovoze::tool {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

char const* FirstSet(std::initializer_list<char const*> names)
{
    for (char const* name : names) {
        char const* value = std::getenv(name);
        if (value && *value) return value;
    }
    return nullptr;
}

}  // namespace

std::string PercentDecode(std::string const& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool HostInNoProxy(std::string const& list, std::string const& host)
{
    std::string const name = Lower(host);
    for (std::size_t from = 0; from <= list.size();) {
        std::size_t comma = list.find(',', from);
        std::string entry = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        from = comma == std::string::npos ? list.size() + 1 : comma + 1;
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        entry = Lower(entry);
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (entry.front() == '.') entry.erase(0, 1);
        if (name == entry) return true;
        if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
            name[name.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::optional<EnvironmentProxy> ProxyFromEnvironment(std::string const& scheme, std::string const& host)
{
    if (char const* noProxy = FirstSet({"no_proxy", "NO_PROXY"}); noProxy && HostInNoProxy(noProxy, host))
        return std::nullopt;
    // Only the lower-case http_proxy counts: a CGI program gets HTTP_PROXY from a request header.
    char const* value = scheme == "https" ? FirstSet({"https_proxy", "HTTPS_PROXY"}) : FirstSet({"http_proxy"});
    if (!value) value = FirstSet({"all_proxy", "ALL_PROXY"});
    if (!value) return std::nullopt;

    std::string text = value;
    std::size_t scheme_end = text.find("://");
    if (scheme_end != std::string::npos) {
        std::string proxyScheme = Lower(text.substr(0, scheme_end));
        if (proxyScheme != "http")
            throw UsageError("the proxy '" + proxyScheme + "://...' of the environment is not an HTTP proxy");
        text.erase(0, scheme_end + 3);
    }
    text = text.substr(0, text.find('/'));
    EnvironmentProxy proxy;
    std::size_t at = text.rfind('@');
    if (at != std::string::npos) {
        std::string credentials = text.substr(0, at);
        std::size_t colon = credentials.find(':');
        proxy.user = PercentDecode(credentials.substr(0, colon));
        if (colon != std::string::npos) proxy.password = PercentDecode(credentials.substr(colon + 1));
        text.erase(0, at + 1);
    }
    std::size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.find(']', colon) == std::string::npos) {
        std::string port = text.substr(colon + 1);
        text.resize(colon);
        bool digits = !port.empty() && port.size() <= 5 &&
                      std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
        unsigned long number = digits ? std::stoul(port) : 0;
        if (number == 0 || number > 65535)
            throw UsageError("the proxy of the environment has a bad port '" + port + "'");
        proxy.port = static_cast<unsigned short>(number);
    }
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (text.empty()) return std::nullopt;
    proxy.host = text;
    return proxy;
}

std::optional<EHTTPProxy> ProxyFromSettings()
{
    EHTTPProxy proxy;
    if (EProxyFileHTTP().ReadTo(proxy) && !proxy.GetServer().IsEmpty()) return proxy;
    proxy = EHTTPProxy();
    if (EProxyFile().ReadTo(proxy) && !proxy.GetServer().IsEmpty()) return proxy;
    return std::nullopt;
}

}  // namespace vovoze::tool
