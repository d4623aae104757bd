// EXMLGenElement: writes XML to an output stream as it is built, without holding a tree.
//
// Each writer element holds its own name, attributes and value until it must send them, keeps
// at most one open child, and sends its start tag, value and end tag at the latest moment at
// which they can no longer change:
// - attributes must be set before the start tag leaves (the first Add, operator[] of a new
//   name, a processing instruction, Flush or destruction);
// - the value must be set before the first child is added or the element is closed;
// later changes are kept but not written.
//
// Layout: an element with a value and no children on one line (<a x="1">text</a>), an element
// without value or children as <a/>, an element with children as its start tag (and value),
// each child on its own line one level deeper, and its end tag on a line of its own. The
// indentation and line-end texts are the stream's (GetTabData, GetEOLData); a writer at level
// 0xFFFFFFFF writes no indentation for itself and its children start again at level 0. An
// element with an empty name writes no tags: only its value and its children (one level deeper).
// Inside an element whose xml:space is "preserve" (or that inherits it from an element being
// written, until an xml:space="default" below), no line end or indentation is written: that
// content comes out as compact writing writes it, and its text reads back unchanged.
//
// Values and attribute values are escaped: " & ' < > as the five entities, control bytes other
// than tab, line feed and carriage return as "???"; in attribute values tab, line feed and
// carriage return as &#9; &#10; &#13; (a reader turns them into spaces when they stand raw);
// every other byte unchanged.
//
// Names are checked: an element name (other than the empty one), an attribute name or a
// processing instruction target that is empty, holds < > & " ' = / white space or a control
// character (C0, DEL or C1), holds an invalid byte sequence (in the UTF-8 text code page) or a
// character the destination's encoding cannot hold, is refused with an EInetException naming
// it, and so is processing instruction data holding "?>". The writer's own
// names are refused when they are given (constructor, Add, Attrib, SetAttrib, a processing
// instruction), before anything is sent; the names of a tree being written are refused when its
// element is reached, which fails that step (see Failures).
//
// The text of each step (a call such as Add, Flush, a processing instruction, or closing in the
// destructor) reaches the stream in one piece up to 64 KB; a longer step (a large tree, the
// closing lines of a deep path, a long value) in pieces of about that size. The writer holds one
// open path from the root to the current element and a buffer of bounded size, nothing else, and
// uses no recursion, so documents of any size and depth are written in constant memory apart
// from that path. Finding or adding an attribute costs the same whatever their number. A root
// writer reuses the buffers that the last root writer of its thread left, so a small document
// costs almost no allocation. Toward a UTF-8 destination the encoding filter is passed by:
// Windows-1252 text is converted while it is escaped, UTF-8 text is checked as it is sent (each
// invalid sequence one '?', as the filter writes it); toward other encodings text goes through
// the filter. Toward an EInetChaineOStream (behind layout filters or none, and no open buffering
// bracket), the text is appended to its string without the calls along the filters, and a large
// step is composed straight in the string's buffer.
// The stream's line-end and indentation texts are read once per writer and the children opened
// below it: they must not change while it writes.
//
// Failures: exceptions of the stream (EInetException) pass on unchanged, after the element whose
// step failed has been marked closed and its open children destroyed: nothing is sent twice and
// the destructor makes no second attempt. Destructors never throw; a failure while closing there
// is dropped.
//
// Writers are neither copied nor assigned. A writer and its children use their stream from one
// thread at a time.
#pragma once

#include <vovoze/imported/EInetStream.h>
#include <vovoze/imported/EVariant.h>
#include <vovoze/model/EXMLData.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/model/EXMLPI.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

#include <utility>
#include <vector>

namespace vovoze::detail {
class GenWriterContext;
}

class VOVOZE_API EXMLGenElement {
public:
    // Root writer named `name` at indentation `level`. When `stream`'s encoding is not the
    // library's own text (5), an encoding filter owned by this writer is placed in front of it.
    // The stream is not owned and must outlive the writer; a null stream makes a writer that
    // sends nothing.
    EXMLGenElement(Chaine const& name, EInetOStream* stream, unsigned int level);
    // The same, named BuildQualifiedName(nsID, localName).
    EXMLGenElement(Chaine const& nsID, Chaine const& localName, EInetOStream* stream, unsigned int level);
    // Writer on `parent`'s stream (not owned, no filter added) that is not registered as the
    // parent's child: the caller orders its output with the parent's. `parent` must outlive it.
    EXMLGenElement(Chaine const& name, EXMLGenElement* parent, unsigned int level);
    // The same, named BuildQualifiedName(nsID, localName).
    EXMLGenElement(Chaine const& nsID, Chaine const& localName, EXMLGenElement* parent, unsigned int level);
    EXMLGenElement(EXMLGenElement const&) = delete;
    EXMLGenElement& operator=(EXMLGenElement const&) = delete;
    // Closes the element (its open child first) and destroys the owned encoding filter.
    virtual ~EXMLGenElement();

    // --- Content (written only when set in time, see above) ---
    // The setters take an EVariant only, with no bool or char const* overload, so that a string
    // literal is text and a literal 0 is the number 0.

    Chaine const& Name() const noexcept { return m_name; }
    EVariant& Value() noexcept { return m_value; }
    EVariant const& Value() const noexcept { return m_value; }
    // Converting assignment into the value (a timestamp value stays a timestamp).
    EXMLGenElement& SetValue(EVariant const& value);
    // Converting assignment into the value; returns the value.
    EVariant& operator<<=(EVariant const& value);

