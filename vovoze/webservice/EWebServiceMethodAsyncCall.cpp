#include <vovoze/webservice/EWebServiceMethodAsyncCall.h>

#include <vovoze/imported/EInetHTTPException.h>

#include <memory>
#include <new>
#include <thread>

namespace {

// Texts for failures that leave no room to build one: made before any worker starts.
Chaine const& OutOfMemoryText()
{
    static Chaine const* text = new Chaine("The web service call ran out of memory");
    return *text;
}

Chaine const& UnknownFailureText()
{
    static Chaine const* text = new Chaine("The web service call ended with an exception of unknown type");
    return *text;
}

// A tree equal to `source` that shares no storage with it, so that it can go to another thread.
EXMLElement Independent(EXMLElement const& source)
{
    EXMLElement copy(source.Name());
    copy.CopyFrom(source, true);
    return copy;
}

}  // namespace

EWebServiceMethodAsyncCall::EWebServiceMethodAsyncCall(EWebServiceMethod* method, bool ownMethod)
    : m_method(method), m_ownMethod(ownMethod)
{
}

EWebServiceMethodAsyncCall::~EWebServiceMethodAsyncCall()
{
    if (m_ownMethod) delete m_method;
}

EWebServiceMethodAsyncCall* EWebServiceMethodAsyncCall::Start(EWebServiceMethod* method, bool ownMethod)
{
    OutOfMemoryText();
    UnknownFailureText();
    auto* call = new EWebServiceMethodAsyncCall(method, ownMethod);
    call->AddRef();  // the worker's reference
    call->m_running = true;
    try {
        std::thread([call] { call->Run(); }).detach();
    } catch (...) {
        delete call;  // no thread: nobody else knows the call
        return nullptr;
    }
    return call;
}

EWebServiceMethodAsyncCall* EWebServiceMethodAsyncCall::Start(EWebServiceMethod const& method)
{
    auto copy = std::make_unique<EWebServiceMethod>(method);
    // Trees share their storage with plain counts: the worker gets a request of its own and a new
    // response, so the caller's method and the worker's copy never touch the same storage.
    copy->m_request.Envelope() = Independent(method.m_request.Envelope());
    copy->m_response = ESOAPRPCResponse();
    EWebServiceMethodAsyncCall* call = Start(copy.get(), true);
    (void)copy.release();  // the call owns it now (and has deleted it when it returned null)
    return call;
}

void EWebServiceMethodAsyncCall::Run() noexcept
{
    std::optional<EInetException> failure;
    try {
        m_method->Execute();
    } catch (EInetException const& e) {
        failure.emplace(e);  // the base part only
    } catch (std::bad_alloc const&) {
        failure.emplace(OutOfMemoryText());
    } catch (std::exception const& e) {
        try {
            failure.emplace(Chaine(e.what()));
        } catch (...) {
            failure.emplace(OutOfMemoryText());
        }
    } catch (...) {
        failure.emplace(UnknownFailureText());
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_exception = std::move(failure);
        m_running = false;
    }
    Release();  // may destroy the call here, when the caller has already let it go
}

bool EWebServiceMethodAsyncCall::IsRunning() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running;
}

bool EWebServiceMethodAsyncCall::HasException() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_running && m_exception.has_value();
}

EInetException const& EWebServiceMethodAsyncCall::ResponseException() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return *m_exception;
}

void EWebServiceMethodAsyncCall::ReThrow() const
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_running) throw EInetCancelException();
    if (m_exception) {
        EInetException copy(*m_exception);
        guard.unlock();
        throw copy;
    }
}

ESOAPRPCResponse EWebServiceMethodAsyncCall::ReleaseAndReThrow()
{
    bool running;
    std::optional<EInetException> failure;
    ESOAPRPCResponse response;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        running = m_running;
        if (!running) {
            if (m_exception) {
                failure.emplace(*m_exception);
            } else if (m_ownMethod) {
                // The method goes with the call, possibly on the worker thread: its tree is taken
                // out rather than shared.
                response.Envelope() = std::move(m_method->m_response.Envelope());
            } else {
                response = m_method->SoapResponse();
            }
        }
    }
    Release();  // outside the call's lock; the call may be gone from here on
    if (running) throw EInetCancelException();
    if (failure) throw EInetException(*failure);
    return response;
}

ESOAPRPCRequest const& EWebServiceMethodAsyncCall::SoapRequest() const { return m_method->SoapRequest(); }

EXMLElement const& EWebServiceMethodAsyncCall::SoapRequestParams() const { return m_method->SoapRequest().Params(); }

ESOAPRPCResponse const& EWebServiceMethodAsyncCall::SoapResponse() const { return m_method->SoapResponse(); }

EXMLElement const& EWebServiceMethodAsyncCall::SoapResponseReturn() const { return m_method->SoapResponseReturn(); }

EInetURL const& EWebServiceMethodAsyncCall::UrlService() const { return m_method->UrlService(); }
