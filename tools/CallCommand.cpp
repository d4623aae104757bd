// vovoze call: one SOAP RPC call, blocking or on the library's worker thread.
#include "CallProxy.h"
#include "Cli.h"
#include "Commands.h"
#include "DocumentIO.h"
#include "Terminal.h"

#include <vovoze/imported/EBase64.h>
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetProxy.h>
#include <vovoze/imported/EInetURL.h>
#include <vovoze/imported/EMimeHeaderLine.h>
#include <vovoze/imported/EWinHTTP.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>
#include <vovoze/soap/ESOAPException.h>
#include <vovoze/soap/ESOAPRPC.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/webservice/EWebServiceMethodAsyncCall.h>
#include <vovoze/webservice/EWebServiceQORMethod.h>

#include <unistd.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

namespace vovoze::tool {

namespace {

// RunCall checks the arguments, builds one EWebServiceQORMethod holding the request, and passes it
// down one of two paths. RunBlocking takes only the request out of it, posts it through Exchange
// and judges status, content type and body itself; RunAsync gives the whole method object to a
// worker thread and polls until it is done. Both paths share the printing and reporting helpers,
// whose return values become the exit status. Bad arguments leave as UsageError before either path
// starts. The CA file and the time-outs travel through process-wide settings rather than
// parameters, so they have to be set before the call.
constexpr char kHelp[] =
    "usage: vovoze call [--ns ID] [--proxy HOST:PORT [--proxy-user NAME] | --no-proxy]\n"
    "                   [--cacert FILE] [--timeout S] [--async] [--return | --raw]\n"
    "                   URL URI METHOD [PARAM...]\n"
    "\n"
    "Calls METHOD of the SOAP 1.1 service at URL, in the service namespace URI, with the\n"
    "parameters in order, and prints the response envelope indented (at most 64 levels of\n"
    "indentation; deeper elements start at the 64th).\n"
    "\n"
    "  PARAM               NAME=TYPE:VALUE, a parameter named NAME, or TYPE:VALUE (or plain\n"
    "                      text) for the next of param1, param2, ...; TYPE is text, int or\n"
    "                      bool (int:42, a=int:2, flag=bool:true, text:int:7 for a text that\n"
    "                      starts like a type)\n"
    "  --ns ID             prefix of the method element (ID:METHOD declaring xmlns:ID)\n"
    "  --proxy HOST:PORT   go through this HTTP proxy\n"
    "  --proxy-user NAME   the proxy's user; the password comes from VOVOZE_PROXY_PASSWORD or is\n"
    "                      asked on the terminal, never from the command line\n"
    "  --no-proxy          go directly, whatever the settings files and the environment say\n"
    "  --cacert FILE       trust the certificate authorities of FILE (PEM) for https\n"
    "  --timeout S         connect, send and receive time-outs, in seconds\n"
    "  --async             run the call on a worker thread while this one stays free\n"
    "  --return            print only the returned value (the first child of the response)\n"
    "  --raw               print the answer's body as received (on a terminal, with its\n"
    "                      control characters escaped)\n"
    "\n"
    "Without --proxy or --no-proxy, the proxy is the one of the settings files (ProxyHTTP.xml,\n"
    "else Proxy.xml; see 'vovoze settings'), else the environment's: http_proxy for http URLs,\n"
    "https_proxy or HTTPS_PROXY for https URLs, all_proxy or ALL_PROXY for both, and no_proxy or\n"
    "NO_PROXY the hosts reached directly.\n"
    "\n"
    "Exit status 2 for a bad URL or parameter, 3 on an HTTP or network failure (an unexpected\n"
    "status or content type shows the start of the answer), 4 when the service answers with a\n"
    "fault (code, string and, for the vendor's errors, number, message, source and fatal flag on\n"
    "standard error), 1 when the answer is not well-formed XML.\n";

// How much of an unexpected answer an error shows.
constexpr std::size_t kBodyShown = 400;

// `param` is the whole argument as typed and serves only the error text; `digits` is the part
// after the type prefix.
int ParseInt(std::string const& digits, std::string const& param)
{
    std::size_t used = 0;
    long long value = 0;
    try {
        // Parsing into a long long lets a value such as 2147483648 come through whole, to be
        // refused by the range test below instead of being cut by the cast.
        value = std::stoll(digits, &used, 10);
    } catch (std::exception const&) {
        used = 0;
    }
    // The empty test is needed by itself: for an empty string `used` and the size are both 0 and
    // would match. "12x" fails because `used` is 2 and the size is 3.
    if (digits.empty() || used != digits.size() || value < INT_MIN || value > INT_MAX)
        throw UsageError("not an int parameter: " + param);
    return static_cast<int>(value);
}

// The match is exact and case-sensitive, so "True" or "yes" is a usage error rather than a silent
// false.
bool ParseBool(std::string const& text, std::string const& param)
{
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    throw UsageError("not a bool parameter (true or false): " + param);
}

// "text:", "int:" or "bool:" at the start of `value`: the type's name, else empty.
std::string TypeOf(std::string const& value)
{
    for (char const* type : {"text", "int", "bool"}) {
        std::string prefix = std::string(type) + ":";
        // Searching backwards from position 0 can match only at the very start, so "text:int:7" is
        // a text whose value is "int:7".
        if (value.rfind(prefix, 0) == 0) return type;
    }
    return {};
}

// Decides whether what stands before an '=' can name an element. A space or a colon there rules it
// out, so "a b=int:2" stays a plain text parameter.
bool IsParameterName(std::string const& name)
{
    // The cast matters: std::isalpha is undefined for the negative values that bytes of a UTF-8
    // sequence have where char is signed.
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

void AddParameter(ESOAPRPCRequest& request, std::string const& param)
{
    // NAME=TYPE:VALUE names the parameter; anything else is the next paramN.
    std::string name;
    std::string value = param;
    // The first '=' is the separator, so "a=text:b=c" gives the name "a" and the text "b=c".
    std::size_t eq = param.find('=');
    // A good name is not enough; a type must follow the '='. "x=1" therefore stays whole and is
    // sent as the text "x=1", while "x=int:1" names a parameter x.
    if (eq != std::string::npos && IsParameterName(param.substr(0, eq)) && !TypeOf(param.substr(eq + 1)).empty()) {
        name = param.substr(0, eq);
        value = param.substr(eq + 1);
    }
    std::string type = TypeOf(value);
    // The extra 1 skips the colon: for "int:42" the type has 3 characters and the text starts at
    // position 4. Without a type the value is kept as it is.
    std::string text = type.empty() ? value : value.substr(type.size() + 1);
    if (name.empty()) {
        if (type == "int")
            request.AddParam(ParseInt(text, param));
        else if (type == "bool")
            request.AddParam(ParseBool(text, param));
        else
            request.AddParam(FromUtf8(text));
        return;
    }
    // The element is added before its value is parsed. When parsing throws, the UsageError leaves
    // RunCall too, so the half-filled request is not sent.
    EXMLElement& element = request.Params().Add(FromUtf8(name));
    if (type == "int")
        element.SetValue(ParseInt(text, param));
    else if (type == "bool")
        element.SetValue(ParseBool(text, param));
    else
        element.SetValue(FromUtf8(text));
}

// The proxy of the call: --proxy, else the settings files, else the environment; --no-proxy
// goes directly.
EHTTPProxy ChooseProxy(ParsedArgs const& parsed, EInetURL const& url)
{
    // Contradictory options are refused before any source is consulted, so a stray --proxy-user is
    // an error even when the settings files would supply a proxy.
    if (parsed.Has("proxy-user") && !parsed.Has("proxy")) throw UsageError("--proxy-user needs --proxy");
    if (parsed.Has("no-proxy")) {
        if (parsed.Has("proxy")) throw UsageError("--proxy and --no-proxy exclude each other");
        return EHTTPProxy();
    }
    if (!parsed.Has("proxy")) {
        // A proxy from the settings files ends the search; the environment is then not looked at.
        if (std::optional<EHTTPProxy> fromFile = ProxyFromSettings()) return *fromFile;
        EHTTPProxy proxy;
        // The scheme selects which variables apply and the host is there to be held against the
        // no_proxy list, hence both are passed.
        std::optional<EnvironmentProxy> fromEnv =
            ProxyFromEnvironment(url.Scheme().c_str(), std::string(url.Server().View()));
        if (fromEnv) {
            proxy.SetServer(FromUtf8(fromEnv->host), fromEnv->port);
            if (!fromEnv->user.empty()) proxy.SetAuthorization(FromUtf8(fromEnv->user), FromUtf8(fromEnv->password), 0);
        }
        return proxy;
    }
    EHTTPProxy proxy;
    std::string where = parsed.Get("proxy");
    // The last colon is taken so that a host containing colons stays in one piece: "[::1]:3128"
    // splits into "[::1]" and "3128".
    std::size_t colon = where.rfind(':');
    unsigned long port = 0;
    // With nothing before or after the colon, as in ":3128" or "proxy:", the port stays 0, which
    // the check below turns into the usage error.
    if (colon != std::string::npos && colon > 0 && colon + 1 < where.size()) {
        try {
            std::size_t used = 0;
            port = std::stoul(where.substr(colon + 1), &used, 10);
            // Everything after the colon must be digits that were used: "3128x" uses 4 of 5
            // characters and falls back to 0.
            if (used != where.size() - colon - 1) port = 0;
        } catch (std::exception const&) {
            port = 0;
        }
    }
    // The one exit for each malformed form. The upper bound also catches "-1", which std::stoul
    // wraps to a huge number, and makes the cast to unsigned short below lossless.
    if (port == 0 || port > 65535) throw UsageError("expected --proxy HOST:PORT, got '" + where + "'");
    proxy.SetServer(FromUtf8(where.substr(0, colon)), static_cast<unsigned short>(port));
    if (parsed.Has("proxy-user")) {
        std::string user = parsed.Get("proxy-user");
        // The password is fetched only once HOST:PORT has been accepted, so a mistyped proxy does
        // not lead to a prompt first.
        proxy.SetAuthorization(FromUtf8(user), FromUtf8(ProxyPassword(user)), 0);
    }
    return proxy;
}

// Takes fractions of a second as well. The three settings get the same value, and they hold for
// the process, not for one request.
void SetTimeouts(std::string const& seconds)
{
    double value = 0;
    try {
        std::size_t used = 0;
        value = std::stod(seconds, &used);
        if (used != seconds.size()) value = 0;
    } catch (std::exception const&) {
        value = 0;
    }
    // Written as a negation so that NaN, which std::stod accepts as "nan", is refused too; "inf"
    // fails the upper bound of one day (86400 s).
    if (!(value > 0) || value > 86400) throw UsageError("expected --timeout SECONDS, got '" + seconds + "'");
    // The fraction is kept down to the millisecond and the rest dropped: "1.5" becomes 1500.
    Chaine ms = Chaine::FromInt64(static_cast<long long>(value * 1000));
    for (char const* name : {"Http.ConnectTimeout", "Http.SendTimeout", "Http.ReceiveTimeout"})
        EProcessSettings::Set(name, ms);
}

// Prints a fault: its code and string, and the fields of a vendor error when its detail has one.
// The texts come from the server: their control characters are escaped.
int ReportFault(Chaine const& code, Chaine const& text, EXMLElement const& detail)
{
    PrintError("call: the service answered with a SOAP fault");
    auto shown = [](Chaine const& value) { return EscapeControls(ToUtf8(value.View())); };
    std::string lines = "  faultcode: " + shown(code) + "\n  faultstring: " + shown(text) + "\n";
    // A fault without an Error element in its detail is an ordinary one and is reported with its
    // code and string alone.
    if (detail.Exist("Error")) {
        EXMLElement const& error = detail["Error"];
        // Each field is tested before it is read, as a service may leave some out; a missing text
        // prints as empty, a missing number as 0 and a missing fatal flag as false.
        auto field = [&](char const* name) { return error.Exist(name) ? shown(error[name].Value().AsChaine()) : ""; };
        bool fatal = error.Exist("Fatal") && error["Fatal"].Value().AsBool();
        long long number = error.Exist("ErrorNumber") ? error["ErrorNumber"].Value().AsInt64() : 0;
        lines += "  error number: " + std::to_string(number) + "\n  error message: " + field("ErrorMessage") +
                 "\n  error source: " + field("ErrorSource") + "\n  fatal: " + (fatal ? "true" : "false") + "\n";
    }
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    return kExitFault;
}

// Used by both paths, so that a failed exchange gives the same text and exit status with and
// without --async.
int ReportNetwork(EInetException const& e)
{
    PrintError(Chaine("call: ") + e.Message());
    return kExitNetwork;
}

// An answer the call cannot read: what was wrong, then the start of the body, indented.
int ReportUnexpectedAnswer(std::string const& what, std::string const& body)
{
    PrintError(FromUtf8("call: " + what));
    if (body.empty()) {
        std::fputs("  (the answer has no body)\n", stderr);
        return kExitNetwork;
    }
    std::string start = body.substr(0, kBodyShown);
    // The escaping works on the part already cut to kBodyShown bytes, so what is printed can be
    // longer than that limit.
    std::string shown = "  " + EscapeControls(start, true);
    // Each search resumes just after the newline found, and the inserted blanks hold none, so the
    // loop ends. "a\nb" comes out as "  a\n  b".
    for (std::size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 1))
        shown.insert(at + 1, "  ");
    // Compares the size of the body, not of the escaped text: 400 bytes are shown without dots,
    // 401 with them.
    if (body.size() > kBodyShown) shown += "...";
    shown += "\n";
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    return kExitNetwork;
}

// The inner block is there for its closing brace: the document and then the layout are destroyed,
// finishing their output, before End is called on the stream beneath them. Keep that order when
// changing this.
void PrintEnvelope(ESOAPMsg const& message)
{
    FdOStream out("-", EInetEncodedBuffer::eUTF8);
    {
        ToolLayoutFOStream layout(out, 0);
        EXMLDoc doc(message.Envelope().Name(), &layout, false);
        doc <<= message.Envelope();
    }
    out.End();
}

// --return: the returned element's text, or the element itself when it holds elements.
void PrintReturn(EXMLElement const& value)
{
    // A value with child elements has no single text to print, so it is written as a document of
    // its own, with the same nesting of scopes as in PrintEnvelope.
    if (value.Size() > 0) {
        FdOStream out("-", EInetEncodedBuffer::eUTF8);
        {
            ToolLayoutFOStream layout(out, 0);
            EXMLDoc doc(value.Name(), &layout, false);
            doc <<= value;
        }
        out.End();
        return;
    }
    std::string text = ToUtf8(value.Value().AsChaine().View()) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// A reference of the HTTP library's counted objects, released at the end of the scope.
template <class T>
class Counted {
public:
    // Takes over the reference the caller holds without adding one, which suits the results of the
    // Alloc calls in Exchange.
    explicit Counted(T* object) : m_object(object) {}
    ~Counted()
    {
        if (m_object) m_object->Release();
    }
    // A copy would release the same reference a second time.
    Counted(Counted const&) = delete;
    Counted& operator=(Counted const&) = delete;
    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }

private:
    T* m_object;
};

// What Exchange brings back unjudged; `body` holds the raw bytes, not yet decoded or parsed.
struct Answer {
    EHTTPStatusLine status;
    Chaine contentType;
    std::string body;
};

// Posts `request` to `url` as the web service call does (SOAPAction and Content-Type headers,
// the envelope in UTF-8, URL credentials as Basic authorization) and takes the whole answer,
// whatever its status and content type, so that the tool can show what came back.
Answer Exchange(EInetURL const& url, EHTTPProxy const& proxy, ESOAPRPCRequest const& request)
{
    // Session, connection and request are declared in the order in which they depend on each
    // other. Destruction runs backwards, so the request is released first and the session last,
    // also when an exception leaves the function.
    Counted<EWinHTTPSession> session(EWinHTTPSession::Alloc(proxy));
    Counted<EWinHTTPConnection> connection(EWinHTTPConnection::Alloc(url.Server(), url.Port(true), session.get()));
    unsigned long flags = WINHTTP_FLAG_REFRESH | (url.IsKnownSecurePort() ? WINHTTP_FLAG_SECURE : 0);
    Counted<EWinHTTPRequest> http(EWinHTTPRequest::Alloc(connection.get(), url.Path(true), flags, EHTTP::POST));
    http->AddRequestHeader(Chaine("SOAPAction"), "\"" + request.SOAPAction() + "\"");
    http->AddRequestHeader(Chaine("Content-Type"), Chaine("text/xml; charset=utf-8"));
    if (!url.UserName().IsEmpty()) {
        // Credentials are percent-encoded inside a URL but not in the header: "me" and "p%40ss"
        // give the pair "me:p@ss", which is then encoded in Base64.
        std::string pair = PercentDecode(url.UserName().c_str()) + ":" + PercentDecode(url.Password().c_str());
        http->AddRequestHeader(Chaine("Authorization"),
                               "Basic " + EBase64::Encode(pair.data(), static_cast<unsigned int>(pair.size())));
    }
    // The length has to be known before the body is written, as Send announces it with the
    // headers. It must describe the very envelope sent below, so leave the request unchanged in
    // between.
    unsigned long long length = request.ContentLength();
    http->Send(nullptr, 0, length);
    {
        // The block ends the body stream's life before the response is asked for; the envelope
        // must be completely written by then.
        EWinHTTPRequestOStream body(http.get(), length, EInetEncodedBuffer::eUTF8);
        request.Send(body);
        body.End();
    }
    http->ReceiveResponse();
    Answer answer;
    answer.status = http->QueryReplyStatus();
    answer.contentType = http->QueryHeaderString(WINHTTP_QUERY_CONTENT_TYPE, nullptr);
    // The body is gathered in pieces of up to 64 KiB until ReadData returns 0, so no length needs
    // to be known beforehand.
    char buffer[64 * 1024];
    while (unsigned int n = http->ReadData(buffer, sizeof buffer)) answer.body.append(buffer, n);
    return answer;
}

// The blocking call: the answer is judged here, so that an unexpected one can be shown.
int RunBlocking(ParsedArgs const& parsed, EInetURL const& url, EHTTPProxy const& proxy, ESOAPRPCRequest const& request)
{
    Answer answer;
    // Only the exchange is covered here. Errors while reading the envelope are caught further down
    // and reported as document errors, with another message.
    try {
        answer = Exchange(url, proxy, request);
    } catch (EInetException const& e) {
        return ReportNetwork(e);
    }
    unsigned int code = answer.status.Code();
    // 500 is let through because SOAP 1.1 over HTTP sends faults with that status; the envelope
    // then tells whether it is one.
    bool statusAccepted = (code >= 200 && code <= 299) || code == 500;
    bool isXml = EMimeHeaderLine(Chaine("Content-Type"), answer.contentType).HasValue("text/xml", true);
    std::string status = "HTTP status " + std::to_string(code);
    if (!answer.status.Reason().IsEmpty()) status += " " + EscapeControls(ToUtf8(answer.status.Reason().View()));
    std::string type = EscapeControls(ToUtf8(answer.contentType.View()));
    // The status is judged before the content type, so a 404 with an HTML page is reported as a
    // 404 and not as a wrong type.
    if (!statusAccepted) return ReportUnexpectedAnswer(status, answer.body);
    if (!isXml) {
        std::string what = "the answer's content type is '" + type + "', not text/xml";
        // A 500 that is not XML is no SOAP fault but a server's error page, so the status is named
        // along with the type.
        return ReportUnexpectedAnswer(code == 500 ? status + ": " + what : what, answer.body);
    }
    // Printing the raw body does not end the call: it is still parsed below, so a fault or a
    // malformed answer sets the exit status as it would without --raw.
    if (parsed.Has("raw")) {
        // As received; on a terminal, control characters from the server are shown escaped.
        std::string const& body = ::isatty(STDOUT_FILENO) == 1 ? EscapeControls(answer.body, true) : answer.body;
        std::fwrite(body.data(), 1, body.size(), stdout);
        // Standard output is buffered, so it is flushed to put the body out before a fault report
        // that may follow on standard error.
        std::fflush(stdout);
    }

    ESOAPRPCResponse response;
    try {
        EInetChaineIStream input(Chaine(answer.body.data(), static_cast<unsigned int>(answer.body.size())));
        response.Read(input, EInetEncodedBuffer::eDetect);
        // Tested before anything is printed from the response, since a fault carries no returned
        // value for --return.
        if (response.IsFault())
            return ReportFault(response.FaultCode(), response.FaultString(), response.FaultDetail());
        if (parsed.Has("return"))
            PrintReturn(response.Return());
        else if (!parsed.Has("raw"))
            PrintEnvelope(response);
    } catch (EXMLParsingException const& e) {
        return ReportDocumentError("response", e);
    } catch (EInetException const& e) {
        // Not an envelope (no Body, for instance): the document's error.
        return ReportDocumentError("response", e, false);
    }
    return kExitOk;
}

// Runs the call on the library's worker thread, showing a spinner while this thread waits.
int RunAsync(ParsedArgs const& parsed, EWebServiceQORMethod& method)
{
    // The call shares `method` (not a copy), so the vendor fault handling applies and the
    // response, fault included, stays readable here after the call.
    EWebServiceMethodAsyncCall* call = EWebServiceMethodAsyncCall::Start(&method, false);
    // Without a worker no request has gone out, and there is nothing to release.
    if (!call) {
        PrintError("call: cannot start the worker thread");
        return kExitNetwork;
    }
    Spinner spinner("calling " + std::string(ToUtf8(method.UrlService().Server().View())));
    // This thread stays free while the worker runs the exchange: it only looks in now and then.
    auto started = std::chrono::steady_clock::now();
    unsigned long looks = 0;
    while (call->IsRunning()) {
        // With a look about every 10 ms, each eighth one moves the spinner, roughly every 80 ms.
        if (++looks % 8 == 0) spinner.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    spinner.Finish();
    // Measured when the polling loop notices the end, so the figure can exceed the real duration
    // by about one 10 ms sleep.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    try {
        // Gives up the call object and throws here what failed on the worker, so `call` must not
        // be used after this line.
        ESOAPRPCResponse response = call->ReleaseAndReThrow();
        std::fprintf(stderr, "vovoze: call: answered in %lld ms on the worker thread (this one looked %lu times)\n",
                     static_cast<long long>(elapsed.count()), looks);
        if (parsed.Has("return"))
            PrintReturn(response.Return());
        else
            PrintEnvelope(response);
        return kExitOk;
    } catch (EInetException const& e) {
        // The worker keeps only the message of what failed; a fault is still in the response.
        ESOAPRPCResponse const& response = method.SoapResponse();
        // `method` belongs to RunCall and outlives the worker's call, so its response can still be
        // asked whether the failure was a fault; if not, it counts as a network failure.
        if (response.IsFault())
            return ReportFault(response.FaultCode(), response.FaultString(), response.FaultDetail());
        return ReportNetwork(e);
    }
}

}  // namespace

int RunCall(Args const& args)
{
    ParsedArgs parsed = ParsedArgs::Parse(args, {
                                                    {"ns", 0, true, false},
                                                    {"proxy", 0, true, false},
                                                    {"proxy-user", 0, true, false},
                                                    {"no-proxy", 0, false, false},
                                                    {"cacert", 0, true, false},
                                                    {"timeout", 0, true, false},
                                                    {"async", 0, false, false},
                                                    {"return", 0, false, false},
                                                    {"raw", 0, false, false},
                                                });
    // Help comes before the operand count is checked, so that "vovoze call --help" works without a
    // URL.
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    auto const& operands = parsed.Operands();
    if (operands.size() < 3) throw UsageError("expected URL URI METHOD [PARAM...]");
    if (parsed.Has("return") && parsed.Has("raw")) throw UsageError("--return and --raw exclude each other");
    // --raw needs the bytes of the body, which only Exchange keeps; the worker path hands back a
    // parsed response.
    if (parsed.Has("raw") && parsed.Has("async")) throw UsageError("--raw needs the blocking call (no --async)");
    std::string const& text = operands[0];
    if (text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0)
        throw UsageError("URL must start with http:// or https://");
    EInetURL url;
    try {
        // A URL the library refuses is the user's mistake at this point, so its exception is
        // turned into a usage error instead of a network failure.
        url = EInetURL(FromUtf8(text));
    } catch (EInetException const& e) {
        throw UsageError(ToUtf8(e.Message().View()));
    }
    if (parsed.Has("cacert")) {
        std::string file = parsed.Get("cacert");
        // Checked here so that a mistyped file name is a usage error rather than a failure in the
        // middle of the https connection.
        if (::access(file.c_str(), R_OK) != 0) throw UsageError("--cacert: cannot read '" + file + "'");
        EProcessSettings::Set("Http.CABundle", FromUtf8(file));
    }
    if (parsed.Has("timeout")) SetTimeouts(parsed.Get("timeout"));
    EHTTPProxy proxy = ChooseProxy(parsed, url);

    EWebServiceQORMethod method(url, FromUtf8(operands[1]), FromUtf8(operands[2]), FromUtf8(parsed.Get("ns")), proxy);
    // Operands 0 to 2 are URL, URI and METHOD; the rest are added in the order given, which is the
    // order they have in the request.
    for (std::size_t i = 3; i < operands.size(); ++i) AddParameter(method.SoapRequest(), operands[i]);

    if (parsed.Has("async")) return RunAsync(parsed, method);
    // The blocking path uses only the request of `method`, so the URL and the proxy are passed
    // along separately.
    return RunBlocking(parsed, url, proxy, method.SoapRequest());
}

}  // namespace vovoze::tool
