#include <vovoze/output/detail/GenWriterContext.h>

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/imported/EInetComputeSizeOStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/imported/detail/Codec.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/model/EXMLPI.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>
#include <vovoze/output/detail/TreePrefetch.h>
#include <vovoze/output/detail/XMLEscape.h>
#include <vovoze/support/TextCodePage.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <new>
#include <typeinfo>

namespace vovoze::detail {

namespace {

// Texts up to this length are escaped straight into the buffer (6 bytes of room per byte).
constexpr size_t kDirectEscape = 16 * 1024;

// How many names held by the destination are remembered.
constexpr size_t kHeldNames = 64;

// The name as a message shows it: bytes below 0x20 and 0x7F as \xNN.
Chaine Printable(Chaine const& name)
{
    Chaine shown;
    for (unsigned int i = 0; i < name.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F)
            shown += Chaine::Format("\\x%02X", c);
        else
            shown.Append(name.c_str() + i, 1);
    }
    return shown;
}

bool IsEmptyValue(EVariant const& value)
{
    Chaine const* text = value.TextIfText();
    return text ? text->IsEmpty() : value.IsEmpty();
}

// Applies an attribute of a start tag to `preserved` (whether xml:space="preserve" holds): an
// xml:space of "preserve" turns it on, one of "default" off, anything else leaves it.
inline void ApplySpaceRule(Chaine const& name, EVariant const& value, bool& preserved)
{
    if (name.Length() != 9 || name.View() != "xml:space") return;
    Chaine const* text = value.TextIfText();
    if (!text) return;
    if (text->View() == "preserve")
        preserved = true;
    else if (text->View() == "default")
        preserved = false;
}

}  // namespace

namespace {

// Whether `type` is exactly T, told by the identity of the type record: the library's own
// classes have one record each, so this is the usual answer without comparing names; a copy of
// the record made elsewhere only takes the slower way a stream of another class takes.
template <class T>
bool Is(std::type_info const& type) noexcept
{
    return &type == &typeid(T);
}

// The context this thread gave back last; destroyed with the thread.
thread_local GenWriterContext* t_spare = nullptr;
thread_local bool t_spareGone = false;
struct SpareKeeper {
    ~SpareKeeper()
    {
        delete t_spare;
        t_spare = nullptr;
        t_spareGone = true;
    }
};
thread_local SpareKeeper t_spareKeeper;

// Storage a spare context keeps.
constexpr size_t kSpareText = 256 * 1024;
constexpr size_t kSpareItems = 64;

}  // namespace

GenWriterContext* GenWriterContext::Make(EInetOStream* stream)
{
    if (GenWriterContext* spare = t_spare) {
        t_spare = nullptr;
        try {
            spare->Reset(stream);
        } catch (...) {
            delete spare;
            throw;
        }
        return spare;
    }
    return new GenWriterContext(stream);
}

void GenWriterContext::Release(GenWriterContext* context) noexcept
{
    if (!context) return;
    if (t_spareGone || t_spare || context->m_depth != 0) {
        delete context;
        return;
    }
    (void)&t_spareKeeper;  // made on first use, so that it destroys the spare with the thread
    context->Trim();
    t_spare = context;
}

void GenWriterContext::Trim() noexcept
{
    m_size = 0;
    if (m_window) CloseWindow();
    if (m_ownCapacity > kSpareText) {
        std::free(m_ownText);
        m_ownText = nullptr;
        m_ownCapacity = 0;
    }
    m_text = m_ownText;
    m_capacity = m_ownCapacity;
    while (m_blocks.size() > kSpareItems) {
        ::operator delete(m_blocks.back());
        m_blocks.pop_back();
    }
    if (m_tables.size() > kSpareItems) m_tables.resize(kSpareItems);
    if (m_slots.size() > kSpareItems) m_slots.resize(kSpareItems);
    if (m_frames.capacity() > 4096) std::vector<Frame>().swap(m_frames);
    m_heldNames.clear();
}

