#include <vovoze/output/detail/GenWriterContext.h>

#include <vovoze/model/EXMLElement.h>
#include <vovoze/model/EXMLPI.h>
#include <vovoze/output/detail/XMLEscape.h>

#include <charconv>
#include <cstdlib>
#include <new>

namespace vovoze::detail {

namespace {

bool IsEmptyValue(EVariant const& value)
{
    Chaine const* text = value.TextIfText();
    return text ? text->IsEmpty() : value.IsEmpty();
}

}  // namespace

GenWriterContext::GenWriterContext(EInetOStream* stream) : m_stream(stream) {}

GenWriterContext::~GenWriterContext()
{
    std::free(m_text);
    for (void* block : m_blocks) ::operator delete(block);
}

void GenWriterContext::Grow(size_t length)
{
    size_t capacity = m_capacity ? m_capacity * 2 : 4096;
    while (capacity - m_size < length) capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(m_text, capacity));
    if (!grown) throw std::bad_alloc();
    m_text = grown;
    m_capacity = capacity;
}

void GenWriterContext::Send()
{
    size_t size = m_size;
    m_size = 0;  // taken first: a failing stream never sees this text twice
    if (!m_stream) return;
    bool lineStart = m_lineStart;
    try {
        for (size_t done = 0; done < size;) {
            size_t piece = size - done;
            if (piece > 0x40000000u) piece = 0x40000000u;
            m_stream->Send(m_text + done, static_cast<unsigned int>(piece));
            done += piece;
        }
    } catch (...) {
        m_stream->lineStart = lineStart;
        throw;
    }
    m_stream->lineStart = lineStart;
}

Chaine const& GenWriterContext::LineEnd()
{
    if (!m_lineEndKnown) {
        if (m_stream) m_lineEnd = m_stream->GetEOLData();
        m_lineEndKnown = true;
    }
    return m_lineEnd;
}

Chaine const& GenWriterContext::Indentation(unsigned int level)
{
    if (!m_stream) return m_deepIndentation;  // stays empty: nothing is sent without a stream
    if (level >= kCachedLevels) {
        m_deepIndentation = m_stream->GetTabData(level);
        return m_deepIndentation;
    }
    unsigned long long bit = 1ull << level;
    if (!(m_levelsKnown & bit)) {
        m_indentation[level] = m_stream->GetTabData(level);
        m_levelsKnown |= bit;
    }
    return m_indentation[level];
}

void GenWriterContext::PutEscaped(std::string_view text)
{
    ForEachEscapedPiece(text, [this](char const* piece, unsigned int length) { Put(piece, length); });
}

void GenWriterContext::PutValue(EVariant const& value)
{
    if (Chaine const* text = value.TextIfText()) {
        PutEscaped(text->View());
        return;
    }
    // Numbers and booleans in the text forms of AsChaine, without building a string.
    if (!value.IsAttached()) {
        char digits[24];
        switch (value.Type()) {
        case EVariant::eInt:
        case EVariant::eInt64: {
            auto end = std::to_chars(digits, digits + sizeof digits, value.AsInt64()).ptr;
            Put(digits, static_cast<size_t>(end - digits));
            return;
        }
        case EVariant::eUInt64: {
            auto end = std::to_chars(digits, digits + sizeof digits, value.AsUInt64()).ptr;
            Put(digits, static_cast<size_t>(end - digits));
            return;
        }
        case EVariant::eBool:
            if (value.AsBool()) PutLiteral("true");
            else PutLiteral("false");
            return;
        default: break;
        }
    }
    Chaine text = value.AsChaine();
    PutEscaped(text.View());
}

void GenWriterContext::PutValueUnlessEmpty(EVariant const& value)
{
    if (Chaine const* text = value.TextIfText()) {
        PutEscaped(text->View());
        return;
    }
    if (!value.IsEmpty()) PutValue(value);
}

