// The HTTP objects against real loopback servers: the scripted responder of tests/peers (plain
// and TLS, with a certificate made here) and tinyproxy with and without basic authentication.
#include <vovoze/imported/EWinHTTP.h>
#include <vovoze/support/EProcessSettings.h>

#include <tests/peers/Responder.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace vovoze_test;

namespace {

// Owns one reference of a counted HTTP object.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    // Takes over a reference the caller already holds and adds none of its own, so the result of
    // an Alloc call can be wrapped directly.
    explicit Ref(T* q) : p(q) {}
    // A copy would hold the same pointer without a reference of its own, and the two destructors
    // would release one reference twice.
    Ref(Ref const&) = delete;
    ~Ref()
    {
        // A default-made Ref holds null, so there may be nothing to release.
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    T* get() const { return p; }
};

// What Post brings back, held by value so that it can still be read once the request and its
// streams are gone.
struct Answer {
    unsigned int code = 0;
    Chaine reason;
    Chaine contentType;
    std::string body;
};

// One POST of `body` on `path`, the answer read whole through the answer stream.
Answer Post(EWinHTTPConnection* connection, char const* path, std::string const& body, unsigned long flags = 0)
{
    // The refresh flag joins the caller's flags on every POST and leaves no header of its own: the
    // text expected in PostPutsExactlyItsRequestOnTheWire has no line for it.
    Ref<EWinHTTPRequest> request(
        EWinHTTPRequest::Alloc(connection, Chaine(path), flags | WINHTTP_FLAG_REFRESH, EHTTP::POST));
    request->AddRequestHeader("SOAPAction", "\"urn:Test/Echo\"");
    request->AddRequestHeader("Content-Type", "text/xml; charset=utf-8");
    // Send announces only the total length here; the bytes follow through the output stream. The
    // two must agree: BodyOfAnotherLengthThanAnnouncedIsRefused shows a shorter or longer body
    // failing with eInvalidRequest.
    request->Send(nullptr, 0, body.size());
    {
        // The inner block ends the stream before the answer is asked for. The bytes go out as they
        // are in `body`: a lone \xE9 arrives at the server as \xE9, although the stream is opened
        // with eUTF8.
        EWinHTTPRequestOStream out(request.get(), body.size(), EInetEncodedBuffer::eUTF8);
        out.Send(body);
    }
    request->ReceiveResponse();
    Answer a;
    EHTTPStatusLine status = request->QueryReplyStatus();
    a.code = status.Code();
    a.reason = status.Reason();
    a.contentType = request->QueryHeaderString(WINHTTP_QUERY_CONTENT_TYPE);
    EWinHTTPRequestIStream in(request.get());
    // Receive is repeated until it reports that nothing more came; only then does View cover the
    // whole body. A time-out, a cut or an answer over the limit leaves this loop, or an earlier
    // call, as an exception, so a returned Answer is complete.
    while (in.Receive()) {}
    a.body = in.View();
    return a;
}

// The caller owns the returned reference and has to wrap it in a Ref. A bad host name already
// throws here, before any request exists.
EWinHTTPConnection* Connect(int port, EHTTPProxy const& proxy = EHTTPProxy(), char const* host = "127.0.0.1")
{
    // The session reference is dropped on return, after the connection has been made from it. The
    // tests go on using the connection without holding a session themselves.
    Ref<EWinHTTPSession> session(EWinHTTPSession::Alloc(proxy));
    return EWinHTTPConnection::Alloc(Chaine(host), static_cast<unsigned int>(port), session.get());
}

// Fixture of the plain HTTP and proxy tests. They share the process settings, so whatever one test
// sets has to be undone before the next one starts.
class HttpTest : public vovoze::testing::ResponderTest {
protected:
    void TearDown() override
    {
        // Unsets every Http setting used with this fixture, set or not. GoogleTest calls TearDown
        // after a failed assertion too, so a 300 ms limit from one test cannot make a later one
        // time out.
        for (char const* name : {"Http.ConnectTimeout", "Http.SendTimeout", "Http.ReceiveTimeout", "Http.AnswerTimeout",
                                 "Http.MaxAnswerBytes", "Http.CABundle"})
            EProcessSettings::Unset(name);
    }
};

// Runs `call` and returns the HTTP failure it throws (eOther with an empty message when none).
template <class Call>
EWinHTTPException Failure(Call call)
{
    // Success and a genuine eOther failure carry the same code, so tests that expect success check
    // for an empty message instead of comparing Error().
    return vovoze::testing::Caught<EWinHTTPException>(call).value_or(
        EWinHTTPException(EWinHTTPException::eOther, Chaine()));
}

}  // namespace

