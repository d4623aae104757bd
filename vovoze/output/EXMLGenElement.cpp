#include <vovoze/output/EXMLGenElement.h>

#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/output/detail/AttributeIndex.h>
#include <vovoze/output/detail/GenWriterContext.h>
#include <vovoze/output/detail/TreePrefetch.h>

#include <new>

using vovoze::detail::AttributeIndex;
using vovoze::detail::GenWriterContext;

namespace {

// Indexes the attribute just appended to `table`; when that fails, it is taken out again.
[[gnu::always_inline]] inline void IndexLast(AttributeIndex::Table& table, AttributeIndex::Slots& slots)
{
    try {
        AttributeIndex::Added(table, slots);
    } catch (...) {
        table.pop_back();
        throw;
    }
}

// Appends an attribute whose name `table` does not hold, holding the empty text.
EVariant& AppendAttribute(AttributeIndex::Table& table, AttributeIndex::Slots& slots, Chaine const& name)
{
    table.emplace_back(name, EVariant(Chaine()));
    IndexLast(table, slots);
    return table.back().second;
}

// The same, holding what the converting assignment of `value` into the empty text gives: the
// value itself unless it is attached.
void AppendAttribute(AttributeIndex::Table& table, AttributeIndex::Slots& slots, Chaine const& name,
                     EVariant const& value)
{
    if (value.IsAttached()) {
        EXMLData::AffectVariant(AppendAttribute(table, slots, name), value);
        return;
    }
    table.emplace_back(name, value);
    IndexLast(table, slots);
}

}  // namespace

// ---------------------------------------------------------------- construction

EXMLGenElement::EXMLGenElement(Chaine const& name, EInetOStream* stream, unsigned int level)
    : m_name(name), m_value(Chaine()), m_level(level)
{
    CommonBuild(stream);
    try {
        m_context->CheckElementName(m_name);
    } catch (...) {
        GenWriterContext::Release(m_context);
        if (m_ownsStream) delete m_stream;
        throw;
    }
}

EXMLGenElement::EXMLGenElement(Chaine const& nsID, Chaine const& localName, EInetOStream* stream, unsigned int level)
    : EXMLGenElement(EXMLData::BuildQualifiedName(nsID, localName), stream, level)
{
}

EXMLGenElement::EXMLGenElement(Chaine const& name, EXMLGenElement* parent, unsigned int level)
    : m_stream(parent ? parent->m_stream : nullptr),
      m_name(name),
      m_value(Chaine()),
      m_level(level),
      m_preservedOutside(parent && parent->m_preservedInside),
      m_preservedInside(m_preservedOutside)
{
    m_context = GenWriterContext::Make(m_stream);
    try {
        m_context->CheckElementName(m_name);
    } catch (...) {
        GenWriterContext::Release(m_context);
        throw;
    }
    m_ownsContext = true;
}

EXMLGenElement::EXMLGenElement(Chaine const& nsID, Chaine const& localName, EXMLGenElement* parent, unsigned int level)
    : EXMLGenElement(EXMLData::BuildQualifiedName(nsID, localName), parent, level)
{
}

EXMLGenElement::EXMLGenElement(ChildTag, Chaine const& name, EXMLGenElement* parent)
    : m_stream(parent->m_stream),
      m_name(name),
      m_attributes(parent->m_context->TakeTable()),
      m_attributeIndex(parent->m_context->TakeSlots()),
      m_value(Chaine()),
      m_level(parent->m_level + 1),  // 0xFFFFFFFF + 1 wraps to 0 on purpose
      m_parent(parent),
      m_context(parent->m_context),
      m_preservedOutside(parent->m_preservedInside),
      m_preservedInside(m_preservedOutside)
{
}

void EXMLGenElement::CommonBuild(EInetOStream* stream)
{
    m_stream = stream;
    m_ownsStream = false;
    m_sendState = 0;
    if (stream && stream->GetEncoding() != EInetEncodedBuffer::eNative) {
        m_stream = new EInetEncodeFOStream(stream);
        m_ownsStream = true;
    }
    try {
        m_context = GenWriterContext::Make(m_stream);
    } catch (...) {
        if (m_ownsStream) delete m_stream;
        throw;
    }
    m_ownsContext = true;
}

