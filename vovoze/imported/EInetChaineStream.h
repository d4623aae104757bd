// Streams over strings: EInetChaineIStream reads the bytes of a Chaine (a document as encoded);
// EInetChaineOStream collects the bytes written to it.
#pragma once

#include <vovoze/imported/EInetStream.h>

#include <cstddef>
#include <string_view>

// An input stream over a string's bytes. With a nonzero `chunk`, each Read delivers at most that
// many bytes, so that any input can be fed in pieces.
class VOVOZE_API EInetChaineIStream : public EInetIStream {
public:
    explicit EInetChaineIStream(Chaine const& bytes, unsigned int chunk = 0);
    ~EInetChaineIStream() override;

    // The bytes not yet read into the held text.
    unsigned int Remaining() const noexcept { return m_bytes.Length() - m_next; }

    // For the decoding stream, which decodes the string's bytes where they lie instead of having
    // them copied into the held text first (internal): the bytes not yet read, when nothing is
    // held and the stream is exactly this class reading whole blocks (no `chunk`, no derived
    // Read); empty otherwise. Consume(n) then reads and extracts the first `n` of them (at most
    // Remaining()), the position moving on over them as Skip would move it.
    __attribute__((visibility("hidden"))) std::string_view Unread() const noexcept;
    __attribute__((visibility("hidden"))) void Consume(unsigned int n) noexcept;

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override;
    unsigned int GetBufferSize() const override;

private:
    Chaine m_bytes;
    unsigned int m_next = 0;
    unsigned int m_chunk;
};

// An output stream that collects the bytes written to it. `type` is the encoding it reports
// (GetEncoding), so that the writers put an EInetEncodeFOStream in front of it for any type but
// 5; text sent to it directly is stored unchanged.
class VOVOZE_API EInetChaineOStream : public EInetOStream {
public:
    explicit EInetChaineOStream(EInetEncodedBuffer::eType type = EInetEncodedBuffer::eNative);
    ~EInetChaineOStream() override;

    // The bytes written so far (text held in an open buffering bracket is not included).
    Chaine Text() const { return m_text; }
    // Forgets the bytes collected.
    void Clear() { m_text.Empty(); }

    EInetEncodedBuffer::eType GetEncoding() const override;

    // For the library's writers, which compose text straight in the string (internal): the
    // text's length; room from `base` (at most the length) to `base + size`, the text's buffer
    // grown as for a write and its bytes up to its length kept, or null when that would pass
    // Chaine::MaxLength; CommitRoom(end) makes the text `end` bytes long. No other use of the
    // stream may come between Room and CommitRoom.
    unsigned int TextLength() const noexcept { return m_text.Length(); }
    __attribute__((visibility("hidden"))) char* Room(unsigned int base, std::size_t size);
    __attribute__((visibility("hidden"))) void CommitRoom(unsigned int end) noexcept;
    // What Write does, for the writers that pass by the filters in front of this stream.
    __attribute__((visibility("hidden"))) void AppendText(char const* data, unsigned int size)
    {
        m_text.Append(data, size);
    }

protected:
    void Write(unsigned char const* data, unsigned int size) override;

private:
    Chaine m_text;
    EInetEncodedBuffer::eType m_type;
};
