// EXMLParser: the pull parser. Each GetNextEvent yields the next element event of the document
// (an element starts, receives its text value, ends; or the document is finished), and at every
// event the stack of open elements can be read with names, attributes, values and positions.
//
// Over the raw events it offers merged values (all text inside an element matched by a
// registered template is collected, with a separator, into that element's value, and the
// events inside it are swallowed), captured data (for each registered template, the value and
// chosen attribute values of the last matching element), an accept filter, breakpoints, and
// delivery through virtual callbacks (ParseAll calls OnEvent and OnBreakpoint).
//
// The text is read in three layers: tokens cut from the decoded text as it arrives, objects
// (start tag with attributes, end tag, empty-element tag, run of text) and events. Comments,
// processing instructions and declarations are skipped; xml:space, the five predefined
// entities, character references and CDATA sections are handled. Where xml:space does not say
// "preserve", runs of white space in text become one space and blank text between tags is
// dropped. Errors are EXMLParsingException with the message id, line and column; the parser is
// not usable after one.
//
// A parser owns its decoding stream; the caller's stream, the accept filter and the breakpoints
// are the caller's and must outlive their use here. One thread at a time; not copyable.
#pragma once

#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetStream.h>
#include <vovoze/input/EXMLParserData.h>
#include <vovoze/input/EXMLParserTemplateStack.h>
#include <vovoze/input/EXMLParserToken.h>
#include <vovoze/model/EXMLData.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>
#include <vovoze/support/FSortedMap.h>
#include <vovoze/support/PTableau.h>
#include <vovoze/support/Pile.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class EXMLDecodeFIStream;
class EXMLParserFilter;

class VOVOZE_API EXMLParser {
public:
    enum eEventType : std::int32_t {
        eEventNone = 0,          // no more events: the document is finished
        eEventStartElement = 1,  // the element on top of the stack has started
        eEventElementValue = 2,  // the element on top of the stack has received its text
        eEventEndElement = 3     // the element on top ends (it is removed before the next event)
    };

    enum eObjType : std::int32_t {
        eObjNone = 0,      // the input is exhausted
        eObjStartTag = 1,  // the current object holds the element's name and attributes
        eObjEndTag = 2,    // the current object holds the end tag's name
        eObjEmptyTag = 3,  // as a start tag
        eObjText = 4       // character data: empty name, the text as value
    };

    // Settings of one merge template.
    struct sMergeInfo {
        // Put between merged pieces.
        Chaine separator;
        // Bit 0: an element inside the merge that ends without having given any text adds a
        // separator too.
        unsigned long flags = 0;
    };

    // Reads from `source` (not owned; it must outlive the parser) through a decoding stream of
    // `encoding` (eDetect: from the document's first bytes and declaration).
    explicit EXMLParser(EInetIStream* source, EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eDetect);
    EXMLParser(EXMLParser const&) = delete;
    EXMLParser& operator=(EXMLParser const&) = delete;
    // Deletes the decoding stream; filters are not deleted.
    virtual ~EXMLParser();

    // The next event that the accept filter takes (every event when there is none), after
    // merging; captured data is updated and OnEvent called before it is returned. After
    // eEventNone every call returns eEventNone again.
    eEventType GetNextEvent();
    // Drives the whole document: OnEvent for every accepted event, ending with eEventNone, and
    // OnBreakpoint for every breakpoint hit right after the event that caused it.
    void ParseAll();

    // Registers a merge under `path`, or replaces the settings of an equal template.
    void SetMergeValue(EXMLParserTemplateStack const& path, Chaine const& separator, unsigned long flags = 0);
    void SetMergeValue(EXMLParserTemplateStack const& path, char const* separator, unsigned long flags = 0)
    {
        SetMergeValue(path, Chaine(separator), flags);
    }
    // Removes the merge of an equal template, if any.
    void RemMergeValue(EXMLParserTemplateStack const& path);
    // Whether a merge of an equal template is registered.
    bool IsMergeValue(EXMLParserTemplateStack const& path) const;
    // Whether a registered merge template matches `stack`.
    bool IsMergeValue(Pile<EXMLParserData> const& stack) const;
    // The separator of the first registered merge template that matches `stack` (empty if none).
    Chaine GetMergeSeparator(Pile<EXMLParserData> const& stack) const;

    // The captured data of `path`, registered (empty) if it is not yet. Give the object the
    // attributes whose values are wanted: after each event of a matching element it holds that
    // element's value and the values of those attributes (no attribute is added). The reference
    // stays valid until another template is registered.
    EXMLData& Data(EXMLParserTemplateStack const& path);
    // The captured data of a registered template (a shared empty node for any other).
    EXMLData const& Data(EXMLParserTemplateStack const& path) const;

    // The innermost open element; a shared empty node (empty name, line 0, column 0) when none.
    EXMLParserData const& Top() const;
    // The open elements, outermost at index 0.
    Pile<EXMLParserData> const& Stack() const noexcept { return m_stack; }
    // The caller's stream, the one the decoding stream reads from.
    EInetIStream* SourceStream() const;

