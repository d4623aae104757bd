/*
 * Forwards the public parser interface to a single EventLayer object, which holds the parsing
 * state and does the work. What this code does itself is manage that object's memory: the
 * constructor builds it in a block taken from a per-thread store, and the destructor destroys it
 * and gives the block back. Everything between those two calls relies on m_impl being set, and the
 * event and breakpoint hooks do nothing unless a derived class overrides them.
 */
#include <vovoze/input/EXMLParser.h>

#include <vovoze/input/detail/ParserEvents.h>
#include <vovoze/support/detail/ThreadKeptBlocks.h>

#include <cstddef>
#include <new>

namespace {

using vovoze::detail::EventLayer;

// The block of a parser's state goes back to its thread when the parser ends, so that reading
// one message after another by fresh parsers takes it from there instead of from malloc.
using KeptLayerBlock = vovoze::detail::ThreadKeptBlocks<EventLayer, 1>;
// The layer is built by placement new in raw storage, so a type needing stricter alignment than
// ordinary allocations provide must stop the build here.
static_assert(alignof(EventLayer) <= alignof(std::max_align_t));

EventLayer* NewLayer(EXMLParser& face, EInetIStream* source, EInetEncodedBuffer::eType encoding)
{
    void* block = KeptLayerBlock::Allocate(sizeof(EventLayer));
    try {
        return new (block) EventLayer(face, source, encoding);
    } catch (...) {
        // No destructor runs for an object whose constructor threw, and no pointer to the block
        // has left this function, so it has to be given back here before the exception continues.
        KeptLayerBlock::Give(block, sizeof(EventLayer));
        throw;
    }
}

}  // namespace

// The layer receives a reference to a parser still under construction. Until the derived
// constructors have run, a virtual call through it cannot reach their overrides.
EXMLParser::EXMLParser(EInetIStream* source, EInetEncodedBuffer::eType encoding)
    : m_impl(NewLayer(*this, source, encoding))
{
}

EXMLParser::~EXMLParser()
{
    // Ownership is taken out of the smart pointer first, since the memory did not come from a
    // plain new and must not be released by it as well.
    EventLayer* layer = m_impl.release();
    layer->~EventLayer();
    // The size has to be the one passed to Allocate in NewLayer, and the object must already be
    // destroyed, because the block may be reused by the next parser on this thread.
    KeptLayerBlock::Give(layer, sizeof(EventLayer));
}

void vovoze::detail::AttachTreeSink(EXMLParser& parser, TreeSink* sink) noexcept { parser.m_impl->SetTreeSink(sink); }

EInetIStream* EXMLParser::SourceStream() const { return m_impl->SourceStream(); }

void EXMLParser::SetStrict(bool strict) { m_impl->SetStrict(strict); }

EXMLParserData const& EXMLParser::Top() const { return m_impl->Top(); }

Pile<EXMLParserData> const& EXMLParser::Stack() const noexcept { return m_impl->Stack(); }

bool EXMLParser::Preserve() const noexcept { return m_impl->Preserve(); }

void EXMLParser::OnEvent(eEventType) {}

// Code that pulls with GetNextBreakpoint can leave this empty, while a class driven by ParseAll
// overrides it to act on each completed match.
void EXMLParser::OnBreakpoint(EXMLParserFilter*) {}

// ---------------------------------------------------------------- tokens and objects

void EXMLParser::CreateToken(EXMLParserToken::eTokType type, EInetIStream* stream, unsigned int length, bool raw)
{
    m_impl->CreateToken(type, stream, length, raw);
}

void EXMLParser::ExtractToken(bool inTag, bool final, bool raw) { m_impl->ExtractToken(inTag, final, raw); }

EXMLParserToken const& EXMLParser::GetNextToken(bool inTag, bool raw) { return m_impl->GetNextToken(inTag, raw); }

EXMLParserToken const& EXMLParser::GetNextTokenNC(bool inTag, bool raw) { return m_impl->GetNextTokenNC(inTag, raw); }

EXMLParser::eObjType EXMLParser::GetNextObj() { return m_impl->ReadObject(false); }

// ---------------------------------------------------------------- events

EXMLParser::eEventType EXMLParser::GetNextEvent() { return m_impl->GetNextEvent(); }

void EXMLParser::ParseAll() { m_impl->ParseAll(); }

EXMLParser::eEventType EXMLParser::GetNextUnprocessedEvent() { return m_impl->RawEvent(); }

EXMLParser::eEventType EXMLParser::GetNextMergedEvent() { return m_impl->MergedEvent(); }

bool EXMLParser::IsAcceptedEvent(eEventType event, Pile<EXMLParserData> const& stack)
{
    return m_impl->Accepts(event, stack);
}

void EXMLParser::NotifyEvent(eEventType event) { m_impl->Notify(event); }

// ---------------------------------------------------------------- filters and breakpoints

void EXMLParser::SetAcceptFilter(EXMLParserFilter* filter) noexcept { m_impl->SetAcceptFilter(filter); }

// There is one accept filter, not a list, so removal needs no argument and is the same as setting
// null. RemBreakpoint, in contrast, has to be told which filter to remove.
void EXMLParser::RemAcceptFilter() noexcept { m_impl->SetAcceptFilter(nullptr); }

EXMLParserFilter* EXMLParser::GetAcceptFilter() const noexcept { return m_impl->GetAcceptFilter(); }

EXMLParserFilter* EXMLParser::SetBreakpoint(EXMLParserFilter* filter) { return m_impl->SetBreakpoint(filter); }

void EXMLParser::RemBreakpoint(EXMLParserFilter* filter) { m_impl->RemBreakpoint(filter); }

EXMLParserFilter* EXMLParser::NotifyBreakpoint() { return m_impl->NotifyBreakpoint(); }

EXMLParserFilter* EXMLParser::GetNextBreakpoint() { return m_impl->GetNextBreakpoint(); }

// ---------------------------------------------------------------- merges and captures

void EXMLParser::SetMergeValue(EXMLParserTemplateStack const& path, Chaine const& separator, unsigned long flags)
{
    m_impl->SetMergeValue(path, separator, flags);
}

void EXMLParser::RemMergeValue(EXMLParserTemplateStack const& path) { m_impl->RemMergeValue(path); }

bool EXMLParser::IsMergeValue(EXMLParserTemplateStack const& path) const { return m_impl->IsMergeValue(path); }

bool EXMLParser::IsMergeValue(Pile<EXMLParserData> const& stack) const { return m_impl->IsMergeValue(stack); }

EXMLParser::sMergeInfo EXMLParser::GetMergeInfos(Pile<EXMLParserData> const& stack) const
{
    return m_impl->GetMergeInfos(stack);
}

// The separator is returned by value, so the caller's copy does not depend on the lifetime of the
// merge information it was read from.
Chaine EXMLParser::GetMergeSeparator(Pile<EXMLParserData> const& stack) const
{
    return m_impl->GetMergeInfos(stack).separator;
}

EXMLData& EXMLParser::Data(EXMLParserTemplateStack const& path) { return m_impl->Data(path); }

EXMLData const& EXMLParser::Data(EXMLParserTemplateStack const& path) const
{
    // Constness does not pass through a smart pointer: even in this const method *m_impl is a
    // non-const layer, and a plain call would choose the non-const Data. The cast selects the
    // const overload.
    return static_cast<vovoze::detail::EventLayer const&>(*m_impl).Data(path);
}
