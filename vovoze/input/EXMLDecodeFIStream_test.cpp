#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/input/EXMLDecodeFIStream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;
using namespace std::string_view_literals;
using T = EInetEncodedBuffer::eType;

namespace {

std::string Utf16(std::string_view ascii, bool bigEndian)
{
    std::string out;
    for (char c : ascii) {
        if (bigEndian) out += '\0';
        out += c;
        if (!bigEndian) out += '\0';
    }
    return out;
}

std::string BE(std::string_view ascii) { return Utf16(ascii, true); }
std::string LE(std::string_view ascii) { return Utf16(ascii, false); }

T DetectOnce(std::string_view bytes)
{
    EXMLEncodedBuffer buffer;
    buffer.AppendRaw(reinterpret_cast<unsigned char const*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
    return buffer.iDetectEncoding(buffer.RawData(), buffer.RawSize());
}

struct Decoded {
    Chaine text;
    T type;
};

Decoded ReadAll(std::string_view bytes, unsigned int chunk, T type = T::eDetect)
{
    EInetChaineIStream source(Chaine(bytes), chunk);
    EXMLDecodeFIStream stream(source, type);
    while (stream.Receive()) {}
    return {Chaine(stream.Content(), stream.ContentLength()), stream.GetEncoding()};
}

struct Case {
    std::string bytes;
    T type;              // the answer when there is no error
    unsigned int error;  // the message id of the EInetException, 0 for none
    char const* named;   // a name the exception's message must quote
};

std::vector<Case> DecidedCases()
{
    T const latin9 = EInetEncodedBuffer::GetEncodingType("ISO-8859-15");
    T const utf7 = EInetEncodedBuffer::GetEncodingType("UTF-7");
    T const ebcdic = EInetEncodedBuffer::GetEncodingType("IBM037");
    return {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", T::eLatin1, 0, nullptr},
        {"<?xml version='1.0' standalone='yes' encoding='windows-1252'?>", T::eSettings, 0, nullptr},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a/>", latin9, 0, nullptr},
        {"<?xml version=\"1.0\"?><a/>", T::eUTF8, 0, nullptr},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", T::eUTF8, 0, nullptr},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a/>", T::eUTF8, 0, nullptr},
        {"<?xml version?><a/>", T::eUTF8, 0, nullptr},  // a name and no "="
        {"<?xml version=\"1.0\" encoding?><a/>", T::eUTF8, 0, nullptr},
        {"  \r\n\t<root/>", T::eUTF8, 0, nullptr},  // no declaration
        {"<root>text</root>", T::eUTF8, 0, nullptr},
        {"<?xml encoding=ISO-8859-1 ?><a/>", T::eLatin1, 0, nullptr},  // unquoted values
        {"<?xml encoding=ISO-8859-1?><a/>", T::eLatin1, 0, nullptr},
        {"<?xml encoding=\"utf-8\" = = ?><a/>", T::eUTF8, 0, nullptr},  // nothing is read after encoding
        {"<?xml encoding=\"Utf-8\"?><a/>", T::eUTF8, 0, nullptr},
        // Declarations that the first plain ASCII bytes do not settle: past the first 128 and
        // 256 bytes, after a character outside ASCII, with a '>' inside a value.
        {std::string(300, ' ') + "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", T::eLatin1, 0, nullptr},
        {"<?xml version=\"1.0\" x=\"" + std::string(200, 'a') + "\" encoding=\"ISO-8859-1\"?><a/>", T::eLatin1, 0,
         nullptr},
        {"<?xml version=\"1.0\" x=\"\xC3\xA9\" encoding=\"ISO-8859-1\"?><a/>", T::eLatin1, 0, nullptr},
        {"<?xml x=\"a>b\" encoding=\"ISO-8859-1\"?><a/>", T::eLatin1, 0, nullptr},
        // Two-byte documents keep the byte order of their bytes; a byte-wise one cannot be in two-byte units.
        {BE("<?xml version=\"1.0\"?><a/>"), T::eUTF16BE, 0, nullptr},
        {LE("<?xml version=\"1.0\"?><a/>"), T::eUTF16LE, 0, nullptr},
        {LE("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"), T::eUTF16LE, 0, nullptr},
        {BE("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"), T::eUTF16BE, 0, nullptr},
        {BE("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><a/>"), T::eUTF16BE, 0, nullptr},
        {LE("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"), T::eUTF16LE, 0, nullptr},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", T::eUTF8, 0, nullptr},
        // A byte-wise document cannot be in wider units, whatever iconv name it declares.
        {"<?xml version=\"1.0\" encoding=\"UTF-32\"?><a/>", T::eUTF8, 0, nullptr},
        {"<?xml version=\"1.0\" encoding=\"UCS-4\"?><a/>", T::eUTF8, 0, nullptr},
        {"<?xml version=\"1.0\" encoding=\"UNICODELITTLE\"?><a/>", T::eUTF8, 0, nullptr},
        {"<?xml version=\"1.0\" encoding=\"UTF-7\"?><a/>", utf7, 0, nullptr},  // byte-wise, shifts or not
        {"<?xml version=\"1.0\" encoding=\"IBM037\"?><a/>", ebcdic, 0, nullptr},
        {LE("<?xml version=\"1.0\" encoding=\"UTF-32\"?><a/>"), T::eUTF16LE, 0, nullptr},
        // Four-byte units and EBCDIC.
        {"\0\0\0<\0\0\0?"s, T::eUnreadable, 0, nullptr},
        {"<\0\0\0?\0\0\0"s, T::eUnreadable, 0, nullptr},
        {"\0\0<\0\0\0?\0"s, T::eUnreadable, 0, nullptr},
        {"\0<\0\0\0?\0\0"s, T::eUnreadable, 0, nullptr},
        {"\x4C\x6F\xA7\x94\x93\xC0", T::eUnreadable, 0, nullptr},
        // Errors.
        {"hello world", T::eDetect, 28127, nullptr},
        {"   x<a/>  ", T::eDetect, 28127, nullptr},
        {"<?xml = \"1.0\"?><a/>", T::eDetect, 28102, nullptr},
        {"<?xml version=\"1.0\" = \"x\"?><a/>", T::eDetect, 28102, nullptr},
        {"<?xml version==\"1.0\"?><a/>", T::eDetect, 28102, nullptr},
        {"<?xml version \"1.0\"?><a/>", T::eDetect, 28103, nullptr},
        {"<?xml version=\"1.0\" encoding=\"x-unknown\"?><a/>", T::eDetect, 0, "x-unknown"},
        // An empty value makes no item: encoding pairs with the next attribute's name.
        {"<?xml encoding=\"\" version=\"1.0\"?><a/>", T::eDetect, 0, "version"},
    };
}

// Runs a detection; the answer must be the case's type, or the case's exception. A stream
// refuses to read what it detects as type 8 (`streaming`).
void ExpectOutcome(Case const& c, std::function<T()> const& run, std::string const& where, bool streaming)
{
    bool const refused = streaming && c.type == T::eUnreadable;
    try {
        T type = run();
        EXPECT_TRUE(c.error == 0 && !c.named && !refused) << where << ": no exception";
        EXPECT_EQ(type, c.type) << where;
    } catch (EInetException const& e) {
        if (refused) {
            EXPECT_NE(e.Message().Find("not read"), -1) << where << ": " << e.Message();
        } else if (c.error == 0 && !c.named) {
            ADD_FAILURE() << where << ": " << e.Message();
        } else if (c.named) {
            EXPECT_NE(e.Message().Find(c.named), -1) << where << ": " << e.Message();
        } else {
            EXPECT_EQ(e.MessageId(), c.error) << where << ": " << e.Message();
        }
    }
}

}  // namespace