    // The accept filter (not owned; null: every event is delivered).
    void SetAcceptFilter(EXMLParserFilter* filter) noexcept { m_acceptFilter = filter; }
    void RemAcceptFilter() noexcept { m_acceptFilter = nullptr; }
    EXMLParserFilter* GetAcceptFilter() const noexcept { return m_acceptFilter; }
    // Adds a breakpoint (not owned; a second registration has no effect); returns it.
    EXMLParserFilter* SetBreakpoint(EXMLParserFilter* filter);
    // Removes a breakpoint and any hit of it not yet delivered.
    void RemBreakpoint(EXMLParserFilter* filter);
    // Parses up to the next breakpoint hit and returns its filter, after OnBreakpoint; null when
    // the document ends without one. Each event causing hits is notified (captured data,
    // OnEvent) before its hits are delivered, one per call, in the order the breakpoints were set.
    EXMLParserFilter* GetNextBreakpoint();

    // Callbacks for derived classes; nothing happens in this class.
    virtual void OnEvent(eEventType event);
    virtual void OnBreakpoint(EXMLParserFilter* filter);

protected:
    // --- events ---

    // The next raw event, before merging and filtering.
    eEventType GetNextUnprocessedEvent();
    // The next event after merging; records breakpoint hits.
    eEventType GetNextMergedEvent();
    // True without an accept filter, else what the filter says.
    bool IsAcceptedEvent(eEventType event, Pile<EXMLParserData> const& stack);
    // Updates the captured data (for element events), then calls OnEvent.
    void NotifyEvent(eEventType event);
    // Delivers the oldest pending hit (OnBreakpoint) and returns its filter; null when none.
    EXMLParserFilter* NotifyBreakpoint();
    // The settings of the first registered merge template (in template order) matching
    // `stack`; an empty separator and flags 0 when none does.
    sMergeInfo GetMergeInfos(Pile<EXMLParserData> const& stack) const;

    // --- tokens and objects ---

    // Takes `length` characters off the front of `stream` as the current token. Unless `raw`,
    // leading and trailing spaces are dropped (the position moves past the leading ones) and
    // each line end becomes one space. A CDATA token keeps only the text between its brackets.
    void CreateToken(EXMLParserToken::eTokType type, EInetIStream* stream, unsigned int length, bool raw);
    // Recognises the token at the front of the held text, or makes the current token
    // eTokNeedData when it might go on in text not received yet (unless `final`).
    void ExtractToken(bool inTag, bool final, bool raw);
    // The next token, receiving input as needed; eTokEnd at the end of the input.
    EXMLParserToken const& GetNextToken(bool inTag, bool raw);
    // The same, skipping comments, processing instructions and declarations.
    EXMLParserToken const& GetNextTokenNC(bool inTag, bool raw);
    // The next object (eObjNone once the input is exhausted), left in the current object; the
    // token that follows it becomes the current token. Where an object is wholly held, it is
    // taken from the held text directly, with the same result as through the tokens.
    eObjType GetNextObj();

    // Whether the innermost open element is under xml:space="preserve".
    bool Preserve() const noexcept { return !m_space.empty() && m_space.back() != 0; }

private:
    // Where a search for the end of an unfinished token stopped, so that the search goes on
    // from there once more text has arrived instead of starting over.
    struct ScanState {
        unsigned int from = 0;  // index to continue from (0: nothing to resume)
        int depth = 0;          // open "<" of a declaration
        char quote = 0;         // the quote of a literal being read, else 0
        unsigned char inside = 0;  // 1 in a comment, 2 in a processing instruction
        bool inTag = false;
        bool raw = false;
    };

    [[noreturn]] void Throw(unsigned int id, EInetStreamPosition const& position) const;
    void SetNeedData();
    // Takes `length` blank characters (space, tab, CR, LF) off the stream; a line end met
    // between tokens starts the column count again.
    void SkipBlanks(unsigned int length);
    void TakeText(unsigned int length, bool raw);
    // The token after "<" (markup constructs, CDATA, tag openers).
    void ExtractMarkup(bool final);
    bool ScanDeclaration(char const* text, unsigned int length, unsigned int& end);
    void PopSpace() noexcept
    {
        if (!m_space.empty()) m_space.pop_back();
    }
    void RecordHits(eEventType event);
    // GetNextUnprocessedEvent, GetNextMergedEvent, IsAcceptedEvent and NotifyEvent, for the
    // parser's own use.
    inline eEventType RawEvent();
    inline eEventType MergedEvent();
    inline bool Accepts(eEventType event, Pile<EXMLParserData> const& stack);
    inline void Notify(eEventType event);
    // Pours the top into the captured data of every template that matches the stack.
    inline void UpdateCaptures();
    static void AppendLineEndsAsSpaces(char const* text, unsigned int length, Chaine& out);

