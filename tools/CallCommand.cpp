// vovoze call: one SOAP RPC call, blocking or on the library's worker thread.
#include "Cli.h"
#include "Commands.h"
#include "DocumentIO.h"
#include "Terminal.h"

#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetProxy.h>
#include <vovoze/imported/EInetURL.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>
#include <vovoze/soap/ESOAPException.h>
#include <vovoze/soap/ESOAPRPC.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/webservice/EWebServiceMethodAsyncCall.h>
#include <vovoze/webservice/EWebServiceQORMethod.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

namespace vovoze::tool {

namespace {

constexpr char kHelp[] =
    "usage: vovoze call [--ns ID] [--proxy HOST:PORT] [--proxy-user NAME] [--timeout S] [--async]\n"
    "                   URL URI METHOD [PARAM...]\n"
    "\n"
    "Calls METHOD of the SOAP 1.1 service at URL, in the service namespace URI, with the\n"
    "parameters param1, param2, ... in order, and prints the response envelope indented.\n"
    "\n"
    "  PARAM               text, int:42 or bool:true (text:... for a text that starts like those)\n"
    "  --ns ID             prefix of the method element (ID:METHOD declaring xmlns:ID)\n"
    "  --proxy HOST:PORT   go through this HTTP proxy\n"
    "  --proxy-user NAME   the proxy's user; the password comes from VOVOZE_PROXY_PASSWORD or is\n"
    "                      asked on the terminal, never from the command line\n"
    "  --timeout S         connect, send and receive time-outs, in seconds\n"
    "  --async             run the call on a worker thread while this one stays free\n"
    "\n"
    "Exit status 3 on an HTTP or network failure, 4 when the service answers with a fault (code,\n"
    "string and, for the vendor's errors, number, message, source and fatal flag on standard\n"
    "error), 1 when the answer is not well-formed XML.\n";

void AddParameter(ESOAPRPCRequest& request, std::string const& param)
{
    auto startsWith = [&param](char const* prefix) { return param.rfind(prefix, 0) == 0; };
    if (startsWith("int:")) {
        std::string digits = param.substr(4);
        std::size_t used = 0;
        long long value = 0;
        try {
            value = std::stoll(digits, &used, 10);
        } catch (std::exception const&) {
            used = 0;
        }
        if (digits.empty() || used != digits.size() || value < INT_MIN || value > INT_MAX)
            throw UsageError("not an int parameter: " + param);
        request.AddParam(static_cast<int>(value));
    } else if (startsWith("bool:")) {
        std::string text = param.substr(5);
        if (text == "true" || text == "1")
            request.AddParam(true);
        else if (text == "false" || text == "0")
            request.AddParam(false);
        else
            throw UsageError("not a bool parameter (true or false): " + param);
    } else if (startsWith("text:")) {
        request.AddParam(FromUtf8(param.substr(5)));
    } else {
        request.AddParam(FromUtf8(param));
    }
}

EHTTPProxy MakeProxy(ParsedArgs const& parsed)
{
    EHTTPProxy proxy;
    if (!parsed.Has("proxy")) {
        if (parsed.Has("proxy-user")) throw UsageError("--proxy-user needs --proxy");
        return proxy;
    }
    std::string where = parsed.Get("proxy");
    std::size_t colon = where.rfind(':');
    unsigned long port = 0;
    if (colon != std::string::npos && colon > 0 && colon + 1 < where.size()) {
        try {
            std::size_t used = 0;
            port = std::stoul(where.substr(colon + 1), &used, 10);
            if (used != where.size() - colon - 1) port = 0;
        } catch (std::exception const&) {
            port = 0;
        }
    }
    if (port == 0 || port > 65535) throw UsageError("expected --proxy HOST:PORT, got '" + where + "'");
    proxy.SetServer(FromUtf8(where.substr(0, colon)), static_cast<unsigned short>(port));
    if (parsed.Has("proxy-user")) {
        std::string user = parsed.Get("proxy-user");
        proxy.SetAuthorization(FromUtf8(user), FromUtf8(ProxyPassword(user)), 0);
    }
    return proxy;
}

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
    if (!(value > 0) || value > 86400) throw UsageError("expected --timeout SECONDS, got '" + seconds + "'");
    Chaine ms = Chaine::FromInt64(static_cast<long long>(value * 1000));
    for (char const* name : {"Http.ConnectTimeout", "Http.SendTimeout", "Http.ReceiveTimeout"})
        EProcessSettings::Set(name, ms);
}

// Prints a fault: its code and string, and the fields of a vendor error when its detail has one.
int ReportFault(Chaine const& code, Chaine const& text, EXMLElement const& detail)
{
    PrintError("call: the service answered with a SOAP fault");
    Chaine lines = Chaine::Format("  faultcode: %s\n  faultstring: %s\n", code.c_str(), text.c_str());
    if (detail.Exist("Error")) {
        EXMLElement const& error = detail["Error"];
        auto field = [&error](char const* name) {
            return error.Exist(name) ? error[name].Value().AsChaine() : Chaine();
        };
        bool fatal = error.Exist("Fatal") && error["Fatal"].Value().AsBool();
        long long number = error.Exist("ErrorNumber") ? error["ErrorNumber"].Value().AsInt64() : 0;
        lines += Chaine::Format("  error number: %lld\n  error message: %s\n  error source: %s\n  fatal: %s\n", number,
                                field("ErrorMessage").c_str(), field("ErrorSource").c_str(), fatal ? "true" : "false");
    }
    std::string out = ToUtf8(lines.View());
    std::fwrite(out.data(), 1, out.size(), stderr);
    return kExitFault;
}

int ReportNetwork(EInetException const& e)
{
    PrintError(Chaine("call: ") + e.Message());
    return kExitNetwork;
}

void PrintEnvelope(ESOAPMsg const& message)
{
    FdOStream out("-", EInetEncodedBuffer::eUTF8);
    {
        EXMLOptimizeFOStream layout(out, 0);
        EXMLDoc doc(message.Envelope().Name(), &layout, false);
        doc <<= message.Envelope();
    }
    out.End();
}

// Runs the call on the library's worker thread, showing a spinner while this thread waits.
int RunAsync(EWebServiceQORMethod& method)
{
    // The call shares `method` (not a copy), so the vendor fault handling applies and the
    // response, fault included, stays readable here after the call.
    EWebServiceMethodAsyncCall* call = EWebServiceMethodAsyncCall::Start(&method, false);
    if (!call) {
        PrintError("call: cannot start the worker thread");
        return kExitNetwork;
    }
    Spinner spinner("calling " + std::string(ToUtf8(method.UrlService().Server().View())));
    // This thread stays free while the worker runs the exchange: it only looks in now and then.
    auto started = std::chrono::steady_clock::now();
    unsigned long looks = 0;
    while (call->IsRunning()) {
        if (++looks % 8 == 0) spinner.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    spinner.Finish();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    try {
        ESOAPRPCResponse response = call->ReleaseAndReThrow();
        std::fprintf(stderr, "vovoze: call: answered in %lld ms on the worker thread (this one looked %lu times)\n",
                     static_cast<long long>(elapsed.count()), looks);
        PrintEnvelope(response);
        return kExitOk;
    } catch (EInetException const& e) {
        // The worker keeps only the message of what failed; a fault is still in the response.
        ESOAPRPCResponse const& response = method.SoapResponse();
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
                                                    {"timeout", 0, true, false},
                                                    {"async", 0, false, false},
                                                });
    if (parsed.Has("help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    auto const& operands = parsed.Operands();
    if (operands.size() < 3) throw UsageError("expected URL URI METHOD [PARAM...]");
    std::string const& url = operands[0];
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        throw UsageError("URL must start with http:// or https://");
    if (parsed.Has("timeout")) SetTimeouts(parsed.Get("timeout"));
    EHTTPProxy proxy = MakeProxy(parsed);

    EWebServiceQORMethod method(EInetURL(FromUtf8(url)), FromUtf8(operands[1]), FromUtf8(operands[2]),
                                FromUtf8(parsed.Get("ns")), proxy);
    for (std::size_t i = 3; i < operands.size(); ++i) AddParameter(method.SoapRequest(), operands[i]);

    if (parsed.Has("async")) return RunAsync(method);
    try {
        method.Execute();
    } catch (ESOAPResponseFaultException const& fault) {
        return ReportFault(fault.FaultCode(), fault.FaultString(), fault.FaultDetail());
    } catch (EXMLParsingException const& e) {
        return ReportDocumentError("response", e);
    } catch (EInetException const& e) {
        return ReportNetwork(e);
    }
    PrintEnvelope(method.SoapResponse());
    return kExitOk;
}

}  // namespace vovoze::tool
