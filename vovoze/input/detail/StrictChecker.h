// The strict checker: XML 1.0 (fifth edition) well-formedness and Namespaces in XML 1.0 over
// the decoded text of a document, fed piece by piece as it arrives. It only watches: the
// parser's tokens, objects and events are the same with or without it. The first violation
// is thrown as EXMLParsingException with its message id and the line and column where it
// stands (lines counted at line feeds, columns in characters of the 8-bit text).
//
// Memory stays bounded by the largest construct that has to be seen whole (a tag, a comment, a
// processing instruction, a CDATA section, the document type declaration) and the open
// elements with their namespace declarations; character data is checked as it streams by.
#pragma once

#include <vovoze/imported/EInetStream.h>
#include <vovoze/input/detail/StrictDtd.h>
#include <vovoze/input/detail/StrictText.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vovoze::detail {

class StrictChecker {
public:
    // `utf8`: the text is in the UTF-8 code page, else in Windows-1252.
    explicit StrictChecker(bool utf8);
    ~StrictChecker();
    StrictChecker(StrictChecker const&) = delete;
    StrictChecker& operator=(StrictChecker const&) = delete;

    // Checks the next piece of the text; what might go on in the next piece is kept until
    // then. Throws EXMLParsingException at the first violation. `replaced`: how many
    // characters the decoder has replaced with "?" so far; in UTF-8 text each one stood for
    // bytes that are no character of the document's encoding, a fault found at the first "?"
    // of the piece that is not markup.
    void Feed(std::string_view text, unsigned long long replaced = 0);
    // The text has ended: checks what was kept (a fault inside an unfinished tag or document
    // type declaration before the want of its end), that no element is left open and that
    // there was a root element.
    void Finish();
    // Checks the start or end tag, the reference (or the document type declaration) that the
    // text fed so far leaves unfinished, as far as it goes, and throws its first violation, if any; Finish
    // does so before reporting the missing end. The checker is not usable afterwards.
    void CheckUnfinished();
    // Has the encoding name of the XML declaration, if any, judged by `fits`, which answers
    // whether the name agrees with the encoding the input is read in; a name it refuses is a
    // violation (28158) at the name. Set before the first Feed.
    void SetEncodingCheck(std::function<bool(std::string_view)> fits) { m_encodingFits = std::move(fits); }
    // Whether Finish has been called.
    bool Finished() const noexcept { return m_finished; }
    // Whether checkers made from now on may search text with the processor's wider vectors
    // where it has them (the default), so that tests can run the narrower search too.
    static void AllowWideScans(bool allowed) noexcept;

private:
    struct Binding {
        std::string prefix;
        std::string uri;
    };
    struct Attribute {
        std::string_view name;
        std::string_view value;
        std::size_t offset;
        std::uint32_t hash;         // of the name, to tell most names apart at once
        std::string_view uri = {};  // a prefixed name's namespace and local part
        std::string_view local = {};
    };
    struct OpenElement {
        std::uint32_t nameStart;  // in m_openNames
        std::uint32_t nameLength;
        std::uint32_t bindings;  // m_bindings' size when the element opened
    };
    // A start tag with attributes last taken on the quick way, for an element name: the bytes
    // from the end of the name or of a value up to the quote that opens the next value, one
    // piece per attribute. A later tag of the same bytes but for its values has the same
    // names, checked already under the same namespace declarations: only its values are read.
    struct TagShape {
        std::uint64_t version = 0;          // m_bindingsVersion when the shape was taken
        unsigned char pieces[16][16] = {};  // each piece, at most 16 bytes
        std::uint8_t lengths[16] = {};
        std::uint8_t count = 0;  // 0: no shape
        std::uint8_t nameLength = 0;
        unsigned char name[16] = {};
    };
    // Where a construct that did not end in the text held so far was left.
    struct Pending {
        std::size_t from = 0;      // index (from the construct's start) to go on searching at
        char quote = 0;            // inside a quoted literal of a tag or declaration
        unsigned char inside = 0;  // in the document type declaration: 1 comment, 2 PI
        bool subset = false;       // inside the internal subset
    };

    // An entity's replacement text, checked as content where it is referred to.
    StrictChecker(bool utf8, StrictChecker const& parent);
    void CheckFragment(std::string_view text);

