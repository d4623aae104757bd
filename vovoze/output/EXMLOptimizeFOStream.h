// EXMLOptimizeFOStream: an output filter that lets the same writer produce readable or compact
// text. It passes the bytes on unchanged and only answers the indentation and line-end texts
// that writers ask for: flags & 1 drops the indentation, (flags & 3) == 3 also drops the line
// ends. Only the two low bits are read (2 changes nothing: line ends go only with indentation).
//
// Place it between a document and its destination (file, size-computing stream, request body);
// it must live at least as long as the document that writes through it. No locks: one thread.
#pragma once

#include <vovoze/imported/EInetStream.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EXMLOptimizeFOStream : public EInetFilterOStream {
public:
    // Filter in front of `destination`, which it does not own and which must outlive it.
    EXMLOptimizeFOStream(EInetOStream& destination, unsigned long flags);
    // Filter in front of `destination`; owned only when `ownsDestination` (the base's rule).
    EXMLOptimizeFOStream(EInetOStream* destination, unsigned long flags, bool ownsDestination = false);
    // A second filter in front of the same destination (never owning it), with the same flags.
    // Text held by `other` in an open buffering bracket is not copied.
    EXMLOptimizeFOStream(EXMLOptimizeFOStream const& other);
    // Takes the flags (the destination stays the one given at construction). Writers read the
    // line-end and indentation texts once: assign before a document starts, not while it is written.
    EXMLOptimizeFOStream& operator=(EXMLOptimizeFOStream const& other);
    ~EXMLOptimizeFOStream() override;

    unsigned long Flags() const noexcept { return m_flags; }

protected:
    // The destination's line end, or nothing when both low flag bits are set.
    Chaine GetEOLData() const override;
    // The destination's indentation of `level`, or nothing when flag bit 0 is set.
    Chaine GetTabData(unsigned int level) const override;
    // Passes the bytes on to the destination unchanged.
    void Write(unsigned char const* data, unsigned int size) override;

private:
    unsigned long m_flags;
};
