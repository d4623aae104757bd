#include <vovoze/imported/EBase64.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetHTTPException.h>
#include <vovoze/imported/EInetURL.h>

#include <gtest/gtest.h>

#include <string_view>

using namespace std::string_view_literals;

TEST(EInetURL, ReadsTheParts)
{
    struct Case {
        char const* url;
        char const* scheme;
        char const* server;
        unsigned short port, writtenPort;
        char const* request;
        char const* path;
        bool secure;
    } const cases[] = {
        {"http://127.0.0.1:8080/soap/service", "http", "127.0.0.1", 8080, 8080, "/soap/service", "/soap/service",
         false},
        {"https://example.test/a?b=1#top", "https", "example.test", 443, 0, "/a?b=1", "/a", true},
        {"HTTP://host", "http", "host", 80, 0, "/", "", false},
        {"http://host:443/", "http", "host", 443, 443, "/", "/", true},
        {"ftp://user:pw@files.test:2121/pub", "ftp", "files.test", 2121, 2121, "/pub", "/pub", false},
        {"http://[::1]:81/x", "http", "::1", 81, 81, "/x", "/x", false},
        {"localhost:8000/ws", "http", "localhost", 8000, 8000, "/ws", "/ws", false},
    };
    for (auto const& c : cases) {
        EInetURL url(c.url);
        EXPECT_EQ(url.Scheme(), c.scheme) << c.url;
        EXPECT_EQ(url.Server(), c.server) << c.url;
        EXPECT_EQ(url.Port(true), c.port) << c.url;
        EXPECT_EQ(url.Port(false), c.writtenPort) << c.url;
        EXPECT_EQ(url.Path(true), c.request) << c.url;
        EXPECT_EQ(url.Path(false), c.path) << c.url;
        EXPECT_EQ(url.IsKnownSecurePort(), c.secure) << c.url;
    }
    EInetURL withUser("ftp://user:pw@files.test:2121/pub");
    EXPECT_EQ(withUser.UserName(), "user");
    EXPECT_EQ(withUser.Password(), "pw");
    EXPECT_EQ(withUser.Text(), "ftp://user:pw@files.test:2121/pub");
}

TEST(EInetURL, RefusesMalformedURLsWithoutShowingThePassword)
{
    struct Case {
        char const* url;
        char const* shown;  // how the message shows the URL
    } const cases[] = {
        {"http://", "http://"},
        {"http:///path", "http:///path"},
        {"http://host:0/", "http://host:0/"},
        {"http://host:70000/", "http://host:70000/"},
        {"http://host:/", "http://host:/"},
        {"http://host:8o/", "http://host:8o/"},
        {"http://ho st/", "http://ho st/"},
        {"http://host/a\r\nHost: evil", "http://host/a\\x0D\\x0AHost: evil"},
        {"://host/", "://host/"},
        {"http://user:s3cret@127.0.0.1:99999/", "http://user:***@127.0.0.1:99999/"},
        {"http://user:s3c:ret@ho st/", "http://user:***@ho st/"},
        {"user:s3/cret@host:99999/svc", "user:***@host:99999/svc"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            EInetURL url(c.url);
            ADD_FAILURE() << "accepted";
        } catch (EInetException const& e) {
            EXPECT_NE(e.Message().Find(Chaine("\"") + c.shown + "\""), -1) << e.Message();
            EXPECT_EQ(e.Message().Find("s3"), -1) << e.Message();
        }
    }
}

TEST(EInetURL, ReplacingTheServer)
{
    EInetURL url("https://old.test:8443/svc");
    url.SetServer("new.test", false, false);
    EXPECT_EQ(url.Text(), "https://new.test:8443/svc");
    url.SetServer("other.test:9000", true, false);
    EXPECT_EQ(url.Server(), "other.test");
    EXPECT_EQ(url.Port(), 9000);
    url.SetServer("last.test", true, true);
    EXPECT_EQ(url.Port(), 443);
    url.SetPort(8081);
    url.SetPath("svc2");
    EXPECT_EQ(url.Text(), "https://last.test:8081/svc2");
}

TEST(EBase64, EncodesAndDecodes)
{
    struct Case {
        std::string_view data, text;
    } const cases[] = {
        {""sv, ""sv},
        {"f"sv, "Zg=="sv},
        {"fo"sv, "Zm8="sv},
        {"foo"sv, "Zm9v"sv},
        {"foob"sv, "Zm9vYg=="sv},
        {"fooba"sv, "Zm9vYmE="sv},
        {"foobar"sv, "Zm9vYmFy"sv},
        {"\0\xFF\xE9\x80"sv, "AP/pgA=="sv},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(EBase64::Encode(Chaine(c.data), false), Chaine(c.text));
        EXPECT_EQ(EBase64::DecodeAsChaine(Chaine(c.text)), Chaine(c.data));
    }
    EXPECT_EQ(EBase64::DecodeAsChaine("Zm9v\r\nYmE"), "fooba");  // line breaks, no padding

    Chaine all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    Chaine lines = EBase64::Encode(all, true);
    EXPECT_EQ(lines.Find("\r\n"), 76);
    EXPECT_EQ(EBase64::DecodeAsChaine(lines), all);

    for (char const* bad : {"Zm9v$", "Z", "Zg==Zg", "Zg==="})
        EXPECT_THROW(EBase64::DecodeAsChaine(bad), EInetException) << bad;
}

TEST(EInetHTTPException, KindsCarryWhatWentWrong)
{
    try {
        throw EInetHTTPStatusException(EHTTPStatusLine(404, "Not Found"));
    } catch (EInetHTTPException const& e) {
        EXPECT_EQ(e.Message(), "HTTP status 404 Not Found");
        EXPECT_EQ(dynamic_cast<EInetHTTPStatusException const&>(e).StatusCode(), 404u);
    }
    try {
        throw EInetHTTPUnsupportedContentTypeException("text/html; charset=utf-8");
    } catch (EInetException const& e) {
        EXPECT_NE(e.Message().Find("text/html; charset=utf-8"), -1);
        EXPECT_EQ(dynamic_cast<EInetHTTPUnsupportedContentTypeException const&>(e).ContentType(),
                  "text/html; charset=utf-8");
    }
    EXPECT_THROW(throw EInetCancelException(), EInetException);
}
