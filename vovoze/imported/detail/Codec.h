// Conversions between the library's text (in the text code page: Windows-1252 or UTF-8) and the
// encodings of documents. The fast paths work on whole blocks (runs of ASCII are found and
// copied several bytes at a time); every other encoding goes through iconv, one conversion
// state per object. The code page is looked up once per call, never per character.
#pragma once

#include <vovoze/support/TextCodePage.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vovoze::detail {

// The Unicode code point of each Windows-1252 byte. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value, so that
// every byte survives a trip through Unicode.
extern char16_t const kCp1252ToUnicode[256];

// The Windows-1252 byte of a code point, or '?' when Windows-1252 has none.
inline unsigned char UnicodeToCp1252(std::uint32_t cp) noexcept { return ETextCodePage::UnicodeToCp1252(cp); }
// True when the code point has a Windows-1252 byte.
inline bool HasCp1252(std::uint32_t cp) noexcept { return ETextCodePage::HasCp1252(cp); }

// Decoders into text in the code page. Each writes at most `outSize` bytes (one per character
// in Windows-1252, up to four in UTF-8: give room for four at least) and stops early before an
// incomplete sequence at the end of the input, unless `final`, when such a sequence becomes
// '?'. Invalid sequences become '?' (one per maximal invalid part, so the rest of the input is
// never shifted), and so do characters that Windows-1252 cannot hold; `replaced` is increased
// by the number of such '?'. `consumed` receives the number of input bytes used.
std::size_t DecodeUtf8(unsigned char const* in, std::size_t size, char* out, std::size_t outSize, bool final,
                       std::size_t& consumed, std::size_t& replaced);
std::size_t DecodeUtf16(bool bigEndian, unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                        bool final, std::size_t& consumed, std::size_t& replaced);
// US-ASCII: bytes above 0x7F are invalid and become '?'.
std::size_t DecodeAscii(unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                        std::size_t& consumed, std::size_t& replaced) noexcept;
// Windows-1252 and ISO-8859-1 (read as Windows-1252): each byte is one character.
std::size_t DecodeCp1252(unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                         std::size_t& consumed);
// Byte for byte (the library's own text).
std::size_t DecodeCopy(unsigned char const* in, std::size_t size, char* out, std::size_t outSize,
                       std::size_t& consumed) noexcept;

// Encoders from text in the code page, appending to `out`. A character the target cannot hold
// is written as a numeric character reference ("&#8364;"); in UTF-8 text an invalid sequence
// is written as '?'.
void EncodeUtf8(char const* text, std::size_t size, std::string& out);
void EncodeUtf16(bool bigEndian, char const* text, std::size_t size, std::string& out);
void EncodeLatin1(char const* text, std::size_t size, std::string& out);
void EncodeAscii(char const* text, std::size_t size, std::string& out);
// Windows-1252 (the settings files): a copy of Windows-1252 text.
void EncodeCp1252(char const* text, std::size_t size, std::string& out);
// The number of bytes at the end of UTF-8 `text` that begin a sequence it does not finish (0
// to 3); 0 in Windows-1252.
std::size_t IncompleteTail(char const* text, std::size_t size);

// Appends "&#<cp>;" to `out`.
void AppendCharacterReference(std::uint32_t cp, std::string& out);

// True when iconv can convert from `name` to Unicode (the name itself is not checked here).
bool IconvKnows(char const* name);
// The size in bytes of the units of encoding `name` as iconv writes "A": 1 for byte-wise
// encodings (EBCDIC included), 2 or 4 for wider ones; 0 when iconv does not know it.
unsigned int IconvUnitSize(char const* name);
// True when iconv can write every character of `text` (in the code page) in `name`.
bool IconvCanHold(char const* name, char const* text, std::size_t size);

// Decoding through iconv, with the conversion state kept between calls.
class IconvDecoder {
public:
    // Throws EInetException when iconv does not know `name`.
    explicit IconvDecoder(char const* name);
    IconvDecoder(IconvDecoder const&) = delete;
    IconvDecoder& operator=(IconvDecoder const&) = delete;
    ~IconvDecoder();

    // Same contract as the decoders above. After an invalid sequence the conversion state is
    // reset, so the next byte is read as at the start of a text.
    std::size_t Decode(unsigned char const* in, std::size_t size, char* out, std::size_t outSize, bool final,
                       std::size_t& consumed, std::size_t& replaced);

private:
    void* m_cd;
};

// Encoding through iconv, with the conversion state kept between calls.
class IconvEncoder {
public:
    // Throws EInetException when iconv cannot convert into `name`.
    explicit IconvEncoder(char const* name);
    IconvEncoder(IconvEncoder const&) = delete;
    IconvEncoder& operator=(IconvEncoder const&) = delete;
    ~IconvEncoder();

    void Encode(char const* text, std::size_t size, std::string& out);
    // Appends what a stateful encoding needs to return to its initial state.
    void Finish(std::string& out);

private:
    // Converts the code points [cps, cps + count) into `out`; false when the first one cannot
    // be converted (nothing appended for it).
    void Convert(std::uint32_t const* cps, std::size_t count, std::string& out);
    bool ConvertOne(std::uint32_t cp, std::string& out);

    void* m_cd;
};

}  // namespace vovoze::detail