// Compares the request byte for byte, which also fixes the order of the headers: Host first, then
// the added ones in the order they were added, Content-Length last. Any extra header the library
// put in would fail it.
TEST_F(HttpTest, PostPutsExactlyItsRequestOnTheWire)
{
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    std::string body = "<?xml version=\"1.0\"?><a>\xE9</a>";
    Answer a = Post(connection.get(), "/svc/Orders.asmx", body);
    EXPECT_EQ(a.code, 200u);
    EXPECT_EQ(a.body, body);  // echoed
    std::string expected =
        "POST /svc/Orders.asmx HTTP/1.1\r\n"
        "Host: 127.0.0.1:" +
        std::to_string(server.Port()) +
        "\r\n"
        "SOAPAction: \"urn:Test/Echo\"\r\n"
        "Content-Type: text/xml; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(body.size()) +
        "\r\n"
        "\r\n" +
        body;
    EXPECT_EQ(server.Last(), expected);
}

TEST_F(HttpTest, AnswersOfEveryFramingAreReadWhole)
{
    // Each row pairs the responder's script with the status and body that must come out of Post,
    // whichever way the end of the body is marked: by length, by chunks or by closing.
    struct Case {
        char const* name;
        std::string script;
        unsigned int code;
        std::string body;
    } const cases[] = {
        {"identity", R"({"status": 201, "reason": "Created", "body": "<r>identity</r>"})", 201, "<r>identity</r>"},
        {"chunked", R"({"chunks": ["<r>", "in three ", "chunks</r>"]})", 200, "<r>in three chunks</r>"},
        {"empty", R"({"status": 500, "reason": "Internal Server Error", "body": ""})", 500, ""},
        {"until close",
         "{\"raw_b64\": \"" + Base64("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<r>until close</r>") +
             "\", \"close\": true}",
         200, "<r>until close</r>"},
        {"after 100 Continue",
         "{\"raw_b64\": \"" +
             Base64("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno") + "\"}",
         404, "no"},
        {"large", "{\"body\": \"" + std::string(300000, 'x') + "\"}", 200, std::string(300000, 'x')},
    };
    // One connection object serves all the rows. The row after "until close" therefore has to get
    // through although the server has just closed the network connection beneath it.
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        server.Script(c.script);
        Answer a = Post(connection.get(), "/", "<q/>");
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.body, c.body);
    }
}

