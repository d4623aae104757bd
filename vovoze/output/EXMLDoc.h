// EXMLDoc: the root writer of a whole XML document. Constructing it writes the XML
// declaration; processing instructions and stylesheets added before any content stand between
// the declaration and the root element; destroying it closes the root and everything still open.
//
// The declaration names the encoding of the caller's stream unless that stream is UTF-8 (1) or
// US-ASCII (7) and the encoding is not forced; a stream of type 0 (undetermined) never gets one.
//
// Writing a stored tree: EXMLDoc doc(tree.Name(), &stream, false); doc <<= tree; then destroy
// the document. Every other operation is the root element's (EXMLGenElement).
#pragma once

#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetStream.h>
#include <vovoze/model/EXMLPI.h>
#include <vovoze/output/EXMLGenElement.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EXMLDoc : public EXMLGenElement {
public:
    // Starts a document on `stream` (not owned; it must outlive the document) whose root
    // element is named `rootName` (empty: the root's children stand without a root element),
    // and writes the declaration, with the encoding name when `forceEncoding` or when the
    // stream's encoding needs it. A null stream makes a document that writes nothing.
    EXMLDoc(Chaine const& rootName, EInetOStream* stream, bool forceEncoding);
    EXMLDoc(EXMLDoc const&) = delete;
    EXMLDoc& operator=(EXMLDoc const&) = delete;
    // Closes the root element and everything still open.
    ~EXMLDoc() override;

    // Writes the processing instruction at once on a line of its own, without sending the
    // root's start tag or closing its open child: before any content it stands before the root.
    EXMLDoc& AddPreProcessingInstruction(Chaine const& target, Chaine const& data);
    EXMLDoc& AddPreProcessingInstruction(EXMLPI const& pi);
    // The same for an xml-stylesheet instruction (type guessed from the href when empty; a
    // nonzero encoding adds its charset).
    EXMLDoc& AddStyleSheet(Chaine const& href, Chaine type = Chaine(),
                           EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eDetect);
    EXMLDoc& AddStyleSheet(EXMLPIStylesheet const& stylesheet);

    // The declaration written for a stream of encoding `type`, without line end.
    static Chaine Declaration(EInetEncodedBuffer::eType type, bool forceEncoding);
};
