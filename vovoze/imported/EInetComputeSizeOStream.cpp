/*
 * Adds up the size of what is written without keeping it: Write counts bytes as they come, or
 * encodes them into a scratch string and counts the result.
 */
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/imported/EInetComputeSizeOStream.h>

EInetComputeSizeOStream::EInetComputeSizeOStream(EInetEncodedBuffer::eType type, bool encode)
    : m_type(type), m_encode(encode && type != EInetEncodedBuffer::eNative)
{
}

EInetComputeSizeOStream::~EInetComputeSizeOStream() = default;

EInetEncodedBuffer::eType EInetComputeSizeOStream::GetEncoding() const { return m_type; }

unsigned long long EInetComputeSizeOStream::Size(bool final) const
{
    if (!final) return m_size;
    // Held text has not reached Write yet, so it is measured here without changing m_size, and
    // asking twice counts nothing double.
    Chaine const& held = HeldText();
    if (!m_encode) return m_size + held.Length();
    std::string encoded;
    EInetEncodeFOStream::Encode(m_type, held.c_str(), held.Length(), encoded);
    return m_size + encoded.size();
}

void EInetComputeSizeOStream::Write(unsigned char const* data, unsigned int size)
{
    if (!m_encode) {
        m_size += size;
        return;
    }
    m_scratch.clear();
    EInetEncodeFOStream::Encode(m_type, reinterpret_cast<char const*>(data), size, m_scratch);
    m_size += m_scratch.size();
}