TEST(EXMLEncodedBuffer, DetectsFromTheFirstBytesAndTheDeclaration)
{
    for (Case const& c : DecidedCases())
        ExpectOutcome(
            c, [&] { return DetectOnce(c.bytes); }, c.bytes, false);
}

TEST(EXMLEncodedBuffer, CutOffDeclarationsGiveNoAnswerYet)
{
    std::string const full = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>";
    // Every prefix up to the closing quote of the name is undecided, then the answer is 6.
    size_t const decidedAt = full.find("\"?>") + 1;
    for (size_t n = 0; n < full.size(); ++n)
        EXPECT_EQ(DetectOnce(std::string_view(full).substr(0, n)), n < decidedAt ? T::eDetect : T::eLatin1) << n;

    for (std::string const& bytes : {"<a/>"s, "abc"s, "   \n\n\nab"s, "<?xml encoding=ISO-8859-1"s,
                                     "<?xml version=\"1.0"s, LE("<?xml versi"), BE("<?xml")})
        EXPECT_EQ(DetectOnce(bytes), T::eDetect) << bytes;
}

TEST(EXMLDecodeFIStream, DecidesTheSameInEveryChunkSize)
{
    for (Case const& c : DecidedCases())
        for (unsigned int chunk = 0; chunk <= 7; ++chunk)
            ExpectOutcome(
                c, [&] { return ReadAll(c.bytes, chunk).type; }, c.bytes + " chunk " + std::to_string(chunk), true);
}

