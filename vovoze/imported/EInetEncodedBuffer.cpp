/*
 * Turns the raw bytes of an encoded text into library text. Bytes enter through AppendRaw and wait
 * in m_raw behind the m_rawStart offset; Detect settles the type from a byte order mark or
 * iDetectEncoding, and DecodeInto then runs Decode over the held bytes and drops those used.
 * Detect has to run before bytes are consumed, because it looks for the mark at the first byte
 * still held. Encodings without a case of their own go through iconv: a process-wide table behind
 * a mutex numbers their names, while the conversion state belongs to the single buffer.
 */
#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/detail/Codec.h>
#include <vovoze/support/TextCodePage.h>

#include <cstring>
#include <mutex>
#include <vector>

using vovoze::detail::IconvDecoder;

namespace {

struct Alias {
    char const* name;
    EInetEncodedBuffer::eType type;
};

// Names of the encodings that have fast paths of their own, compared without regard to case.
Alias const kAliases[] = {
    {"utf-8", EInetEncodedBuffer::eUTF8},
    {"utf8", EInetEncodedBuffer::eUTF8},
    {"unicode-1-1-utf-8", EInetEncodedBuffer::eUTF8},
    {"utf-16", EInetEncodedBuffer::eUTF16BE},
    {"utf16", EInetEncodedBuffer::eUTF16BE},
    {"ucs-2", EInetEncodedBuffer::eUTF16BE},
    {"ucs2", EInetEncodedBuffer::eUTF16BE},
    {"iso-10646-ucs-2", EInetEncodedBuffer::eUTF16BE},
    {"csunicode", EInetEncodedBuffer::eUTF16BE},
    {"utf-16be", EInetEncodedBuffer::eUTF16BE},
    {"utf16be", EInetEncodedBuffer::eUTF16BE},
    {"ucs-2be", EInetEncodedBuffer::eUTF16BE},
    {"unicodefffe", EInetEncodedBuffer::eUTF16BE},
    {"utf-16le", EInetEncodedBuffer::eUTF16LE},
    {"utf16le", EInetEncodedBuffer::eUTF16LE},
    {"ucs-2le", EInetEncodedBuffer::eUTF16LE},
    {"unicode", EInetEncodedBuffer::eUTF16LE},
    {"windows-1252", EInetEncodedBuffer::eSettings},
    {"cp1252", EInetEncodedBuffer::eSettings},
    {"x-cp1252", EInetEncodedBuffer::eSettings},
    {"ms-ansi", EInetEncodedBuffer::eSettings},
    {"iso-8859-1", EInetEncodedBuffer::eLatin1},
    {"iso8859-1", EInetEncodedBuffer::eLatin1},
    {"iso_8859-1", EInetEncodedBuffer::eLatin1},
    {"iso_8859-1:1987", EInetEncodedBuffer::eLatin1},
    {"iso-ir-100", EInetEncodedBuffer::eLatin1},
    {"latin1", EInetEncodedBuffer::eLatin1},
    {"l1", EInetEncodedBuffer::eLatin1},
    {"ibm819", EInetEncodedBuffer::eLatin1},
    {"cp819", EInetEncodedBuffer::eLatin1},
    {"csisolatin1", EInetEncodedBuffer::eLatin1},
    {"us-ascii", EInetEncodedBuffer::eASCII},
    {"ascii", EInetEncodedBuffer::eASCII},
    {"us", EInetEncodedBuffer::eASCII},
    {"ansi_x3.4-1968", EInetEncodedBuffer::eASCII},
    {"ansi_x3.4-1986", EInetEncodedBuffer::eASCII},
    {"iso-ir-6", EInetEncodedBuffer::eASCII},
    {"iso646-us", EInetEncodedBuffer::eASCII},
    {"iso_646.irv:1991", EInetEncodedBuffer::eASCII},
    {"ibm367", EInetEncodedBuffer::eASCII},
    {"cp367", EInetEncodedBuffer::eASCII},
    {"csascii", EInetEncodedBuffer::eASCII},
};

// Encodings known through iconv: each name gets its type the first time it is asked for.
struct IconvTypes {
    // Guards both vectors, which grow together: entry i of each belongs to type 9 + i. Entries are
    // only appended, so a type once given out stays valid.
    std::mutex lock;
    std::vector<Chaine> names;        // index 0 is type 9
    std::vector<unsigned int> units;  // the size of each one's units in bytes
};

IconvTypes& TheIconvTypes()
{
    // Never destroyed, so the table and its mutex can still be used while other static objects are
    // torn down at exit.
    static IconvTypes* types = new IconvTypes();
    return *types;
}

constexpr unsigned int kFirstIconvType = 9;

// A name iconv may be asked about: the letters, digits and signs of encoding names only, so
// that no conversion option ("//IGNORE") can be slipped in.
bool IsPlainEncodingName(Chaine const& name)
{
    if (name.IsEmpty() || name.Length() > 64) return false;
    for (unsigned int i = 0; i < name.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                  c == '.' || c == ':' || c == '+' || c == '(' || c == ')';
        if (!ok) return false;
    }
    return true;
}

// Returns the name by value while the lock is held, since a name added by another thread may move
// the vector's elements. Gives an empty name for a type that was never registered.
Chaine IconvName(EInetEncodedBuffer::eType type)
{
    IconvTypes& t = TheIconvTypes();
    std::lock_guard<std::mutex> guard(t.lock);
    // For a type below 9 this unsigned subtraction wraps to a huge index, hence the test of the
    // type itself below.
    unsigned int index = type - kFirstIconvType;
    return type >= kFirstIconvType && index < t.names.size() ? t.names[index] : Chaine();
}

// Only the first `length` bytes are compared; the rest of the array is padding.
struct Bom {
    unsigned char bytes[4];
    unsigned int length;
    EInetEncodedBuffer::eType type;
};

// The UTF-32 marks come before the UTF-16 ones, since the little-endian one begins like the
// UTF-16 one: input in four-byte units is not read, whatever mark it has.
Bom const kBoms[] = {
    {{0xEF, 0xBB, 0xBF, 0}, 3, EInetEncodedBuffer::eUTF8},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, EInetEncodedBuffer::eUnreadable},
    {{0xFF, 0xFE, 0x00, 0x00}, 4, EInetEncodedBuffer::eUnreadable},
    {{0xFE, 0xFF, 0, 0}, 2, EInetEncodedBuffer::eUTF16BE},
    {{0xFF, 0xFE, 0, 0}, 2, EInetEncodedBuffer::eUTF16LE},
};

