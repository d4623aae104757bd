/*
 * Builds, queries, reads and writes a SOAP message kept as one element tree. Each lookup of
 * Header, Body or Fault first works out the envelope's prefix, builds the qualified name from it
 * and then searches the children, so the answers follow the tree as it is at that moment. The
 * non-const accessors add what they do not find, while the const ones go through Require and
 * throw. Sending and measuring share Write, which keeps the announced length in step with the
 * output.
 */
#include <vovoze/soap/ESOAPMsg.h>

#include <vovoze/imported/EInetComputeSizeOStream.h>
#include <vovoze/imported/EInetStream.h>
#include <vovoze/input/EXMLReader.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>
#include <vovoze/soap/ESOAPException.h>

char const* const ESOAPMsg::kEnvelopeURI = "http://schemas.xmlsoap.org/soap/envelope/";

namespace {

// A fixed name, made at first use and never destroyed: asynchronous calls may still read it on
// their worker threads while the process exits.
Chaine const& Kept(char const* text) { return *new Chaine(text); }

Chaine const& DefaultID()
{
    // A static reference, not a static object: it is initialised once, even with several threads,
    // and leaves nothing to destroy at exit.
    static Chaine const& id = Kept("soap");
    return id;
}

}  // namespace

ESOAPMsg::ESOAPMsg() : m_envelope(DefaultID(), Chaine("Envelope"))
{
    // The prefix declared here is the one used in the envelope's own name, so SoapNamespaceID
    // finds it again in a new message.
    m_envelope.SetAttrib(Chaine("xmlns"), DefaultID(), EVariant(kEnvelopeURI));
}

ESOAPMsg::ESOAPMsg(ESOAPMsg const& other) = default;

void ESOAPMsg::operator=(ESOAPMsg const& other) { m_envelope = other.m_envelope; }

ESOAPMsg::~ESOAPMsg() = default;

Chaine ESOAPMsg::SoapNamespaceID() const
{
    // With both xmlns and xmlns:env bound to the URI the set is "", "env"; the empty ID is first,
    // so the answer is "soap" and not "env".
    PUniqueT<Chaine> ids = m_envelope.NamespaceIDsFromURI(Chaine(kEnvelopeURI));
    // The set is in ascending byte order, so a default-namespace declaration (the empty ID)
    // comes first and gives the default prefix.
    if (ids.IsEmpty() || ids[0].IsEmpty()) return DefaultID();
    return ids[0];
}

Chaine ESOAPMsg::HeaderTagName() const { return EXMLData::BuildQualifiedName(SoapNamespaceID(), Chaine("Header")); }

Chaine ESOAPMsg::BodyTagName() const { return EXMLData::BuildQualifiedName(SoapNamespaceID(), Chaine("Body")); }

Chaine ESOAPMsg::FaultTagName() const { return EXMLData::BuildQualifiedName(SoapNamespaceID(), Chaine("Fault")); }

bool ESOAPMsg::HasHeader() const { return m_envelope.Size(HeaderTagName()) != 0; }

bool ESOAPMsg::HasBody() const { return m_envelope.Size(BodyTagName()) != 0; }

EXMLElement& ESOAPMsg::Header() { return m_envelope[HeaderTagName()]; }

EXMLElement& ESOAPMsg::Body() { return m_envelope[BodyTagName()]; }

EXMLElement& ESOAPMsg::Fault()
{
    Chaine const faultName = FaultTagName();
    return Body()[faultName];
}

EXMLElement const& ESOAPMsg::Require(EXMLElement const& parent, Chaine const& name)
{
    // Tested before indexing, so that a missing child becomes an exception that names both the
    // child and its parent.
    if (parent.Size(name) == 0) {
        Chaine where = parent.Name().IsEmpty() ? Chaine("the document") : parent.Name();
        throw ESOAPException(Chaine::Format("The SOAP message has no %s element in %s", name.c_str(), where.c_str()));
    }
    return parent[name];
}

