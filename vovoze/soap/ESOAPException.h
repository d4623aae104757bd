// The library's SOAP errors. ESOAPException is their base; ESOAPResponseFaultException carries a
// SOAP fault that a server answered with: its code, its string (also the message text) and a copy
// of its detail element, so that it outlives the message it came from.
#pragma once

#include <vovoze/imported/EInetException.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/support/Export.h>

class VOVOZE_API ESOAPException : public EInetException {
public:
    // The message is the text of string `resourceId` of `module` in the resource language.
    ESOAPException(unsigned int resourceId, HINSTANCE module);
    ESOAPException(ESOAPException const& other);
    ESOAPException& operator=(ESOAPException const& other);
    ~ESOAPException() override;

protected:
    explicit ESOAPException(Chaine const& message);
    ESOAPException();

    // A received message that lacks an element a const accessor needs reports it with its own text.
    friend class ESOAPMsg;
};

class VOVOZE_API ESOAPResponseFaultException : public ESOAPException {
public:
    // Stores the three fault fields; the fault string is the message text.
    ESOAPResponseFaultException(Chaine const& faultCode, Chaine const& faultString, EXMLElement const& faultDetail);
    ESOAPResponseFaultException(ESOAPResponseFaultException const& other);
    ESOAPResponseFaultException& operator=(ESOAPResponseFaultException const& other);
    ~ESOAPResponseFaultException() override;

    // The fault's `faultcode` text (or the text of its Code element).
    Chaine FaultCode() const { return m_faultCode; }
    // The fault's `faultstring` text (or the text of Reason/Text).
    Chaine FaultString() const { return m_faultString; }
    // The fault's detail element (or its Subcode, or the whole Fault when it has neither).
    EXMLElement const& FaultDetail() const noexcept { return m_faultDetail; }

private:
    Chaine m_faultCode;
    Chaine m_faultString;
    EXMLElement m_faultDetail;
};
