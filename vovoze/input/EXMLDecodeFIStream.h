// The decoding stream of the XML input: it converts a document's bytes into 8-bit text, working
// out the encoding from the first bytes and the XML declaration when the caller does not say.
#pragma once

#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/support/Export.h>

// An encoded buffer that detects the encoding of an XML document: the first four bytes give a
// guess (two-byte units, four-byte units, EBCDIC or ASCII-compatible), then the `encoding`
// pseudo-attribute of the XML declaration, if any, decides.
class VOVOZE_API EXMLEncodedBuffer : public EInetEncodedBuffer {
public:
    explicit EXMLEncodedBuffer(EInetEncodedBuffer::eType type = EInetEncodedBuffer::eDetect);
    EXMLEncodedBuffer(EXMLEncodedBuffer const& other);
    EXMLEncodedBuffer& operator=(EXMLEncodedBuffer const& other);
    ~EXMLEncodedBuffer() override;

    // The type of the document whose first bytes are held (`data`, `size` are those bytes, as
    // RawData() and RawSize() give them), or 0 while too few have arrived to decide: 8 for
    // four-byte units and EBCDIC; 1 for a document without declaration; the type of the declared
    // name, or else the guess from the first bytes. A document in two-byte units keeps the byte
    // order its bytes show whatever name it declares, and an ASCII-compatible document that
    // declares a two-byte or four-byte encoding is read as 1. The declaration is read in one pass over the
    // characters held. Throws EInetException 28102 and 28103 for a malformed declaration, 28127
    // for a document that does not begin with markup, and the unknown-name EInetException of
    // GetEncodingType. Takes time linear in `size`, and looks at the first 64 Ki characters at
    // most: when they hold no complete declaration, the answer is the guess.
    EInetEncodedBuffer::eType iDetectEncoding(unsigned char const* data, unsigned int size) const override;
};

// The decoding stream of the parser: owns an EXMLEncodedBuffer of the given type (0 detects)
// and decodes `source` through it. The source is not owned and must outlive the stream.
class VOVOZE_API EXMLDecodeFIStream : public EInetDecodeFIStream {
public:
    explicit EXMLDecodeFIStream(EInetIStream& source, EInetEncodedBuffer::eType type = EInetEncodedBuffer::eDetect);
    explicit EXMLDecodeFIStream(EInetIStream* source, EInetEncodedBuffer::eType type = EInetEncodedBuffer::eDetect);
    EXMLDecodeFIStream(EXMLDecodeFIStream const&) = delete;
    EXMLDecodeFIStream& operator=(EXMLDecodeFIStream const&) = delete;
    ~EXMLDecodeFIStream() override;

private:
    EXMLEncodedBuffer* m_xmlBuffer;
};
