// The pull parser's token layer: cuts tokens (tag openers and closers, "=", words, quoted
// values, CDATA sections, markup constructs) from the front of the decoded text as it arrives.
// The layer above reads the current token (its type, content and position) or, where a token
// is wholly held, takes it from the held text through a cursor (BeginHeld, EndHeld).
#pragma once

#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetStream.h>
#include <vovoze/input/EXMLDecodeFIStream.h>
#include <vovoze/input/EXMLParserToken.h>
#include <vovoze/input/detail/LazySlots.h>
#include <vovoze/input/detail/ParserScanner.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace vovoze::detail {

class StrictChecker;

// Replaces the references in `text` as EXMLParserToken::DecodeEntitiesInto does, in the
// string's own buffer (the text never grows). `scratch` holds the character of a numeric
// reference on the way.
void DecodeReferencesInPlace(Chaine& text, Chaine& scratch);

class TokenLayer {
public:
    using Tok = EXMLParserToken;

    // Reads from `source` (not owned) through a decoding stream of `encoding`, owned here.
    TokenLayer(EInetIStream* source, EInetEncodedBuffer::eType encoding);
    TokenLayer(TokenLayer const&) = delete;
    TokenLayer& operator=(TokenLayer const&) = delete;
    ~TokenLayer();

    // Takes `length` characters off the front of `stream` as the current token. Unless `raw`,
    // leading and trailing spaces are dropped (the position moves past the leading ones) and
    // each line end becomes one space. A CDATA token keeps only the text between its brackets.
    void CreateToken(Tok::eTokType type, EInetIStream* stream, unsigned int length, bool raw);
    // Recognises the token at the front of the held text, or makes the current token
    // eTokNeedData when it might go on in text not received yet (unless `final`).
    void ExtractToken(bool inTag, bool final, bool raw);
    // The next token, receiving input as needed; eTokEnd at the end of the input.
    Tok const& GetNextToken(bool inTag, bool raw);
    // The same, skipping comments, processing instructions and declarations.
    Tok const& GetNextTokenNC(bool inTag, bool raw);
    // The caller's stream, the one the decoding stream reads from.
    EInetIStream* SourceStream() const;
    // With `strict`, each piece of text received is also checked for XML well-formedness
    // (StrictChecker), including that the XML declaration names the encoding the input was
    // detected in (DeclaredEncodingFits); the tokens stay the same. Set before the first token
    // is read.
    void SetStrict(bool strict);
    // Whether `name`, the encoding an XML declaration names, agrees with what the decoding
    // detected. Always when the caller gave the encoding, which overrides the declaration.
    // Else: after the UTF-8 byte order mark, a UTF-8 name; in two-byte units (a UTF-16 byte
    // order mark, or "<?" in two-byte units without one), a name of two-byte units ("UTF-16",
    // "UCS-2", "ISO-10646-UCS-2"...), and of the input's byte order when the name gives one
    // ("UTF-16LE", "UTF-16BE"...); in byte units without a mark, any name but those of wider
    // units. An unknown name agrees only with input in byte units without a mark. Call once
    // the encoding is decided (text has been decoded).
    bool DeclaredEncodingFits(std::string_view name) const;

    // Raises the parsing error `id` at `position`; in strict mode the strict checker first reads
    // the rest of the input, and its first violation, if any, is raised instead.
    [[noreturn]] void Throw(unsigned int id, EInetStreamPosition const& position) const;

protected:
    // A cursor at the front of the held text.
    Held BeginHeld() const
    {
        return Held{m_source->Content(), m_source->ContentLength(), 0, PackedPosition(m_source->position)};
    }
    // Removes what the cursor took from the stream, at the cursor's position; the cursor then
    // starts at the front again.
    void EndHeld(Held& held)
    {
        if (held.taken) {
            m_source->Skip(held.taken, held.at.Get());
            ResetScan();
        }
        held.text += held.taken;
        held.size -= held.taken;
        held.taken = 0;
    }
    // The current token's content: the held characters while it is still held text (a word
    // whose end is not found yet is resolved first, see SetHeldWord).
    std::string_view TokenText()
    {
        if (m_wordPending) ResolveHeldWord();
        return m_tokenHeld ? m_heldToken : m_token.Content().View();
    }
    // Whether the current token's content is still in the held text.
    bool TokenIsHeld() const noexcept { return m_tokenHeld; }
    // Makes the current token one whose content stays in the held text.
    void SetHeldToken(Tok::eTokType type, std::string_view content, EInetStreamPosition const& position) noexcept
    {
        m_token.Type() = type;
        m_token.Position() = position;
        m_heldToken = content;
        m_tokenHeld = true;
        m_wordPending = false;
    }
    // Makes the current token the word of text at the front of the held text, at `position`,
    // without looking for its end yet: `less` is a "<" held after it, so the word is wholly
    // held. The word stays in the stream; the text reader mostly reads it with the text it
    // begins (HeldWordLess), and anything else that needs the token or the stream resolves it
    // first (ResolveHeldWord), with the same token and stream as had the word been taken at once.
    void SetHeldWord(char const* less, EInetStreamPosition const& position) noexcept
    {
        m_token.Type() = Tok::eTokText;
        m_token.Position() = position;
        m_heldToken = std::string_view(m_source->Content(), m_source->ContentLength()).substr(0, 0);
        m_tokenHeld = true;
        m_wordPending = true;
        m_heldLess = less;
    }
    // The "<" held after the current token when it is a word whose end is not found yet (the
    // word then begins the held text), else null.
    char const* HeldWordLess() const noexcept { return m_wordPending ? m_heldLess : nullptr; }
    // Takes the pending word of SetHeldWord off the stream as the current token's content.
    void ResolveHeldWord();