TEST_F(HttpTest, HeadersOfTheAnswerAreQueried)
{
    // Of two Content-Type headers the first counts; other repeated headers make a list.
    server.Script(
        R"({"status": 404, "reason": "Not Found", "headers": [["Content-Type", "text/xml; charset=ISO-8859-1"],
        ["X-Part", "one"], ["x-part", "two"], ["X-Folded", "a"], ["Content-Type", "text/html"]], "body": "<x/>"})");
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    Ref<EWinHTTPRequest> request(EWinHTTPRequest::Alloc(connection.get(), "/", 0));
    // The body goes along with Send here, 4 being the length of <q/>, so no output stream is
    // needed.
    request->Send(Chaine("<q/>"), 4);
    request->ReceiveResponse();
    EHTTPStatusLine status = request->QueryReplyStatus();
    EXPECT_EQ(status.Code(), 404u);
    EXPECT_EQ(status.Reason(), "Not Found");
    EXPECT_EQ(status.Text(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(request->QueryHeaderString(WINHTTP_QUERY_CONTENT_TYPE), "text/xml; charset=ISO-8859-1");
    // Names are matched without regard to case: X-PART finds both X-Part and x-part and joins
    // their values in the order they came. A header that is absent gives an empty text, not an
    // exception.
    EXPECT_EQ(request->QueryHeaderString(WINHTTP_QUERY_CUSTOM, "X-PART"), "one, two");
    EXPECT_EQ(request->QueryHeaderString(WINHTTP_QUERY_CUSTOM, "X-Absent"), "");
    EXPECT_EQ(request->QueryHeaderString(WINHTTP_QUERY_CONTENT_LENGTH), "4");
    EXPECT_EQ(request->QueryHeaderString(WINHTTP_QUERY_STATUS_CODE), "404");
    // The queried line is split at its parameters: "text/xml; charset=ISO-8859-1" has the value
    // text/xml and the parameter charset with ISO-8859-1.
    EMimeHeaderLine type("Content-Type", request->QueryHeaderString(WINHTTP_QUERY_CONTENT_TYPE));
    EXPECT_TRUE(type.HasValue("text/xml", true));
    EXPECT_EQ(type.Parameter("charset"), "ISO-8859-1");
}

TEST_F(HttpTest, ConsecutiveRequestsShareOneNetworkConnection)
{
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    // Each Post allocates and releases its own request and reads its answer to the end, so the
    // network connection is free for the next one. The count is checked on both sides, at the
    // server and in the connection object.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Post(connection.get(), "/", "<n>" + std::to_string(i) + "</n>").code, 200u);
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(connection->ConnectionsOpened(), 1u);
}

TEST_F(HttpTest, OneConnectionServesSeveralThreadsAtOnce)
{
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    // The threads only count their successes, hence the atomic; the expectations run on the test's
    // own thread after the joins.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run. The
        // other captures are references to locals that outlive the threads, since all are joined
        // below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // The body names its thread and round, such as <t3>7</t3>, so an answer handed to
                // the wrong thread differs from what was sent and is not counted.
                std::string body = "<t" + std::to_string(t) + ">" + std::to_string(i) + "</t" + std::to_string(t) + ">";
                Answer a = Post(connection.get(), "/", body);
                if (a.code == 200 && a.body == body) ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    // 8 threads times 10 rounds make 80.
    EXPECT_EQ(good.load(), 80);
    EXPECT_LE(server.Connections(), 8);  // reused, never one per request
    EXPECT_EQ(server.Requests(), 80);
}

TEST_F(HttpTest, ConnectionClosedByTheServerWhileIdleIsReplaced)
{
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    // A script serves one request, after which the responder echoes again: the second Post below
    // gets its own <b/> back.
    server.Script(R"({"body": "<first/>", "idle_close_ms": 100})");
    EXPECT_EQ(Post(connection.get(), "/", "<a/>").body, "<first/>");
    // 400 ms is well past the 100 ms after which the server closes, so the connection kept by the
    // client is surely dead when the next Post wants it.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(Post(connection.get(), "/", "<b/>").body, "<b/>");
    // Exactly two: the dead connection was replaced once, and the caller saw no failure.
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(HttpTest, RequestSentWholeIsNeverSentAgain)
{
    // The server reads a whole request on a kept-alive connection and closes it without an
    // answer: the call fails, and the server has seen each POST once.
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // This first POST leaves a kept-alive connection behind, so <once/> travels over a reused
        // one, where a silent second try would be easiest to overlook.
        EXPECT_EQ(Post(connection.get(), "/", "<kept/>").body, "<kept/>");
        server.Script(R"({"no_answer": true})");
        EWinHTTPException e = Failure([&] { Post(connection.get(), "/", "<once/>"); });
        EXPECT_EQ(e.Error(), EWinHTTPException::eConnectionClosed) << e.Message();
        EXPECT_NE(e.Message().Find("closed before the answer"), -1) << e.Message();
        // Two requests a round: 2, 4, then 6. If <once/> were sent again, the first round would
        // already count 3.
        EXPECT_EQ(server.Requests(), 2 * round);
    }
}

TEST_F(HttpTest, FailuresOfTheExchangeAreTheirOwnErrors)
{
    // Well below the 1500 ms delays scripted below, so the slow rows must end by time-out and not
    // by the late answer.
    EProcessSettings::Set("Http.ReceiveTimeout", "400");
    int closedPort = FreePort();  // nothing listens there
    // The cuts count bytes from the start of the answer. The body <a>0123456789</a> is 17 bytes,
    // so after a 63-byte head 40 falls inside the head and 68 leaves 5 bytes of body. In the
    // chunked row 86 + 8 = 94 bytes end the first chunk; 97 adds the 3 bytes of the second one's
    // size line and none of its data.
    struct Case {
        char const* name;
        std::string script;  // for the responder, when the case uses it
        // 0 stands for the responder's own port, which is not a constant of the table.
        int port;
        char const* host;
        EWinHTTPException::eError error;
        char const* words;
    } const cases[] = {
        {"refused", "", closedPort, "127.0.0.1", EWinHTTPException::eConnectionRefused, "refused"},
        {"unknown host", "", 80, "no-such-host.invalid", EWinHTTPException::eHostNotFound, "no-such-host.invalid"},
        {"slow answer", R"({"delay_ms": 1500, "body": "<late/>"})", 0, "127.0.0.1", EWinHTTPException::eTimeout,
         "400 ms"},
        {"slow body", R"({"body_delay_ms": 1500, "body": "<late/>"})", 0, "127.0.0.1", EWinHTTPException::eTimeout,
         "400 ms"},
        // The head of that answer is 63 bytes long.
        {"cut in the head",
         R"({"headers": [["Content-Type", "text/xml"]], "body": "<a>0123456789</a>", "cut_after": 40})", 0, "127.0.0.1",
         EWinHTTPException::eConnectionClosed, "closed before the whole answer"},
        {"cut in the body",
         R"({"headers": [["Content-Type", "text/xml"]], "body": "<a>0123456789</a>", "cut_after": 68})", 0, "127.0.0.1",
         EWinHTTPException::eConnectionClosed, "closed before the whole answer"},
        // The head is 86 bytes, the first chunk 8.
        {"cut in a chunk", R"({"chunks": ["<a>", "0123456789</a>"], "cut_after": 97})", 0, "127.0.0.1",
         EWinHTTPException::eConnectionClosed, "closed before the whole answer"},
        {"no answer", R"({"no_answer": true})", 0, "127.0.0.1", EWinHTTPException::eConnectionClosed,
         "closed the connection before the answer"},
        {"not HTTP", "{\"raw_b64\": \"" + Base64("SSH-2.0-nonsense\r\n") + "\", \"close\": true}", 0, "127.0.0.1",
         EWinHTTPException::eBadAnswer, "not valid HTTP"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows that never reach the responder set no script; one left unused would answer the next
        // row's request instead.
        if (!c.script.empty()) server.Script(c.script);
        auto start = std::chrono::steady_clock::now();
        EWinHTTPException e = Failure([&] {
            // Each row gets its own connection, made inside the call so that a failure of Connect
            // is caught as well, and no row inherits a network connection broken by the one
            // before.
            Ref<EWinHTTPConnection> connection(Connect(c.port ? c.port : server.Port(), EHTTPProxy(), c.host));
            Post(connection.get(), "/", "<q/>");
        });
        auto spent = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(e.Error(), c.error) << e.Message();
        EXPECT_NE(e.Message().Find(c.words), -1) << e.Message();
        // Waiting for a late answer would take at least 1500 ms. 1300 ms is below that and still
        // leaves a slow machine 900 ms beyond the 400 ms time-out.
        EXPECT_LT(spent, std::chrono::milliseconds(1300)) << "the time-out bounds the whole answer";
    }
}

TEST_F(HttpTest, ReceiveTimeoutBoundsEachWaitAndAnswerTimeoutTheWhole)
{
    // Six chunks 150 ms apart: no wait is longer than 400 ms, the whole answer takes 900 ms.
    std::string trickle = R"({"chunks": ["<a>", "1", "2", "3", "4", "</a>"], "chunk_delay_ms": 150})";
    // The same trickle passes and fails by its answer limit alone: 900 ms in all is no problem
    // with "0" but exceeds "500". The last row waits 600 ms, which the 400 ms of the rows before
    // would not allow.
    struct Case {
        char const* name;
        std::string script;
        char const* receive;
        char const* answer;
        bool fails;
    } const cases[] = {
        {"trickle within the receive time-out", trickle, "400", "0", false},
        {"trickle over the answer time-out", trickle, "400", "500", true},
        {"0 is no limit", R"({"delay_ms": 600, "body": "<a>1234</a>"})", "0", "0", false},
    };
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection object already exists when these are set, so each request has to go by
        // the values in force at its own time. Both are set for every row, so none depends on the
        // row before.
        EProcessSettings::Set("Http.ReceiveTimeout", c.receive);
        EProcessSettings::Set("Http.AnswerTimeout", c.answer);
        server.Script(c.script);
        // The inner expectation is reached only if Post returns; when Post throws it is skipped
        // and the exception is judged below.
        EWinHTTPException e = Failure([&] { EXPECT_EQ(Post(connection.get(), "/", "<q/>").body, "<a>1234</a>"); });
        if (c.fails) {
            EXPECT_EQ(e.Error(), EWinHTTPException::eTimeout) << e.Message();
            EXPECT_NE(e.Message().Find("500 ms (Http.AnswerTimeout)"), -1) << e.Message();
        } else {
            EXPECT_TRUE(e.Message().IsEmpty()) << e.Message();
        }
    }

    // Bytes that never stop coming, with no size limit, still meet the whole answer's limit
    // (read and dropped here, so that the test holds little of them).
    EProcessSettings::Set("Http.AnswerTimeout", "300");
    // With the size limit off, and the receive time-out still "0" from the last row, the answer
    // time-out is the only limit left that can end this exchange.
    EProcessSettings::Set("Http.MaxAnswerBytes", "0");
    server.Script(R"({"endless": true})");
    EWinHTTPException e = Failure([&] {
        Ref<EWinHTTPRequest> request(EWinHTTPRequest::Alloc(connection.get(), "/", 0));
        request->Send(Chaine("<q/>"), 4);
        request->ReceiveResponse();
        char buffer[65536];
        // ReadData would return 0 at the end of an answer, but this one has no end: the loop is
        // left by the exception.
        while (request->ReadData(buffer, sizeof buffer)) {}
    });
    EXPECT_EQ(e.Error(), EWinHTTPException::eTimeout) << e.Message();
    EXPECT_NE(e.Message().Find("300 ms (Http.AnswerTimeout)"), -1) << e.Message();
}

TEST_F(HttpTest, AnswerOverTheSizeLimitIsRefused)
{
    // A known length of 200000 can be held against the limit of 100000 before the body is read.
    // The endless answer gives no length, so its bytes have to be counted as they arrive.
    struct Case {
        char const* name;
        std::string script;
        char const* limit;
        bool refused;
    } const cases[] = {
        {"announced length over the limit", "{\"body\": \"" + std::string(200000, 'x') + "\"}", "100000", true},
        {"endless chunked answer", R"({"endless": true})", "1048576", true},
        {"under the limit", "{\"body\": \"" + std::string(50000, 'x') + "\"}", "100000", false},
        {"0 is no limit", "{\"body\": \"" + std::string(200000, 'x') + "\"}", "0", false},
    };
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EProcessSettings::Set("Http.MaxAnswerBytes", c.limit);
        server.Script(c.script);
        EWinHTTPException e = Failure([&] { Post(connection.get(), "/", "<q/>"); });
        if (c.refused) {
            EXPECT_EQ(e.Error(), EWinHTTPException::eTooLarge) << e.Message();
            // The limit is kept as text so that the same characters serve as the setting and as
            // the number looked for in the message, for example "100000 bytes
            // (Http.MaxAnswerBytes)".
            EXPECT_NE(e.Message().Find(Chaine(c.limit) + " bytes (Http.MaxAnswerBytes)"), -1) << e.Message();
        } else {
            EXPECT_TRUE(e.Message().IsEmpty()) << e.Message();
        }
    }
}

