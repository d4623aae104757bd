// The state shared by a streaming writer and the children opened below it: the text of the step
// being composed, the stream's line-end and indentation texts, the destination's encoding (for
// the check of names), recycled child storage, and the writing of closed subtrees straight from
// a tree.
//
// Text is composed in one buffer of bounded size and sent to the stream in one Send when the
// outermost step ends, so the stream receives each step in one piece and the writer makes no
// call to the stream per tag. A step whose text outgrows the buffer (a large closed subtree, the
// closing lines of a deep path, a long value) is sent in pieces of about kPiece bytes as it is
// composed: the writer's memory is its open path and this buffer, whatever the step. The
// composer mirrors the stream's line-start rule: a line end is added only when the text does not
// already stand at a line start, and any other text clears the flag; the stream's own flag is
// brought up to date at each send.
//
// Inside the content of an element where xml:space="preserve" holds, every white space character
// is the element's text: there the calls that lay the text out (line ends, indentation) take a
// `preserved` flag and write nothing, so that content comes out as compact writing writes it.
#pragma once

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetStream.h>
#include <vovoze/imported/EVariant.h>
#include <vovoze/output/detail/XMLEscape.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/FNamedArray.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class EXMLElement;
class EXMLPI;

namespace vovoze::detail {

class GenWriterContext {
public:
    // A step's text is sent once it outgrows this many bytes.
    static constexpr size_t kPiece = 64 * 1024;

    // Text sent to `stream` (none when null: the text is dropped).
    explicit GenWriterContext(EInetOStream* stream);
    GenWriterContext(GenWriterContext const&) = delete;
    GenWriterContext& operator=(GenWriterContext const&) = delete;
    ~GenWriterContext();

    // A context for `stream`: the one this thread gave back last (with its buffers), or a new
    // one. Writing many small documents then costs no allocation per document.
    static GenWriterContext* Make(EInetOStream* stream);
    // Gives a context from Make back (kept for the thread's next Make, its storage trimmed to a
    // few blocks and buffers of bounded size), or destroys it.
    static void Release(GenWriterContext* context) noexcept;

    EInetOStream* Stream() const noexcept { return m_stream; }

    // --- Steps ---

    // Opens a step; the outermost one starts from the stream's line-start flag.
    void Begin() noexcept
    {
        if (m_depth++ == 0) {
            m_lineStart = m_stream ? m_stream->lineStart : true;
        }
    }
    // Closes a step; the outermost one sends the text composed (stream failures pass on, the
    // text is not kept for a second attempt).
    void End()
    {
        if (--m_depth == 0) Send();
    }
    // Closes a step that failed; the outermost one drops the text composed.
    void Abort() noexcept
    {
        if (--m_depth == 0) {
            m_size = 0;
            if (m_window) CloseWindow();
        }
    }
    // --- Names ---

    // Throws EInetException naming `name` unless it can stand as an element name (empty is
    // allowed: such an element writes no tags), an attribute name or a processing instruction
    // target: not empty, none of < > & " ' = / white space or control bytes, and every character
    // one the destination's encoding can hold (a name cannot be written as a reference).
    void CheckElementName(Chaine const& name)
    {
        if (!name.IsEmpty() && !PlainName(name)) CheckName(name, "element");
    }
    void CheckAttributeName(Chaine const& name)
    {
        if (name.IsEmpty() || !PlainName(name)) CheckName(name, "attribute");
    }
    // The target as a name, and data without "?>" (which would end the instruction early).
    void CheckProcessingInstruction(EXMLPI const& pi);

    // --- Text ---

