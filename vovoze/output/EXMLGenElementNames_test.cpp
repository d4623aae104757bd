// Names with characters beyond ASCII, in the text code page of the program that runs this file:
// the output tests run it in "windows-1252", the code page tests also in "utf-8". A name is
// written only when every character of it is a character the destination holds; it is never
// written as a character reference, and a control character or an invalid sequence is refused.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/output/EXMLGenElement.h>
#include <vovoze/support/TextCodePage.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using T = EInetEncodedBuffer::eType;

// The message of the EInetException that giving `name` to a writer on a stream of `type` throws,
// as an element, an attribute and a processing instruction target (the same for all three, or
// "different"), or "" when all three are written.
std::string Refusal(T type, Chaine const& name)
{
    std::string messages[3];
    for (int kind = 0; kind < 3; ++kind) {
        EInetChaineOStream out(type);
        try {
            EXMLGenElement root("r", &out, 0);
            if (kind == 0) root.Add(name);
            if (kind == 1) root.SetAttrib(name, 1);
            if (kind == 2) root.AddProcessingInstruction(name, "");
        } catch (EInetException const& e) {
            std::string what = e.what();
            messages[kind] = what.substr(what.find("name"));  // past "Cannot write the <kind>"
        }
    }
    if (messages[0] != messages[1] || messages[0] != messages[2]) return "different";
    return messages[0];
}

}  // namespace

TEST(EXMLGenElementNames, OnlyCharactersTheDestinationHolds)
{
    struct Case {
        char const* what;
        T type;
        char const* name;     // in the program's code page
        char const* refusal;  // the end of the message, "" when the name is written
    };
    bool const utf8 = ETextCodePage::IsUtf8();
    std::vector<Case> cases;
    if (utf8) {
        cases = {
            {"CJK to UTF-8", T::eUTF8, "\xE6\x97\xA5\xE6\x9C\xAC", ""},
            {"CJK to UTF-16", T::eUTF16LE, "\xE6\x97\xA5\xE6\x9C\xAC", ""},
            {"CJK to the library's own text", T::eNative, "\xE6\x97\xA5\xE6\x9C\xAC", ""},
            {"CJK to Windows-1252", T::eSettings, "\xE6\x97\xA5\xE6\x9C\xAC",
             "the encoding windows-1252 cannot hold it"},
            {"CJK to ISO-8859-1", T::eLatin1, "\xE6\x97\xA5", "the encoding ISO-8859-1 cannot hold it"},
            {"an accent to Windows-1252", T::eSettings, "caf\xC3\xA9", ""},
            {"an accent to US-ASCII", T::eASCII, "caf\xC3\xA9", "the encoding US-ASCII cannot hold it"},
            {"an emoji to UTF-8", T::eUTF8, "x\xF0\x9F\x98\x80", ""},
            {"invalid UTF-8", T::eUTF8, "caf\xE9", "it holds an invalid byte sequence"},
            {"invalid UTF-8 to the library's own text", T::eNative, "\xC3", "it holds an invalid byte sequence"},
            {"a lone surrogate", T::eUTF8, "a\xED\xA0\x80", "it holds an invalid byte sequence"},
            {"a C1 control", T::eUTF8, "a\xC2\x85", "it holds markup characters, white space or control characters"},
        };
    } else {
        cases = {
            {"an accent to UTF-8", T::eUTF8, "caf\xE9", ""},
            {"the euro sign to UTF-16", T::eUTF16BE, "\x80", ""},
            {"an accent to Windows-1252", T::eSettings, "caf\xE9", ""},
            {"an accent to the library's own text", T::eNative, "caf\xE9", ""},
            {"an accent to US-ASCII", T::eASCII, "caf\xE9", "the encoding US-ASCII cannot hold it"},
            {"the euro sign to ISO-8859-1", T::eLatin1, "\x80", "the encoding ISO-8859-1 cannot hold it"},
            // The five bytes Windows-1252 leaves undefined stand for C1 controls.
            {"an undefined byte", T::eUTF8, "a\x81", "it holds markup characters, white space or control characters"},
            {"an undefined byte to the library's own text", T::eNative, "\x9D",
             "it holds markup characters, white space or control characters"},
        };
    }
    for (Case const& c : cases) {
        std::string const refusal = Refusal(c.type, Chaine(c.name));
        if (*c.refusal) {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.what << ": " << refusal;
        } else {
            EXPECT_EQ(refusal, "") << c.what;
        }
    }
}
