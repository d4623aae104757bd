#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/detail/Codec.h>
#include <vovoze/support/TextCodePage.h>

#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace d = vovoze::detail;

namespace {

EInetEncodedBuffer::eType OutputType(EInetOStream* destination)
{
    EInetEncodedBuffer::eType type = destination ? destination->GetEncoding() : EInetEncodedBuffer::eNative;
    if (type == EInetEncodedBuffer::eDetect) return EInetEncodedBuffer::eUTF8;
    if (type == EInetEncodedBuffer::eUnreadable)
        throw EInetException("Text cannot be written in four-byte units or in EBCDIC");
    return type;
}

// Fast-path encodings; false for the iconv types.
bool EncodeFast(EInetEncodedBuffer::eType type, char const* text, unsigned int size, std::string& out)
{
    switch (type) {
    case EInetEncodedBuffer::eUTF8:
        d::EncodeUtf8(text, size, out);
        return true;
    case EInetEncodedBuffer::eUTF16BE:
        d::EncodeUtf16(true, text, size, out);
        return true;
    case EInetEncodedBuffer::eUTF16LE:
        d::EncodeUtf16(false, text, size, out);
        return true;
    case EInetEncodedBuffer::eSettings:
        d::EncodeCp1252(text, size, out);
        return true;
    case EInetEncodedBuffer::eNative:
        out.append(text, size);
        return true;
    case EInetEncodedBuffer::eLatin1:
        d::EncodeLatin1(text, size, out);
        return true;
    case EInetEncodedBuffer::eASCII:
        d::EncodeAscii(text, size, out);
        return true;
    default:
        return false;
    }
}

Chaine IconvNameOf(EInetEncodedBuffer::eType type)
{
    Chaine name = EInetEncodedBuffer::GetEncodingName(type);
    if (name.IsEmpty()) throw EInetException(Chaine::Format("Unknown encoding type %u", type));
    return name;
}

}  // namespace

// ---------------------------------------------------------------- encoding

EInetEncodeFOStream::EInetEncodeFOStream(EInetOStream* destination)
    : EInetFilterOStream(destination), m_type(OutputType(destination))
{
    if (m_type > EInetEncodedBuffer::eUnreadable) m_iconv = new d::IconvEncoder(IconvNameOf(m_type).c_str());
}

EInetEncodeFOStream::EInetEncodeFOStream(EInetOStream& destination) : EInetEncodeFOStream(&destination) {}

EInetEncodeFOStream::~EInetEncodeFOStream() { delete m_iconv; }

void EInetEncodeFOStream::Encode(EInetEncodedBuffer::eType type, char const* text, unsigned int size, std::string& out)
{
    if (type == EInetEncodedBuffer::eDetect) type = EInetEncodedBuffer::eUTF8;
    if (EncodeFast(type, text, size, out)) return;
    if (type == EInetEncodedBuffer::eUnreadable)
        throw EInetException("Text cannot be written in four-byte units or in EBCDIC");
    d::IconvEncoder encoder(IconvNameOf(type).c_str());
    encoder.Encode(text, size, out);
    encoder.Finish(out);
}

bool EInetEncodeFOStream::CanHold(EInetEncodedBuffer::eType type, std::string_view text)
{
    using CP = ETextCodePage;
    if (type == EInetEncodedBuffer::eDetect || type == EInetEncodedBuffer::eUnreadable) return false;
    auto every = [&text](auto held) {
        for (std::size_t pos = 0; pos < text.size();) {
            std::uint32_t cp = CP::Next(text, pos);
            if (cp == CP::kInvalid || !held(cp)) return false;
        }
        return true;
    };
    switch (type) {
    case EInetEncodedBuffer::eUTF8:
    case EInetEncodedBuffer::eUTF16BE:
    case EInetEncodedBuffer::eUTF16LE:
    case EInetEncodedBuffer::eNative:
        return every([](std::uint32_t) { return true; });
    case EInetEncodedBuffer::eSettings:
        return every([](std::uint32_t cp) { return CP::HasCp1252(cp); });
    case EInetEncodedBuffer::eLatin1:
        return every([](std::uint32_t cp) { return cp <= 0xFF && (cp < 0x80 || cp > 0x9F || CP::HasCp1252(cp)); });
    case EInetEncodedBuffer::eASCII:
        return every([](std::uint32_t cp) { return cp < 0x80; });
    default: {
        Chaine name = IconvNameOf(type);
        return d::IconvCanHold(name.c_str(), text.data(), text.size());
    }
    }
}

