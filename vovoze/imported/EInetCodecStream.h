// The conversion streams between the library's 8-bit text (Windows-1252) and the encodings of
// documents: EInetEncodeFOStream in front of an output stream, EInetDecodeFIStream in front of
// an input stream.
#pragma once

#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetStream.h>

#include <string>

namespace vovoze::detail {
class IconvEncoder;
}

// Converts the 8-bit text sent to it into the destination's GetEncoding() and writes it to the
// destination. A character the destination's encoding cannot hold is written as a numeric
// character reference. Does not own the destination (which must outlive it) and leaves it open
// at End(). Destination type 0 is written as 1; type 8 throws EInetException.
class VOVOZE_API EInetEncodeFOStream : public EInetFilterOStream {
public:
    explicit EInetEncodeFOStream(EInetOStream* destination);
    explicit EInetEncodeFOStream(EInetOStream& destination);
    ~EInetEncodeFOStream() override;

    // The type the text is converted into.
    EInetEncodedBuffer::eType EncodedType() const noexcept { return m_type; }

    // Appends 8-bit text converted into `type` to `out` (a fresh conversion state each call).
    static void Encode(EInetEncodedBuffer::eType type, char const* text, unsigned int size, std::string& out);

protected:
    void Write(unsigned char const* data, unsigned int size) override;
    // Writes what a stateful encoding needs to end in its initial state.
    void Close() override;

private:
    EInetEncodedBuffer::eType m_type;
    std::string m_scratch;
    vovoze::detail::IconvEncoder* m_iconv = nullptr;
};

// Decodes its source into 8-bit text through an EInetEncodedBuffer, whose type 0 asks for
// detection (iDetectEncoding) from the first bytes. A byte order mark at the start is removed.
// Neither the source nor the buffer is owned; both must outlive the stream (a null buffer gives
// the stream one of its own, type 0). Only a bounded window of the input is held at any time.
class VOVOZE_API EInetDecodeFIStream : public EInetFilterIStream {
public:
    EInetDecodeFIStream(EInetIStream& source, EInetEncodedBuffer* buffer);
    EInetDecodeFIStream(EInetIStream* source, EInetEncodedBuffer* buffer);
    ~EInetDecodeFIStream() override;

    // The decided type of the input; 0 until the first bytes have been read and the type decided.
    EInetEncodedBuffer::eType GetEncoding() const override;
    EInetEncodedBuffer* EncodedBuffer() const noexcept { return m_encoded; }

protected:
    unsigned int GetBufferSize() const override;
    unsigned int Read(unsigned char* buffer, unsigned int size) override;

private:
    // Reads the source until the buffer has decided the type; false when the source is empty.
    void Decide();

    EInetEncodedBuffer* m_encoded;
    EInetEncodedBuffer* m_ownBuffer = nullptr;
    bool m_decided = false;
    bool m_sourceDone = false;
    unsigned int m_seen = 0;  // source bytes already copied into the buffer while deciding
};
