// EInetEncodedBuffer: raw bytes of an encoded text, their encoding type, and the conversion of
// those bytes into the library's 8-bit text (Windows-1252).
//
// While the type is 0 (detect), the decoding stream asks iDetectEncoding with the bytes so far
// until it answers a nonzero type, which then decodes the whole input.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

#include <string>

class VOVOZE_API EInetEncodedBuffer {
public:
    // Encoding types. Names other than the listed ones that iconv knows get types above 8.
    enum eType : unsigned int {
        eDetect = 0,    // not determined: detect from the input
        eUTF8 = 1,      // UTF-8, the default for ASCII-compatible input ("utf-8")
        eUTF16BE = 2,   // two-byte units, high byte first ("UTF-16BE")
        eUTF16LE = 3,   // two-byte units, low byte first ("UTF-16LE")
        eSettings = 4,  // the settings files: Windows-1252 ("windows-1252")
        eNative = 5,    // the library's own 8-bit text, unconverted ("windows-1252")
        eLatin1 = 6,    // ISO-8859-1, read as Windows-1252 ("ISO-8859-1")
        eASCII = 7,     // US-ASCII, declared like 1 ("US-ASCII")
        eUnreadable = 8 // four-byte units and EBCDIC: not read
    };

    explicit EInetEncodedBuffer(eType type = eDetect);
    EInetEncodedBuffer(EInetEncodedBuffer const& other);
    EInetEncodedBuffer& operator=(EInetEncodedBuffer const& other);
    virtual ~EInetEncodedBuffer();

    eType GetType() const noexcept { return m_type; }
    void SetType(eType type) noexcept { m_type = type; }

    // The type of an encoding name (case-insensitive; "UTF-16" and "UCS-2" give the byte order
    // found in the input, else 2). An unknown name throws EInetException naming it.
    static eType GetEncodingType(Chaine const& name);
    // The name written in declarations for a type; empty for 0 and 8.
    static Chaine GetEncodingName(eType type);

    // Appends raw input bytes.
    void AppendRaw(unsigned char const* data, unsigned int size);
    // Raw bytes received and not yet decoded.
    unsigned char const* RawData() const noexcept;
    unsigned int RawSize() const noexcept;

    // Decides the type when it is 0: calls iDetectEncoding with the raw bytes held until it
    // answers; at the end of the input (final) an undecided type becomes 1. Recognises and
    // removes a byte order mark at the start of the input. Returns the type (0 while undecided).
    eType Detect(bool final);
    // Decodes the raw bytes held into `out` (appending 8-bit text), keeping an incomplete
    // trailing sequence for the next call unless `final`, when it becomes '?'. The type must be
    // decided.
    void DecodeInto(Chaine& out, bool final);

protected:
    // Answers the type of the input from its first bytes, or 0 while undecided. The base
    // answers 1 (the ASCII-compatible default).
    virtual eType iDetectEncoding(unsigned char const* data, unsigned int size) const;
    // The first `count` characters of the held input decoded as `type` (fewer when fewer are held).
    Chaine iDecode(eType type, unsigned int count) const;

private:
    eType m_type;
    std::string m_raw;      // bytes held, not yet decoded
    size_t m_rawStart = 0;  // bytes of m_raw already consumed
    bool m_started = false; // the byte order mark check has been made
    int m_detectedOrder = 0; // 2 or 3 when the input showed its two-byte order
    void* m_iconv = nullptr; // conversion state for the iconv-backed types
    friend class EInetDecodeFIStream;
};