    // Text of the library (converted into UTF-8 on its way when the destination is UTF-8).
    void Put(char const* text, size_t length)
    {
        if (!length) return;
        if (length > kPiece) {
            PutLong(text, length);
            return;
        }
        char* out = Room(m_toUtf8 ? 3 * length : length);
        bool high;
        char* end = CopyBytesSeeingHigh(out, text, length, high);
        if (high && m_toUtf8) end = CopyUtf8(out, text, length);
        m_size = static_cast<size_t>(end - m_text);
        m_lineStart = false;
    }
    void Put(Chaine const& text) { Put(text.c_str(), text.Length()); }
    // ASCII text, never converted.
    void PutAscii(char const* text, size_t length)
    {
        char* out = Room(length);
        m_size = static_cast<size_t>(CopyBytes(out, text, length) - m_text);
        m_lineStart = false;
    }
    template <size_t N>
    void PutLiteral(char const (&text)[N])
    {
        PutAscii(text, N - 1);
    }
    // `text` with " & ' < > as entities and control bytes other than tab, LF and CR as "???";
    // with kXMLAttributeEscape, tab, LF and CR as references too (`table` is one of those two).
    void PutEscaped(std::string_view text, XMLEscapeTable const& table = kXMLEscape);
    // The value's text (EVariant::AsChaine), escaped.
    void PutValue(EVariant const& value, XMLEscapeTable const& table = kXMLEscape);
    // The same unless the value is empty (EVariant::IsEmpty).
    void PutValueUnlessEmpty(EVariant const& value);
    // The stream's SendEol(false): the line end unless at a line start or `preserved`.
    void EndLine(bool preserved = false)
    {
        if (m_lineStart || preserved) return;
        PutOut(LineEnd());
        m_lineStart = true;
    }
    // The writer's SendTabs: EndLine, then the indentation of `level` unless it is 0xFFFFFFFF;
    // nothing when `preserved`. The usual levels take one copy of the line end and indentation
    // together.
    void StartLine(unsigned int level, bool preserved)
    {
        if (preserved) return;
        if (level >= kCachedLevels) {
            StartDeepLine(level);
            return;
        }
        std::string const& text = LineStart(level);
        size_t const skip = m_lineStart ? m_lineEnd.size() : 0;
        PutOut(text.data() + skip, text.size() - skip);
        m_lineStart = text.size() == m_lineEnd.size();
    }
    bool AtLineStart() const noexcept { return m_lineStart; }

    // --- Markup ---

    // `<name attr="value"...>`, or `<name .../>` and a line end when `empty`, on a new line
    // unless `preserved` (xml:space="preserve" holds where the tag stands). Returns whether
    // preserve holds inside the element: its own xml:space ("preserve" or "default") decides,
    // any other value or none keeps `preserved`.
    // The names of a tree's element are checked here; a writer's own names were checked when
    // they were given to it.
    bool StartTag(Chaine const& name, FNamedArray<EVariant> const& attributes, unsigned int level, bool empty,
                  bool preserved);
    bool StartTag(Chaine const& name, std::vector<std::pair<Chaine, EVariant>> const& attributes, unsigned int level,
                  bool empty, bool preserved);
    // `</name>` (indented when at a line start, unless `inside` preserve holds) and a line end
    // (unless `outside` it holds).
    void EndTag(Chaine const& name, unsigned int level, bool inside, bool outside);
    // `<?target data?>` on a line of its own unless `preserved` (checked first).
    void ProcessingInstruction(EXMLPI const& pi, unsigned int level, bool preserved);

    // Writes `element` as a child just opened below an element whose start tag has been sent,
    // with its content and all its children, and closes it: exactly the text that a child writer
    // at `level` given the element's content (operator<<=) and then closed would send, without
    // making the writers. `preserved`: xml:space="preserve" holds in the parent's content. Uses
    // an explicit stack, so any depth is fine.
    void WriteClosed(EXMLElement const& element, unsigned int level, bool preserved);

    // --- Child storage ---

    void* TakeBlock(size_t size);
    void GiveBlock(void* block) noexcept;