void GenWriterContext::StartTag(Chaine const& name, FNamedArray<EVariant> const& attributes, unsigned int level,
                                bool empty)
{
    StartLine(level);
    PutLiteral("<");
    Put(name);
    unsigned int count = attributes.Size();
    for (unsigned int i = 0; i < count; ++i) {
        PutLiteral(" ");
        Put(attributes.NameAt(i));
        PutLiteral("=\"");
        PutValue(attributes.ValueAt(i));
        PutLiteral("\"");
    }
    if (empty) {
        PutLiteral("/>");
        EndLine();
    } else {
        PutLiteral(">");
    }
}

void GenWriterContext::EndTag(Chaine const& name, unsigned int level)
{
    if (m_lineStart) StartLine(level);
    PutLiteral("</");
    Put(name);
    PutLiteral(">");
    EndLine();
}

void GenWriterContext::ProcessingInstruction(EXMLPI const& pi, unsigned int level)
{
    StartLine(level);
    PutLiteral("<?");
    Put(pi.Target());
    if (!pi.Data().IsEmpty()) {
        PutLiteral(" ");
        Put(pi.Data());
    }
    PutLiteral("?>");
    EndLine();
}

// ---------------------------------------------------------------- closed subtrees

// Each frame follows the send states of the writer it stands for: a fresh child takes the
// element's attributes (it has none of its own, so they are the element's, in order), its
// processing instructions (which send its start tag), then its value; each child added sends
// the start tag and value first; closing sends the empty form when nothing was sent and the
// value is empty.

void GenWriterContext::Open(EXMLElement const& element, unsigned int level)
{
    m_frames.push_back({&element, 0, level, 0});
    EXMLPIList const& pis = element.ProcessingInstructions();
    if (pis.IsEmpty()) return;
    FrameStartTag(m_frames.back(), false);
    unsigned int count = pis.Size();
    for (unsigned int i = 0; i < count; ++i) ProcessingInstruction(pis[i], level);
}

void GenWriterContext::FrameStartTag(Frame& frame, bool empty)
{
    if (frame.state != 0) return;
    EXMLElement const& element = *frame.element;
    if (!element.Name().IsEmpty()) StartTag(element.Name(), element.Attributes(), frame.level, empty);
    frame.state = empty ? 3 : 1;
}

void GenWriterContext::FrameValue(Frame& frame)
{
    if (frame.state >= 2) return;
    FrameStartTag(frame, false);
    PutValueUnlessEmpty(frame.element->Value());
    frame.state = 2;
}

void GenWriterContext::FrameEnd(Frame& frame)
{
    EXMLElement const& element = *frame.element;
    if (frame.state == 0 && IsEmptyValue(element.Value())) {
        FrameStartTag(frame, true);
        return;
    }
    FrameValue(frame);
    if (!element.Name().IsEmpty()) EndTag(element.Name(), frame.level);
}

void GenWriterContext::WriteClosed(EXMLElement const& element, unsigned int level)
{
    size_t const base = m_frames.size();
    struct Unwind {
        std::vector<Frame>& frames;
        size_t base;
        ~Unwind() { frames.resize(base); }
    } unwind{m_frames, base};

    Open(element, level);
    while (m_frames.size() > base) {
        Frame& frame = m_frames.back();
        EXMLElement const& current = *frame.element;
        if (frame.next < current.Size()) {
            // Add(child): this element's start tag and value first, then a new line.
            FrameValue(frame);
            EndLine();
            EXMLElement const& child = current[frame.next++];
            Open(child, frame.level + 1);  // may move the frames: `frame` is not used after this
        } else {
            FrameEnd(frame);
            m_frames.pop_back();
        }
    }
}

// ---------------------------------------------------------------- child storage

void* GenWriterContext::TakeBlock(size_t size)
{
    if (m_blocks.empty()) return ::operator new(size);
    void* block = m_blocks.back();
    m_blocks.pop_back();
    return block;
}

void GenWriterContext::GiveBlock(void* block) noexcept
{
    try {
        m_blocks.push_back(block);
    } catch (...) {
        ::operator delete(block);
    }
}

}  // namespace vovoze::detail
