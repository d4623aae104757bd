// ESOAPMsg: one SOAP 1.1 message held as an element tree whose root is the envelope.
//
// Header, Body and a Fault inside the Body are children found by name each time they are asked
// for, under the prefix the envelope declares for "http://schemas.xmlsoap.org/soap/envelope/"
// (SoapNamespaceID), so received messages are read whatever prefix their sender chose. The
// message writes itself compactly (the declaration and the envelope on one line), tells
// beforehand how many bytes that takes, and reads itself through the tree reader.
//
// A message is a value: copies share the tree until one of them changes it (copy on write, plain
// share counts), so a message and its copies are used from one thread at a time.
#pragma once

#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class EInetIStream;
class EInetOStream;

class VOVOZE_API ESOAPMsg {
public:
    // The SOAP 1.1 envelope namespace, the only one recognised.
    static char const* const kEnvelopeURI;

    // A new envelope: `soap:Envelope` declaring `xmlns:soap`, with no children and no value.
    ESOAPMsg();
    ESOAPMsg(ESOAPMsg const& other);
    void operator=(ESOAPMsg const& other);
    virtual ~ESOAPMsg();

    EXMLElement& Envelope() noexcept { return m_envelope; }
    EXMLElement const& Envelope() const noexcept { return m_envelope; }

    // The prefix of the envelope namespace as the envelope element itself declares it: the
    // first declared ID in byte order (the URI compared without regard to case); `soap` when
    // there is none or when the first is the default namespace. Worked out at every call;
    // declarations on other elements are not considered.
    Chaine SoapNamespaceID() const;
    // "ID:Header", "ID:Body", "ID:Fault" with the ID above.
    Chaine HeaderTagName() const;
    Chaine BodyTagName() const;
    Chaine FaultTagName() const;

    // Whether the envelope has a Header / Body child. Never fail.
    bool HasHeader() const;
    bool HasBody() const;
    // The last Header / Body child, appended at the end of the envelope when there is none: a
    // caller that wants a Header first calls Header() before Body().
    EXMLElement& Header();
    EXMLElement& Body();
    // The Fault of the Body; Body and Fault are appended when missing.
    EXMLElement& Fault();
    // The last Header / Body child, and the Fault of the Body. A missing element (a received
    // document that is no envelope, or an answer without Body) throws ESOAPException naming it.
    EXMLElement const& Header() const;
    EXMLElement const& Body() const;
    EXMLElement const& Fault() const;
    // Whether there is a Body holding a Fault (with or without children). Never fails.
    bool IsFault() const;

    // The fault's code: the text of an unqualified `faultcode` child, else the Code element's
    // own text (prefixed like the envelope), else empty. Throws ESOAPException unless IsFault().
    Chaine FaultCode() const;
    // The fault's text: `faultstring`, else the Text of the Reason element, else empty. Throws
    // ESOAPException unless IsFault().
    Chaine FaultString() const;
    // The fault's detail: the unqualified `detail` child, else the Subcode child, else the Fault
    // itself. Throws ESOAPException unless IsFault(). The reference is into this message.
    EXMLElement const& FaultDetail() const;

    // Removes every child of the envelope and empties its value and attribute values; names
    // stay, so `xmlns:soap` remains with an empty URI (and SoapNamespaceID() answers `soap`).
    void Clear();

    // The number of bytes Send writes on a stream of encoding type 1 (UTF-8), the XML
    // declaration included.
    unsigned long long ContentLength() const;
    // Writes `<?xml version="1.0"?>` and the envelope on one line, without indentation, in the
    // stream's encoding. The stream is not ended. Stream failures propagate (EInetException).
    bool Send(EInetOStream& stream) const;
    // Replaces the message by the document read from `stream` (encoding 0 detects it). No
    // check is made that the root is an envelope. Parsing errors propagate as
    // EXMLParsingException (28110 when there is no element at all) and leave the message as
    // it was. Returns true.
    bool Read(EInetIStream& stream, EInetEncodedBuffer::eType encoding);

private:
    // The last child of `parent` named `name`; throws ESOAPException when there is none.
    static EXMLElement const& Require(EXMLElement const& parent, Chaine const& name);
    // Send's steps on any stream.
    void Write(EInetOStream& stream) const;

    EXMLElement m_envelope;
};
