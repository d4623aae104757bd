#include <vovoze/imported/EInetChaineStream.h>

#include <cstring>
#include <typeinfo>

EInetChaineIStream::EInetChaineIStream(Chaine const& bytes, unsigned int chunk) : m_bytes(bytes), m_chunk(chunk) {}

EInetChaineIStream::~EInetChaineIStream() = default;

unsigned int EInetChaineIStream::Read(unsigned char* buffer, unsigned int size)
{
    unsigned int n = Remaining();
    if (m_chunk && n > m_chunk) n = m_chunk;
    if (n > size) n = size;
    std::memcpy(buffer, m_bytes.c_str() + m_next, n);
    m_next += n;
    return n;
}

std::string_view EInetChaineIStream::Unread() const noexcept
{
    // A derived class may hand out other bytes than the string's through its own Read.
    if (m_chunk || !IsEmpty() || typeid(*this) != typeid(EInetChaineIStream)) return {};
    return {m_bytes.c_str() + m_next, Remaining()};
}

void EInetChaineIStream::Consume(unsigned int n) noexcept
{
    if (n > Remaining()) n = Remaining();
    MoveOver(position, m_bytes.c_str() + m_next, n);
    m_next += n;
}

unsigned int EInetChaineIStream::GetBufferSize() const
{
    if (m_chunk) return m_chunk;
    // Small strings need no large block.
    unsigned int n = m_bytes.Length();
    return n < 64 * 1024 ? (n < 16 ? 16 : n) : 64 * 1024;
}

EInetChaineOStream::EInetChaineOStream(EInetEncodedBuffer::eType type) : m_type(type) {}

EInetChaineOStream::~EInetChaineOStream() = default;

EInetEncodedBuffer::eType EInetChaineOStream::GetEncoding() const { return m_type; }

void EInetChaineOStream::Write(unsigned char const* data, unsigned int size)
{
    m_text.Append(reinterpret_cast<char const*>(data), size);
}

char* EInetChaineOStream::Room(unsigned int base, std::size_t size)
{
    if (size > Chaine::MaxLength - base) return nullptr;
    unsigned int const end = base + static_cast<unsigned int>(size);
    m_text.Reserve(end);  // grows geometrically, as appending does
    return m_text.GetBufferSetLength(end) + base;
}

void EInetChaineOStream::CommitRoom(unsigned int end) noexcept
{
    // The string is its sole owner's between OpenRoom and here: shortening it cannot fail.
    m_text.Truncate(end);
}
