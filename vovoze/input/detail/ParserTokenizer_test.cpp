// The tokens that skip markup (GetNextTokenNC) step over a comment, processing instruction or
// declaration wholly held without making a token of it. They must be exactly the tokens that
// taking each construct as a token and dropping it gives: same types, contents, positions and
// errors, however the input is cut, strict or not.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParsingException.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

constexpr unsigned int kChunks[] = {1, 2, 3, 0};

// Every token of `document` as "type'content'@line:column", in tag mode between a tag opener
// and its closer as the object layer reads them, then the error that ended the reading, if any.
std::string Tokens(std::string const& document, unsigned int chunk, bool strict, bool skipping)
{
    EInetChaineIStream stream(Chaine(document.data(), static_cast<unsigned int>(document.size())), chunk);
    struct Reader : EXMLParser {
        using EXMLParser::EXMLParser;
        using EXMLParser::GetNextToken;
        using EXMLParser::GetNextTokenNC;
    } reader(&stream, EInetEncodedBuffer::eDetect);
    reader.SetStrict(strict);
    std::string out;
    bool inTag = false;
    try {
        for (;;) {
            EXMLParserToken const* token;
            if (skipping) {
                token = &reader.GetNextTokenNC(inTag, false);
            } else {
                do token = &reader.GetNextToken(inTag, false);
                while (token->Type() == EXMLParserToken::eTokMarkup);
            }
            out += std::to_string(token->Type()) + '\'' + token->Content().c_str() + "'@" +
                   std::to_string(token->Position().line) + ':' + std::to_string(token->Position().column) + ' ';
            if (token->Type() == EXMLParserToken::eTokEnd) break;
            if (token->IsTagBegin()) inTag = true;
            if (token->IsTagFinish()) inTag = false;
        }
    } catch (EXMLParsingException const& e) {
        out += "error " + std::to_string(e.MessageId()) + '@' + std::to_string(e.Position().line) + ':' +
               std::to_string(e.Position().column);
    }
    return out;
}

std::string Utf16Le(std::string const& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(ParserTokens, MarkupSkippedInPlaceGivesTheSameTokens)
{
    std::string const documents[] = {
        // declarations: versions, encodings, standalone, quotes, odd spacing, line ends
        "<?xml version=\"1.0\"?><a/>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>x</a>",
        "<?xml version='1.1' encoding='ISO-8859-1' standalone='yes'?>\r\n<a>\xE9t\xE9</a>",
        "<?xml   version = \"1.0\"\n\tencoding = \"windows-1252\"   ?>  \n\n  <a b='1'/>",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>",
        Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a>t</a>"),
        // comments, processing instructions and a document type, before, inside and after
        "<!-- first --><?pi data?>\n<!DOCTYPE a [<!ENTITY e \"v\"><!-- > -->]>\n<a/>",
        "<a>x<!--c-->y<?p q?> z<![CDATA[c]]></a><!-- after -->",
        "<a\n<!-- in a tag -->b='1'/>",
        "<!--\n\n-->\n<a>\n<!---->\n</a>",
        // broken: an unfinished declaration, comment or instruction, nothing after the declaration
        "<?xml version=\"1.0\"",
        "<?xml version=\"1.0\"?>",
        "<?xml version=\"1.0\"?><a><!-- open",
        "<a/><?pi",
        "<?xml version=\"2.0\" encoding=\"utf-8\"?><a></b>",
        "<?xml version=\"1.0\"?>\n<?xml version=\"1.0\"?><a/>",
    };
    for (std::string const& document : documents)
        for (unsigned int chunk : kChunks)
            for (bool strict : {false, true}) {
                SCOPED_TRACE(document + " chunk " + std::to_string(chunk) + (strict ? " strict" : ""));
                std::string const general = Tokens(document, chunk, strict, false);
                EXPECT_EQ(Tokens(document, chunk, strict, true), general);
            }
    // (What both give for one of them: the root's tokens after the declaration, then the end.)
    EXPECT_EQ(Tokens("<?xml version=\"1.0\"?><a/>", 0, false, true), "2'<'@1:22 8'a'@1:23 5'/>'@1:24 1''@1:26 ");
}

TEST(ParserTokens, TokenTextKeptByACallerOutlivesItsParser)
{
    // The token text buffer goes to the next parser of the thread: a copy taken from a token
    // must keep its text while that parser writes its own tokens.
    struct Reader : EXMLParser {
        using EXMLParser::EXMLParser;
        using EXMLParser::GetNextToken;
    };
    Chaine kept;
    {
        EInetChaineIStream stream(Chaine("<first>"));
        Reader reader(&stream, EInetEncodedBuffer::eDetect);
        reader.GetNextToken(false, false);
        EXPECT_EQ(reader.GetNextToken(true, false).Content(), "first");
        kept = reader.GetNextToken(true, false).Content();
        EXPECT_EQ(kept, ">");
    }
    EXPECT_NE(Tokens("<second attribute='value'>text</second>", 0, false, false).find("'text'"), std::string::npos);
    EXPECT_EQ(kept, ">");
}

TEST(ParserTokens, AParserEndingAfterItsThreadsKeptBuffersEndsCleanly)
{
    // A parser held by a thread-local object made before the thread's first parser ends after
    // the buffers the thread keeps for its parsers are gone (as a static parser ends after the
    // main thread's): it must then let go of its own instead of handing them over.
    std::thread([] {
        thread_local std::unique_ptr<EXMLParser> holder;
        EInetChaineIStream first(Chaine("<a>x</a>"));
        {
            EXMLParser parser(&first);
            while (parser.GetNextEvent() != EXMLParser::eEventNone) {}
        }
        static EInetChaineIStream second(Chaine("<b>y</b>"));
        holder = std::make_unique<EXMLParser>(&second);
        while (holder->GetNextEvent() != EXMLParser::eEventNone) {}
    }).join();
}

}  // namespace