void GenWriterContext::Reset(EInetOStream* stream)
{
    m_stream = stream;
    m_size = 0;
    m_depth = 0;
    m_lineStart = true;
    Layout const layout = LayoutOf(stream);
    if (layout == Layout::eAsked || layout != m_layout) {
        // Texts of another layout, or of a stream that may answer otherwise this time.
        m_lineEndKnown = false;
        m_levelsKnown = 0;
    }
    m_layout = layout;
    m_destination = EInetEncodedBuffer::eNative;
    m_heldNames.clear();
    m_sink = stream;
    m_toUtf8 = false;
    m_checkUtf8 = false;
    m_viaFilter = false;
    EInetEncodeFOStream* filter = nullptr;
    if (stream) {
        // The writer's own filter is of exactly that class: no search of the class tree for it.
        filter = Is<EInetEncodeFOStream>(typeid(*stream)) ? static_cast<EInetEncodeFOStream*>(stream)
                                                          : dynamic_cast<EInetEncodeFOStream*>(stream);
    }
    if (filter) {
        m_destination = filter->EncodedType();
        // Toward UTF-8 the filter is passed by: Windows-1252 text is converted while it is
        // escaped, UTF-8 text is checked when it is sent (see SendChecked).
        if (m_destination == EInetEncodedBuffer::eUTF8 && filter->Destination()) {
            m_sink = filter->Destination();
            (ETextCodePage::IsUtf8() ? m_checkUtf8 : m_toUtf8) = true;
        }
    }
    m_window = false;
    m_text = m_ownText;
    m_capacity = m_ownCapacity;
    m_direct = nullptr;
    if (!m_checkUtf8 && (m_sink != stream || !filter)) m_direct = StringBehind(m_sink);
    // Unicode and Windows-1252 destinations hold every character of Windows-1252 text; the
    // others are asked, and so is every destination for UTF-8 text.
    if (ETextCodePage::IsUtf8()) {
        m_holdsAll = false;
        return;
    }
    switch (m_destination) {
    case EInetEncodedBuffer::eDetect:
    case EInetEncodedBuffer::eUTF8:
    case EInetEncodedBuffer::eUTF16BE:
    case EInetEncodedBuffer::eUTF16LE:
    case EInetEncodedBuffer::eSettings:
    case EInetEncodedBuffer::eNative:
        m_holdsAll = true;
        break;
    default:
        m_holdsAll = false;
        break;
    }
}

GenWriterContext::Layout GenWriterContext::LayoutOf(EInetOStream const* stream) noexcept
{
    // Only streams of exactly these classes are recognised: a class derived from one of them
    // may answer with texts of its own. The filters pass the question on to their destination;
    // the layout filter answers for itself as its flags say.
    bool tabs = true;
    while (stream) {
        std::type_info const& type = typeid(*stream);
        if (Is<EInetEncodeFOStream>(type) || Is<EInetFilterOStream>(type)) {
            stream = static_cast<EInetFilterOStream const*>(stream)->Destination();
        } else if (Is<EXMLOptimizeFOStream>(type)) {
            auto const* layout = static_cast<EXMLOptimizeFOStream const*>(stream);
            if ((layout->Flags() & 3) == 3) return Layout::eCompact;
            if (layout->Flags() & 1) tabs = false;
            stream = layout->Destination();
        } else if (Is<EInetChaineOStream>(type) || Is<EInetFileOStream>(type) || Is<EInetComputeSizeOStream>(type)) {
            // The base's texts: "\n" and a tab per level.
            return tabs ? Layout::eIndented : Layout::eLines;
        } else {
            break;
        }
    }
    return Layout::eAsked;
}

EInetChaineOStream* GenWriterContext::StringBehind(EInetOStream* sink) noexcept
{
    // Filters of exactly these classes write what they are sent to their destination unchanged
    // (a derived class may not); only the first stream's Send is called along the way.
    for (EInetOStream* stream = sink; stream;) {
        std::type_info const& type = typeid(*stream);
        if (Is<EInetChaineOStream>(type)) return static_cast<EInetChaineOStream*>(stream);
        if (!Is<EXMLOptimizeFOStream>(type) && !Is<EInetFilterOStream>(type)) break;
        stream = static_cast<EInetFilterOStream*>(stream)->Destination();
    }
    return nullptr;
}