[[noreturn]] void ThrowUnreadable() { throw EInetException("Documents in four-byte units or in EBCDIC are not read"); }

}  // namespace

EInetEncodedBuffer::EInetEncodedBuffer(eType type) : m_type(type) {}

// Takes only the bytes not yet consumed, so m_rawStart begins at 0 here. The iconv decoder is not
// shared, because each buffer deletes its own; the copy opens one when it first needs it.
EInetEncodedBuffer::EInetEncodedBuffer(EInetEncodedBuffer const& other)
    : m_type(other.m_type),
      m_raw(other.m_raw, other.m_rawStart),
      m_started(other.m_started),
      m_bomLength(other.m_bomLength),
      m_detectedSize(other.m_detectedSize)
{
}

EInetEncodedBuffer& EInetEncodedBuffer::operator=(EInetEncodedBuffer const& other)
{
    // Assigning a buffer to itself must not throw away its conversion state.
    if (this == &other) return *this;
    ReleaseDecoder();
    m_type = other.m_type;
    m_raw.assign(other.m_raw, other.m_rawStart);
    m_rawStart = 0;
    m_started = other.m_started;
    m_bomLength = other.m_bomLength;
    m_detectedSize = other.m_detectedSize;
    return *this;
}

EInetEncodedBuffer::~EInetEncodedBuffer() { ReleaseDecoder(); }

void EInetEncodedBuffer::ReleaseDecoder() noexcept
{
    delete m_iconv;
    m_iconv = nullptr;
    m_iconvType = eDetect;
}

void EInetEncodedBuffer::SetType(eType type) noexcept
{
    // Setting the same type again keeps the decoder, and with it any shift state in the middle of
    // the input.
    if (type != m_type) ReleaseDecoder();
    m_type = type;
}

// Looks in the alias table first, then among the iconv names already numbered, and only then asks
// iconv. The first new name gets 9, the next 10. No name leads to eDetect, eNative or eUnreadable.
EInetEncodedBuffer::eType EInetEncodedBuffer::GetEncodingType(Chaine const& name)
{
    for (Alias const& a : kAliases)
        if (name.EqualsNoCase(a.name)) return a.type;
    if (IsPlainEncodingName(name)) {
        IconvTypes& t = TheIconvTypes();
        // Held from the search to the insertion, so that two threads cannot register one name
        // twice. The mutex is not recursive: nothing called below may come back to
        // GetEncodingType, GetEncodingName or UnitSize.
        std::lock_guard<std::mutex> guard(t.lock);
        for (size_t i = 0; i < t.names.size(); ++i)
            if (t.names[i].EqualsNoCase(name.View())) return static_cast<eType>(kFirstIconvType + i);
        if (vovoze::detail::IconvKnows(name.c_str())) {
            // The first spelling seen is the one kept, and GetEncodingName returns it for later
            // spellings that differ only in case.
            t.names.push_back(name);
            t.units.push_back(vovoze::detail::IconvUnitSize(name.c_str()));
            return static_cast<eType>(kFirstIconvType + t.names.size() - 1);
        }
    }
    throw EInetException(Chaine("Unknown encoding name: \"") + name + "\"");
}

