// TreeSink: the tree that a reader's parser builds from its element events, one element per start
// event, under the element that is open, or as a new root (replacing the tree held) when none is.
//
// A parser whose face also derives from TreeSink has its events, while nothing is registered on
// it, go straight into the tree (EventLayer::ParseAll), without OnEvent: each start tag's name is
// shared with its new element, its attribute table and the values read are moved there rather
// than copied. The face's OnEvent hands events to Take, which copies instead, for the events
// that take the general road.
#pragma once

#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserData.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/model/detail/TreeBuilder.h>

namespace vovoze::detail {

class TreeSink {
public:
    // Builds into `*rootSlot`, which holds the tree (or null) and receives each new root; the
    // root it held is deleted when a new one comes.
    explicit TreeSink(EXMLElement** rootSlot) noexcept : m_rootSlot(rootSlot) {}

    // The element of a start event, named `name`, to be filled by the caller: a new child of
    // the open element, or a new root, which replaces the tree held.
    EXMLElement& Open(Chaine const& name)
    {
        if (m_builder.IsOpen()) return m_builder.Open(name);
        auto* root = new EXMLElement(name);
        delete *m_rootSlot;
        *m_rootSlot = root;
        m_builder.Begin(*root);
        return *root;
    }
    // The innermost open element; null when none is.
    EXMLElement* Current() noexcept { return m_builder.IsOpen() ? &m_builder.Current() : nullptr; }
    // Ends the innermost open element, if any.
    void Close()
    {
        if (m_builder.IsOpen()) m_builder.End();
    }
    // One event of the general road, `top` the parser's innermost open element: its name,
    // attributes (shared) and value are copied into the tree.
    void Take(EXMLParser::eEventType event, EXMLParserData const& top)
    {
        switch (event) {
        case EXMLParser::eEventStartElement:
            static_cast<EXMLData&>(Open(top.Name())) = top;
            break;
        case EXMLParser::eEventElementValue:
            // The element's value is plain text, as the parser's is: the converting assignment
            // comes down to a copy (which shares the text).
            if (EXMLElement* current = Current()) current->Value() = top.Value();
            break;
        case EXMLParser::eEventEndElement:
            Close();
            break;
        case EXMLParser::eEventNone:
            break;
        }
    }
    // Ends every element still open, so that the tree holds all that was read (after a parsing
    // error, for instance).
    void Finish() { m_builder.EndAll(); }

private:
    EXMLElement** m_rootSlot;
    TreeBuilder m_builder;
};

}  // namespace vovoze::detail