GenWriterContext::GenWriterContext(EInetOStream* stream) : m_stream(stream) { Reset(stream); }

GenWriterContext::~GenWriterContext()
{
    if (m_window) CloseWindow();
    std::free(m_ownText);
    for (void* block : m_blocks) ::operator delete(block);
}

void GenWriterContext::MakeRoom(size_t length)
{
    // Pieces end where they would end in the own buffer, so that a step that fails has sent the
    // same text whatever the stream: a window at the end of a string has the own buffer's size
    // and grows as it does.
    if (m_size && m_size + length > kPiece) {
        if (m_window) {
            CommitWindow();
            if (!OpenWindow()) LeaveWindow();
        } else {
            Send();
            // The rest of a large step goes straight into the string, when it can.
            if (m_direct && m_depth != 0) OpenWindow();
        }
    }
    if (m_capacity - m_size >= length) return;
    size_t capacity = m_capacity ? m_capacity * 2 : 4096;
    while (capacity - m_size < length) capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(m_ownText, capacity));
    if (!grown) throw std::bad_alloc();
    m_ownText = grown;
    m_ownCapacity = capacity;
    if (m_window) {
        if (char* window = m_direct->Room(m_windowBase, capacity)) {
            m_text = window;  // what it holds moved with it
            m_capacity = capacity;
            return;
        }
        // The string cannot grow that far: the own buffer takes what the window holds.
        size_t const size = m_size;
        CopyBytes(m_ownText, m_text, size);
        CloseWindow();
        m_size = size;
    }
    m_text = m_ownText;
    m_capacity = capacity;
}

bool GenWriterContext::OpenWindow()
{
    // Text held in an open bracket of the stream the bytes are sent to must come first.
    if (m_sink->Buffering()) return false;
    unsigned int const base = m_direct->TextLength();
    char* window = m_direct->Room(base, m_ownCapacity);
    if (!window) return false;
    m_text = window;
    m_capacity = m_ownCapacity;
    m_size = 0;
    m_windowBase = base;
    m_window = true;
    return true;
}

void GenWriterContext::CommitWindow()
{
    size_t const size = m_size;
    m_size = 0;
    m_direct->CommitRoom(m_windowBase + static_cast<unsigned int>(size));
    m_windowBase += static_cast<unsigned int>(size);
    if (size) {
        // As a send along the chain leaves the flags: the first stream's cleared, the writer's
        // own stream's the composer's.
        m_sink->lineStart = false;
        m_stream->lineStart = m_lineStart;
    }
}

void GenWriterContext::CloseWindow() noexcept
{
    m_direct->CommitRoom(m_windowBase);  // drops what was not committed
    LeaveWindow();
}

void GenWriterContext::LeaveWindow() noexcept
{
    m_window = false;
    m_text = m_ownText;
    m_capacity = m_ownCapacity;
    m_size = 0;
}

void GenWriterContext::Send()
{
    if (m_window) {
        CommitWindow();
        LeaveWindow();
        return;
    }
    size_t size = m_size;
    m_size = 0;  // taken first: a failing stream never sees this text twice
    if (m_checkUtf8 && size) {
        SendChecked(m_text, size);
        return;
    }
    SendBytes(m_sink, m_text, size);
}

void GenWriterContext::SendChecked(char* text, size_t size)
{
    // The filter holds back a sequence that a piece leaves unfinished and joins it with the next
    // piece: such a piece, and the pieces after it until one ends on an ASCII byte (which leaves
    // nothing held), go through the filter, so that the joined sequences come out as before.
    if (m_viaFilter || IncompleteTail(text, size) != 0) {
        m_viaFilter = static_cast<unsigned char>(text[size - 1]) >= 0x80;
        SendBytes(m_stream, text, size);
        return;
    }
    SendBytes(m_sink, text, MendUtf8(text, size));
}

