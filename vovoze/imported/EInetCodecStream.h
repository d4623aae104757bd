// The conversion streams between the library's text (in the text code page, ETextCodePage) and
// the encodings of documents: EInetEncodeFOStream in front of an output stream,
// EInetDecodeFIStream in front of an input stream.
#pragma once

#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetStream.h>

#include <string>
#include <string_view>

namespace vovoze::detail {
class IconvEncoder;
}

// Converts the text sent to it into the destination's GetEncoding() and writes it to the
// destination. A character the destination's encoding cannot hold is written as a numeric
// character reference (so text and attribute values always arrive whole; names must be checked
// with CanHold first, since a reference in a name is not a name). In UTF-8 text an invalid
// sequence is written as '?', and a sequence cut between two Send calls is joined. Does not own
// the destination (which must outlive it) and leaves it open at End(). Destination type 0 is
// written as 1; type 8 throws EInetException.
class VOVOZE_API EInetEncodeFOStream : public EInetFilterOStream {
public:
    explicit EInetEncodeFOStream(EInetOStream* destination);
    explicit EInetEncodeFOStream(EInetOStream& destination);
    ~EInetEncodeFOStream() override;

    // The type the text is converted into.
    EInetEncodedBuffer::eType EncodedType() const noexcept { return m_type; }

    // Appends text converted into `type` to `out` (a fresh conversion state each call).
    static void Encode(EInetEncodedBuffer::eType type, char const* text, unsigned int size, std::string& out);
    // True when every character of `text` (in the text code page) has a form of its own in
    // `type`, so that it can be written without a character reference; false for an invalid
    // sequence, and for types 0 and 8. Types 1, 2, 3 hold every character.
    static bool CanHold(EInetEncodedBuffer::eType type, std::string_view text);
    // The same for this stream's type.
    bool CanHold(std::string_view text) const { return CanHold(m_type, text); }

protected:
    void Write(unsigned char const* data, unsigned int size) override;
    // Writes what a stateful encoding needs to end in its initial state.
    void Close() override;

private:
    void EncodeAndWrite(char const* text, std::size_t size);

private:
    EInetEncodedBuffer::eType m_type;
    std::string m_scratch;
    std::string m_tail;  // the beginning of a UTF-8 sequence that the last Write did not finish
    vovoze::detail::IconvEncoder* m_iconv = nullptr;
};

// Decodes its source into text through an EInetEncodedBuffer, whose type 0 asks for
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
    // The number of characters decoded as '?' so far: invalid sequences, and characters that
    // the text code page cannot hold (so a caller can tell the user that text was lost).
    unsigned long long ReplacedCount() const noexcept { return m_encoded->ReplacedCount(); }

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