    // Checks text from the start; returns how much of it is done with. Stops at the first
    // construct boundary at or after `stopAt`. Throws StrictError at an offset in `text`.
    std::size_t Run(std::string_view text, bool final, std::size_t stopAt);
    // Character data from `pos` up to "<" or "&" (or the end); returns where it stops.
    std::size_t CharacterData(std::string_view text, std::size_t pos, std::size_t end, bool final);
    // The construct that "<" opens at `pos`; returns its end, or npos when it goes on beyond
    // the text held.
    std::size_t Markup(std::string_view text, std::size_t pos, bool final);
    std::size_t Reference(std::string_view text, std::size_t pos, bool final);
    // Inside the root: takes what needs no closer look; returns where the general way goes on.
    std::size_t QuickContent(std::string_view text, std::size_t pos);
    // QuickContent with the searches of `Scanner`; the second with the wider vectors.
    template <class Scanner>
    std::size_t QuickContentWith(std::string_view text, std::size_t pos);
    std::size_t WideQuickContent(std::string_view text, std::size_t pos);
    // A comment whole in the text, "--" only in its end, legal characters only: its end, else 0.
    std::size_t QuickComment(char const* p, std::size_t pos, std::size_t n) const noexcept;
    // A CDATA section whole in the text, legal characters only: its end, else 0.
    std::size_t QuickCData(char const* p, std::size_t pos, std::size_t n) const noexcept;
    // A reference to the internal entity last found well-formed where it was used: its end, else 0.
    std::size_t KnownEntity(char const* p, std::size_t pos, std::size_t n) const noexcept;
    // The end tag of the open element, whole in the text: taken, its end returned; else 0.
    std::size_t QuickEndTag(char const* p, std::size_t pos, std::size_t n);
    // A start or end tag inside the root, whole in `text`, of the common well-formed kind:
    // checked and taken, its end returned; else 0 and nothing changed.
    std::size_t QuickTag(std::string_view text, std::size_t pos);
    // A quick start tag, its name from p[i] to p[nameEnd], of the shape last taken for that
    // name: taken, its end returned; else 0 and nothing changed.
    std::size_t QuickShape(char const* p, std::size_t n, std::size_t i, std::size_t nameEnd);
    // The rest of a quick start tag whose name, from p[i] to p[nameEnd], has its colon (if
    // any) at p[colon].
    std::size_t QuickAttributes(char const* p, std::size_t n, std::size_t i, std::size_t nameEnd, std::size_t colon);
    // The end of a Name of ASCII characters at p[pos] with at most one colon, neither first nor
    // last (its index in `colon`, else 0); 0 when none begins there.
    static std::size_t QuickName(char const* p, std::size_t pos, std::size_t n, std::size_t& colon) noexcept;
    std::size_t FindTagEnd(std::string_view text, std::size_t pos);
    std::size_t FindDoctypeEnd(std::string_view text, std::size_t pos);
    void StartTag(std::string_view tag, std::size_t base);
    void EndTag(std::string_view tag, std::size_t base);
    // Makes `name` the open element; `readable`: how many bytes may be read from `name` on.
    void Push(char const* name, std::size_t length, std::size_t readable, std::size_t bindings);
    // Makes room in m_openNames for a name of `length` bytes and the 16 to spare.
    void GrowNames(std::size_t length);
    // Closes the open element.
    void Close();
    // Drops the namespace declarations from the `kept` first on (out of the way of Close,
    // which mostly has none to drop).
    __attribute__((noinline)) void DropBindings(std::size_t kept);
    void XmlDeclaration(std::string_view declaration, std::size_t base);
    // Checks that `name` is a qualified name whose prefix is bound.
    void Namespaces(std::string_view name, std::size_t base);
    std::string const* Lookup(std::string_view prefix) const;
    // Makes a start tag's element the open one (unless `empty`), its namespace declarations
    // those of m_bindings from `bindingsBefore` on.
    void Open(std::string_view name, bool empty, std::size_t bindingsBefore);
    void CheckEntityContent(StrictEntity const& entity, std::size_t at);
    void CheckValue(std::string_view value, std::size_t base) const;
    [[noreturn]] void Throw(StrictError const& error, std::string_view text) const;
    // Where `offset` in `text` stands, `text` beginning at m_position.
    EInetStreamPosition PositionIn(std::string_view text, std::size_t offset) const noexcept;
    void Advance(std::string_view text, std::size_t length);

    bool m_utf8;
    bool m_wide;  // QuickContent takes the wider searches
    bool m_fragment = false;
    bool m_atStart = true;
    bool m_seenRoot = false;
    bool m_seenDoctype = false;
    bool m_standalone = false;
    bool m_finished = false;
    unsigned int m_depth = 0;  // how many entities this checker's text stands within
    unsigned long long m_replaced = 0;
    std::string m_carry;  // the start of a construct that goes on in the next piece
    Pending m_pending;
    EInetStreamPosition m_position;   // where the first character not yet done with stands
    std::vector<OpenElement> m_open;  // the open elements, the innermost last
    std::string m_openNames;          // their names, one after the other, and 16 bytes to spare
    std::size_t m_namesUsed = 0;      // the bytes of m_openNames that hold names
    std::vector<Binding> m_bindings;
    std::uint64_t m_bindingsVersion = 0;                    // changed whenever m_bindings is
    std::unique_ptr<TagShape[]> m_shapes;                   // by element name, see ShapeSlot; none in an entity
    std::vector<Attribute> m_attributes;                    // the attributes of the tag being checked
    std::unordered_set<std::string_view> m_attributeNames;  // their names, in a tag with many
    std::string m_knownEntity;                              // the name of the entity KnownEntity takes
    char m_knownBlock[16] = {};                             // a shorter one with its ";", for one compare
    std::unique_ptr<StrictDtd> m_ownDtd;
    StrictDtd const* m_dtd = nullptr;
    std::function<bool(std::string_view)> m_encodingFits;  // see SetEncodingCheck
};

}  // namespace vovoze::detail
