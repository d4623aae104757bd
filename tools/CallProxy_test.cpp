#include "CallProxy.h"

#include "Cli.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vovoze::tool {
namespace {

TEST(HostInNoProxy, MatchesHostsDomainsAndEverything)
{
    struct Case {
        char const* list;
        char const* host;
        bool direct;
    } const cases[] = {
        {"example.com", "example.com", true},
        {"example.com", "www.example.com", true},
        {".example.com", "www.example.com", true},
        {".example.com", "example.com", true},
        {"example.com", "badexample.com", false},
        {"example.com", "example.com.evil.net", false},
        {" localhost , 10.0.0.1 ", "10.0.0.1", true},
        {"10.0.0.1", "10.0.0.10", false},
        {"EXAMPLE.com", "Www.Example.COM", true},
        {"*", "anything", true},
        {"", "example.com", false},
        {",,", "example.com", false},
    };
    for (Case const& c : cases) EXPECT_EQ(HostInNoProxy(c.list, c.host), c.direct) << c.list << " / " << c.host;
}

class ProxyFromEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        for (char const* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            ::unsetenv(name);
    }
};

TEST_F(ProxyFromEnvironmentTest, ReadsTheValueOfTheSchemeWithCredentialsAndPort)
{
    struct Case {
        char const* name;
        char const* value;
        char const* scheme;
        char const* host;  // expected; nullptr for no proxy
        unsigned short port;
        char const* user;
        char const* password;
    } const cases[] = {
        {"http_proxy", "http://proxy.lan:3128/", "http", "proxy.lan", 3128, "", ""},
        {"http_proxy", "proxy.lan", "http", "proxy.lan", 1080, "", ""},
        {"http_proxy", "http://al%40ce:p%3Ass@proxy.lan:8080", "http", "proxy.lan", 8080, "al@ce", "p:ss"},
        {"http_proxy", "http://[::1]:3128", "http", "::1", 3128, "", ""},
        {"HTTP_PROXY", "proxy.lan:3128", "http", nullptr, 0, "", ""},
        {"HTTPS_PROXY", "proxy.lan:3128", "https", "proxy.lan", 3128, "", ""},
        {"https_proxy", "proxy.lan:3128", "http", nullptr, 0, "", ""},
        {"ALL_PROXY", "proxy.lan:3128", "https", "proxy.lan", 3128, "", ""},
    };
    for (Case const& c : cases) {
        Clear();
        ::setenv(c.name, c.value, 1);
        std::optional<EnvironmentProxy> proxy = ProxyFromEnvironment(c.scheme, "service.example");
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        if (!c.host) {
            EXPECT_FALSE(proxy.has_value());
            continue;
        }
        ASSERT_TRUE(proxy.has_value());
        EXPECT_EQ(proxy->host, c.host);
        EXPECT_EQ(proxy->port, c.port);
        EXPECT_EQ(proxy->user, c.user);
        EXPECT_EQ(proxy->password, c.password);
    }
}

TEST_F(ProxyFromEnvironmentTest, NoProxyAndBadValues)
{
    ::setenv("http_proxy", "proxy.lan:3128", 1);
    ::setenv("NO_PROXY", "example", 1);
    EXPECT_FALSE(ProxyFromEnvironment("http", "service.example").has_value());
    EXPECT_TRUE(ProxyFromEnvironment("http", "service.other").has_value());
    for (char const* bad : {"socks5://proxy.lan:1080", "proxy.lan:99999", "proxy.lan:port"}) {
        ::setenv("http_proxy", bad, 1);
        EXPECT_THROW(ProxyFromEnvironment("http", "service.other"), UsageError) << bad;
    }
}

}  // namespace
}  // namespace vovoze::tool