void GenWriterContext::PutLong(char const* text, size_t length)
{
    if (m_toUtf8) {
        for (size_t done = 0; done < length;) {
            size_t chunk = std::min(length - done, kPiece / 4);
            char* out = Room(3 * chunk);
            m_size = static_cast<size_t>(CopyUtf8(out, text + done, chunk) - m_text);
            done += chunk;
        }
        m_lineStart = false;
        return;
    }
    Send();
    m_lineStart = false;
    if (m_checkUtf8) {
        // The caller's text cannot be mended in place: the filter checks it.
        m_viaFilter = static_cast<unsigned char>(text[length - 1]) >= 0x80;
        SendBytes(m_stream, text, length);
        return;
    }
    SendBytes(m_sink, text, length);
}

void GenWriterContext::SendBytes(EInetOStream* to, char const* text, size_t size)
{
    if (!m_stream || !size) return;
    bool lineStart = m_lineStart;
    // Toward a string the bytes are appended to it as the chain of filters would append them,
    // without the calls along the chain.
    bool const direct = to == m_sink && m_direct && !to->Buffering();
    try {
        for (size_t done = 0; done < size;) {
            size_t piece = std::min(size - done, kPiece);
            if (direct) {
                to->lineStart = false;
                m_direct->AppendText(text + done, static_cast<unsigned int>(piece));
            } else {
                to->Send(text + done, static_cast<unsigned int>(piece));
            }
            done += piece;
        }
    } catch (...) {
        m_stream->lineStart = lineStart;
        throw;
    }
    m_stream->lineStart = lineStart;
}

// ---------------------------------------------------------------- names

void GenWriterContext::CheckName(Chaine const& name, char const* kind)
{
    unsigned int const mask = NameByteMask(name.c_str(), name.Length());
    char const* why = nullptr;
    if (name.IsEmpty()) {
        why = "it is empty";
    } else if (mask & 0xFFFF) {
        why = "it holds markup characters, white space or control characters";
    } else if (OpensMarkup(name)) {
        why = "it begins with a character that opens markup";
    } else if (mask >> 16) {
        why = WideNameProblem(name);
    }
    if (!why) return;
    throw EInetException(Chaine::Format("Cannot write the %s name \"%s\": %s", kind, Printable(name).c_str(), why));
}

char const* GenWriterContext::WideNameProblem(Chaine const& name)
{
    std::string_view const text = name.View();
    for (std::string const& held : m_heldNames) {
        if (held == text) return nullptr;
    }
    for (size_t pos = 0; pos < text.size();) {
        std::uint32_t cp = ETextCodePage::Next(text, pos);
        if (cp == ETextCodePage::kInvalid) return "it holds an invalid byte sequence";
        if (cp >= 0x80 && cp <= 0x9F) return "it holds markup characters, white space or control characters";
    }
    if (!m_holdsAll && !EInetEncodeFOStream::CanHold(m_destination, text)) {
        m_reason = Chaine::Format("the encoding %s cannot hold it",
                                  EInetEncodedBuffer::GetEncodingName(m_destination).c_str());
        return m_reason.c_str();
    }
    if (m_heldNames.size() == kHeldNames) m_heldNames.erase(m_heldNames.begin());
    m_heldNames.emplace_back(text);
    return nullptr;
}

void GenWriterContext::CheckProcessingInstruction(EXMLPI const& pi)
{
    CheckName(pi.Target(), "processing instruction");
    if (pi.Data().View().find("?>") != std::string_view::npos) {
        throw EInetException(Chaine::Format("Cannot write the processing instruction \"%s\": its data holds \"?>\"",
                                            Printable(pi.Target()).c_str()));
    }
}

std::string GenWriterContext::OutgoingText(Chaine const& text) const
{
    std::string out(TextRoom(text), '\0');
    out.resize(static_cast<size_t>(CopyText(out.data(), text) - out.data()));
    return out;
}

void GenWriterContext::FetchLineEnd()
{
    m_lineEnd.clear();
    if (m_stream) m_lineEnd = OutgoingText(m_stream->GetEOLData());
    m_lineEndKnown = true;
}