namespace {

// True when no byte has its high bit set (checked a word at a time).
bool IsAscii(unsigned char const* data, unsigned int size)
{
    unsigned int i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < size; ++i)
        if (data[i] & 0x80) return false;
    return true;
}

}  // namespace

void EInetEncodeFOStream::Write(unsigned char const* data, unsigned int size)
{
    if (m_type == EInetEncodedBuffer::eNative ||
        (m_type == EInetEncodedBuffer::eSettings && !ETextCodePage::IsUtf8())) {
        EInetFilterOStream::Write(data, size);
        return;
    }
    if (m_tail.empty() &&
        (m_type == EInetEncodedBuffer::eUTF8 || m_type == EInetEncodedBuffer::eASCII ||
         m_type == EInetEncodedBuffer::eLatin1 || m_type == EInetEncodedBuffer::eSettings) &&
        IsAscii(data, size)) {
        // ASCII text is the same bytes in these encodings: no copy.
        EInetFilterOStream::Write(data, size);
        return;
    }
    char const* text = reinterpret_cast<char const*>(data);
    std::size_t length = size;
    if (!m_tail.empty()) {
        // Finish the sequence the last call began, then go on with the rest.
        m_tail.append(text, length);
        std::string joined;
        joined.swap(m_tail);
        std::size_t keep = d::IncompleteTail(joined.data(), joined.size());
        m_tail.assign(joined, joined.size() - keep, keep);
        EncodeAndWrite(joined.data(), joined.size() - keep);
        return;
    }
    std::size_t keep = d::IncompleteTail(text, length);
    m_tail.assign(text + length - keep, keep);
    EncodeAndWrite(text, length - keep);
}

void EInetEncodeFOStream::EncodeAndWrite(char const* text, std::size_t size)
{
    if (!size) return;
    m_scratch.clear();
    if (m_iconv)
        m_iconv->Encode(text, size, m_scratch);
    else
        EncodeFast(m_type, text, static_cast<unsigned int>(size), m_scratch);
    if (!m_scratch.empty())
        EInetFilterOStream::Write(reinterpret_cast<unsigned char const*>(m_scratch.data()),
                                  static_cast<unsigned int>(m_scratch.size()));
}

void EInetEncodeFOStream::Close()
{
    if (!m_tail.empty()) {  // a sequence the text never finished: written as '?'
        m_tail.clear();
        EncodeAndWrite("?", 1);
    }
    if (!m_iconv) return;
    m_scratch.clear();
    m_iconv->Finish(m_scratch);
    if (!m_scratch.empty())
        EInetFilterOStream::Write(reinterpret_cast<unsigned char const*>(m_scratch.data()),
                                  static_cast<unsigned int>(m_scratch.size()));
}

// ---------------------------------------------------------------- decoding

EInetDecodeFIStream::EInetDecodeFIStream(EInetIStream& source, EInetEncodedBuffer* buffer)
    : EInetFilterIStream(source), m_encoded(buffer)
{
    if (!m_encoded) m_encoded = m_ownBuffer = new EInetEncodedBuffer();
}

EInetDecodeFIStream::EInetDecodeFIStream(EInetIStream* source, EInetEncodedBuffer* buffer)
    : EInetFilterIStream(source), m_encoded(buffer)
{
    if (!m_encoded) m_encoded = m_ownBuffer = new EInetEncodedBuffer();
}

EInetDecodeFIStream::~EInetDecodeFIStream() { delete m_ownBuffer; }

EInetEncodedBuffer::eType EInetDecodeFIStream::GetEncoding() const
{
    return m_decided ? m_encoded->GetType() : EInetEncodedBuffer::eDetect;
}

namespace {

// The source when it is a plain string stream, whose bytes can be decoded where they lie; null
// otherwise (a comparison of types: a cast that searches the class tree costs more than the copy
// it saves on a short message).
EInetChaineIStream* StringSource(EInetIStream* source) noexcept
{
    return source && typeid(*source) == typeid(EInetChaineIStream) ? static_cast<EInetChaineIStream*>(source) : nullptr;
}

// The block size a stream asks for, read from a stream that is not this one (the member is
// protected).
struct BlockOf : EInetIStream {
    static unsigned int Of(EInetIStream const& stream) { return (stream.*&BlockOf::GetBufferSize)(); }
};

}  // namespace

