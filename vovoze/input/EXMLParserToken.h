// EXMLParserToken: one token of the pull parser's lowest layer: a tag opener or closer, an
// equal sign, a name, value or word of character data, a CDATA section or a whole markup
// construct (comment, declaration, processing instruction), with where it begins.
#pragma once

#include <vovoze/imported/EInetStream.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

#include <cstdint>
#include <string_view>

class VOVOZE_API EXMLParserToken {
public:
    enum eTokType : std::uint32_t {
        eTokNeedData = 0,        // no token yet: more input is needed
        eTokEnd = 1,             // the input is exhausted
        eTokTagBegin = 2,        // "<" opening a start tag
        eTokEndTagBegin = 3,     // "</" opening an end tag
        eTokTagFinish = 4,       // ">" closing a tag
        eTokEmptyTagFinish = 5,  // "/>" closing an empty-element tag
        eTokEqual = 6,           // "=" inside a tag
        eTokMarkup = 7,          // a construct opened by "<!" or "<?" (skipped by the parser)
        eTokText = 8,            // a name, an attribute value (quoted or not) or a word of text
        eTokCData = 9            // a CDATA section (content without its brackets)
    };

    // An eTokEnd token with empty content at line 0, column 0.
    EXMLParserToken();
    EXMLParserToken(EXMLParserToken const& other);
    EXMLParserToken& operator=(EXMLParserToken const& other);
    virtual ~EXMLParserToken();

    // Sets type, content and position together.
    void Set(eTokType type, Chaine const& content, EInetStreamPosition const& position);

    eTokType const& Type() const noexcept { return type; }
    eTokType& Type() noexcept { return type; }
    // The characters as taken from the input, after the parser's normalisation of blanks.
    Chaine const& Content() const noexcept { return content; }
    Chaine& Content() noexcept { return content; }
    // Line and column where the token begins.
    EInetStreamPosition const& Position() const noexcept { return position; }
    EInetStreamPosition& Position() noexcept { return position; }

    // The content without its enclosing pair of double or single quotes, entity-decoded: the
    // text of a name or of an attribute value.
    Chaine Text() const;

    // "<" or "</".
    bool IsTagBegin() const noexcept { return type == eTokTagBegin || type == eTokEndTagBegin; }
    // ">" or "/>".
    bool IsTagFinish() const noexcept { return type == eTokTagFinish || type == eTokEmptyTagFinish; }
    // A real token: neither eTokNeedData nor eTokEnd.
    bool IsValid() const noexcept { return type != eTokNeedData && type != eTokEnd; }
    bool NeedData() const noexcept { return type == eTokNeedData; }

    // Replaces the references in `text`: the five predefined entities (quot, amp, apos, lt,
    // gt) by their characters, decimal and hexadecimal character references by the character
    // in the text code page (ETextCodePage: '?' for code 0, surrogates, codes beyond U+10FFFF,
    // and in Windows-1252 for the characters it lacks), any other reference by nothing. An "&" with no ";" after it is
    // kept with the rest of the text.
    static Chaine DecodeEntities(Chaine const& text);
    // The same on a piece of text, appending the result to `out`.
    static void DecodeEntitiesInto(std::string_view text, Chaine& out);
    // The number of character references decoded on the calling thread so far that gave '?'
    // for want of a character: read it before and after a parse (which runs on its caller's
    // thread) to tell, beside the decoding stream's ReplacedCount(), whether text was lost.
    static unsigned long long ReplacedReferenceCount() noexcept;

private:
    eTokType type;
    Chaine content;
    EInetStreamPosition position;
};