    Tok m_token;
    // Blanks stood between the previous word of a text and the current token: a word opening
    // with a quote or ">" is glued to the word before only when nothing separated them.
    bool m_blankBefore = false;

private:
    // Where a search for the end of an unfinished token stopped, so that the search goes on
    // from there once more text has arrived instead of starting over.
    struct ScanState {
        unsigned int from = 0;     // index to continue from (0: nothing to resume)
        int depth = 0;             // open "<" of a declaration
        char quote = 0;            // the quote of a literal being read, else 0
        unsigned char inside = 0;  // 1 in a comment, 2 in a processing instruction
        bool docType = false;      // the declaration is a DOCTYPE
        bool subset = false;       // inside its internal subset ("[" to "]")
        // Bit d - 1: the declaration open at depth d can hold quoted literals.
        std::uint64_t literals = 0;
        bool inTag = false;
        bool raw = false;
    };

    // Forgets the search to resume: with `from` at 0 the other fields are set afresh before
    // any is read, so only it is cleared (this runs for every token).
    void ResetScan() noexcept { m_scan.from = 0; }

    // The decoding stream and its buffer, which detects the encoding as the parser's decoding
    // stream does (EXMLDecodeFIStream), live inside the layer: a fresh parser per message then
    // asks the heap for neither.
    EXMLEncodedBuffer m_encoded;
    EInetDecodeFIStream m_decoder;
    EInetDecodeFIStream* const m_source = &m_decoder;
    std::unique_ptr<StrictChecker> m_strict;  // null unless strict
    bool m_detected;                          // the encoding is detected, not given by the caller
    ScanState m_scan;
    std::string_view m_heldToken;  // the current token's content while it is still held text
    bool m_tokenHeld = false;
    bool m_wordPending = false;        // the current token is a word not yet taken (SetHeldWord)
    char const* m_heldLess = nullptr;  // the "<" held after it
    unsigned int m_longestToken = 0;   // the most characters a token's text was made from
    // Slot 0: the token text buffer, which the last token layer of the thread to go leaves to
    // the next one, so that a fresh parser per message neither allocates nor frees one.
    ThreadKeptSlots<Chaine, 64> m_keptText;

    void SetNeedData();
    // Hands the text that the last receive added after the `held` characters to the strict
    // checker, and the end of the text when `exhausted`.
    void CheckReceived(unsigned int held, bool exhausted);
    // Takes `length` blank characters (space, tab, CR, LF) off the stream; a line end met
    // between tokens starts the column count again.
    void SkipBlanks(unsigned int length);
    void TakeText(unsigned int length, bool raw);
    // The token after "<" (markup constructs, CDATA, tag openers); a CDATA section keeps its
    // line ends only when `raw`, as text does. With `skipMarkup`, a comment, processing
    // instruction or declaration wholly held is taken off the stream with no token made, and
    // the result is true: the next token is still to be found.
    bool ExtractMarkup(bool final, bool raw, bool skipMarkup);
    // ExtractToken; with `skipMarkup`, markup wholly held is stepped over (ExtractMarkup).
    inline void Extract(bool inTag, bool final, bool raw, bool skipMarkup);
    // GetNextToken; with `skipMarkup`, markup wholly held is stepped over on the way.
    inline Tok const& NextToken(bool inTag, bool raw, bool skipMarkup);
    bool ScanDeclaration(char const* text, unsigned int length, unsigned int& end);
};

}  // namespace vovoze::detail
