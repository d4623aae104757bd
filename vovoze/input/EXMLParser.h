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
// The work is done by the layers in input/detail (scanner, tokens, objects, events), held behind
// one pointer, so that the class's layout and exported symbols change only with its API.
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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class EXMLParserFilter;
class EXMLParser;

namespace vovoze::detail {
class EventLayer;
class TreeSink;
// Makes `sink` (the parser itself, as the library's tree reader derives it) the tree that
// ParseAll builds while nothing is registered. Internal to the library.
void AttachTreeSink(EXMLParser& parser, TreeSink* sink) noexcept;
}  // namespace vovoze::detail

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
    Pile<EXMLParserData> const& Stack() const noexcept;
    // The caller's stream, the one the decoding stream reads from.
    EInetIStream* SourceStream() const;
    // Strict mode (off by default): the document must also be well-formed XML 1.0 (fifth
    // edition) with bound namespace prefixes; the first violation is thrown as
    // EXMLParsingException with its line and column. The events of a well-formed document are
    // the same in both modes. Set before the first event.
    void SetStrict(bool strict);

    // The accept filter (not owned; null: every event is delivered).
    void SetAcceptFilter(EXMLParserFilter* filter) noexcept;
    void RemAcceptFilter() noexcept;
    EXMLParserFilter* GetAcceptFilter() const noexcept;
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
    bool Preserve() const noexcept;

private:
    friend void vovoze::detail::AttachTreeSink(EXMLParser& parser, vovoze::detail::TreeSink* sink) noexcept;

    std::unique_ptr<vovoze::detail::EventLayer> m_impl;
};