EXMLGenElement::~EXMLGenElement()
{
    try {
        SendEndTag();
    } catch (...) {
        // A destructor must not throw; the failed step has marked the element closed.
    }
    if (m_lastChild) {
        // Only after Add on an element already closed: close that child too.
        try {
            FlushLastChild();
        } catch (...) {
            AbandonChildren();
        }
    }
    if (m_ownsContext) {
        GenWriterContext::Release(m_context);
    } else if (m_context) {
        m_context->GiveTable(m_attributes);  // its storage serves the next child
        m_context->GiveSlots(m_attributeIndex);
    }
    if (m_ownsStream) {
        try {
            m_stream->End();  // what a stateful encoding needs to finish
        } catch (...) {
        }
        delete m_stream;
    }
}

// ---------------------------------------------------------------- content

EXMLGenElement& EXMLGenElement::SetValue(EVariant const& value)
{
    EXMLData::AffectVariant(m_value, value);
    return *this;
}

EVariant& EXMLGenElement::operator<<=(EVariant const& value)
{
    EXMLData::AffectVariant(m_value, value);
    return m_value;
}

EVariant& EXMLGenElement::FindOrCreate(Chaine const& name)
{
    unsigned int at = AttributeIndex::Find(m_attributes, m_attributeIndex, name);
    if (at != AttributeIndex::kNone) return m_attributes[at].second;
    m_context->CheckAttributeName(name);
    return AppendAttribute(m_attributes, m_attributeIndex, name);
}

EVariant& EXMLGenElement::Attrib(Chaine const& name) { return FindOrCreate(name); }

EVariant& EXMLGenElement::Attrib(Chaine const& nsID, Chaine const& localName)
{
    return FindOrCreate(EXMLData::BuildQualifiedName(nsID, localName));
}

EVariant const& EXMLGenElement::Attrib(Chaine const& name) const
{
    unsigned int at = AttributeIndex::Find(m_attributes, m_attributeIndex, name);
    return at != AttributeIndex::kNone ? m_attributes[at].second : EXMLData::EmptyValue();
}

EVariant const& EXMLGenElement::Attrib(Chaine const& nsID, Chaine const& localName) const
{
    return Attrib(EXMLData::BuildQualifiedName(nsID, localName));
}

EVariant& EXMLGenElement::Attrib(unsigned int index) { return m_attributes[index].second; }

EVariant const& EXMLGenElement::Attrib(unsigned int index) const { return m_attributes[index].second; }

EXMLGenElement& EXMLGenElement::SetAttrib(Chaine const& name, EVariant const& value)
{
    EXMLData::AffectVariant(FindOrCreate(name), value);
    return *this;
}

EXMLGenElement& EXMLGenElement::SetAttrib(Chaine const& nsID, Chaine const& localName, EVariant const& value)
{
    EXMLData::AffectVariant(FindOrCreate(EXMLData::BuildQualifiedName(nsID, localName)), value);
    return *this;
}

EInetOStream* EXMLGenElement::DestStream() const
{
    if (auto* filter = dynamic_cast<EInetEncodeFOStream*>(m_stream)) return filter->Destination();
    return m_stream;
}

// ---------------------------------------------------------------- steps

template <class Body>
void EXMLGenElement::Step(Body&& body)
{
    GenWriterContext& out = *m_context;
    out.Begin();
    try {
        body(out);
    } catch (...) {
        out.Abort();
        m_sendState = 3;
        AbandonChildren();
        throw;
    }
    try {
        out.End();
    } catch (...) {
        m_sendState = 3;
        AbandonChildren();
        throw;
    }
}

void EXMLGenElement::SendStartTag(bool empty)
{
    if (m_sendState != 0) return;
    if (!m_name.IsEmpty()) {
        Step([&](GenWriterContext& out) {
            m_preservedInside = out.StartTag(m_name, m_attributes, m_level, empty, m_preservedOutside);
        });
    }
    m_sendState = empty ? 3 : 1;
}

void EXMLGenElement::SendValue()
{
    if (m_sendState >= 2) return;
    Step([&](GenWriterContext& out) {
        SendStartTag(false);
        out.PutValueUnlessEmpty(m_value);
    });
    m_sendState = 2;
}

