/*
 * Builds the request of a SOAP call element by element and picks the result out of an answer by
 * position. The constructor declares the namespaces on the envelope. Parameters are then written
 * through the non-const Params(), which finds or creates the method element; AddParamStruct
 * appends a numbered child to it, and the AddParam overloads fill in that child's text. On the way
 * back, Return() starts from Response() and Response() from the Body, each giving its starting
 * element when that has no child.
 */
#include <vovoze/soap/ESOAPRPC.h>

#include <vovoze/model/EXMLData.h>

ESOAPRPCRequest::ESOAPRPCRequest(Chaine const& uri, Chaine const& method, Chaine const& namespaceID)
    : m_uri(uri), m_method(method), m_namespaceID(namespaceID)
{
    EXMLElement& envelope = Envelope();
    envelope.SetAttrib(SoapNamespaceID(), Chaine("encodingStyle"),
                       EVariant("http://schemas.xmlsoap.org/soap/encoding/"));
    envelope.SetAttrib(Chaine("xmlns"), Chaine("xsi"), EVariant("http://www.w3.org/2001/XMLSchema-instance"));
    envelope.SetAttrib(Chaine("xmlns"), Chaine("xsd"), EVariant("http://www.w3.org/2001/XMLSchema"));
    // Params() writes the plain `xmlns` while it makes the element, so the prefixed declaration
    // comes second; both carry the same URI.
    if (!m_namespaceID.IsEmpty()) Params().SetAttrib(Chaine("xmlns"), m_namespaceID, EVariant(m_uri));
}

ESOAPRPCRequest::ESOAPRPCRequest(ESOAPRPCRequest const& other) = default;

ESOAPRPCRequest& ESOAPRPCRequest::operator=(ESOAPRPCRequest const& other)
{
    // The base assigns the message itself; the three strings must follow it, since Params() looks
    // the method element up by the name built from them.
    ESOAPMsg::operator=(other);
    m_uri = other.m_uri;
    m_method = other.m_method;
    m_namespaceID = other.m_namespaceID;
    return *this;
}

ESOAPRPCRequest::~ESOAPRPCRequest() = default;

Chaine ESOAPRPCRequest::MethodTagName() const { return EXMLData::BuildQualifiedName(m_namespaceID, m_method); }

Chaine ESOAPRPCRequest::SOAPAction() const
{
    Chaine action = m_uri;
    if (!action.EndsWith("/")) action += '/';
    action += m_method;
    return action;
}

EXMLElement& ESOAPRPCRequest::Params()
{
    // The method element is looked up by its exact name: a namespace ID is a prefix here, never
    // a URI, whatever characters it holds.
    Chaine const name = MethodTagName();
    EXMLElement& body = Body();
    // The highest index asks for the last element of that name, so new parameters go there if the
    // Body holds several.
    if (body.Exist(name, 0)) return body.Sub(name, 0xFFFFFFFFu);
    EXMLElement& method = body.Add(name);
    method.Attrib(Chaine("xmlns")) <<= EVariant(m_uri);
    return method;
}

EXMLElement const& ESOAPRPCRequest::Params() const { return Body().Get(MethodTagName(), 0); }

EXMLElement& ESOAPRPCRequest::AddParamStruct(Chaine const& /*type*/)
{
    EXMLElement& method = Params();
    // The name is formatted before Add runs, so the count leaves out the new element: with four
    // children present, the next is param5.
    return method.Add(Chaine::Format("param%u", method.Size() + 1));
}

EXMLData& ESOAPRPCRequest::AddParam(Chaine const& value)
{
    EXMLData& param = AddParamStruct(Chaine("string"));
    EXMLData::AffectVariant(param.Value(), EVariant(value));
    return param;
}

EXMLData& ESOAPRPCRequest::AddParam(char const* value) { return AddParam(Chaine(value)); }

EXMLData& ESOAPRPCRequest::AddParam(int value)
{
    EXMLData& param = AddParamStruct(Chaine("int"));
    EXMLData::AffectVariant(param.Value(), EVariant(value));
    return param;
}

EXMLData& ESOAPRPCRequest::AddParam(bool value)
{
    EXMLData& param = AddParamStruct(Chaine("boolean"));
    EXMLData::AffectVariant(param.Value(), EVariant(value));
    return param;
}

ESOAPRPCResponse::ESOAPRPCResponse() = default;

ESOAPRPCResponse::ESOAPRPCResponse(ESOAPRPCResponse const& other) = default;

void ESOAPRPCResponse::operator=(ESOAPRPCResponse const& other) { ESOAPMsg::operator=(other); }

ESOAPRPCResponse::~ESOAPRPCResponse() = default;

EXMLElement const& ESOAPRPCResponse::Response() const
{
    EXMLElement const& body = Body();
    return body.Size() != 0 ? body[0u] : body;
}

EXMLElement const& ESOAPRPCResponse::Return() const
{
    EXMLElement const& response = Response();
    return response.Size() != 0 ? response[0u] : response;
}
