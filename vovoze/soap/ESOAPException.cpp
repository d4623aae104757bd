/*
 * Defines how the SOAP exceptions are built and copied. The base class hands its message to
 * EInetException; the fault exception adds three fields of its own, and both its copy operations
 * go through the base so that message and fields travel together.
 */
#include <vovoze/soap/ESOAPException.h>

ESOAPException::ESOAPException(unsigned int resourceId, HINSTANCE module) : EInetException(resourceId, module) {}

ESOAPException::ESOAPException(Chaine const& message) : EInetException(message) {}

ESOAPException::ESOAPException() = default;

ESOAPException::ESOAPException(ESOAPException const& other) = default;

ESOAPException& ESOAPException::operator=(ESOAPException const& other) = default;

ESOAPException::~ESOAPException() = default;

// The fault string goes two ways, to the base as the message and into its own field, so the two
// can differ later if a derived class sets another message.
ESOAPResponseFaultException::ESOAPResponseFaultException(Chaine const& faultCode, Chaine const& faultString,
                                                         EXMLElement const& faultDetail)
    : ESOAPException(faultString), m_faultCode(faultCode), m_faultString(faultString), m_faultDetail(faultDetail)
{
}

// The message is copied, not rebuilt from the fault string: a derived exception that chose a
// message of its own keeps it in its copies.
ESOAPResponseFaultException::ESOAPResponseFaultException(ESOAPResponseFaultException const& other)
    : ESOAPException(other),
      m_faultCode(other.m_faultCode),
      m_faultString(other.m_faultString),
      m_faultDetail(other.m_faultDetail)
{
}

ESOAPResponseFaultException& ESOAPResponseFaultException::operator=(ESOAPResponseFaultException const& other)
{
    if (this != &other) {
        // Carries the message over from the base part; assigning only the three fields would leave
        // the old message beside the new fault.
        ESOAPException::operator=(other);
        m_faultCode = other.m_faultCode;
        m_faultString = other.m_faultString;
        m_faultDetail = other.m_faultDetail;
    }
    return *this;
}

ESOAPResponseFaultException::~ESOAPResponseFaultException() = default;