Chaine EInetEncodedBuffer::GetEncodingName(eType type)
{
    switch (type) {
    case eUTF8:
        return "utf-8";
    case eUTF16BE:
        return "UTF-16BE";
    case eUTF16LE:
        return "UTF-16LE";
    case eSettings:
        return "windows-1252";
    case eNative:
        return ETextCodePage::Name();
    case eLatin1:
        return "ISO-8859-1";
    case eASCII:
        return "US-ASCII";
    case eDetect:
    case eUnreadable:
        return Chaine();
    default:
        return IconvName(type);
    }
}

unsigned int EInetEncodedBuffer::UnitSize(eType type)
{
    switch (type) {
    case eDetect:
    case eUnreadable:
        return 0;
    case eUTF16BE:
    case eUTF16LE:
        return 2;
    case eUTF8:
    case eSettings:
    case eNative:
    case eLatin1:
    case eASCII:
        return 1;
    default: {
        IconvTypes& t = TheIconvTypes();
        std::lock_guard<std::mutex> guard(t.lock);
        unsigned int index = type - kFirstIconvType;
        return type >= kFirstIconvType && index < t.units.size() ? t.units[index] : 0;
    }
    }
}

void EInetEncodedBuffer::AppendRaw(unsigned char const* data, unsigned int size)
{
    // Detect can step over a byte order mark that was all the input so far, leaving only consumed
    // bytes here; they are dropped before new ones are added.
    if (m_rawStart > 0 && m_rawStart == m_raw.size()) {
        m_raw.clear();
        m_rawStart = 0;
    }
    m_raw.append(reinterpret_cast<char const*>(data), size);
}

// The pointer holds only until bytes are appended or the held bytes are used up.
unsigned char const* EInetEncodedBuffer::RawData() const noexcept
{
    return reinterpret_cast<unsigned char const*>(m_raw.data()) + m_rawStart;
}

unsigned int EInetEncodedBuffer::RawSize() const noexcept
{
    return static_cast<unsigned int>(m_raw.size() - m_rawStart);
}

void EInetEncodedBuffer::ConsumeRaw(unsigned int n) noexcept
{
    // Keeps m_rawStart within m_raw, which the subtraction in RawSize and the substring taken when
    // copying depend on.
    if (n > RawSize()) n = RawSize();
    m_rawStart += n;
    if (m_rawStart == m_raw.size()) {
        m_raw.clear();
        m_rawStart = 0;
    }
}

EInetEncodedBuffer::eType EInetEncodedBuffer::Detect(bool final)
{
    if (!m_started) {
        // A mark overrides even a type set beforehand: type 4 with input starting EF BB BF becomes
        // type 1.
        bool sniff = m_type < eUnreadable && m_type != eNative;
        if (sniff) {
            unsigned char const* p = RawData();
            unsigned int n = RawSize();
            for (Bom const& bom : kBoms) {
                // FF FE alone could still grow into the four-byte mark FF FE 00 00, so the answer
                // waits. A third byte 41 rules that out and gives UTF-16LE, as does the end of the
                // input after FF FE.
                if (n >= bom.length) {
                    if (std::memcmp(p, bom.bytes, bom.length) == 0) {
                        m_rawStart += bom.length;
                        m_bomLength = bom.length;
                        SetType(bom.type);
                        // Going on would let FF FE 00 00 match the two-byte mark as well and strip
                        // bytes twice.
                        break;
                    }
                } else if (!final && std::memcmp(p, bom.bytes, n) == 0) {
                    return eDetect;  // too few bytes to tell whether a byte order mark starts the input
                }
            }
        }
        // Set only once the question is settled; while the first bytes are ambiguous, the next
        // call repeats the whole check.
        m_started = true;
    }
    if (m_type == eDetect) {
        unsigned int n = RawSize();
        // After a call with 10 bytes held, the next comes at 20 or more, or at the end if the
        // number has changed. Empty input is never passed on and falls to UTF-8 below.
        if ((final && n != m_detectedSize) || n >= 2 * m_detectedSize + (m_detectedSize == 0)) {
            m_detectedSize = n;
            eType type = iDetectEncoding(RawData(), n);
            if (type != eDetect) SetType(type);
        }
        if (m_type == eDetect && final) SetType(eUTF8);
    }
    return m_type;
}

