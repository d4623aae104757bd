// EWebServiceMethodAsyncCall: one EWebServiceMethod::Execute() run on a worker thread of its own,
// so that the calling thread stays free. The caller starts the call, polls IsRunning(), then takes
// the response or the call's exception with ReleaseAndReThrow(); it may also abandon a running
// call, which then finishes in the background and disposes of itself.
//
// The call is reference counted and shared by the caller and the worker: it is destroyed on
// whichever thread releases last. Its running flag and result are guarded by a lock of its own;
// the reference count has another one; the two are never held together.
//
// The process may exit while calls still run: what their workers use (the library's fixed
// texts, the shared empty elements, the HTTP and TLS libraries) is never torn down at exit.
#pragma once

#include <vovoze/imported/EInetException.h>
#include <vovoze/support/EUnknown.h>
#include <vovoze/support/Export.h>
#include <vovoze/webservice/EWebServiceMethod.h>

#include <mutex>
#include <optional>

class VOVOZE_API EWebServiceMethodAsyncCall : public ECountedUnknownMT {
public:
    // Starts `method`->Execute() on a new thread. Returns the call with one reference for the
    // caller, or null when no thread can be started (nothing is left to release then, and an owned
    // method has been deleted). With `ownMethod` the call deletes `method` when it is destroyed;
    // without, the caller keeps `method` alive until the call has finished and neither uses nor
    // changes it meanwhile.
    static EWebServiceMethodAsyncCall* Start(EWebServiceMethod* method, bool ownMethod);
    // Starts a call on a copy of `method` owned by the call. The copy is a plain
    // EWebServiceMethod (a derived class's Prepare and Process overrides take no part); it shares
    // the connection of `method` but none of its trees, so the caller may go on using `method`.
    static EWebServiceMethodAsyncCall* Start(EWebServiceMethod const& method);

    // Whether the worker is still executing the call.
    bool IsRunning() const;
    // True once the call has finished with an exception.
    bool HasException() const;
    bool HasOwnMethod() const noexcept { return m_ownMethod; }
    // The exception that ended the call, as an EInetException (its message kept, the fields of its
    // own type not). Only when HasException() is true.
    EInetException const& ResponseException() const;
    // Throws EInetCancelException while the call runs, a copy of the stored exception when the
    // call failed; returns when it succeeded. The caller's reference is kept.
    void ReThrow() const;
    // Ends the caller's use of the call (its reference is released in every case) and returns the
    // response; throws the stored exception when the call failed, and EInetCancelException when it
    // is still running (it then finishes in the background and disposes of itself).
    ESOAPRPCResponse ReleaseAndReThrow();

    // The method's request, parameters, response, returned value and URL. No lock: the response is
    // meaningful once IsRunning() is false, and the request is not to be changed while it runs.
    ESOAPRPCRequest const& SoapRequest() const;
    EXMLElement const& SoapRequestParams() const;
    ESOAPRPCResponse const& SoapResponse() const;
    EXMLElement const& SoapResponseReturn() const;
    EInetURL const& UrlService() const;

private:
    EWebServiceMethodAsyncCall(EWebServiceMethod* method, bool ownMethod);
    ~EWebServiceMethodAsyncCall() override;

    // The worker: Execute(), the failure stored, `running` cleared, the worker's reference released.
    void Run() noexcept;

    mutable std::mutex m_lock;  // guards m_running and the hand-over of m_exception
    EWebServiceMethod* m_method;
    std::optional<EInetException> m_exception;
    bool m_ownMethod;
    bool m_running = false;
};