std::string const& GenWriterContext::FetchLineStart(unsigned int level)
{
    std::string& text = m_lineStarts[level];
    text = LineEnd();
    if (m_stream) text += OutgoingText(m_stream->GetTabData(level));
    m_levelsKnown |= 1ull << level;
    return text;
}

void GenWriterContext::StartDeepLine(unsigned int level)
{
    EndLine();
    if (level != 0xFFFFFFFFu && m_stream) Put(m_stream->GetTabData(level));
}

void GenWriterContext::PutEscaped(std::string_view text, XMLEscapeTable const& table) { PutTextValue(text, table); }

inline void GenWriterContext::PutTextValue(std::string_view text, XMLEscapeTable const& table)
{
    if (text.empty()) return;
    if (text.size() <= kDirectEscape) {
        // Escaped in place: at most 6 bytes for each byte of the text.
        char* out = Room(6 * text.size() + kEscapeSlack);
        m_size = static_cast<size_t>(EscapeInto(out, text, Escaping(table)) - m_text);
    } else {
        // In pieces; Put converts them.
        ForEachEscapedPiece(text, table, [this](char const* piece, unsigned int length) { Put(piece, length); });
    }
    m_lineStart = false;
}

void GenWriterContext::PutValue(EVariant const& value, XMLEscapeTable const& table)
{
    if (Chaine const* text = value.TextIfText()) {
        PutEscaped(text->View(), table);
        return;
    }
    // Numbers and booleans in the text forms of AsChaine, without building a string.
    if (!value.IsAttached()) {
        char digits[24];
        switch (value.Type()) {
        case EVariant::eInt:
        case EVariant::eInt64: {
            auto end = std::to_chars(digits, digits + sizeof digits, value.AsInt64()).ptr;
            PutAscii(digits, static_cast<size_t>(end - digits));
            return;
        }
        case EVariant::eUInt64: {
            auto end = std::to_chars(digits, digits + sizeof digits, value.AsUInt64()).ptr;
            PutAscii(digits, static_cast<size_t>(end - digits));
            return;
        }
        case EVariant::eBool:
            if (value.AsBool())
                PutLiteral("true");
            else
                PutLiteral("false");
            return;
        default:
            break;
        }
    }
    Chaine text = value.AsChaine();
    PutEscaped(text.View(), table);
}

void GenWriterContext::PutValueUnlessEmpty(EVariant const& value)
{
    if (Chaine const* text = value.TextIfText()) {
        PutTextValue(text->View(), kXMLEscape);
        return;
    }
    if (!value.IsEmpty()) PutValue(value);
}

namespace {

// The two attribute tables the tags are written from, read the same way: a tree's, whose names
// are checked as the tag is written, and a writer's, whose names were checked when given.
struct NamedArrayTable {
    static constexpr bool kChecked = false;
    FNamedArray<EVariant> const& table;
    unsigned int Size() const noexcept { return table.Size(); }
    Chaine const& NameAt(unsigned int i) const { return table.NameAt(i); }
    EVariant const& ValueAt(unsigned int i) const { return table.ValueAt(i); }
};

struct PairTable {
    static constexpr bool kChecked = true;
    std::vector<std::pair<Chaine, EVariant>> const& table;
    unsigned int Size() const noexcept { return static_cast<unsigned int>(table.size()); }
    Chaine const& NameAt(unsigned int i) const { return table[i].first; }
    EVariant const& ValueAt(unsigned int i) const { return table[i].second; }
};

}  // namespace

bool GenWriterContext::StartTag(Chaine const& name, FNamedArray<EVariant> const& attributes, unsigned int level,
                                bool empty, bool preserved)
{
    return StartTagOf(name, NamedArrayTable{attributes}, level, empty, preserved);
}

bool GenWriterContext::StartTag(Chaine const& name, std::vector<std::pair<Chaine, EVariant>> const& attributes,
                                unsigned int level, bool empty, bool preserved)
{
    return StartTagOf(name, PairTable{attributes}, level, empty, preserved);
}

