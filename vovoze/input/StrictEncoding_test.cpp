// Strict mode and the declared encoding: a name that contradicts the byte order mark or the
// first bytes is refused at the name, at every chunk size; the lenient mode reads the same
// documents as the mark or the first bytes say; an encoding given by the caller overrides the
// declaration in both modes.
#include <vovoze/input/detail/StrictFuzz.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// How a document's characters (all ASCII here) become its bytes.
enum class Form { kUtf8Bom, kUtf16LeBom, kUtf16BeBom, kUtf16Le, kUtf16Be, kBytes };

std::string Encode(Form form, std::string const& text)
{
    std::string bytes;
    switch (form) {
    case Form::kUtf8Bom:
        return "\xEF\xBB\xBF" + text;
    case Form::kBytes:
        return text;
    case Form::kUtf16LeBom:
        bytes = "\xFF\xFE";
        break;
    case Form::kUtf16BeBom:
        bytes = "\xFE\xFF";
        break;
    case Form::kUtf16Le:
    case Form::kUtf16Be:
        break;
    }
    bool const little = form == Form::kUtf16LeBom || form == Form::kUtf16Le;
    for (char c : text) {
        bytes += little ? c : '\0';
        bytes += little ? '\0' : c;
    }
    return bytes;
}

using vovoze::detail::StrictOutcome;

constexpr unsigned int kChunks[] = {1, 2, 3, 0};
constexpr char const* kRead = "+a -a .";
// The encoding name of "<?xml version='1.0' encoding='NAME'?>" stands at line 1, column 31.
constexpr char const* kRefused = "error 28158 at 1:31";

struct Case {
    char const* what;
    Form form;
    char const* declaration;  // the document is this, then "<a/>"
    char const* strict;       // what strict mode gives; lenient mode reads every one
};

