// EInetComputeSizeOStream: an output stream that only counts the bytes written to it, to learn
// the length of a message before sending it.
#pragma once

#include <vovoze/imported/EInetStream.h>

class VOVOZE_API EInetComputeSizeOStream : public EInetOStream {
public:
    // `type` is the encoding reported by GetEncoding, so that the writers convert their text into
    // it before it reaches this stream. With `encode`, text sent to this stream directly is
    // counted as it would be once converted into `type`; without it, bytes are counted as they come.
    explicit EInetComputeSizeOStream(EInetEncodedBuffer::eType type = EInetEncodedBuffer::eUTF8, bool encode = false);
    ~EInetComputeSizeOStream() override;

    // The number of bytes written. With `final`, text still held in open buffering brackets
    // counts too, as it will be written (after End() nothing is held, and both answers agree).
    unsigned long long Size(bool final) const;

    EInetEncodedBuffer::eType GetEncoding() const override;

protected:
    void Write(unsigned char const* data, unsigned int size) override;

private:
    EInetEncodedBuffer::eType m_type;
    bool m_encode;
    unsigned long long m_size = 0;
    std::string m_scratch;
};
