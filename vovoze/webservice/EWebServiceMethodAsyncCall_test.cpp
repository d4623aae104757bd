// Asynchronous calls against the scripted responder and the spyne service; the overlapping-calls
// case is the one to run under ThreadSanitizer.
#include <vovoze/imported/EInetHTTPException.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/webservice/EWebServiceMethodAsyncCall.h>
#include <vovoze/webservice/EWebServiceQORMethod.h>

#include <tests/peers/Responder.h>
#include <tests/peers/SoapPeers.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <typeinfo>

using namespace vovoze_test;

namespace {

// Its single returned value is "done"; the tests compare against that text to tell a complete
// answer from an empty or partial one.
std::string const kAnswer =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<m:EchoResponse xmlns:m=\"urn:Test\"><m:EchoResult>done</m:EchoResult></m:EchoResponse></s:Body></s:Envelope>";

// Polls until `done()` holds (bounded); false when it never did.
template <class Predicate>
bool WaitFor(Predicate done, int milliseconds = 10000)
{
    // The limit is counted in sleeps, not read from a clock: 10000 gives 2000 rounds of 5 ms, so
    // the real wait is somewhat longer. A limit below 5 gives no round at all, and `done` is then
    // not even asked.
    for (int i = 0; i < milliseconds / 5; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Polls until the call has finished (bounded).
bool WaitFinished(EWebServiceMethodAsyncCall* call, int milliseconds = 10000)
{
    return WaitFor([call] { return !call->IsRunning(); }, milliseconds);
}

// A method telling when, and on which thread, it is destroyed; its Process override can throw
// an exception from outside the library's family.
class WatchedMethod : public EWebServiceMethod {
public:
    // Both pointers are borrowed and may be null. What they point to must outlive the method,
    // which may be destroyed on a worker thread after the caller has let the call go.
    WatchedMethod(EInetURL const& url, std::atomic<bool>* destroyed, std::thread::id* where, bool throwForeign = false)
        : EWebServiceMethod(url, "urn:Test", "Echo", "", EHTTPProxy()),
          m_destroyed(destroyed),
          m_where(where),
          m_throwForeign(throwForeign)
    {
    }
    ~WatchedMethod() override
    {
        // The thread id is written before the flag is set. A test that has seen the flag true may
        // therefore read the plain, non-atomic id without a data race.
        if (m_where) *m_where = std::this_thread::get_id();
        if (m_destroyed) m_destroyed->store(true);
    }

protected:
    using EWebServiceMethod::Process;
    // The using-declaration above keeps the other Process overloads visible, which this override
    // would otherwise hide. The base version is not called from here.
    void Process(EXMLElement const&) override
    {
        // std::runtime_error is not an EInetException, so in Run() it lands in the std::exception
        // handler, which keeps only the text of what().
        if (m_throwForeign) throw std::runtime_error("foreign failure");
    }

private:
    std::atomic<bool>* m_destroyed;
    std::thread::id* m_where;
    bool m_throwForeign;
};

}  // namespace

class AsyncCallTest : public vovoze::testing::ResponderTest {
protected:
    EInetURL Url() const
    {
        return EInetURL(Chaine(("http://127.0.0.1:" + std::to_string(server.Port()) + "/svc").c_str()));
    }
};

TEST_F(AsyncCallTest, RunningThenFinished)
{
    // The 300 ms delay keeps the worker busy while the checks on a running call are made; an
    // immediate answer could finish the call before them.
    server.Script(AnswerScript(200, "text/xml", kAnswer, "\"delay_ms\": 300"));
    EWebServiceMethod method(Url(), "urn:Test", "Echo", "", EHTTPProxy());
    EWebServiceMethodAsyncCall* call = EWebServiceMethodAsyncCall::Start(method);
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->HasOwnMethod());
    EXPECT_TRUE(call->IsRunning());
    EXPECT_FALSE(call->HasException());
    EXPECT_THROW(call->ReThrow(), EInetCancelException);
    EXPECT_TRUE(call->IsRunning()) << "ReThrow leaves the call usable";
    ASSERT_TRUE(WaitFinished(call));
    EXPECT_NO_THROW(call->ReThrow());
    EXPECT_FALSE(call->HasException());
    // This has to be read before ReleaseAndReThrow(): for an owned method that call moves the
    // response tree out and gives up the caller's reference.
    EXPECT_EQ(call->SoapResponseReturn().Value().AsChaine(), "done");
    ESOAPRPCResponse response = call->ReleaseAndReThrow();
    EXPECT_EQ(response.Return().Value().AsChaine(), "done");
}

TEST_F(AsyncCallTest, FailureComesBackAsTheBaseTypeWithItsMessage)
{
    server.Script(AnswerScript(404, "text/xml", kAnswer));
    EWebServiceMethod direct(Url(), "urn:Test", "Echo", "", EHTTPProxy());
    Chaine expected;
    try {
        // The same failure is first produced on this thread, so the expected message comes from
        // the library and is not spelled out here.
        direct.Execute();
    } catch (EInetHTTPStatusException const& e) {
        expected = e.Message();
    }
    ASSERT_FALSE(expected.IsEmpty());

    server.Script(AnswerScript(404, "text/xml", kAnswer));
    EWebServiceMethodAsyncCall* call = EWebServiceMethodAsyncCall::Start(direct);
    ASSERT_TRUE(WaitFinished(call));
    EXPECT_TRUE(call->HasException());
    EXPECT_EQ(call->ResponseException().Message(), expected);
    try {
        call->ReleaseAndReThrow();
        ADD_FAILURE() << "no exception";
    } catch (EInetException const& e) {
        // typeid on a reference gives the dynamic type. Run() stored only the base part of the
        // status exception, so exactly EInetException must arrive, without a status code.
        EXPECT_EQ(typeid(e), typeid(EInetException)) << "the subclass fields are not kept";
        EXPECT_EQ(e.Message(), expected);
    }
}

TEST_F(AsyncCallTest, AbandonedCallDeletesItsMethodOnTheWorker)
{
    server.Script(AnswerScript(200, "text/xml", kAnswer, "\"delay_ms\": 300"));
    std::atomic<bool> destroyed{false};
    std::thread::id where;
    // With `true` the call owns the new object, so the test must not delete it, even when Start
    // returns null.
    EWebServiceMethodAsyncCall* call =
        EWebServiceMethodAsyncCall::Start(new WatchedMethod(Url(), &destroyed, &where), true);
    ASSERT_NE(call, nullptr);
    // This drops the caller's reference while the worker still holds its own. The release at the
    // end of Run() is then the last one and destroys the call and the method.
    EXPECT_THROW(call->ReleaseAndReThrow(), EInetCancelException);
    EXPECT_FALSE(destroyed.load()) << "the exchange goes on";
    ASSERT_TRUE(WaitFor([&] { return destroyed.load(); }));
    // `where` is read only now, after the flag was seen true, because until then the worker may
    // still write it.
    EXPECT_NE(where, std::this_thread::get_id());
}

TEST_F(AsyncCallTest, MethodNotOwnedStaysWithItsResponse)
{
    server.Script(AnswerScript(200, "text/xml", kAnswer));
    std::atomic<bool> destroyed{false};
    {
        WatchedMethod method(Url(), &destroyed, nullptr);
        EWebServiceMethodAsyncCall* call = EWebServiceMethodAsyncCall::Start(&method, false);
        EXPECT_FALSE(call->HasOwnMethod());
        // The method lives on this block's stack and the worker uses it without a lock, so the
        // block must not end before the call has finished.
        ASSERT_TRUE(WaitFinished(call));
        // For a method that is not owned the response is assigned, not moved out, which is why the
        // method can still show it afterwards.
        EXPECT_EQ(call->ReleaseAndReThrow().Return().Value().AsChaine(), "done");
        EXPECT_FALSE(destroyed.load());
        EXPECT_EQ(method.SoapResponseReturn().Value().AsChaine(), "done");
    }
    EXPECT_TRUE(destroyed.load());
}

TEST_F(AsyncCallTest, ForeignExceptionIsStoredWithItsText)
{
    server.Script(AnswerScript(200, "text/xml", kAnswer));
    EWebServiceMethodAsyncCall* call =
        EWebServiceMethodAsyncCall::Start(new WatchedMethod(Url(), nullptr, nullptr, true), true);
    ASSERT_TRUE(WaitFinished(call));
    ASSERT_TRUE(call->HasException());
    EXPECT_EQ(call->ResponseException().Message(), "foreign failure");
    EXPECT_THROW(call->ReThrow(), EInetException);
    // ReThrow() keeps the caller's reference, so this call is still needed to give it back; it
    // does so before it throws.
    EXPECT_THROW(call->ReleaseAndReThrow(), EInetException);
}

TEST_F(AsyncCallTest, OverlappingCallsOnOneConnectionHalfAbandoned)
{
    // Each answer waits a little, so that the calls overlap and the abandoned ones are still running.
    EProcessSettings::Set("Http.ReceiveTimeout", "20000");
    EWebServiceMethod prototype(Url(), "urn:Test", "Echo", "", EHTTPProxy());
    prototype.SoapRequest().AddParam("shared");
    // The bounds are inclusive: 201 answers, one for the prototype's own Execute() and one for
    // each of the 200 calls.
    for (int i = 0; i <= 200; ++i) server.Script(AnswerScript(200, "text/xml", kAnswer, "\"delay_ms\": 150"));
    prototype.Execute();  // opens the connection the copies share
    EWinHTTPConnection* connection = prototype.Connection();
    // The count includes the reference Connection() has just handed to this test. It is the level
    // the count must return to once the copies are gone.
    unsigned long base = connection->RefCount();

    constexpr int kCalls = 200;
    std::vector<EWebServiceMethodAsyncCall*> kept;
    int cancelled = 0, started = 0;
    for (int i = 0; i < kCalls; ++i) {
        EWebServiceMethodAsyncCall* call = EWebServiceMethodAsyncCall::Start(prototype);
        if (!call) continue;
        ++started;
        // Odd calls are abandoned at once and even ones kept, 100 of each when every call starts.
        if (i % 2) {
            try {
                call->ReleaseAndReThrow();
            } catch (EInetCancelException const&) {
                ++cancelled;
            }
        } else {
            kept.push_back(call);
        }
        // This changes the prototype's tree while workers may be reading theirs. If Start() let
        // the copies share storage with it, the two threads would race here.
        prototype.SoapRequestParams()[Chaine("param1")].SetValue(
            Chaine::Format("changed %d", i));  // the caller's own copy
    }
    EXPECT_EQ(started, kCalls);
    // The bound is loose, more than 50 of the 100 abandoned calls, since one that has already
    // finished returns its response and is not counted as cancelled.
    EXPECT_GT(cancelled, kCalls / 4) << "most abandoned calls were still running";
    int good = 0;
    for (EWebServiceMethodAsyncCall* call : kept) {
        ASSERT_TRUE(WaitFinished(call, 30000));
        try {
            if (call->ReleaseAndReThrow().Return().Value().AsChaine() == "done") ++good;
        } catch (EInetException const& e) {
            ADD_FAILURE() << e.Message();
        }
    }
    EXPECT_EQ(good, kCalls / 2);
    // Every copy gives its reference back, the abandoned ones included, on their own threads.
    EXPECT_TRUE(WaitFor([&] { return connection->RefCount() == base; }, 30000)) << connection->RefCount();
    // Gives back the reference taken by Connection() above, after the last comparison that counts
    // it.
    connection->Release();
    EProcessSettings::Unset("Http.ReceiveTimeout");
}

TEST(AsyncVendorTest, CopyStartedCallLosesTheVendorExceptionType)
{
    SoapPeer peer;
    // A peer whose requirements are not installed skips the test; one that is installed but does
    // not start fails it.
    if (!peer.Start(SoapStack::Spyne)) {
        if (!peer.Missing().empty()) GTEST_SKIP() << peer.Missing();
        FAIL() << peer.Error();
    }
    EWebServiceQORMethod method(EInetURL(Chaine(peer.Url().c_str())), "urn:Test", "VendorError", "", EHTTPProxy());
    // The service takes the error number first and the message second.
    method.SoapRequest().AddParam(7);
    method.SoapRequest().AddParam("Message for the user");

    // Passing the object picks the overload that copies it as a plain EWebServiceMethod. The
    // vendor class's overrides are lost, so the message is the fault string and not the vendor's
    // text.
    EWebServiceMethodAsyncCall* copied = EWebServiceMethodAsyncCall::Start(method);
    ASSERT_TRUE(WaitFinished(copied));
    ASSERT_TRUE(copied->HasException());
    EXPECT_EQ(copied->ResponseException().Message(), "Vendor failure") << "a plain fault: the fault string";
    EXPECT_THROW(copied->ReleaseAndReThrow(), EInetException);

    // Passing the address runs the object itself with its overrides, so the vendor message is
    // found. The worker still stores only the EInetException part, hence the type expected below.
    EWebServiceMethodAsyncCall* own = EWebServiceMethodAsyncCall::Start(&method, false);
    ASSERT_TRUE(WaitFinished(own));
    ASSERT_TRUE(own->HasException());
    EXPECT_EQ(own->ResponseException().Message(), "Message for the user") << "the vendor error's message";
    EXPECT_THROW(own->ReleaseAndReThrow(), EInetException);
}