TEST_F(HttpTest, ConnectingLongerThanItsTimeoutFails)
{
    // A listening socket whose accept queue is full drops further connection attempts, so the
    // connection is neither refused nor made.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system choose a free one; getsockname then writes the
    // chosen port back into `a`, for the fillers and for the client.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A backlog of 0 asks for the shortest queue the system grants, so a few connections that
    // nobody accepts fill it.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t n = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    int port = ntohs(a.sin_port);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because an attempt that finds the queue full would otherwise hold up the
        // test itself.
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);  // non-blocking: in progress
        fillers.push_back(s);
    }
    EProcessSettings::Set("Http.ConnectTimeout", "300");
    auto start = std::chrono::steady_clock::now();
    EWinHTTPException e = Failure([&] {
        Ref<EWinHTTPConnection> connection(Connect(port));
        Post(connection.get(), "/", "<q/>");
    });
    EXPECT_EQ(e.Error(), EWinHTTPException::eTimeout) << e.Message();
    EXPECT_NE(e.Message().Find("connecting"), -1) << e.Message();
    // A loose upper bound, far under the minutes that Linux itself may keep trying to connect, so
    // it shows that the 300 ms setting ended the attempt.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    // The fillers stay open until the checks are done, so the queue is not disturbed while the
    // client tries to connect.
    for (int s : fillers) ::close(s);
    ::close(listener);
}

