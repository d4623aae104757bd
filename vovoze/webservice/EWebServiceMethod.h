// EWebServiceMethod: one callable method of a SOAP web service reached over HTTP. It holds the
// service URL, the proxy settings, the RPC request that the caller (or a derived class's
// Prepare) fills with parameters, and the RPC response of the last call. Execute() makes one
// blocking call: it posts the request with its SOAPAction and Content-Type headers, checks the
// answer's status (2xx or 500) and content type (text/xml), reads the answer with its encoding
// detected from the XML, and turns a SOAP fault into ESOAPResponseFaultException.
//
// The HTTP connection is reference counted and shared: methods built from another method, copies
// and assignments share it, and it stays open from call to call until the last method holding it
// is destroyed. Methods that share a connection may run on different threads at the same time;
// one method object is used by one thread at a time.
#pragma once

#include <vovoze/imported/EInetProxy.h>
#include <vovoze/imported/EInetURL.h>
#include <vovoze/imported/EWinHTTP.h>
#include <vovoze/soap/ESOAPRPC.h>
#include <vovoze/support/Export.h>

class EWebServiceMethodAsyncCall;

class VOVOZE_API EWebServiceMethod {
public:
    // A method `method` of the service at `url` whose namespace is `uri`, the method element
    // prefixed with `namespaceID` (may be empty). The connection is made at the first Execute,
    // through `proxy`.
    EWebServiceMethod(EInetURL const& url, Chaine const& uri, Chaine const& method, Chaine const& namespaceID,
                      EHTTPProxy const& proxy);
    // A method on the caller's open `connection` (not null; it gets a reference of this method's,
    // the caller keeps its own). The URL is `url` with the connection's server and port; the proxy
    // is the connection's session's.
    EWebServiceMethod(EWinHTTPConnection* connection, EInetURL const& url, Chaine const& uri, Chaine const& method,
                      Chaine const& namespaceID);
    // Another method of the service of `other` (not null): shares its connection when it has one,
    // copies its URL and proxy, and calls `method` in `other`'s URI.
    EWebServiceMethod(EWebServiceMethod const* other, Chaine const& method, Chaine const& namespaceID);
    // Copies request, response, URL and proxy; shares the connection.
    EWebServiceMethod(EWebServiceMethod const& other);
    // Assigns request, response, URL and proxy, and shares the source's connection (the one held
    // before is released).
    EWebServiceMethod& operator=(EWebServiceMethod const& other);
    // Releases the connection.
    virtual ~EWebServiceMethod();

    ESOAPRPCRequest& SoapRequest() noexcept { return m_request; }
    ESOAPRPCRequest const& SoapRequest() const noexcept { return m_request; }
    // The method element of the request, created when missing.
    EXMLElement& SoapRequestParams() { return m_request.Params(); }
    // The first method element of the request, or the shared empty element.
    EXMLElement const& SoapRequestParams() const { return m_request.Params(); }
    // The response of the last call (empty before the first, cleared at the start of each).
    ESOAPRPCResponse const& SoapResponse() const noexcept { return m_response; }
    // The returned value: the first child of the response element (ESOAPRPCResponse::Return).
    EXMLElement const& SoapResponseReturn() const { return m_response.Return(); }
    EInetURL const& UrlService() const noexcept { return m_url; }
    // The connection with a reference added for the caller, who releases it; null before the
    // first call of a method made without one.
    EWinHTTPConnection* Connection() const;

    // Makes one call. A user name and password written in the URL ("user:password@", %XX
    // escapes allowed) are sent as Basic authorization. Failures are exceptions, never caught
    // here: the HTTP library's
    // (EInetException family, unchanged), EInetHTTPStatusException for a status other than 2xx
    // and 500, EInetHTTPUnsupportedContentTypeException for an answer that is not text/xml,
    // EXMLParsingException for a body that is not XML or holds no element,
    // ESOAPResponseFaultException (or a derived class's exception) for a SOAP fault, and
    // whatever the Prepare and Process overrides throw. The request keeps its parameters from
    // call to call; the connection stays open for the next call.
    void Execute();

protected:
    // Called before each call with the request's method element; does nothing.
    virtual void Prepare(EXMLElement& params);
    // Called before each call with the whole request; calls Prepare(request.Params()).
    virtual void Prepare(ESOAPRPCRequest& request);
    // Receives the response element of an answer that is no fault; does nothing.
    virtual void Process(EXMLElement const& response);
    // Receives the whole answer: throws ESOAPResponseFaultException for a fault, else calls
    // Process(response.Response()).
    virtual void Process(ESOAPRPCResponse const& response);
    // Judges the status before anything else of the answer: 200 to 299 and 500 pass, any other
    // code throws EInetHTTPStatusException.
    virtual void Process(EHTTPStatusLine const& status);

private:
    EWinHTTPConnection* m_connection = nullptr;
    ESOAPRPCRequest m_request;
    ESOAPRPCResponse m_response;
    EInetURL m_url;
    EHTTPProxy m_proxy;

    friend class EWebServiceMethodAsyncCall;
};