Case const kCases[] = {
    // The UTF-8 byte order mark: only UTF-8 names agree.
    {"UTF-8 mark, UTF-8", Form::kUtf8Bom, "<?xml version='1.0' encoding='UTF-8'?>", kRead},
    {"UTF-8 mark, utf8 in another case", Form::kUtf8Bom, "<?xml version='1.0' encoding='Utf8'?>", kRead},
    {"UTF-8 mark, ISO-8859-1", Form::kUtf8Bom, "<?xml version='1.0' encoding='iso-8859-1'?>", kRefused},
    {"UTF-8 mark, US-ASCII", Form::kUtf8Bom, "<?xml version='1.0' encoding='US-ASCII'?>", kRefused},
    {"UTF-8 mark, UTF-16", Form::kUtf8Bom, "<?xml version='1.0' encoding='UTF-16'?>", kRefused},
    {"UTF-8 mark, a name nobody knows", Form::kUtf8Bom, "<?xml version='1.0' encoding='x-none'?>", kRefused},
    {"UTF-8 mark, no encoding", Form::kUtf8Bom, "<?xml version='1.0'?>", kRead},
    {"UTF-8 mark, no declaration", Form::kUtf8Bom, "", kRead},
    {"UTF-8 mark, name on the next line", Form::kUtf8Bom, "<?xml version='1.0'\n  encoding='latin1'?>",
     "error 28158 at 2:13"},

    // A UTF-16 byte order mark: two-byte names, of the same byte order where they give one.
    {"UTF-16LE mark, UTF-16", Form::kUtf16LeBom, "<?xml version='1.0' encoding='UTF-16'?>", kRead},
    {"UTF-16LE mark, utf-16le", Form::kUtf16LeBom, "<?xml version='1.0' encoding='utf-16le'?>", kRead},
    {"UTF-16LE mark, ISO-10646-UCS-2", Form::kUtf16LeBom, "<?xml version='1.0' encoding='ISO-10646-UCS-2'?>", kRead},
    {"UTF-16LE mark, UTF-16BE", Form::kUtf16LeBom, "<?xml version='1.0' encoding='UTF-16BE'?>", kRefused},
    {"UTF-16LE mark, UTF-8", Form::kUtf16LeBom, "<?xml version='1.0' encoding='utf-8'?>", kRefused},
    {"UTF-16LE mark, no encoding", Form::kUtf16LeBom, "<?xml version='1.0'?>", kRead},
    {"UTF-16LE mark, no declaration", Form::kUtf16LeBom, "", kRead},
    {"UTF-16BE mark, ucs-2", Form::kUtf16BeBom, "<?xml version='1.0' encoding='ucs-2'?>", kRead},
    {"UTF-16BE mark, UTF-16BE", Form::kUtf16BeBom, "<?xml version='1.0' encoding='UTF-16BE'?>", kRead},
    {"UTF-16BE mark, UTF-16LE", Form::kUtf16BeBom, "<?xml version='1.0' encoding='UTF-16LE'?>", kRefused},
    {"UTF-16BE mark, windows-1252", Form::kUtf16BeBom, "<?xml version='1.0' encoding='windows-1252'?>", kRefused},

    // "<?" in two-byte units without a mark: the same rule.
    {"UTF-16LE bytes, UTF-16LE", Form::kUtf16Le, "<?xml version='1.0' encoding='UTF-16LE'?>", kRead},
    {"UTF-16LE bytes, utf-16", Form::kUtf16Le, "<?xml version='1.0' encoding='utf-16'?>", kRead},
    {"UTF-16LE bytes, UTF-8", Form::kUtf16Le, "<?xml version='1.0' encoding='UTF-8'?>", kRefused},
    {"UTF-16BE bytes, UTF-16BE", Form::kUtf16Be, "<?xml version='1.0' encoding='UTF-16BE'?>", kRead},
    {"UTF-16BE bytes, UTF-16LE", Form::kUtf16Be, "<?xml version='1.0' encoding='UTF-16LE'?>", kRefused},
    {"UTF-16BE bytes, ISO-8859-1", Form::kUtf16Be, "<?xml version='1.0' encoding='ISO-8859-1'?>", kRefused},
    {"UTF-16BE bytes, no encoding", Form::kUtf16Be, "<?xml version='1.0'?>", kRead},

    // Bytes without a mark: any name of byte units, none of wider units.
    {"bytes, UTF-8", Form::kBytes, "<?xml version='1.0' encoding='UTF-8'?>", kRead},
    {"bytes, ISO-8859-1", Form::kBytes, "<?xml version='1.0' encoding='ISO-8859-1'?>", kRead},
    {"bytes, windows-1252", Form::kBytes, "<?xml version='1.0' encoding='windows-1252'?>", kRead},
    {"bytes, UTF-16", Form::kBytes, "<?xml version='1.0' encoding='UTF-16'?>", kRefused},
    {"bytes, utf-16le", Form::kBytes, "<?xml version='1.0' encoding='utf-16le'?>", kRefused},
    {"bytes, UCS-2", Form::kBytes, "<?xml version='1.0' encoding='UCS-2'?>", kRefused},
    {"bytes, UTF-32", Form::kBytes, "<?xml version='1.0' encoding='UTF-32'?>", kRefused},
    {"bytes, no encoding", Form::kBytes, "<?xml version='1.0'?>", kRead},
    {"bytes, no declaration", Form::kBytes, "", kRead},
};

TEST(StrictEncoding, DeclaredEncodingAgainstTheMarkOrFirstBytes)
{
    for (Case const& c : kCases) {
        std::string document = Encode(c.form, std::string(c.declaration) + "<a/>");
        for (unsigned int chunk : kChunks) {
            EXPECT_EQ(StrictOutcome(document, chunk, true), c.strict) << c.what << " (chunk " << chunk << ")";
            EXPECT_EQ(StrictOutcome(document, chunk, false), kRead) << c.what << " (chunk " << chunk << ")";
        }
    }
}

TEST(StrictEncoding, EncodingGivenByTheCallerOverridesTheDeclaration)
{
    auto declaring = [](char const* name) { return std::string("<?xml version='1.0' encoding='") + name + "'?>"; };
    struct Given {
        Form form;
        char const* name;
        EInetEncodedBuffer::eType type;
    };
    Given const given[] = {
        {Form::kUtf8Bom, "ISO-8859-1", EInetEncodedBuffer::eUTF8},
        {Form::kBytes, "UTF-16", EInetEncodedBuffer::eLatin1},
        {Form::kUtf16Le, "UTF-8", EInetEncodedBuffer::eUTF16LE},
    };
    for (Given const& g : given) {
        std::string document = Encode(g.form, declaring(g.name) + "<a/>");
        for (unsigned int chunk : kChunks) {
            EXPECT_EQ(StrictOutcome(document, chunk, true, g.type), kRead) << g.name << " (chunk " << chunk << ")";
            EXPECT_EQ(StrictOutcome(document, chunk, false, g.type), kRead) << g.name << " (chunk " << chunk << ")";
        }
    }
}

}  // namespace