// Works on the caller's bytes and leaves m_raw alone; the caller drops what `consumed` reports.
// Replacements are added to m_replaced, to which the Windows-1252 and native branches contribute
// none.
unsigned int EInetEncodedBuffer::Decode(unsigned char const* in, unsigned int size, char* out, unsigned int outSize,
                                        bool final, unsigned int& consumed)
{
    namespace d = vovoze::detail;
    size_t used = 0, produced = 0, replaced = 0;
    switch (m_type) {
    case eDetect:
    case eUTF8:
        produced = d::DecodeUtf8(in, size, out, outSize, final, used, replaced);
        break;
    case eUTF16BE:
        produced = d::DecodeUtf16(true, in, size, out, outSize, final, used, replaced);
        break;
    case eUTF16LE:
        produced = d::DecodeUtf16(false, in, size, out, outSize, final, used, replaced);
        break;
    case eSettings:
    case eLatin1:
        produced = d::DecodeCp1252(in, size, out, outSize, used);
        break;
    case eNative:
        produced = d::DecodeCopy(in, size, out, outSize, used);
        break;
    case eASCII:
        produced = d::DecodeAscii(in, size, out, outSize, used, replaced);
        break;
    case eUnreadable:
        // Does not return, so control cannot fall into the iconv branch.
        ThrowUnreadable();
    default: {
        // The decoder is opened at the first use of a type and kept for later calls, so a sequence
        // or shift state split between two calls carries on.
        if (!m_iconv || m_iconvType != m_type) {
            Chaine name = IconvName(m_type);
            if (name.IsEmpty()) throw EInetException(Chaine::Format("Unknown encoding type %u", m_type));
            delete m_iconv;
            // Cleared before the new decoder is made: if that throws, the destructor does not
            // delete the old one again, and the next call retries.
            m_iconv = nullptr;
            m_iconv = new IconvDecoder(name.c_str());
            m_iconvType = m_type;
        }
        produced = m_iconv->Decode(in, size, out, outSize, final, used, replaced);
        break;
    }
    }
    m_replaced += replaced;
    consumed = static_cast<unsigned int>(used);
    return static_cast<unsigned int>(produced);
}

void EInetEncodedBuffer::DecodeInto(Chaine& out, bool final)
{
    // Each pass decodes what fits and drops the input used, so output larger than the room is
    // finished by further passes.
    while (RawSize()) {
        // Text takes at most three bytes per input byte (a Windows-1252 byte in UTF-8).
        unsigned int room = RawSize() * (ETextCodePage::IsUtf8() ? 3 : 1) + 16;
        // Ten raw bytes give a room of 46 bytes when the text is UTF-8, and 26 otherwise. The
        // string is grown by that much, written at its old end, then cut back to what was
        // produced.
        unsigned int before = out.Length();
        char* p = out.GetBufferSetLength(before + room) + before;
        unsigned int used = 0;
        unsigned int produced = Decode(RawData(), RawSize(), p, room, final, used);
        out.Truncate(before + produced);
        ConsumeRaw(used);
        if (produced == 0 && used == 0) break;  // an incomplete sequence waits for more input
    }
}

// Ignores the bytes, so without a byte order mark an undecided buffer becomes UTF-8 at the first
// nonempty call of Detect. Derived classes override this to look at the content.
EInetEncodedBuffer::eType EInetEncodedBuffer::iDetectEncoding(unsigned char const*, unsigned int) const
{
    return eUTF8;
}

Chaine EInetEncodedBuffer::iDecode(eType type, unsigned int count) const
{
    // These types have no trial decoding: eUnreadable would make Decode throw, and eDetect would
    // pass for UTF-8.
    if (type == eDetect || type == eUnreadable || count == 0) return Chaine();
    // A separate buffer does the decoding, so the held bytes, replacement count and iconv state of
    // this one stay untouched, and an iDetectEncoding override can try several types on the same
    // bytes.
    EInetEncodedBuffer trial(type);
    Chaine text;
    char* p = text.GetBufferSetLength(count);
    unsigned int used = 0;
    unsigned int produced = trial.Decode(RawData(), RawSize(), p, count, false, used);
    text.Truncate(produced);
    return text;
}