    using AttributeTable = std::vector<std::pair<Chaine, EVariant>>;
    using AttributeSlots = std::vector<unsigned int>;
    // An empty attribute table, with the storage of one given back before when there is one.
    AttributeTable TakeTable() noexcept;
    // Empties `table` and keeps its storage for TakeTable.
    void GiveTable(AttributeTable& table) noexcept;
    // The same for the index of a table.
    AttributeSlots TakeSlots() noexcept;
    void GiveSlots(AttributeSlots& slots) noexcept;

private:
    // Room for `length` more bytes at the end of the text (what is composed may be sent first).
    char* Room(size_t length)
    {
        if (m_capacity - m_size < length) MakeRoom(length);
        return m_text + m_size;
    }
    // The stream's line end, as it goes out (converted when the text goes out as UTF-8).
    std::string const& LineEnd()
    {
        if (!m_lineEndKnown) FetchLineEnd();
        return m_lineEnd;
    }
    // The line end and the indentation of `level` (below kCachedLevels), as they go out.
    std::string const& LineStart(unsigned int level)
    {
        if (m_levelsKnown & (1ull << level)) return m_lineStarts[level];
        return FetchLineStart(level);
    }
    // Bytes that go out as they are (already converted).
    void PutOut(char const* text, size_t length)
    {
        if (!length) return;
        char* out = Room(length);
        m_size = static_cast<size_t>(CopyBytes(out, text, length) - m_text);
    }
    void PutOut(std::string const& text) { PutOut(text.data(), text.size()); }
    // Starts again on `stream`, as a new context would, keeping the storage (and the line-end
    // and indentation texts when the stream's layout is known to give the same ones).
    void Reset(EInetOStream* stream);
    // Frees the storage beyond what a few small documents need.
    void Trim() noexcept;
    void FetchLineEnd();
    std::string const& FetchLineStart(unsigned int level);
    // StartLine at a level whose indentation is asked of the stream each time.
    void StartDeepLine(unsigned int level);
    // `text` as it goes out: converted into UTF-8 when the text goes out as UTF-8.
    std::string OutgoingText(Chaine const& text) const;
    // Sends what is composed when the buffer would grow past kPiece, then grows it if needed;
    // toward a string, the rest of a step that grows past kPiece goes on in a window at the
    // string's end instead, when it can.
    void MakeRoom(size_t length);
    // Composes the text from here on straight at the end of m_direct's string, in a window of
    // the own buffer's size; false when that cannot be done now (a buffering bracket is open on
    // the stream the text goes to, or the string would pass its longest length).
    bool OpenWindow();
    // Makes what is composed in the window part of the string, as a send of it would.
    void CommitWindow();
    // Leaves the window (what it holds and was not committed is dropped): the own buffer again.
    void CloseWindow() noexcept;
    // The same after CommitWindow (nothing left to drop).
    void LeaveWindow() noexcept;
    // Sends what is composed, then `text` itself, without copying it into the buffer.
    void PutLong(char const* text, size_t length);
    // Writes a name (or another short text) at `out`, converted when the text goes out as UTF-8
    // (room for 3 bytes a byte then).
    char* CopyText(char* out, Chaine const& text) const noexcept
    {
        bool high;
        char* end = CopyBytesSeeingHigh(out, text.c_str(), text.Length(), high);
        return high && m_toUtf8 ? CopyUtf8(out, text.c_str(), text.Length()) : end;
    }
    // CopyText of a name that is checked on its way (CheckElementName or CheckAttributeName as
    // `kind` says; never the empty element name, which writes no tag).
    [[gnu::always_inline]] char* CopyCheckedName(char* out, Chaine const& name, char const* kind)
    {
        if (PlainName(name) && !name.IsEmpty()) return CopyBytes(out, name.c_str(), name.Length());
        CheckName(name, kind);
        return CopyText(out, name);
    }
    // The room CopyText needs for `text`.
    size_t TextRoom(Chaine const& text) const noexcept { return (m_toUtf8 ? 3 : 1) * size_t(text.Length()); }
    // `table`, or its twin that also converts into UTF-8 when the text goes out as UTF-8.
    XMLEscapeTable const& Escaping(XMLEscapeTable const& table) const noexcept
    {
        if (!m_toUtf8) return table;
        return &table == &kXMLAttributeEscape ? kXMLAttributeEscapeUtf8 : kXMLEscapeUtf8;
    }
    // Sends `size` bytes to `to` (the sink, or the encoding filter), in pieces of kPiece bytes.
    void SendBytes(EInetOStream* to, char const* text, size_t size);
    // Sends UTF-8 text bound for a UTF-8 destination as the encoding filter would send it: each
    // invalid sequence as "?" (mended in place), every valid one unchanged.
    void SendChecked(char* text, size_t size);
    // Throws unless `name` passes (the slow path, also for names with bytes from 0x80 on).
    void CheckName(Chaine const& name, char const* kind);
    // True when `name` holds only bytes below 0x80 that may stand in a name (the others take
    // the slow path).
    // A name may not begin with "?" or "!": after "<" they open a processing instruction or a
    // declaration, not an element.
    bool PlainName(Chaine const& name) const noexcept
    {
        return NameByteMask(name.c_str(), name.Length()) == 0 && !OpensMarkup(name);
    }
    static bool OpensMarkup(Chaine const& name) noexcept
    {
        return !name.IsEmpty() && (name.View()[0] == '?' || name.View()[0] == '!');
    }
    // Why a name with bytes from 0x80 on cannot be written (an invalid sequence, a control
    // character, a character the destination cannot hold), or null when it can.
    char const* WideNameProblem(Chaine const& name);
    template <class Table>
    [[gnu::always_inline]] bool StartTagOf(Chaine const& name, Table const& attributes, unsigned int level, bool empty,
                                           bool preserved);
    // PutEscaped's work, made part of its callers in this file (the values of a tree).
    [[gnu::always_inline]] void PutTextValue(std::string_view text, XMLEscapeTable const& table);
    // EndTag's work, made part of its callers in this file (a closed element's end tag is the
    // writer's most frequent step).
    [[gnu::always_inline]] void EndTagHere(Chaine const& name, unsigned int level, bool inside, bool outside);
    void Send();