TEST(EXMLDecodeFIStream, DecodesDetectedDocuments)
{
    std::string const declaration16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    struct Doc {
        std::string bytes;
        std::string text;
        T type;
    } const docs[] = {
        {LE(declaration16) + "<\0a\0>\0\xE9\0\xAC\x20<\0/\0a\0>\0"s, declaration16 + "<a>\xE9\x80</a>", T::eUTF16LE},
        {"\xFF\xFE"s + LE(declaration16) + "\xE9\0"s, declaration16 + "\xE9", T::eUTF16LE},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9\x80</a>",
         "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9\x80</a>", T::eLatin1},
        {"\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><a>\xC3\xA9</a>",
         "<?xml version='1.0' encoding='UTF-8'?><a>\xE9</a>", T::eUTF8},
        // Held input longer than what detection looks at is decoded whole.
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a>" + std::string(3000, '\xE9') + "</a>",
         "<?xml version='1.0' encoding='ISO-8859-1'?><a>" + std::string(3000, '\xE9') + "</a>", T::eLatin1},
        {"<a/>", "<a/>", T::eUTF8},  // too short to decide: read as the default
        {"", "", T::eUTF8},
    };
    for (auto const& d : docs)
        for (unsigned int chunk = 0; chunk <= 7; ++chunk) {
            Decoded got = ReadAll(d.bytes, chunk);
            EXPECT_EQ(got.text, Chaine(d.text)) << "chunk " << chunk;
            EXPECT_EQ(got.type, d.type) << "chunk " << chunk;
        }
    // A type given by the caller is used as it is.
    EXPECT_EQ(ReadAll("<?xml version='1.0' encoding='ISO-8859-1'?>\xC3\xA9", 0, T::eUTF8).text.Right(1), "\xE9");
}

TEST(EXMLDecodeFIStream, ADeclarationThatNeverEndsIsReadInLinearTime)
{
    // Re-reading the declaration from its start for each new character would take hours here.
    for (std::string const& prefix : {"<?xml version=\"1.0\" "s, "<?xml version=\""s, "<?xml encoding="s}) {
        std::string doc = prefix + std::string(1 << 18, 'a');
        Decoded got = ReadAll(doc, 1);
        EXPECT_EQ(got.type, T::eUTF8);
        EXPECT_EQ(got.text.Length(), doc.size());
    }
}

namespace {

// `head`, then `lead` bytes of `fill`, then `tail`, generated as they are read.
class LeadingRun : public EInetIStream {
public:
    LeadingRun(std::string head, unsigned long long lead, char fill, std::string tail)
        : m_head(std::move(head)), m_tail(std::move(tail)), m_lead(lead), m_fill(fill)
    {
    }

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        unsigned int n = 0;
        for (; n < size && m_next < m_head.size(); ++n) buffer[n] = static_cast<unsigned char>(m_head[m_next++]);
        for (; n < size && m_lead; ++n, --m_lead) buffer[n] = static_cast<unsigned char>(m_fill);
        for (; n < size && m_lead == 0 && m_next - m_head.size() < m_tail.size(); ++n)
            buffer[n] = static_cast<unsigned char>(m_tail[m_next++ - m_head.size()]);
        return n;
    }

private:
    std::string m_head, m_tail;
    unsigned long long m_lead;
    char m_fill;
    size_t m_next = 0;
};

}  // namespace

TEST(EXMLDecodeFIStream, DetectionHoldsABoundedWindow)
{
    // Input that never lets the declaration reader decide: detection stops at its window, so
    // neither stream holds more than a few blocks, and the whole text still comes through.
    struct Run {
        char const* what;
        char const* head;
        char fill;
    } const runs[] = {
        {"leading blanks", "", ' '},
        {"a declaration that never closes", "<?xml version=\"1.0\" ", ' '},
        {"an attribute value that never closes", "<?xml encoding=\"", 'a'},
    };
    unsigned long long const lead = 16ull << 20;
    for (auto const& r : runs) {
        LeadingRun source(r.head, lead, r.fill, "<a>\xC3\xA9</a>");
        EXMLDecodeFIStream text(source);
        unsigned long long characters = 0;
        Chaine last;
        while (text.Receive() || !text.IsEmpty()) {
            characters += text.ContentLength();
            last = Chaine(text.Content(), text.ContentLength());
            text.Skip(text.ContentLength());
            ASSERT_LT(source.BufferCapacity(), 1u << 20) << r.what;
            ASSERT_LT(text.BufferCapacity(), 1u << 20) << r.what;
        }
        EXPECT_EQ(text.GetEncoding(), T::eUTF8) << r.what;
        EXPECT_EQ(characters, std::strlen(r.head) + lead + 8) << r.what;
        EXPECT_TRUE(last.EndsWith("<a>\xE9</a>")) << r.what;
    }
    // Within the window a declaration after blanks still decides.
    EXPECT_EQ(ReadAll(std::string(60000, ' ') + "<?xml encoding='ISO-8859-1'?><a/>", 0).type, T::eLatin1);
}