EXMLElement const& ESOAPMsg::Header() const { return Require(m_envelope, HeaderTagName()); }

EXMLElement const& ESOAPMsg::Body() const { return Require(m_envelope, BodyTagName()); }

// Body() is evaluated first, so a document without a Body is reported as lacking the Body, not the
// Fault.
EXMLElement const& ESOAPMsg::Fault() const { return Require(Body(), FaultTagName()); }

bool ESOAPMsg::IsFault() const
{
    Chaine const body = BodyTagName();
    // Indexing comes only after this test, so a message without a Body gives false instead of a
    // failure.
    if (m_envelope.Size(body) == 0) return false;
    return m_envelope[body].Exist(FaultTagName(), 0);
}

Chaine ESOAPMsg::FaultCode() const
{
    EXMLElement const& fault = Fault();
    // The unqualified name is tried first, so it wins over a prefixed Code wherever the two stand
    // in the Fault.
    static Chaine const& faultcode = Kept("faultcode");
    if (fault.Size(faultcode) != 0) return fault[faultcode].Value().AsChaine();
    Chaine const code = EXMLData::BuildQualifiedName(SoapNamespaceID(), Chaine("Code"));
    if (fault.Size(code) != 0) return fault[code].Value().AsChaine();
    return Chaine();
}

Chaine ESOAPMsg::FaultString() const
{
    EXMLElement const& fault = Fault();
    static Chaine const& faultstring = Kept("faultstring");
    if (fault.Size(faultstring) != 0) return fault[faultstring].Value().AsChaine();
    Chaine const id = SoapNamespaceID();
    Chaine const reason = EXMLData::BuildQualifiedName(id, Chaine("Reason"));
    if (fault.Size(reason) == 0) return Chaine();
    Chaine const text = EXMLData::BuildQualifiedName(id, Chaine("Text"));
    EXMLElement const& r = fault[reason];
    // Only a Text child counts: for a Reason holding bare text the result is empty.
    if (!r.Exist(text, 0)) return Chaine();
    return r[text].Value().AsChaine();
}

EXMLElement const& ESOAPMsg::FaultDetail() const
{
    EXMLElement const& fault = Fault();
    static Chaine const& detail = Kept("detail");
    if (fault.Size(detail) != 0) return fault[detail];
    Chaine const subcode = EXMLData::BuildQualifiedName(SoapNamespaceID(), Chaine("Subcode"));
    if (fault.Size(subcode) != 0) return fault[subcode];
    // Falling back to the Fault itself means that a caller gets an element in every case where
    // there is a fault.
    return fault;
}

void ESOAPMsg::Clear()
{
    m_envelope.RemoveAll(Chaine());
    // The envelope keeps its name but no longer declares a prefix, so after clearing env:Envelope
    // the tag names start with "soap" again.
    m_envelope.Clear();
}

void ESOAPMsg::Write(EInetOStream& stream) const
{
    EXMLOptimizeFOStream compact(stream, 3);
    // Declared after the filter it writes through, because it still needs that filter when its
    // destructor closes the envelope.
    EXMLDoc doc(m_envelope.Name(), &compact, false);
    doc <<= m_envelope;
    // The document closes the envelope before the filter goes (members of this scope are
    // destroyed in reverse order).
}

bool ESOAPMsg::Send(EInetOStream& stream) const
{
    Write(stream);
    return true;
}

unsigned long long ESOAPMsg::ContentLength() const
{
    // A trial run: the same Write goes to a stream that counts UTF-8 bytes, so escapes, multi-byte
    // characters and the declaration are all included.
    EInetComputeSizeOStream size(EInetEncodedBuffer::eUTF8, false);
    Write(size);
    size.End();
    return size.Size(true);
}

bool ESOAPMsg::Read(EInetIStream& stream, EInetEncodedBuffer::eType encoding)
{
    EXMLReader reader;
    // The assignment happens only once the reader has returned; if it throws, the envelope has not
    // been touched.
    m_envelope = reader.Read(&stream, encoding);
    return true;
}