    struct Frame {
        EXMLElement const* element;
        EXMLElement const* children;  // its children, one after the other
        unsigned int count;           // how many
        unsigned int next;            // the next child to write
        unsigned int level;
        int state;     // as a writer's send state
        bool outside;  // xml:space="preserve" holds where its tags stand
        bool inside;   // it holds in its content (known once the start tag is sent)
    };
    // The steps of WriteClosed's loop, made part of it.
    [[gnu::always_inline]] void Open(EXMLElement const& element, unsigned int level, bool preserved);
    void FrameStartTag(Frame& frame, bool empty);
    [[gnu::always_inline]] void FrameValue(Frame& frame);
    [[gnu::always_inline]] void FrameEnd(Frame& frame);

    EInetOStream* m_stream;
    // Where the bytes go: `m_stream`, or, toward UTF-8, the destination of its encoding filter
    // (the writer then converts Windows-1252 text as it escapes, or checks UTF-8 text as it
    // sends it, and the filter is not used).
    EInetOStream* m_sink = nullptr;
    bool m_toUtf8 = false;
    // UTF-8 text bound for UTF-8: sent past the filter once checked (SendChecked); m_viaFilter
    // while the filter may hold an unfinished sequence of the last piece.
    bool m_checkUtf8 = false;
    bool m_viaFilter = false;
    // What the text is converted into on its way (5: nothing, the library's own text).
    EInetEncodedBuffer::eType m_destination = EInetEncodedBuffer::eNative;
    // Names found to be held by the destination (only names with bytes from 0x80 on are tried).
    std::vector<std::string> m_heldNames;
    Chaine m_reason;  // the text WideNameProblem gives when it names the encoding
    // True when the destination holds every character of the library's text (no name needs
    // the check of the destination's encoding).
    bool m_holdsAll = true;
    // Where the text is composed: the own buffer, or a window at the end of m_direct's string.
    char* m_text = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    char* m_ownText = nullptr;
    size_t m_ownCapacity = 0;
    // The string stream that m_sink passes the bytes on to unchanged (through layout filters or
    // plain filters of exactly those classes), when the text goes there as it is composed (not
    // checked on its way as UTF-8 text is): then the text of a large step is composed in the
    // string's buffer and counts as sent when the step ends, without a copy of each piece.
    EInetChaineOStream* m_direct = nullptr;
    bool m_window = false;
    unsigned int m_windowBase = 0;  // the string's length when the window was opened
    unsigned int m_depth = 0;
    bool m_lineStart = true;

    static constexpr unsigned int kCachedLevels = 64;
    // The line-end and indentation texts of the streams the library's own classes make up, known
    // without asking them: the writer keeps such texts from one document to the next.
    enum class Layout : unsigned char {
        eAsked,     // another stream: its texts are asked for by each writer
        eCompact,   // no line ends, no indentation
        eLines,     // line ends, no indentation
        eIndented,  // line ends, a tab per level
    };
    static Layout LayoutOf(EInetOStream const* stream) noexcept;
    // The string stream that `sink` passes its bytes on to unchanged (itself included), or null.
    static EInetChaineOStream* StringBehind(EInetOStream* sink) noexcept;
    // The layout whose texts the cached ones are (eAsked: those of the last stream only).
    Layout m_layout = Layout::eAsked;
    bool m_lineEndKnown = false;
    std::string m_lineEnd;
    unsigned long long m_levelsKnown = 0;  // bit per cached level
    // Per level, the line end followed by the level's indentation, as they go out.
    std::string m_lineStarts[kCachedLevels];

    std::vector<void*> m_blocks;
    std::vector<AttributeTable> m_tables;
    std::vector<AttributeSlots> m_slots;
    std::vector<Frame> m_frames;
};

}  // namespace vovoze::detail
