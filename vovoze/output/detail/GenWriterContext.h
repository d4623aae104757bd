// The state shared by a streaming writer and the children opened below it: the text of the step
// being composed, the stream's line-end and indentation texts, recycled child storage, and the
// writing of closed subtrees straight from a tree.
//
// Text is composed in one growing buffer and sent to the stream in one Send when the outermost
// step ends, so the stream receives each step in one piece and the writer makes no call to the
// stream per tag. The composer mirrors the stream's line-start rule: a line end is added only
// when the text does not already stand at a line start, and any other text clears the flag; the
// stream's own flag is brought up to date at each send.
#pragma once

#include <vovoze/imported/EInetStream.h>
#include <vovoze/imported/EVariant.h>
#include <vovoze/output/detail/XMLEscape.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/FNamedArray.h>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

class EXMLElement;
class EXMLPI;

namespace vovoze::detail {

class GenWriterContext {
public:
    // Text sent to `stream` (none when null: the text is dropped).
    explicit GenWriterContext(EInetOStream* stream);
    GenWriterContext(GenWriterContext const&) = delete;
    GenWriterContext& operator=(GenWriterContext const&) = delete;
    ~GenWriterContext();

    EInetOStream* Stream() const noexcept { return m_stream; }

    // --- Steps ---

    // Opens a step; the outermost one starts from the stream's line-start flag.
    void Begin() noexcept
    {
        if (m_depth++ == 0) m_lineStart = m_stream ? m_stream->lineStart : true;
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
        if (--m_depth == 0) m_size = 0;
    }
    // Sends what is composed now when it has grown past `threshold` bytes (long tree writes).
    void SendIfLarger(size_t threshold)
    {
        if (m_size > threshold) Send();
    }

    // --- Text ---

    void Put(char const* text, size_t length)
    {
        if (!length) return;
        m_size = static_cast<size_t>(CopyBytes(Room(length), text, length) - m_text);
        m_lineStart = false;
    }
    void Put(Chaine const& text) { Put(text.c_str(), text.Length()); }
    template <size_t N>
    void PutLiteral(char const (&text)[N])
    {
        Put(text, N - 1);
    }
    // `text` with " & ' < > as entities and control bytes other than tab, LF and CR as "???".
    void PutEscaped(std::string_view text);
    // The value's text (EVariant::AsChaine), escaped.
    void PutValue(EVariant const& value);
    // The same unless the value is empty (EVariant::IsEmpty).
    void PutValueUnlessEmpty(EVariant const& value);
    // The stream's SendEol(false): the line end unless at a line start.
    void EndLine()
    {
        if (m_lineStart) return;
        Put(LineEnd());
        m_lineStart = true;
    }
    // The writer's SendTabs: EndLine, then the indentation of `level` unless it is 0xFFFFFFFF.
    void StartLine(unsigned int level)
    {
        EndLine();
        if (level != 0xFFFFFFFFu) Put(Indentation(level));
    }
    bool AtLineStart() const noexcept { return m_lineStart; }

    // --- Markup ---

    // `<name attr="value"...>`, or `<name .../>` and a line end when `empty`, on a new line.
    void StartTag(Chaine const& name, FNamedArray<EVariant> const& attributes, unsigned int level, bool empty);
    void StartTag(Chaine const& name, std::vector<std::pair<Chaine, EVariant>> const& attributes, unsigned int level,
                  bool empty);
    // `</name>` (indented when at a line start) and a line end.
    void EndTag(Chaine const& name, unsigned int level);
    // `<?target data?>` on a line of its own.
    void ProcessingInstruction(EXMLPI const& pi, unsigned int level);

    // Writes `element` as a child just opened below an element whose start tag has been sent,
    // with its content and all its children, and closes it: exactly the text that a child writer
    // at `level` given the element's content (operator<<=) and then closed would send, without
    // making the writers. Uses an explicit stack, so any depth is fine.
    void WriteClosed(EXMLElement const& element, unsigned int level);

    // --- Child storage ---

    void* TakeBlock(size_t size);
    void GiveBlock(void* block) noexcept;

    using AttributeTable = std::vector<std::pair<Chaine, EVariant>>;
    // An empty attribute table, with the storage of one given back before when there is one.
    AttributeTable TakeTable() noexcept;
    // Empties `table` and keeps its storage for TakeTable.
    void GiveTable(AttributeTable& table) noexcept;

private:
    // Room for `length` more bytes at the end of the text.
    char* Room(size_t length)
    {
        if (m_capacity - m_size < length) Grow(length);
        return m_text + m_size;
    }
    Chaine const& LineEnd()
    {
        if (!m_lineEndKnown) FetchLineEnd();
        return m_lineEnd;
    }
    Chaine const& Indentation(unsigned int level)
    {
        if (level < kCachedLevels && (m_levelsKnown & (1ull << level))) return m_indentation[level];
        return FetchIndentation(level);
    }
    void FetchLineEnd();
    Chaine const& FetchIndentation(unsigned int level);
    void Grow(size_t length);
    template <class Table>
    void StartTagOf(Chaine const& name, Table const& attributes, unsigned int level, bool empty);
    void Send();

    struct Frame {
        EXMLElement const* element;
        unsigned int count;  // its children
        unsigned int next;   // the next child to write
        unsigned int level;
        int state;           // as a writer's send state
    };
    void Open(EXMLElement const& element, unsigned int level);
    void FrameStartTag(Frame& frame, bool empty);
    void FrameValue(Frame& frame);
    void FrameEnd(Frame& frame);

    EInetOStream* m_stream;
    char* m_text = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    unsigned int m_depth = 0;
    bool m_lineStart = true;

    static constexpr unsigned int kCachedLevels = 64;
    bool m_lineEndKnown = false;
    Chaine m_lineEnd;
    unsigned long long m_levelsKnown = 0;  // bit per cached level
    Chaine m_indentation[kCachedLevels];
    Chaine m_deepIndentation;

    std::vector<void*> m_blocks;
    std::vector<AttributeTable> m_tables;
    std::vector<Frame> m_frames;
};

}  // namespace vovoze::detail
