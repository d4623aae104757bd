// EInetEncodedBuffer: raw bytes of an encoded text, their encoding type, and the conversion of
// those bytes into the library's text, in the text code page (ETextCodePage: Windows-1252 or
// UTF-8).
//
// While the type is 0 (detect), the decoding stream asks iDetectEncoding with the bytes so far
// until it answers a nonzero type, which then decodes the whole input. A byte order mark at the
// start of the input is recognised and removed; it decides the type (the UTF-32 marks give 8).
//
// Invalid byte sequences, and in Windows-1252 the characters it cannot hold, become '?' (one
// per invalid sequence or character), and are counted. One buffer serves one input, from one
// thread at a time.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

#include <string>

namespace vovoze::detail {
class IconvDecoder;
}

class VOVOZE_API EInetEncodedBuffer {
public:
    // Encoding types. Names other than the listed ones that iconv knows get types above 8.
    enum eType : unsigned int {
        eDetect = 0,     // not determined: detect from the input
        eUTF8 = 1,       // UTF-8, the default for ASCII-compatible input ("utf-8")
        eUTF16BE = 2,    // two-byte units, high byte first ("UTF-16BE")
        eUTF16LE = 3,    // two-byte units, low byte first ("UTF-16LE")
        eSettings = 4,   // the settings files: Windows-1252 ("windows-1252")
        eNative = 5,     // the library's own text, unconverted (named after the text code page)
        eLatin1 = 6,     // ISO-8859-1, read as Windows-1252 ("ISO-8859-1")
        eASCII = 7,      // US-ASCII, declared like 1 ("US-ASCII")
        eUnreadable = 8  // four-byte units and EBCDIC: not read
    };

    explicit EInetEncodedBuffer(eType type = eDetect);
    // Copies the type and the bytes held; the conversion state starts afresh.
    EInetEncodedBuffer(EInetEncodedBuffer const& other);
    EInetEncodedBuffer& operator=(EInetEncodedBuffer const& other);
    virtual ~EInetEncodedBuffer();

    eType GetType() const noexcept { return m_type; }
    // The length in bytes of the byte order mark found at the start of the input and removed,
    // 0 when there was none (or it has not been looked for yet).
    unsigned int BomLength() const noexcept { return m_bomLength; }
    void SetType(eType type) noexcept;

    // The type of an encoding name, compared without regard to case. "UTF-16" and "UCS-2",
    // which carry no byte order, give 2; the decoding keeps the byte order that the input
    // shows. Names that iconv knows get a type of their own above 8 (the same type for the
    // same name throughout the process). An unknown name throws EInetException naming it.
    static eType GetEncodingType(Chaine const& name);
    // The name written in declarations for a type; empty for 0, 8 and unknown types.
    static Chaine GetEncodingName(eType type);
    // True for the two-byte types 2 and 3.
    static bool IsTwoByte(eType type) noexcept { return type == eUTF16BE || type == eUTF16LE; }
    // The size in bytes of the units of a type: 1 for byte-wise encodings, 2 for two-byte
    // ones, 4 for four-byte ones known through iconv (such as "UTF-32"); 0 for 0, 8 and
    // unknown types.
    static unsigned int UnitSize(eType type);

    // The number of characters replaced by '?' while decoding so far (invalid sequences, and
    // characters that the text code page cannot hold).
    unsigned long long ReplacedCount() const noexcept { return m_replaced; }

    // Appends raw input bytes.
    void AppendRaw(unsigned char const* data, unsigned int size);
    // Raw bytes received and not yet decoded (after a removed byte order mark).
    unsigned char const* RawData() const noexcept;
    unsigned int RawSize() const noexcept;
    // Drops the first `n` raw bytes held.
    void ConsumeRaw(unsigned int n) noexcept;

    // Decides the type when it is 0: calls iDetectEncoding with the raw bytes held (again each
    // time they have doubled, so that detection stays linear in the input) until it answers; at
    // the end of the input (final) an undecided type becomes 1. First recognises and removes a
    // byte order mark, which sets the type (except for type 5, the unconverted text, and the
    // iconv types, which handle their own). Returns the type, 0 while undecided or while the
    // first bytes may still turn out to be a byte order mark.
    eType Detect(bool final);
    // Decodes the raw bytes held into `out` (appending text), keeping an incomplete
    // trailing sequence for the next call unless `final`, when it becomes '?'. The type must be
    // decided (0 decodes as 1); type 8 throws EInetException.
    void DecodeInto(Chaine& out, bool final);
    // Decodes [in, in + size) as this buffer's type into `out` (at most `outSize` bytes: one per
    // character in Windows-1252, up to four in UTF-8, so give room for four) and returns the number of bytes written;
    // `consumed` receives the number of input bytes used. Stops before an incomplete trailing sequence unless `final`.
    // The conversion state of the stateful iconv encodings is kept between calls.
    unsigned int Decode(unsigned char const* in, unsigned int size, char* out, unsigned int outSize, bool final,
                        unsigned int& consumed);

protected:
    // Answers the type of the input from its first bytes, or 0 while undecided. The base
    // answers 1 (the ASCII-compatible default). Called with the raw bytes held.
    virtual eType iDetectEncoding(unsigned char const* data, unsigned int size) const;
    // The first `count` characters of the held input decoded as `type` (fewer when fewer are
    // held; an incomplete trailing sequence is not a character yet).
    Chaine iDecode(eType type, unsigned int count) const;

private:
    void ReleaseDecoder() noexcept;

    eType m_type;
    std::string m_raw;                                // bytes held, not yet decoded
    size_t m_rawStart = 0;                            // bytes of m_raw already consumed
    bool m_started = false;                           // the byte order mark check has been made
    unsigned int m_bomLength = 0;                     // length of the byte order mark removed
    unsigned int m_detectedSize = 0;                  // raw bytes held at the last call of iDetectEncoding
    vovoze::detail::IconvDecoder* m_iconv = nullptr;  // conversion state for the iconv types
    eType m_iconvType = eDetect;                      // the type m_iconv was opened for
    unsigned long long m_replaced = 0;                // characters decoded as '?' for want of a character
    friend class EInetDecodeFIStream;
};