TEST_F(HttpTest, BodyOfAnotherLengthThanAnnouncedIsRefused)
{
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    {
        SCOPED_TRACE("shorter");
        Ref<EWinHTTPRequest> request(EWinHTTPRequest::Alloc(connection.get(), "/", 0));
        {
            // No Send comes before the stream here, yet the error names 10 as announced: on a
            // request not yet sent, the stream's length serves as the announcement. Writing 8
            // bytes and ending the stream raises nothing; ReceiveResponse is where the missing 2
            // are noticed.
            EWinHTTPRequestOStream out(request.get(), 10);
            out.Send("<short/>");
        }
        EWinHTTPException e = Failure([&] { request->ReceiveResponse(); });
        EXPECT_EQ(e.Error(), EWinHTTPException::eInvalidRequest);
        EXPECT_NE(e.Message().Find("8 of the announced 10"), -1) << e.Message();
    }
    {
        SCOPED_TRACE("longer");
        Ref<EWinHTTPRequest> request(EWinHTTPRequest::Alloc(connection.get(), "/", 0));
        request->Send(nullptr, 0, 4);
        EWinHTTPRequestOStream out(request.get(), 4);
        // <longer/> is 9 bytes against the 4 announced, and the write itself is refused. The
        // request stays unusable afterwards: asking for its answer fails with the same error.
        EXPECT_EQ(Failure([&] { out.Send("<longer/>"); }).Error(), EWinHTTPException::eInvalidRequest);
        EXPECT_EQ(Failure([&] { request->ReceiveResponse(); }).Error(), EWinHTTPException::eInvalidRequest);
    }
    {
        SCOPED_TRACE("over 4 GiB");
        Ref<EWinHTTPRequest> request(EWinHTTPRequest::Alloc(connection.get(), "/", 0));
        // 0x100000000 is 4294967296, one more than 32 bits can hold, and is refused from the
        // number alone, with no data supplied.
        EWinHTTPException e = Failure([&] { request->Send(nullptr, 0, 0x100000000ull); });
        EXPECT_EQ(e.Error(), EWinHTTPException::eInvalidRequest);
        EXPECT_NE(e.Message().Find("4 GiB"), -1);
    }
    EXPECT_EQ(server.Requests(), 0);  // nothing went out
}

