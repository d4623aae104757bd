// 200 overlapping asynchronous calls on one connection, half of them abandoned at once, and the
// process leaving main while many still run. Whatever the workers use (texts, shared empty
// elements, message tables, settings, the HTTP library) must stay valid while exit runs: under
// ThreadSanitizer this program must report nothing, and it must never crash.
//
// Exit status: 0 done, 77 skipped (no Python), 1 the peer could not be started.
#include <vovoze/imported/EInetHTTPException.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/webservice/EWebServiceMethodAsyncCall.h>
#include <vovoze/webservice/EWebServiceQORMethod.h>

#include <tests/peers/Responder.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vovoze_test;

namespace {

std::string const kAnswer =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<m:EchoResponse xmlns:m=\"urn:Test\"><m:EchoResult>done</m:EchoResult></m:EchoResponse></s:Body></s:Envelope>";

std::string const kVendorFault =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
    "<faultcode>s:Server</faultcode><faultstring>Refused</faultstring><detail><Error><ErrorNumber>7</ErrorNumber>"
    "<ErrorMessage>No stock</ErrorMessage></Error></detail></s:Fault></s:Body></s:Envelope>";

// What the process holds to its end on purpose (the responders, the calls whose references are
// never released), reachable from here so that a leak checker does not count it.
struct HeldToTheEnd {
    std::vector<Responder*> servers;
    std::vector<EWebServiceMethodAsyncCall*> calls;
};
HeldToTheEnd* const g_held = new HeldToTheEnd;

// An answer with many elements, so that reading it keeps a worker busy for a while.
std::string LongAnswer()
{
    std::string items;
    for (int i = 0; i < 3000; ++i) items += "<m:Item n=\"" + std::to_string(i) + "\">value &amp; more</m:Item>";
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<m:EchoResponse xmlns:m=\"urn:Test\"><m:EchoResult>" +
           items +
           "</m:EchoResult></m:EchoResponse>"
           "</s:Body></s:Envelope>";
}

// The answers, in the order the server takes the requests: of every kind (success, long
// success, vendor fault, HTTP status, malformed XML, a connection closed without answer), each
// after a delay of up to 0.8 s, so that workers are reading, parsing and failing all through
// the moment the process exits, and some are still waiting.
std::string ScriptFor(int i, std::string const& longAnswer)
{
    std::string delay = "\"delay_ms\": " + std::to_string(i * 37 % 800);
    switch (i % 6) {
    case 0:
        return AnswerScript(200, "text/xml; charset=utf-8", kAnswer, delay);
    case 1:
        return AnswerScript(500, "text/xml", kVendorFault, delay);
    case 2:
        return AnswerScript(404, "text/xml", kAnswer, delay);
    case 3:
        return AnswerScript(200, "text/xml", "<?xml version=\"1.0\"?><a><b></a>", delay);
    case 4:
        return "{\"no_answer\": true, " + delay + "}";
    default:
        return AnswerScript(200, "text/xml", longAnswer, delay);
    }
}

// A TLS responder with a certificate for 127.0.0.1 made here, which the calls are told to trust;
// null when openssl is missing.
Responder* StartSecure()
{
    char pattern[] = "/tmp/vovoze-exit-XXXXXX";
    char* dir = ::mkdtemp(pattern);
    if (!dir || !HaveProgram("/usr/bin/openssl")) return nullptr;
    std::string d = dir;
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=vovoze-test -addext "
        "subjectAltName=IP:127.0.0.1 -keyout " +
        d + "/key.pem -out " + d + "/cert.pem >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return nullptr;
    auto* server = new Responder;
    g_held->servers.push_back(server);
    if (!server->Start({"--cert", d + "/cert.pem", "--key", d + "/key.pem"})) return nullptr;
    EProcessSettings::Set("Http.CABundle", Chaine((d + "/cert.pem").c_str()));
    return server;
}

void Collect(EWebServiceMethodAsyncCall* call)
{
    try {
        call->ReleaseAndReThrow();
    } catch (EInetException const&) {
        // A failed, or still running and now abandoned, call: either is expected here.
    }
}

}  // namespace

int main()
{
    if (!HaveProgram(Python())) {
        std::printf("skipped: %s is missing\n", Python().c_str());
        return 77;
    }
    // Left running on purpose: the responder ends when this process does (its standard input
    // closes), so it still answers the calls that outlive main.
    auto* server = new Responder;
    g_held->servers.push_back(server);
    if (!server->Start()) {
        std::fprintf(stderr, "responder: %s\n", server->Error().c_str());
        return 1;
    }
    constexpr int kCalls = 200;
    std::string const longAnswer = LongAnswer();
    for (int i = 0; i < kCalls; ++i) server->Script(ScriptFor(i, longAnswer));

    EInetURL url(Chaine(("http://127.0.0.1:" + std::to_string(server->Port()) + "/svc").c_str()));
    EWebServiceMethod base(url, "urn:Test", "Echo", "", EHTTPProxy());
    base.SoapRequest().AddParam("x");

    // A quarter of the calls go over TLS, so that the secure channel is busy at exit too.
    Responder* secure = StartSecure();
    std::unique_ptr<EWebServiceMethod> secureBase;
    if (secure) {
        for (int i = 0; i < kCalls / 4; ++i) secure->Script(ScriptFor(i, longAnswer));
        EInetURL secureUrl(Chaine(("https://127.0.0.1:" + std::to_string(secure->Port()) + "/svc").c_str()));
        secureBase = std::make_unique<EWebServiceMethod>(secureUrl, "urn:Test", "Echo", "", EHTTPProxy());
        secureBase->SoapRequest().AddParam("y");
    }
    EWinHTTPSession* session = EWinHTTPSession::Alloc(EHTTPProxy());
    EWinHTTPConnection* connection = EWinHTTPConnection::Alloc(url.Server(), url.Port(true), session);
    session->Release();

    std::vector<EWebServiceMethodAsyncCall*>& kept = g_held->calls;
    for (int i = 0; i < kCalls; ++i) {
        EWebServiceMethodAsyncCall* call = nullptr;
        if (i % 3 == 0) {
            // A vendor method of its own on the shared connection, owned by the call.
            auto* method = new EWebServiceQORMethod(connection, url, "urn:Test", "Echo", "");
            method->SoapRequest().AddParam(static_cast<int>(i));
            call = EWebServiceMethodAsyncCall::Start(method, true);
        } else if (secureBase && i % 4 == 1) {
            call = EWebServiceMethodAsyncCall::Start(*secureBase);
        } else {
            call = EWebServiceMethodAsyncCall::Start(base);
        }
        if (!call) continue;
        if (i % 2)
            Collect(call);  // abandoned while it runs (or collected when already done)
        else
            kept.push_back(call);
    }
    connection->Release();

    // Let the quick answers come, collect what has finished, and leave with the rest running:
    // their references are never released.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::vector<EWebServiceMethodAsyncCall*> stillRunning;
    for (EWebServiceMethodAsyncCall* call : kept) {
        if (call->IsRunning())
            stillRunning.push_back(call);
        else
            Collect(call);
    }
    std::printf("%zu of %zu kept calls still running at exit\n", stillRunning.size(), kept.size());
    kept.swap(stillRunning);
    return 0;
}
