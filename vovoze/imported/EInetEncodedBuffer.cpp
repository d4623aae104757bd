#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetException.h>

EInetEncodedBuffer::EInetEncodedBuffer(eType type) : m_type(type) {}
EInetEncodedBuffer::EInetEncodedBuffer(EInetEncodedBuffer const& other) : m_type(other.m_type) {}
EInetEncodedBuffer& EInetEncodedBuffer::operator=(EInetEncodedBuffer const& other)
{
    m_type = other.m_type;
    return *this;
}
EInetEncodedBuffer::~EInetEncodedBuffer() = default;
EInetEncodedBuffer::eType EInetEncodedBuffer::iDetectEncoding(unsigned char const*, unsigned int) const { return eUTF8; }
