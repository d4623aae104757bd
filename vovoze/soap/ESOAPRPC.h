// RPC-style SOAP messages: the request that calls one method of a web service, and the response
// that comes back.
//
// ESOAPRPCRequest's Body holds one element named after the method, in the service's namespace;
// the parameters are its children, named param1, param2, ... by the number of children the method
// element has when each is added. It also gives the value of the HTTP SOAPAction header.
// ESOAPRPCResponse finds the response element and the returned value by position only.
#pragma once

#include <vovoze/soap/ESOAPMsg.h>

class EXMLData;

class VOVOZE_API ESOAPRPCRequest : public ESOAPMsg {
public:
    // The envelope declares, in this order, `xmlns:soap`, `soap:encodingStyle` (SOAP encoding),
    // `xmlns:xsi` and `xmlns:xsd`. With a non-empty `namespaceID` the Body and the method element
    // `namespaceID:method` exist at once, declaring both `xmlns` and `xmlns:namespaceID` as `uri`;
    // with an empty one they are made by the first Params() or AddParam.
    ESOAPRPCRequest(Chaine const& uri, Chaine const& method, Chaine const& namespaceID);
    ESOAPRPCRequest(ESOAPRPCRequest const& other);
    ESOAPRPCRequest& operator=(ESOAPRPCRequest const& other);
    ~ESOAPRPCRequest() override;

    // The service's namespace URI.
    Chaine const& URI() const noexcept { return m_uri; }
    // The method's local name.
    Chaine const& Method() const noexcept { return m_method; }
    // The prefix given to the method element; may be empty.
    Chaine const& NamespaceID() const noexcept { return m_namespaceID; }
    // "NamespaceID:Method", or the bare method name for an empty ID.
    Chaine MethodTagName() const;
    // The URI, a '/' unless the URI already ends with one, and the method name (unquoted).
    Chaine SOAPAction() const;

    // The last method element of the Body; Body and method element (declaring `xmlns` as the
    // URI) are appended when missing. The reference is valid until the Body changes.
    EXMLElement& Params();
    // The first method element, or a shared empty element when there is none (never creates).
    // Throws ESOAPException when there is no Body.
    EXMLElement const& Params() const;

    // Appends an empty parameter `param<n>`, n being the method element's number of children
    // plus one (every child counts, however it was added), and returns it. The type name is not
    // written: parameters carry no attribute.
    EXMLElement& AddParamStruct(Chaine const& type);
    // Append a parameter holding `value` as its text (integers in decimal, booleans as
    // true/false). The char const* form keeps a literal from choosing the bool overload.
    EXMLData& AddParam(Chaine const& value);
    EXMLData& AddParam(char const* value);
    EXMLData& AddParam(int value);
    EXMLData& AddParam(bool value);

private:
    Chaine m_uri;
    Chaine m_method;
    Chaine m_namespaceID;
};

class VOVOZE_API ESOAPRPCResponse : public ESOAPMsg {
public:
    // An empty message (a new envelope); a call reads the answer into it.
    ESOAPRPCResponse();
    ESOAPRPCResponse(ESOAPRPCResponse const& other);
    void operator=(ESOAPRPCResponse const& other);
    ~ESOAPRPCResponse() override;

    // The first child of the Body, or the Body itself when it has none. Throws ESOAPException
    // when there is no Body.
    EXMLElement const& Response() const;
    // The first child of Response(), or Response() itself when it has none.
    EXMLElement const& Return() const;
};
