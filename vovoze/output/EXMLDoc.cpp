#include <vovoze/output/EXMLDoc.h>

EXMLDoc::EXMLDoc(Chaine const& rootName, EInetOStream* stream, bool forceEncoding) : EXMLGenElement(rootName, stream, 0)
{
    // The caller's stream decides the declared encoding, not the filter placed in front of it.
    if (stream) SendMarkupLine(Declaration(stream->GetEncoding(), forceEncoding));
}

EXMLDoc::~EXMLDoc() = default;

Chaine EXMLDoc::Declaration(EInetEncodedBuffer::eType type, bool forceEncoding)
{
    bool named = type != EInetEncodedBuffer::eDetect &&
                 (forceEncoding || (type != EInetEncodedBuffer::eUTF8 && type != EInetEncodedBuffer::eASCII));
    if (!named) {
        // The declaration of every message: made once, shared, and never destroyed (a worker may
        // still write a message while the process exits).
        static Chaine const& plain = *new Chaine("<?xml version=\"1.0\"?>");
        return plain;
    }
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