unsigned int EInetDecodeFIStream::GetBufferSize() const
{
    // About the source's own block (with room for a few characters that grow when decoded):
    // a small document needs no large block, which would be allocated and freed for each one.
    // More text than that is decoded by the next Receive.
    unsigned int const most = 64 * 1024;
    EInetIStream const* source = Source();
    unsigned int const wanted = source ? BlockOf::Of(*source) : most;
    return wanted < most - 64 ? wanted + 64 : most;
}

void EInetDecodeFIStream::Decide()
{
    // The bytes stay in the source while the buffer looks at a copy of them; once the type is
    // decided they are decoded straight from the source.
    // Detection needs the first bytes only: they are copied in pieces that double (from 256),
    // so that a short declaration is read without copying the whole block the source holds,
    // and detection, which looks again each time the copy has doubled, stays linear.
    // A string source that holds nothing is looked at where its bytes lie, which are the whole
    // rest of the input.
    EInetIStream* source = Source();
    auto* const string = StringSource(source);
    EInetEncodedBuffer& b = *m_encoded;
    for (;;) {
        std::string_view bytes = source ? source->View() : std::string_view();
        bool const direct = bytes.empty() && string && !(bytes = string->Unread()).empty();
        unsigned int held = static_cast<unsigned int>(bytes.size());
        if (held > m_seen) {
            unsigned int take = held - m_seen;
            unsigned int const piece = m_seen < 256 ? 256 - m_seen : m_seen;
            if (take > piece) take = piece;
            b.AppendRaw(reinterpret_cast<unsigned char const*>(bytes.data()) + m_seen, take);
            m_seen += take;
        }
        EInetEncodedBuffer::eType type = b.Detect((m_sourceDone || direct) && m_seen == held);
        if (type != EInetEncodedBuffer::eDetect) {  // type 8 is refused by the first Decode
            if (b.m_bomLength) {
                if (direct)
                    string->Consume(b.m_bomLength);
                else if (source)
                    source->Skip(b.m_bomLength);
            }
            b.ConsumeRaw(b.RawSize());
            m_decided = true;
            return;
        }
        if (m_seen < held) continue;  // bytes held that detection has not seen yet
        if (!source || !source->Receive()) m_sourceDone = true;
    }
}

unsigned int EInetDecodeFIStream::Read(unsigned char* buffer, unsigned int size)
{
    if (!m_decided) Decide();
    EInetIStream* source = Source();
    if (!source) return 0;
    char* out = reinterpret_cast<char*>(buffer);
    auto* const string = StringSource(source);
    if (string) {
        // A string's bytes are decoded where they lie, without a copy into the source's held
        // text. What the decoding leaves (the beginning of a sequence cut by the end of the
        // string) goes the usual way below.
        std::string_view const bytes = string->Unread();
        if (!bytes.empty()) {
            unsigned int used = 0;
            unsigned int produced = m_encoded->Decode(reinterpret_cast<unsigned char const*>(bytes.data()),
                                                      static_cast<unsigned int>(bytes.size()), out, size, false, used);
            string->Consume(used);
            if (produced) return produced;
        }
    }
    for (;;) {
        if (source->IsEmpty()) {
            // (A string with nothing left would only find that out by allocating a buffer to
            // receive into.)
            if (m_sourceDone || (string && string->Remaining() == 0) || !source->Receive()) {
                m_sourceDone = true;
                return 0;
            }
        }
        unsigned int used = 0;
        unsigned int produced = m_encoded->Decode(reinterpret_cast<unsigned char const*>(source->Content()),
                                                  source->ContentLength(), out, size, m_sourceDone, used);
        source->Skip(used);
        if (produced) return produced;
        if (used) continue;
        if (m_sourceDone) return 0;  // nothing more can come out
        // Only the beginning of a sequence is held: join it with more input, or at the end of
        // the input decode it as it is (it becomes '?').
        if (m_sourceDone || !source->Receive()) m_sourceDone = true;
    }
}
