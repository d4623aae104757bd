#include <vovoze/output/EXMLDoc.h>

namespace {

// Whether the declaration of a document for a stream of `type` names the encoding.
bool NamesEncoding(EInetEncodedBuffer::eType type, bool forceEncoding)
{
    return type != EInetEncodedBuffer::eDetect &&
           (forceEncoding || (type != EInetEncodedBuffer::eUTF8 && type != EInetEncodedBuffer::eASCII));
}

// The declaration of every message: made once, shared, and never destroyed (a worker may still
// write a message while the process exits).
Chaine const& PlainDeclaration()
{
    static Chaine const& plain = *new Chaine("<?xml version=\"1.0\"?>");
    return plain;
}

}  // namespace

EXMLDoc::EXMLDoc(Chaine const& rootName, EInetOStream* stream, bool forceEncoding) : EXMLGenElement(rootName, stream, 0)
{
    if (!stream) return;
    // The caller's stream decides the declared encoding, not the filter placed in front of it.
    EInetEncodedBuffer::eType const type = stream->GetEncoding();
    if (NamesEncoding(type, forceEncoding))
        SendMarkupLine(Declaration(type, forceEncoding));
    else
        SendMarkupLine(PlainDeclaration());  // sent without a copy of the shared text
}

EXMLDoc::~EXMLDoc() = default;

Chaine EXMLDoc::Declaration(EInetEncodedBuffer::eType type, bool forceEncoding)
{
    if (!NamesEncoding(type, forceEncoding)) return PlainDeclaration();
    Chaine declaration("<?xml version=\"1.0\"");
    {
        // A type without a name (four-byte units) gets no encoding="" that no reader accepts.
        Chaine name = EInetEncodedBuffer::GetEncodingName(type);
        if (!name.IsEmpty()) {
            declaration += " encoding=\"";
            declaration += name;
            declaration += "\"";
        }
    }
    declaration += "?>";
    return declaration;
}

EXMLDoc& EXMLDoc::AddPreProcessingInstruction(Chaine const& target, Chaine const& data)
{
    SendPI(EXMLPI(target, data));
    return *this;
}

EXMLDoc& EXMLDoc::AddPreProcessingInstruction(EXMLPI const& pi)
{
    SendPI(pi);
    return *this;
}

EXMLDoc& EXMLDoc::AddStyleSheet(Chaine const& href, Chaine type, EInetEncodedBuffer::eType encoding)
{
    SendPI(EXMLPIStylesheet(href, std::move(type), encoding));
    return *this;
}

EXMLDoc& EXMLDoc::AddStyleSheet(EXMLPIStylesheet const& stylesheet)
{
    SendPI(stylesheet);
    return *this;
}