void EXMLGenElement::SendEndTag()
{
    if (m_sendState == 3) return;
    Step([&](GenWriterContext& out) {
        FlushLastChild();
        if (m_sendState == 0 && m_value.IsEmpty()) {
            SendStartTag(true);
            return;
        }
        SendValue();
        if (!m_name.IsEmpty()) out.EndTag(m_name, m_level, m_preservedInside, m_preservedOutside);
    });
    m_sendState = 3;
}

void EXMLGenElement::FlushLastChild()
{
    if (!m_lastChild) return;
    // The open path below this element is closed from its deepest element upwards, one element
    // at a time, so that a path of any depth needs no recursion; each element's SendEndTag then
    // finds no open child of its own.
    EXMLGenElement* node = m_lastChild;
    while (node->m_lastChild) node = node->m_lastChild;
    for (;;) {
        EXMLGenElement* owner = node->m_parent;
        owner->m_lastChild = nullptr;
        try {
            node->SendEndTag();
        } catch (...) {
            // The elements still open between `owner` and this one are abandoned by the step
            // that called us.
            owner->DestroyChild(node);
            throw;
        }
        owner->DestroyChild(node);
        if (owner == this) return;
        node = owner;
    }
}

void EXMLGenElement::AbandonChildren() noexcept
{
    if (!m_lastChild) return;
    EXMLGenElement* node = m_lastChild;
    while (node->m_lastChild) node = node->m_lastChild;
    for (;;) {
        EXMLGenElement* owner = node->m_parent;
        owner->m_lastChild = nullptr;
        node->m_sendState = 3;
        owner->DestroyChild(node);
        if (owner == this) return;
        node = owner;
    }
}

void EXMLGenElement::DestroyChild(EXMLGenElement* child) noexcept
{
    child->~EXMLGenElement();
    m_context->GiveBlock(child);
}

void EXMLGenElement::SendPI(EXMLPI const& pi)
{
    m_context->CheckProcessingInstruction(pi);
    Step([&](GenWriterContext& out) { out.ProcessingInstruction(pi, m_level, m_preservedInside); });
}

void EXMLGenElement::SendMarkupLine(Chaine const& markup)
{
    Step([&](GenWriterContext& out) {
        out.Put(markup);
        out.EndLine();
    });
}

// ---------------------------------------------------------------- structure

EXMLGenElement& EXMLGenElement::OpenChild(Chaine const& name, EXMLElement const* content)
{
    m_context->CheckElementName(name);  // before the step: a refused name leaves this element open
    Step([&](GenWriterContext& out) {
        SendValue();
        FlushLastChild();
        out.EndLine(m_preservedInside);
        void* block = m_context->TakeBlock(sizeof(EXMLGenElement));
        try {
            m_lastChild = new (block) EXMLGenElement(ChildTag{}, name, this);
        } catch (...) {
            m_context->GiveBlock(block);
            throw;
        }
        if (content) m_lastChild->TakeContent(*content);
    });
    return *m_lastChild;
}

EXMLGenElement& EXMLGenElement::Add(Chaine const& name) { return OpenChild(name, nullptr); }

EXMLGenElement& EXMLGenElement::Add(Chaine const& nsID, Chaine const& localName)
{
    return OpenChild(EXMLData::BuildQualifiedName(nsID, localName), nullptr);
}

EXMLGenElement& EXMLGenElement::operator[](Chaine const& name)
{
    if (m_lastChild && m_lastChild->m_sendState != 3 && m_lastChild->m_name == name) return *m_lastChild;
    return Add(name);
}

EXMLGenElement& EXMLGenElement::AddProcessingInstruction(Chaine const& target, Chaine const& data)
{
    return *this += EXMLPI(target, data);
}

EXMLGenElement& EXMLGenElement::operator+=(EXMLPI const& pi)
{
    m_context->CheckProcessingInstruction(pi);  // before the step, as for names
    Step([&](GenWriterContext&) {
        SendStartTag(false);
        FlushLastChild();
        SendPI(pi);
    });
    return *this;
}

