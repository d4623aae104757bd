/*
 * Compacts output by answering empty texts to writers that ask for a line end or indentation;
 * otherwise the base filter answers.
 */
#include <vovoze/output/EXMLOptimizeFOStream.h>

EXMLOptimizeFOStream::EXMLOptimizeFOStream(EInetOStream& destination, unsigned long flags)
    : EInetFilterOStream(destination), m_flags(flags)
{
}

EXMLOptimizeFOStream::EXMLOptimizeFOStream(EInetOStream* destination, unsigned long flags, bool ownsDestination)
    : EInetFilterOStream(destination, ownsDestination), m_flags(flags)
{
}

// A copy never owns the destination: two owners would delete it twice.
EXMLOptimizeFOStream::EXMLOptimizeFOStream(EXMLOptimizeFOStream const& other)
    : EInetFilterOStream(other.Destination(), false), m_flags(other.m_flags)
{
}

EXMLOptimizeFOStream& EXMLOptimizeFOStream::operator=(EXMLOptimizeFOStream const& other)
{
    // The base part is not assigned, so destination and ownership stay.
    m_flags = other.m_flags;
    return *this;
}

EXMLOptimizeFOStream::~EXMLOptimizeFOStream() = default;

Chaine EXMLOptimizeFOStream::GetEOLData() const
{
    // Flags 2 gives 2, so line ends stay; 3 or 7 gives 3. GenWriterContext::LayoutOf repeats these
    // flag tests to decide whether cached texts still hold, so change both together.
    if ((m_flags & 3) == 3) return Chaine();
    return EInetFilterOStream::GetEOLData();
}

Chaine EXMLOptimizeFOStream::GetTabData(unsigned int level) const
{
    if (m_flags & 1) return Chaine();
    return EInetFilterOStream::GetTabData(level);
}

void EXMLOptimizeFOStream::Write(unsigned char const* data, unsigned int size)
{
    EInetFilterOStream::Write(data, size);
}
