#include <vovoze/input/EXMLReader.h>

#include <vovoze/imported/EInetFileStream.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserData.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/input/detail/TreeSink.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/module/EModule.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

namespace {

// Message id: the input ended (here: without any element).
constexpr unsigned int kNoElement = 28110;
// Message ids of the errors that leave an element open: the input ended inside an element, an
// end tag does not match the start tag.
constexpr unsigned int kEndInsideElement = 28122;
constexpr unsigned int kEndTagMismatch = 28123;

// The innermost element of the parser's stack (text entries have no name); null when none is.
EXMLParserData const* InnermostElement(Pile<EXMLParserData> const& stack)
{
    for (unsigned int i = stack.Size(); i-- > 0;)
        if (!stack[i].Name().IsEmpty()) return &stack[i];
    return nullptr;
}

}  // namespace

// Turns parser events into a tree (TreeSink). The open elements and their children wait on the
// heap, so the depth of the document does not reach the machine stack; the children of an element
// join it when it ends (Finish does that for every open element after a failure, so that the
// reader still holds everything that was read). As a TreeSink, the parser hands its events
// straight to the tree; OnEvent serves only should they take the general road.
class EXMLReader::CParser : public EXMLParser, public vovoze::detail::TreeSink {
public:
    // No accept filter is installed: every element event is wanted, which is what the parser
    // delivers without one, and it saves a filter call per event.
    CParser(EInetIStream* stream, EInetEncodedBuffer::eType encoding, EXMLElement** rootSlot)
        : EXMLParser(stream, encoding), TreeSink(rootSlot)
    {
        vovoze::detail::AttachTreeSink(*this, this);  // (saves ParseAll looking for it)
    }

    void OnEvent(eEventType event) override { Take(event, Top()); }
};

namespace {

// After a read failed inside an element: a copy of the innermost element that was still open
// (null when none was), with its name, attributes, value and position.
std::unique_ptr<EXMLParserData> OpenElementOf(EXMLReader::CParser& parser)
{
    Pile<EXMLParserData> const& stack = parser.Stack();
    EXMLParserData const* open = InnermostElement(stack);
    if (!open) return nullptr;
    auto copy = std::make_unique<EXMLParserData>(*open);
    // The parser gave the element's attributes and value to its element of the tree, which is
    // still open (it is the top of the stack: text entries end as soon as they start).
    EXMLElement* current = parser.Current();
    if (current && open == &stack.Top() && current->Name() == open->Name()) static_cast<EXMLData&>(*copy) = *current;
    return copy;
}

}  // namespace

EXMLReader::EXMLReader() = default;

EXMLReader::EXMLReader(Chaine const& path, EInetEncodedBuffer::eType encoding) { Read(path, encoding); }

EXMLReader::EXMLReader(EXMLReader const& other) : m_strict(other.m_strict)
{
    if (other.m_openElement) m_openElement = std::make_unique<EXMLParserData>(*other.m_openElement);
    if (other.m_owned && other.m_data) {
        m_data = new EXMLElement(*other.m_data);
        m_owned = true;
    } else {
        m_data = other.m_data;
    }
}

EXMLReader& EXMLReader::operator=(EXMLReader const& other)
{
    if (this == &other) return *this;
    // The copy is made before this reader's tree goes, in case `other` refers into it.
    bool const owned = other.m_owned && other.m_data;
    EXMLElement* data = owned ? new EXMLElement(*other.m_data) : other.m_data;
    auto openElement = other.m_openElement ? std::make_unique<EXMLParserData>(*other.m_openElement) : nullptr;
    DeleteData();
    m_data = data;
    m_owned = owned;
    m_openElement = std::move(openElement);
    m_strict = other.m_strict;
    return *this;
}

EXMLReader::~EXMLReader() { DeleteData(); }

void EXMLReader::DeleteData() noexcept
{
    if (m_owned) delete m_data;
    m_data = nullptr;
    m_owned = false;
    m_openElement.reset();
}

EXMLElement& EXMLReader::Read(Chaine const& path, EInetEncodedBuffer::eType encoding)
{
    EInetFileIStream file(path, false);
    return Read(&file, encoding);
}

EXMLElement& EXMLReader::Read(EInetIStream* stream, EInetEncodedBuffer::eType encoding)
{
    DeleteData();
    m_owned = true;
    if (!stream) throw EXMLParsingException(kNoElement, VovozeModuleHandle(), nullptr);
    {
        CParser parser(stream, encoding, &m_data);
        parser.SetStrict(m_strict);
        try {
            parser.ParseAll();
        } catch (EXMLParsingException const& e) {
            if (e.MessageId() == kEndTagMismatch || e.MessageId() == kEndInsideElement)
                m_openElement = OpenElementOf(parser);
            parser.Finish();
            throw;
        } catch (...) {
            parser.Finish();
            throw;
        }
    }
    if (!m_data) throw EXMLParsingException(kNoElement, VovozeModuleHandle(), stream->position);
    return *m_data;
}

bool EXMLReader::Write(Chaine const& path, unsigned long format, EInetEncodedBuffer::eType encoding,
                       bool forceEncoding) const
{
    // Checked before the file is opened, so that an existing file is not emptied.
    if (!m_data) return false;
    EInetFileOStream file(path, false, encoding);
    bool written;
    {
        EXMLOptimizeFOStream layout(file, format);
        written = Write(&layout, forceEncoding);
    }
    file.End();
    return written;
}

bool EXMLReader::Write(EInetOStream* stream, bool forceEncoding) const
{
    if (!m_data || !stream) return false;
    EXMLDoc doc(m_data->Name(), stream, forceEncoding);
    doc <<= *m_data;
    return true;  // the document closes the root as it goes
}

EXMLElement& EXMLReader::Attach(EXMLElement& root)
{
    if (&root == m_data) {
        m_openElement.reset();
        return root;
    }
    DeleteData();
    m_data = &root;
    return root;
}

EXMLElement& EXMLReader::Create(EXMLElement const& root)
{
    auto* data = new EXMLElement(root);  // before the old tree goes: `root` may be inside it
    DeleteData();
    m_data = data;
    m_owned = true;
    return *data;
}

EXMLElement& EXMLReader::Create(Chaine const& name)
{
    auto* data = new EXMLElement(name);
    DeleteData();
    m_data = data;
    m_owned = true;
    return *data;
}

EXMLElement& EXMLReader::Data()
{
    if (!m_data) return Create(Chaine());
    return *m_data;
}

EXMLElement const& EXMLReader::Data() const { return m_data ? *m_data : EXMLElement::SharedEmpty(); }