template <class Table>
inline bool GenWriterContext::StartTagOf(Chaine const& name, Table const& attributes, unsigned int level, bool empty,
                                         bool preserved)
{
    StartLine(level, preserved);
    bool inside = preserved;
    // The usual tag (attributes holding short texts) is written in one reserved stretch.
    unsigned int count = attributes.Size();
    std::string_view const lineEnd = empty && !preserved ? std::string_view(LineEnd()) : std::string_view();
    size_t need = TextRoom(name) + 3 + lineEnd.size() + kEscapeSlack;
    bool direct = true;
    for (unsigned int i = 0; i < count && direct; ++i) {
        Chaine const* value = attributes.ValueAt(i).TextIfText();
        if (!value || value->Length() > kDirectEscape)
            direct = false;
        else
            need += TextRoom(attributes.NameAt(i)) + 4 + 6 * size_t(value->Length());
    }
    if (direct) {
        // A name refused here throws before the tag counts as composed.
        XMLEscapeTable const& escaping = Escaping(kXMLAttributeEscape);
        char* p = Room(need);
        *p++ = '<';
        p = Table::kChecked ? CopyText(p, name) : CopyCheckedName(p, name, "element");
        for (unsigned int i = 0; i < count; ++i) {
            *p++ = ' ';
            p = Table::kChecked ? CopyText(p, attributes.NameAt(i))
                                : CopyCheckedName(p, attributes.NameAt(i), "attribute");
            *p++ = '=';
            *p++ = '"';
            p = EscapeInto(p, attributes.ValueAt(i).TextIfText()->View(), escaping);
            *p++ = '"';
            ApplySpaceRule(attributes.NameAt(i), attributes.ValueAt(i), inside);
        }
        if (empty) {
            *p++ = '/';
            *p++ = '>';
            p = CopyBytes(p, lineEnd.data(), lineEnd.size());
        } else {
            *p++ = '>';
        }
        m_size = static_cast<size_t>(p - m_text);
        m_lineStart = empty && !preserved;
        return inside;
    }
    if (!Table::kChecked) {
        CheckElementName(name);
        for (unsigned int i = 0; i < count; ++i) CheckAttributeName(attributes.NameAt(i));
    }
    PutLiteral("<");
    Put(name);
    for (unsigned int i = 0; i < count; ++i) {
        PutLiteral(" ");
        Put(attributes.NameAt(i));
        PutLiteral("=\"");
        PutValue(attributes.ValueAt(i), kXMLAttributeEscape);
        PutLiteral("\"");
        ApplySpaceRule(attributes.NameAt(i), attributes.ValueAt(i), inside);
    }
    if (empty) {
        PutLiteral("/>");
        EndLine(preserved);
    } else {
        PutLiteral(">");
    }
    return inside;
}

void GenWriterContext::EndTag(Chaine const& name, unsigned int level, bool inside, bool outside)
{
    EndTagHere(name, level, inside, outside);
}

inline void GenWriterContext::EndTagHere(Chaine const& name, unsigned int level, bool inside, bool outside)
{
    if (m_lineStart) StartLine(level, inside);
    std::string_view const lineEnd = outside ? std::string_view() : std::string_view(LineEnd());
    char* p = Room(TextRoom(name) + 3 + lineEnd.size());
    *p++ = '<';
    *p++ = '/';
    p = CopyText(p, name);
    *p++ = '>';
    p = CopyBytes(p, lineEnd.data(), lineEnd.size());
    m_size = static_cast<size_t>(p - m_text);
    m_lineStart = !outside;
}

void GenWriterContext::ProcessingInstruction(EXMLPI const& pi, unsigned int level, bool preserved)
{
    CheckProcessingInstruction(pi);
    StartLine(level, preserved);
    PutLiteral("<?");
    Put(pi.Target());
    if (!pi.Data().IsEmpty()) {
        PutLiteral(" ");
        Put(pi.Data());
    }
    PutLiteral("?>");
    EndLine(preserved);
}

// ---------------------------------------------------------------- closed subtrees

// Each frame follows the send states of the writer it stands for: a fresh child takes the
// element's attributes (it has none of its own, so they are the element's, in order), its
// processing instructions (which send its start tag), then its value; each child added sends
// the start tag and value first; closing sends the empty form when nothing was sent and the
// value is empty.