EXMLGenElement& EXMLGenElement::operator+=(EXMLPIList const& pis)
{
    unsigned int const size = pis.Size();
    for (unsigned int i = 0; i < size; ++i) m_context->CheckProcessingInstruction(pis[i]);
    Step([&](GenWriterContext&) {
        unsigned int count = pis.Size();
        for (unsigned int i = 0; i < count; ++i) {
            SendStartTag(false);
            FlushLastChild();
            SendPI(pis[i]);
        }
    });
    return *this;
}

void EXMLGenElement::Flush() { SendEndTag(); }

// ---------------------------------------------------------------- trees

void EXMLGenElement::TakeContent(EXMLElement const& element)
{
    FNamedArray<EVariant> const& attributes = element.Attributes();
    unsigned int count = attributes.Size();
    if (m_attributes.empty()) {
        // Nothing to merge with (the usual case): the element's names are unique, append them
        // without a search.
        m_attributes.reserve(count);
        for (unsigned int i = 0; i < count; ++i) {
            Chaine const& name = attributes.NameAt(i);
            m_context->CheckAttributeName(name);
            AppendAttribute(m_attributes, m_attributeIndex, name, attributes.ValueAt(i));
        }
    } else {
        for (unsigned int i = 0; i < count; ++i) {
            EXMLData::AffectVariant(FindOrCreate(attributes.NameAt(i)), attributes.ValueAt(i));
        }
    }
    EXMLPIList const& pis = element.ProcessingInstructions();
    if (!pis.IsEmpty()) {
        SendStartTag(false);
        unsigned int n = pis.Size();
        for (unsigned int i = 0; i < n; ++i) SendPI(pis[i]);
    }
    // Into text (a child just opened holds the empty text), the converting assignment of a value
    // that is not attached gives the value itself.
    EVariant const& value = element.Value();
    if (m_value.TextIfText() && !value.IsAttached())
        m_value = value;
    else
        EXMLData::AffectVariant(m_value, value);
}

EVariant& EXMLGenElement::operator<<=(EXMLElement const& element)
{
    // Every child but the last of each element is closed as soon as its next sibling is added, so
    // those subtrees are written straight from the tree. Only the last child of each level stays
    // open: that path, and nothing else, gets writers.
    Step([&](GenWriterContext& out) {
        // Each level is asked of the memory before the work on its element, so that its
        // children arrive while that element's content is taken and its tag written.
        EXMLElement::ChildRange<EXMLElement const> children = element.Children();
        vovoze::detail::PrefetchLevel(children.begin(), children.size());
        TakeContent(element);
        EXMLGenElement* writer = this;
        for (;;) {
            unsigned int const count = children.size();
            if (count == 0) break;
            EXMLElement const* child = children.begin();
            for (unsigned int i = 0; i + 1 < count; ++i, ++child) {
                vovoze::detail::PrefetchAhead(children.begin(), i, count);
                // Add(child.Name()) and the child's content, then its next sibling closes it.
                writer->SendValue();
                writer->FlushLastChild();
                out.EndLine(writer->m_preservedInside);
                out.WriteClosed(*child, writer->m_level + 1, writer->m_preservedInside);
            }
            EXMLElement const& last = *child;
            EXMLElement::ChildRange<EXMLElement const> const below = last.Children();
            vovoze::detail::PrefetchLevel(below.begin(), below.size());
            if (below.empty() || !last.ProcessingInstructions().IsEmpty() || last.Value().IsAttached()) {
                writer = &writer->OpenChild(last.Name(), &last);
            } else {
                // Its start tag and value go out when its first child is added, next in this
                // step: they are sent here from the tree, without copying its attributes and
                // value into its writer.
                writer = &writer->OpenChild(last.Name(), nullptr);
                if (!last.Name().IsEmpty()) {
                    writer->m_preservedInside = out.StartTag(last.Name(), last.Attributes(), writer->m_level, false,
                                                             writer->m_preservedOutside);
                }
                out.PutValueUnlessEmpty(last.Value());
                writer->m_sendState = 2;
            }
            children = below;
        }
    });
    return m_value;
}

EXMLGenElement& EXMLGenElement::operator+=(EXMLElement const& element)
{
    EXMLGenElement& child = Add(element.Name());
    child <<= element;
    return child;
}