TEST_F(HttpTest, ControlCharactersCannotReachTheRequest)
{
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    struct Case {
        char const* name;
        // Chaine rather than a plain C string, because the NUL row needs a value that carries its
        // length: Chaine("b\0c", 3) keeps the c behind the NUL.
        Chaine path, header, value;
    } const cases[] = {
        {"value with CR LF", "/", "SOAPAction", "\"urn:a\"\r\nX-Injected: 1"},
        {"value with LF", "/", "SOAPAction", "\"urn:a\"\nX-Injected: 1"},
        {"value with ESC", "/", "SOAPAction", "\"urn:a\x1B[2J\""},
        {"value with BEL", "/", "X-A", "b\a"},
        {"value with tab", "/", "X-A", "b\tc"},
        {"value with DEL", "/", "X-A", "b\x7F"},
        {"value with NUL", "/", "X-A", Chaine("b\0c", 3)},
        {"name with colon", "/", "X-A: b", "c"},
        {"empty name", "/", "", "c"},
        {"path with CR LF", "/a HTTP/1.1\r\nX-Injected: 1\r\n", "X", "y"},
        {"framing header", "/", "Content-Length", "5"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EWinHTTPException e = Failure([&] {
            // The whole sequence is inside the call because a bad path and a bad header may be
            // refused at different steps. The test asks only that the refusal is eInvalidRequest
            // and, by the count at the end, that nothing reached the server.
            Ref<EWinHTTPRequest> request(EWinHTTPRequest::Alloc(connection.get(), c.path, 0));
            request->AddRequestHeader(c.header, c.value);
            request->Send(nullptr, 0, 0);
            request->ReceiveResponse();
        });
        EXPECT_EQ(e.Error(), EWinHTTPException::eInvalidRequest) << e.Message();
    }
    // The host is checked as soon as the connection is allocated, as no request is made here. In a
    // URL the "/" and "@" would change which part is taken as the host.
    EXPECT_EQ(Failure([&] { Ref<EWinHTTPConnection> c(Connect(80, EHTTPProxy(), "evil.example/x@")); }).Error(),
              EWinHTTPException::eInvalidRequest);
    EXPECT_EQ(server.Requests(), 0);
}

TEST_F(HttpTest, PathIsSentEncodedAndHeadersReplaceEachOther)
{
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    // The path gets its missing leading slash, the space becomes %20 and the byte \xE9 becomes
    // %E9, while "?" and "=" stay as they are. The path keeps the single byte, unlike the header
    // text below, which is converted to UTF-8.
    Ref<EWinHTTPRequest> request(EWinHTTPRequest::Alloc(connection.get(), "svc/a b\xE9?x=1", 0, EHTTP::GET));
    request->AddRequestHeader("X-One", "first");
    request->AddRequestHeader("X-One", "second");                                 // replaces
    request->AddRequestHeader("X-One", "third", WINHTTP_ADDREQ_FLAG_ADD_IF_NEW);  // present: ignored
    request->AddRequestHeader("X-Two", "a", WINHTTP_ADDREQ_FLAG_ADD);
    // Coalesce appends to the value already there, with a comma and a space between: "a" and "b"
    // go out as "X-Two: a, b".
    request->AddRequestHeader("X-Two", "b", WINHTTP_ADDREQ_FLAG_COALESCE);
    request->AddRequestHeader("X-Text", "caf\xE9 \x80");  // 8-bit text, sent as UTF-8
    // A GET with a total of 0 goes out without a Content-Length line, as the expected text shows.
    request->Send(nullptr, 0, 0);
    request->ReceiveResponse();
    std::string expected =
        "GET /svc/a%20b%E9?x=1 HTTP/1.1\r\n"
        "Host: 127.0.0.1:" +
        std::to_string(server.Port()) +
        "\r\n"
        "X-One: second\r\n"
        "X-Two: a, b\r\n"
        "X-Text: caf\xC3\xA9 \xE2\x82\xAC\r\n"
        "\r\n";
    EXPECT_EQ(server.Last(), expected);
}

// ---------------------------------------------------------------- TLS

namespace {

using vovoze::testing::MakeCertificate;

// A new folder for the files of a peer (certificates, proxy settings and log), removed when the
// test program ends, after the peers started from it are gone.
std::string PeerFolder()
{
    // Holding pointers keeps each TempDir where it is when the vector grows; only the pointers
    // move. The peers are locals of the tests, so they end before this static is destroyed.
    static std::vector<std::unique_ptr<vovoze::testing::TempDir>> folders;
    folders.push_back(std::make_unique<vovoze::testing::TempDir>("http"));
    return folders.back()->String();
}

}  // namespace

// Fixture of the TLS tests. It starts no server itself: each test picks the name its certificate
// carries and calls StartTls.
class HttpsTest : public ::testing::Test {
protected:
    void TearDown() override { EProcessSettings::Unset("Http.CABundle"); }

    // A TLS responder whose certificate names `subjectAltName`.
    bool StartTls(Responder& r, std::string const& subjectAltName, std::string& dir)
    {
        if (!HaveProgram(Python())) return false;
        // The certificate must exist before the responder starts, as its paths are passed on the
        // command line. `dir` goes back to the test, which names the same cert.pem as the trusted
        // bundle.
        dir = PeerFolder();
        if (!MakeCertificate(dir, subjectAltName)) return false;
        return r.Start({"--cert", dir + "/cert.pem", "--key", dir + "/key.pem"});
    }
};

TEST_F(HttpsTest, VerifiedAgainstTheConfiguredAuthorities)
{
    // A missing tool skips the test; once both are there, a server that does not start is a
    // failure.
    if (!HaveProgram("/usr/bin/openssl") || !HaveProgram(Python())) GTEST_SKIP() << "openssl or python3 missing";
    Responder server;
    std::string dir;
    ASSERT_TRUE(StartTls(server, "IP:127.0.0.1", dir)) << server.Error();

    // Without the test's certificate among the trusted ones the server is refused.
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    // TLS is chosen for each request by its flag and not by the connection, so the same connection
    // object serves the secure calls and the plain one at the end.
    EWinHTTPException untrusted = Failure([&] { Post(connection.get(), "/", "<q/>", WINHTTP_FLAG_SECURE); });
    EXPECT_EQ(untrusted.Error(), EWinHTTPException::eSecureFailure) << untrusted.Message();

    // The new bundle takes effect on the existing connection object: the same server that was
    // refused above is accepted by the next request.
    EProcessSettings::Set("Http.CABundle", Chaine((dir + "/cert.pem").c_str()));
    Answer a = Post(connection.get(), "/secure", "<q>secret</q>", WINHTTP_FLAG_SECURE);
    EXPECT_EQ(a.code, 200u);
    EXPECT_EQ(a.body, "<q>secret</q>");
    EXPECT_EQ(Post(connection.get(), "/secure", "<again/>", WINHTTP_FLAG_SECURE).body, "<again/>");

    // Plain HTTP to a TLS port is not taken for an answer.
    EXPECT_NE(Failure([&] { Post(connection.get(), "/", "<q/>"); }).Error(), EWinHTTPException::eOther);
}

TEST_F(HttpsTest, CertificateForAnotherHostIsRefused)
{
    if (!HaveProgram("/usr/bin/openssl") || !HaveProgram(Python())) GTEST_SKIP() << "openssl or python3 missing";
    Responder server;
    std::string dir;
    ASSERT_TRUE(StartTls(server, "DNS:other.example", dir)) << server.Error();
    // The certificate is trusted here, so only the name can be at fault: it says other.example
    // while the client connects to 127.0.0.1.
    EProcessSettings::Set("Http.CABundle", Chaine((dir + "/cert.pem").c_str()));
    Ref<EWinHTTPConnection> connection(Connect(server.Port()));
    EWinHTTPException e = Failure([&] { Post(connection.get(), "/", "<q/>", WINHTTP_FLAG_SECURE); });
    EXPECT_EQ(e.Error(), EWinHTTPException::eSecureFailure) << e.Message();
}

// ---------------------------------------------------------------- proxy

namespace {

// tinyproxy on a free port, basic authentication when `user` is not empty, tunnels allowed to
// `tunnelPort`.
bool StartProxy(PeerProcess& proxy, std::string const& user, std::string const& password, int tunnelPort, int& port)
{
    std::string dir = PeerFolder();
    // The port is picked before the proxy runs, because it has to be written into the
    // configuration, and is handed back for ProxyAt.
    port = FreePort();
    std::ofstream conf(dir + "/tinyproxy.conf");
    conf << "Port " << port << "\nListen 127.0.0.1\nTimeout 20\nMaxClients 64\nAllow 127.0.0.1\n"
         << "LogFile \"" << dir << "/tinyproxy.log\"\nLogLevel Critical\nDisableViaHeader Yes\n"
         << "ConnectPort " << tunnelPort << "\n";
    if (!user.empty()) conf << "BasicAuth " << user << " " << password << "\n";
    // Closing writes out what is still buffered; the proxy is started next and must find the file
    // complete.
    conf.close();
    // `timeout` bounds its life whatever happens to the test.
    return proxy.StartOnPort({"/usr/bin/timeout", "120", "/usr/bin/tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"},
                             port);
}

EHTTPProxy ProxyAt(int port, char const* user = "", char const* password = "")
{
    EHTTPProxy proxy;
    proxy.SetServer(Chaine("127.0.0.1"), static_cast<unsigned short>(port));
    // An empty user means no credentials are set at all, rather than an empty name and password.
    if (*user) proxy.SetAuthorization(Chaine(user), Chaine(password));
    return proxy;
}

}  // namespace

TEST_F(HttpTest, ThroughAProxyWithAndWithoutAuthentication)
{
    if (!HaveProgram("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
    PeerProcess open, guarded;
    int openPort = 0, guardedPort = 0;
    ASSERT_TRUE(StartProxy(open, "", "", server.Port(), openPort)) << open.Error();
    ASSERT_TRUE(StartProxy(guarded, "agent", "s3cret", server.Port(), guardedPort)) << guarded.Error();

    Ref<EWinHTTPConnection> direct(Connect(server.Port(), ProxyAt(openPort)));
    EXPECT_EQ(Post(direct.get(), "/via", "<open/>").body, "<open/>");
    // The server sees the bare path, as it would from a direct client.
    EXPECT_NE(server.Last().find("POST /via HTTP/1.1\r\n"), std::string::npos);

    Ref<EWinHTTPConnection> authorised(Connect(server.Port(), ProxyAt(guardedPort, "agent", "s3cret")));
    EXPECT_EQ(Post(authorised.get(), "/via", "<guarded/>").body, "<guarded/>");
    EXPECT_EQ(server.Last().find("Proxy-Authorization"), std::string::npos) << "the proxy keeps the credentials";

    // tinyproxy refuses with 401 (407 is the usual code) and closes at once, so the refusal is read
    // from a request without body, which leaves nothing unread for the close to reset.
    Ref<EWinHTTPConnection> refused(Connect(server.Port(), ProxyAt(guardedPort, "agent", "wrong")));
    Ref<EWinHTTPRequest> get(EWinHTTPRequest::Alloc(refused.get(), "/via", 0, EHTTP::GET));
    get->Send(nullptr, 0, 0);
    get->ReceiveResponse();
    unsigned int code = get->QueryReplyStatus().Code();
    // For plain HTTP the proxy's refusal comes back as an ordinary answer with its status and
    // throws nothing. In a tunnel the same refusal is an exception, as
    // TunnelThroughAnAuthenticatingProxy shows.
    EXPECT_TRUE(code == 401 || code == 407) << code;

    Ref<EWinHTTPConnection> noProxy(Connect(server.Port(), ProxyAt(FreePort())));
    EWinHTTPException e = Failure([&] { Post(noProxy.get(), "/", "<q/>"); });
    EXPECT_EQ(e.Error(), EWinHTTPException::eConnectionRefused);
    // The code is the same as for a server that refuses, so the message has to say that it was the
    // proxy.
    EXPECT_NE(e.Message().Find("proxy"), -1) << e.Message();
}

TEST_F(HttpsTest, TunnelThroughAnAuthenticatingProxy)
{
    if (!HaveProgram("/usr/bin/tinyproxy") || !HaveProgram("/usr/bin/openssl") || !HaveProgram(Python()))
        GTEST_SKIP() << "tinyproxy, openssl or python3 missing";
    Responder server;
    std::string dir;
    ASSERT_TRUE(StartTls(server, "IP:127.0.0.1", dir)) << server.Error();
    // The server's certificate is trusted from the start, so the wrong password below is the only
    // thing left that can fail.
    EProcessSettings::Set("Http.CABundle", Chaine((dir + "/cert.pem").c_str()));
    PeerProcess proxy;
    int proxyPort = 0;
    // The responder's port is passed as the one port to which the proxy may open tunnels.
    ASSERT_TRUE(StartProxy(proxy, "agent", "s3cret", server.Port(), proxyPort)) << proxy.Error();

    Ref<EWinHTTPConnection> good(Connect(server.Port(), ProxyAt(proxyPort, "agent", "s3cret")));
    EXPECT_EQ(Post(good.get(), "/tunnel", "<t/>", WINHTTP_FLAG_SECURE).body, "<t/>");

    Ref<EWinHTTPConnection> bad(Connect(server.Port(), ProxyAt(proxyPort, "agent", "wrong")));
    EWinHTTPException e = Failure([&] { Post(bad.get(), "/tunnel", "<t/>", WINHTTP_FLAG_SECURE); });
    // The tunnel is refused before TLS with the server can begin, so the error is eProxyFailure
    // and not eSecureFailure.
    EXPECT_EQ(e.Error(), EWinHTTPException::eProxyFailure) << e.Message();
    EXPECT_NE(e.Message().Find("refused"), -1) << e.Message();
}