    // The attribute of that exact name, created (empty text, appended) when missing. A name that
    // cannot be written is refused (EInetException) before anything changes.
    EVariant& Attrib(Chaine const& name);
    // Attrib(BuildQualifiedName(nsID, localName)); `nsID` is a prefix, never a namespace URI.
    EVariant& Attrib(Chaine const& nsID, Chaine const& localName);
    // The existing attribute of that name (a missing one gives a shared empty value).
    EVariant const& Attrib(Chaine const& name) const;
    EVariant const& Attrib(Chaine const& nsID, Chaine const& localName) const;
    // The value at `index` (below AttribCount(), not checked).
    EVariant& Attrib(unsigned int index);
    EVariant const& Attrib(unsigned int index) const;
    unsigned int AttribCount() const noexcept { return static_cast<unsigned int>(m_attributes.size()); }
    Chaine AttribName(unsigned int index) const { return m_attributes[index].first; }
    // Converting assignment into the attribute (created when missing); returns *this.
    EXMLGenElement& SetAttrib(Chaine const& name, EVariant const& value);
    EXMLGenElement& SetAttrib(Chaine const& nsID, Chaine const& localName, EVariant const& value);

    // --- Structure ---

    // Sends this element's start tag and value, closes the open child and opens a new child
    // named `name` one level deeper. The reference stays valid until the next child or
    // processing instruction is added here, or this element is closed.
    EXMLGenElement& Add(Chaine const& name);
    EXMLGenElement& Add(Chaine const& nsID, Chaine const& localName);
    // The open child when it is named exactly `name` and not closed; otherwise Add(name).
    EXMLGenElement& operator[](Chaine const& name);
    // Add(element.Name()), then the element's whole content written into that child (which
    // stays open and is returned).
    EXMLGenElement& operator+=(EXMLElement const& element);
    // Writes the content of a tree into this element: its attributes (found or created here, by
    // converting assignment), its processing instructions, its value, then its children as
    // children of this element. The tree's own name is not used. The last child written stays
    // open until this element is closed. Returns this element's value.
    EVariant& operator<<=(EXMLElement const& element);
    // Writes the processing instruction inside this element, after its start tag and after the
    // previous child (which is closed); target and data are written as they are.
    EXMLGenElement& AddProcessingInstruction(Chaine const& target, Chaine const& data);
    EXMLGenElement& operator+=(EXMLPI const& pi);
    // Every processing instruction of the list, in list order.
    EXMLGenElement& operator+=(EXMLPIList const& pis);
    // Closes this element (its open child first). Content and children given afterwards would
    // stand outside it.
    void Flush();
    // True once anything of this element has been sent (or it was closed).
    bool SendStarted() const noexcept { return m_sendState != 0; }
    // The stream this writer sends to: the owned encoding filter when there is one.
    EInetOStream* EncodeStream() const noexcept { return m_stream; }
    // The stream given at construction (the destination of the encoding filter, if any).
    EInetOStream* DestStream() const;

protected:
    // Sends a processing instruction on a line of its own at this element's level, without
    // sending the start tag or closing the open child.
    void SendPI(EXMLPI const& pi);
    // Sends `markup` as it is (no escaping), then ends the line, as one step of this element.
    void SendMarkupLine(Chaine const& markup);

private:
    struct ChildTag {};
    // A child opened by Add: on the parent's stream, one level deeper, owned by `parent`.
    EXMLGenElement(ChildTag, Chaine const& name, EXMLGenElement* parent);

    void CommonBuild(EInetOStream* stream);
    // Runs one step. The text of the outermost step is sent to the stream in one piece when the
    // step ends. When a step fails, this element is marked closed and its open children are
    // destroyed without sending anything, then the failure passes on.
    template <class Body>
    void Step(Body&& body);
    void SendStartTag(bool empty);
    void SendValue();
    void SendEndTag();
    void FlushLastChild();
    // Opens a child named `name` (Add); with `content`, also takes that tree element's content
    // into it, within the same step.
    EXMLGenElement& OpenChild(Chaine const& name, EXMLElement const* content);
    // Marks the open children closed and destroys them, sending nothing.
    void AbandonChildren() noexcept;
    // Destroys a child opened by Add and keeps its storage for the next one.
    void DestroyChild(EXMLGenElement* child) noexcept;
    // Attributes, processing instructions and value of `element` (the first part of operator<<=).
    void TakeContent(EXMLElement const& element);

    // The attribute of that exact name, appended (empty text) when missing; a new name is
    // checked first.
    EVariant& FindOrCreate(Chaine const& name);

    EInetOStream* m_stream = nullptr;
    bool m_ownsStream = false;
    EXMLGenElement* m_lastChild = nullptr;
    // The element's name, attributes (unique names, in insertion order) and value, as an
    // EXMLData holds them; the table's storage is recycled from one child to the next.
    Chaine m_name;
    std::vector<std::pair<Chaine, EVariant>> m_attributes;
    // The index of the attribute names once there are many of them (see AttributeIndex).
    std::vector<unsigned int> m_attributeIndex;
    EVariant m_value;
    int m_sendState = 0;
    unsigned int m_level = 0;
    // The writer whose Add opened this one (and which owns it), or null.
    EXMLGenElement* m_parent = nullptr;
    // The text being composed, the stream's line-end and indentation texts, recycled child
    // storage: shared by a writer and every child opened below it.
    vovoze::detail::GenWriterContext* m_context = nullptr;
    bool m_ownsContext = false;
    // Whether xml:space="preserve" holds where this element's tags stand (its parent's content)
    // and in its own content (decided by its xml:space when the start tag is sent). Where it
    // holds, no line end or indentation is written: the white space there is text.
    bool m_preservedOutside = false;
    bool m_preservedInside = false;
};