inline void GenWriterContext::Open(EXMLElement const& element, unsigned int level, bool preserved)
{
    EXMLElement::ChildRange<EXMLElement const> const children = element.Children();
    m_frames.push_back({&element, children.begin(), children.size(), 0, level, 0, preserved, preserved});
    PrefetchLevel(children.begin(), children.size());
    EXMLPIList const& pis = element.ProcessingInstructions();
    if (pis.IsEmpty()) return;
    Frame& frame = m_frames.back();
    FrameStartTag(frame, false);
    unsigned int count = pis.Size();
    for (unsigned int i = 0; i < count; ++i) ProcessingInstruction(pis[i], level, frame.inside);
}

void GenWriterContext::FrameStartTag(Frame& frame, bool empty)
{
    if (frame.state != 0) return;
    EXMLElement const& element = *frame.element;
    if (!element.Name().IsEmpty()) {
        frame.inside =
            StartTagOf(element.Name(), NamedArrayTable{element.Attributes()}, frame.level, empty, frame.outside);
    }
    frame.state = empty ? 3 : 1;
}

inline void GenWriterContext::FrameValue(Frame& frame)
{
    if (frame.state >= 2) return;
    FrameStartTag(frame, false);
    EVariant const& value = frame.element->Value();
    if (Chaine const* text = value.TextIfText())
        PutTextValue(text->View(), kXMLEscape);  // the usual value, without a call
    else
        PutValueUnlessEmpty(value);
    frame.state = 2;
}

inline void GenWriterContext::FrameEnd(Frame& frame)
{
    EXMLElement const& element = *frame.element;
    if (frame.state == 0 && IsEmptyValue(element.Value())) {
        FrameStartTag(frame, true);
        return;
    }
    FrameValue(frame);
    if (!element.Name().IsEmpty()) EndTagHere(element.Name(), frame.level, frame.inside, frame.outside);
}

void GenWriterContext::WriteClosed(EXMLElement const& element, unsigned int level, bool preserved)
{
    size_t const base = m_frames.size();
    struct Unwind {
        std::vector<Frame>& frames;
        size_t base;
        ~Unwind() { frames.resize(base); }
    } unwind{m_frames, base};

    Open(element, level, preserved);
    while (m_frames.size() > base) {
        Frame& frame = m_frames.back();
        if (frame.next < frame.count) {
            // Add(child): this element's start tag and value first, then a new line.
            FrameValue(frame);
            EndLine(frame.inside);
            PrefetchAhead(frame.children, frame.next, frame.count);
            EXMLElement const& child = frame.children[frame.next++];
            Open(child, frame.level + 1, frame.inside);  // may move the frames: `frame` is not used after this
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

namespace {

// A vector from `spares` (empty, with the storage it had), or a new one.
template <class Vector>
Vector TakeSpare(std::vector<Vector>& spares) noexcept
{
    Vector vector;
    if (!spares.empty()) {
        vector.swap(spares.back());
        spares.pop_back();
    }
    return vector;
}

// Empties `vector` and keeps its storage in `spares`.
template <class Vector>
void GiveSpare(std::vector<Vector>& spares, Vector& vector) noexcept
{
    vector.clear();
    if (vector.capacity() == 0) return;
    try {
        spares.emplace_back().swap(vector);
    } catch (...) {
    }
}

}  // namespace

GenWriterContext::AttributeTable GenWriterContext::TakeTable() noexcept { return TakeSpare(m_tables); }

void GenWriterContext::GiveTable(AttributeTable& table) noexcept { GiveSpare(m_tables, table); }

GenWriterContext::AttributeSlots GenWriterContext::TakeSlots() noexcept { return TakeSpare(m_slots); }

void GenWriterContext::GiveSlots(AttributeSlots& slots) noexcept { GiveSpare(m_slots, slots); }

void GenWriterContext::GiveBlock(void* block) noexcept
{
    try {
        m_blocks.push_back(block);
    } catch (...) {
        ::operator delete(block);
    }
}

}  // namespace vovoze::detail