    // Shortcuts of the object layer over text already held (see the source).
    struct Held;  // (see the source)
    enum eHeld { eHeldNothing, eHeldAttribute, eHeldTagFinish, eHeldEmptyTagFinish };
    static constexpr unsigned int kNameSlots = 256;
    static constexpr unsigned int kLongName = 64;  // longer names are not shared
    static inline unsigned int NameSlot(std::string_view name) noexcept;
    static inline bool SameText(Chaine const& a, std::string_view b) noexcept;
    // A bit standing for a name among those of one tag.
    static std::uint64_t NameBit(std::string_view name) noexcept
    {
        size_t last = name.empty() ? 0 : static_cast<unsigned char>(name.back());
        return std::uint64_t(1) << ((name.size() * 5 + last) & 63);
    }
    inline Chaine const& Intern(std::string_view name);
    static constexpr unsigned int kAttribHintLimit = 32;
    // Length, first and last character of a name, in the low three bytes.
    static std::uint32_t AttribCountMark(std::string_view name) noexcept
    {
        return (static_cast<std::uint32_t>(name.size()) & 0xFF) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(name.front())) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(name.back())) << 16;
    }
    inline Held BeginHeld() const;
    inline void EndHeld(Held& held);
    inline void SkipHeldBlanks(Held& held) const noexcept;
    static inline unsigned int HeldName(Held const& held, unsigned int from) noexcept;
    inline bool TakeHeldContentToken(Held& held, bool preserve);
    inline void NextContentToken(Held& held, bool preserve);
    inline eHeld TakeHeldInTag(Held& held, EXMLParserData& target);
    void TakeHeldWords(Held& held);
    inline bool TakeHeldText();
    // The next object; with `onStack` a start tag's element is made the new top of the stack
    // instead of the current object.
    inline eObjType ReadObject(bool onStack);
    // A fresh element named `name` at `position`: the new top of the stack, or the current
    // object.
    inline EXMLParserData& NewElement(bool onStack, Chaine const& name, EInetStreamPosition const& position);
    inline eObjType ReadStartTag(bool onStack);
    inline eObjType ReadAttributes(EXMLParserData& target, Held& held);
    eObjType ReadEndTag();
    inline eObjType ReadText();
    inline void SetAttribute(EXMLParserData& target, Chaine const& name, EVariant&& value);
    inline bool ReuseAttribute(EXMLParserData& target, std::string_view name, EVariant& value);
    inline void EndReuse(EXMLParserData& target);
    // Removes the top of the stack, keeping it as a spare.
    inline void PopTop();
    inline EVariant TextValue(std::string_view text);
    // Gives the text object to an element's value.
    inline void GiveText(EVariant& target);

    EXMLDecodeFIStream* m_source;
    EXMLParserToken m_token;
    // The current object: a start tag's element, an end tag (whether it closes the open
    // element), or a text; and where the object begins (an end tag's name; for a text, the
    // token that ended it).
    EXMLParserData m_object;
    bool m_endMatches = false;  // an end tag's name is the open element's
    Chaine m_objectText;
    EInetStreamPosition m_objectPosition{0, 0};
    Pile<EXMLParserData> m_stack;
    int m_pendingEvents = 0;
    bool m_popPending = false;
    bool m_mergePending = false;
    bool m_endSeen = false;
    std::vector<unsigned char> m_space;
    sMergeInfo m_activeMerge;
    FSortedMap<EXMLParserTemplateStack, sMergeInfo> m_merges;
    EXMLParserFilter* m_acceptFilter = nullptr;
    PTableau<EXMLParserFilter*> m_breakpoints;
    PTableau<EXMLParserFilter*> m_hits;
    FSortedMap<EXMLParserTemplateStack, EXMLData> m_captured;
    ScanState m_scan;
    std::string_view m_heldToken;  // the current token's content while it is still held text
    bool m_tokenHeld = false;
    // Blanks stood between the previous word of a text and the current token: a word opening
    // with a quote or ">" is glued to the word before only when nothing separated them.
    bool m_blankBefore = false;
    Chaine m_text;  // the text object being joined, kept to reuse its buffer
    std::vector<Chaine> m_names;  // recent names, shared between the elements that bear them
    // The last element of each name slot that ended, kept to be reused by the next of its name
    // (see PopTop); while one is reused, the tag's attributes replace its own (m_reused of them
    // so far).
    std::vector<EXMLParserData> m_spares;
    bool m_reusing = false;
    bool m_reuseTables = true;
    unsigned int m_reused = 0;
    // The number of attributes (up to kAttribHintLimit) the last element of each name slot had,
    // in the high byte, beside a mark of its name (AttribCountMark); and that of the tag being
    // read, when its name bears the same mark: the room a fresh attribute table starts with.
    std::vector<std::uint32_t> m_attribCounts;
    unsigned int m_attribHint = 0;
    std::string m_zeroTerminated;  // a value's text being made into a variant
    Chaine m_longName;
    std::unordered_map<std::string_view, unsigned int> m_attribIndex;  // names of a tag with many
    std::uint64_t m_attribBits = 0;  // the bits of the names of the tag being read (SetAttribute)
    EVariant const m_emptyText{Chaine()};  // the value a new attribute starts from
};
