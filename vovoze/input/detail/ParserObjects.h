// The pull parser's object layer: start tags with their attributes, end tags, empty-element
// tags and runs of text, read from the token layer, and the stack of open elements with their
// xml:space. Where a whole name, attribute, end tag, text or following token is already held,
// it is taken straight from the held text (the scanner's cursor), with the same effect on the
// object, the current token and the stream's position as the tokens would have.
//
// The event layer has the objects read straight into the element stack (onStack): a start tag
// becomes the new top as soon as its name is known, so that the element is built once, in
// place. GetNextObj reads into the current object instead.
#pragma once

#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParserData.h>
#include <vovoze/input/detail/LazySlots.h>
#include <vovoze/input/detail/ParserTokenizer.h>
#include <vovoze/input/detail/TagNameIndex.h>
#include <vovoze/model/EXMLData.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/Pile.h>
#include <vovoze/support/detail/ArenaText.h>
#include <vovoze/support/detail/ThreadKeptBlocks.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vovoze::detail {

class ObjectLayer : public TokenLayer {
public:
    using eObjType = EXMLParser::eObjType;
    using enum EXMLParser::eObjType;

    ObjectLayer(EInetIStream* source, EInetEncodedBuffer::eType encoding);

    // The next object (eObjNone once the input is exhausted); the token that follows it becomes
    // the current token. With `onStack` a start tag's element is made the new top of the stack,
    // else it is left in the current object.
    eObjType ReadObject(bool onStack)
    {
        // (The objects that follow one another, dispatched here; before the first one, and at a
        // token that begins no object, ReadFirstObject.)
        switch (m_token.Type()) {
        case Tok::eTokTagBegin:
            return ReadStartTag(onStack);
        case Tok::eTokEndTagBegin:
            return ReadEndTag();
        case Tok::eTokText:
        case Tok::eTokCData:
            return ReadText();
        default:
            return ReadFirstObject(onStack);
        }
    }

    // The open elements, outermost at index 0.
    Pile<EXMLParserData> const& Stack() const noexcept { return m_stack; }
    // Whether the innermost open element is under xml:space="preserve".
    bool Preserve() const noexcept { return m_preserve; }
    // A number for each open element (index as in Stack()), different for every element ever
    // opened: what is worked out from the lower part of the stack stays true while the numbers
    // of that part stay the same. The numbers are kept from the first call on.
    std::uint64_t const* Serials()
    {
        if (!m_numbering) {
            m_numbering = true;
            m_serials.clear();
            for (unsigned int i = 0; i < m_stack.Size(); ++i) m_serials.push_back(++m_lastSerial);
        }
        return m_serials.data();
    }
    // The same numbers, as a list that stays valid however the stack changes.
    std::vector<std::uint64_t> const& SerialList()
    {
        Serials();
        return m_serials;
    }

protected:
    static constexpr unsigned int kNameSlots = 256;
    static constexpr unsigned int kLongName = 64;  // longer names are not shared

    // A hash of the whole name (at most kLongName characters, read eight at a time), so that
    // names differing in any character (field10, field20) mostly get slots of their own: a
    // clash only costs a new string, but a clash between names of one tag costs one for every
    // attribute of every such tag.
    static unsigned int NameSlot(std::string_view name) noexcept
    {
        constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
        char const* p = name.data();
        size_t n = name.size();
        std::uint64_t hash = n * kMix;
        if (n >= 8) {
            // Whole words, then the last eight characters (overlapping the last word).
            for (size_t i = 0; i + 8 < n; i += 8) hash = (hash ^ Word8(p + i)) * kMix;
            hash = (hash ^ Word8(p + n - 8)) * kMix;
        } else if (n >= 4) {
            hash = (hash ^ (Word4(p) | (std::uint64_t(Word4(p + n - 4)) << 32))) * kMix;
        } else if (n) {
            std::uint64_t const word = static_cast<unsigned char>(p[0]) |
                                       (std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 8) |
                                       (std::uint64_t(static_cast<unsigned char>(p[n - 1])) << 16);
            hash = (hash ^ word) * kMix;
        }
        // (The top bits of the product depend on every bit of the name.)
        return static_cast<unsigned int>(hash >> (64 - __builtin_ctz(kNameSlots)));
    }
    static std::uint64_t Word8(char const* p) noexcept
    {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        return word;
    }
    static std::uint32_t Word4(char const* p) noexcept
    {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        return word;
    }
    static bool SameText(Chaine const& a, std::string_view b) noexcept
    {
        return a.Length() == b.size() && SameBytes(a.c_str(), b.data(), a.Length());
    }
    // The text of a text value, to be changed in place; null for any other value. (A variant
    // hands its text out read only; the variants changed here are the parser's own.)
    static Chaine* TextOf(EVariant& value) noexcept { return const_cast<Chaine*>(value.TextIfText()); }

    // A fresh element named `name` at `position`: the new top of the stack, or the current
    // object.
    EXMLParserData& NewElement(bool onStack, Chaine const& name, EInetStreamPosition const& position)
    {
        if (!onStack) return m_object.Reset(name, position);
        // The level's element is kept from the last element that stood there (PopTop leaves
        // it without attributes and with the empty text), so that opening an element makes
        // and destroys nothing; mostly it bore the same name, whose share count is then left
        // alone.
        EXMLParserData& entry = m_stack.Reuse();
        if (entry.m_name.c_str() != name.c_str()) ArenaText::Share(entry.m_name, name);
        entry.m_position = position;
        Pushed();
        return entry;
    }
    // Removes the top of the stack, keeping its attribute table as a spare.
    void PopTop()
    {
        EXMLParserData& top = m_stack.Top();
        // The attribute table of an element that had some is kept as the spare of its name,
        // so that the next element of that name reuses it: elements of one name mostly bear
        // the same attributes. The spare keeps the name (mostly the same shared text already).
        if (m_reuseTables) {
            std::string_view name = top.Name().View();
            if (top.AttribCount() && !name.empty() && name.size() <= kLongName) {
                EXMLParserData& spare = m_spares.At(NameSlot(name));
                if (spare.m_name.c_str() != name.data()) spare.m_name = top.m_name;
                spare.m_attributes = std::move(top.m_attributes);
            }
        }
        // The element stays in the stack's storage for the next one opened at its level: its
        // attributes and any value other than the empty text are let go now, as they would be
        // with the element.
        top.m_attributes.RemoveAll();
        if (Chaine* text = TextOf(top.m_value))
            text->Empty();
        else
            top.m_value = EVariant(Chaine());
        m_stack.KeepTop();
        Popped();
    }
    // Removes the top of the stack, which has no attributes and the empty text (as a tree's
    // road leaves it: GiveTopAttributes, and the texts given to the tree), keeping it for the
    // next element opened at its level.
    void DropBareTop()
    {
        m_stack.KeepTop();
        Popped();
    }
    // Gives the top's attributes to `node` (a new element of a tree being read, without any).
    // The top is left without attributes; nothing later reads them.
    void GiveTopAttributes(EXMLData& node) noexcept { node.m_attributes = std::move(m_stack.Top().m_attributes); }
    // Moves the value just given to the top into `node`, the top being left with the empty
    // text.
    void GiveTopValue(EXMLData& node) noexcept
    {
        EVariant& value = m_stack.Top().m_value;
        Chaine* text = TextOf(value);
        Chaine* to = TextOf(node.m_value);
        if (text && to)
            *to = std::move(*text);  // (the text alone, the common case: both are plain text)
        else
            node.m_value = std::move(value);
    }
    // Gives the text object to an element's value.
    void GiveText(EVariant& target)
    {
        // A plain text value (as every fresh element has) takes the text as it is (a copy in
        // the arena of a tree being read, the text object keeping its buffer); any other goes
        // through the converting assignment.
        if (Chaine* text = TextOf(target))
            SetForTree(*text, m_objectText);
        else
            EXMLData::AffectVariant(target, EVariant(m_objectText));
    }

    // The current object: a start tag's element, an end tag (whether it closes the open
    // element), or a text; and where the object begins (an end tag's name; for a text, the
    // token that ended it).
    EXMLParserData m_object;
    bool m_endMatches = false;  // an end tag's name is the open element's
    Chaine m_objectText;
    EInetStreamPosition m_objectPosition{0, 0};
    Pile<EXMLParserData> m_stack;
    // The xml:space of the open tags, one level for each (a tag that fails to read keeps its
    // level, as the element stack does not): the number of levels, the value of the innermost,
    // and the levels whose tag set xml:space, innermost last, each with the value it set. Every
    // other level has its parent's value, so that a tag without xml:space only counts.
    struct SpaceSet {
        unsigned int level;
        bool preserve;
    };
    unsigned int m_spaceLevels = 1;  // (the level of the document)
    bool m_preserve = false;
    std::vector<SpaceSet> m_spaceSet;

private:
    void Pushed()
    {
        if (m_numbering) m_serials.push_back(++m_lastSerial);
    }
    void Popped() noexcept
    {
        if (m_numbering) m_serials.pop_back();
    }

    enum eHeld { eHeldNothing, eHeldAttribute, eHeldTagFinish, eHeldEmptyTagFinish };

    // A bit standing for a name among those of one tag.
    static std::uint64_t NameBit(std::string_view name) noexcept
    {
        size_t last = name.empty() ? 0 : static_cast<unsigned char>(name.back());
        return std::uint64_t(1) << ((name.size() * 5 + last) & 63);
    }
    // A level for a tag, with its parent's xml:space.
    void PushSpace() noexcept { ++m_spaceLevels; }
    // Sets the xml:space of the innermost level.
    void SetSpace(bool preserve)
    {
        PopSpace();
        ++m_spaceLevels;
        m_spaceSet.push_back(SpaceSet{m_spaceLevels - 1, preserve});
        m_preserve = preserve;
    }
    void PopSpace() noexcept
    {
        if (!m_spaceLevels) return;
        --m_spaceLevels;
        if (!m_spaceSet.empty() && m_spaceSet.back().level == m_spaceLevels) {
            m_spaceSet.pop_back();
            m_preserve = !m_spaceSet.empty() && m_spaceSet.back().preserve;
        }
    }
    inline Chaine const& Intern(std::string_view name);
    // The same, for a name of at most kLongName characters whose NameSlot is `slot`.
    inline Chaine const& Intern(std::string_view name, unsigned int slot);
    // The current token's text as a name; the parsing error `error` at the token when it holds
    // what a name never holds (markup, blanks, controls), references replaced.
    Chaine NameText(unsigned int error) const;
    [[gnu::always_inline]] inline bool TakeHeldContentToken(Held& held, bool preserve);
    [[gnu::always_inline]] inline void NextContentToken(Held& held, bool preserve);
    inline eHeld TakeHeldInTag(Held& held, EXMLParserData& target);
    void TakeHeldWords(Held& held);
    inline bool TakeHeldText();
    // Ends a text taken from the held text up to front.text[limit], the "<" of a tag at `at`.
    inline void FinishHeldText(Held& front, unsigned int limit, EInetStreamPosition at, bool blankBefore);
    eObjType ReadFirstObject(bool onStack);
    eObjType ReadStartTag(bool onStack);
    [[gnu::always_inline]] inline eObjType ReadAttributes(EXMLParserData& target, Held& held);
    eObjType ReadEndTag();
    eObjType ReadText();
    inline EVariant* ReusedValue(EXMLParserData& target, std::string_view name);
    inline EVariant& PendingValue();
    // Adds the attribute `name` to the tag, its value being PendingValue(), filled already.
    [[gnu::always_inline]] void AddPending(EXMLParserData& target, Chaine const& name)
    {
        // Mostly the name is surely new to the tag (its bit is not set), it is not xml:space
        // (told by its length and first four characters), and the tag has too few attributes
        // for an index: the name is simply added, without a call.
        std::uint64_t const bit = NameBit(name.View());
        bool const maybeSpace = name.Length() == 9 && Word4(name.c_str()) == Word4("xml:");
        if (!(m_attribBits & bit) && !maybeSpace && m_reused + m_pending < 15) {
            m_attribBits |= bit;
            ArenaText::Share(m_scratch[m_pending++].first, name);
            return;
        }
        AddPendingChecked(target, name);
    }
    // AddPending for any name: xml:space, a repeated name, a tag with many attributes.
    void AddPendingChecked(EXMLParserData& target, Chaine const& name);
    int FindAttribute(std::string_view name, FNamedArray<EVariant> const& table);
    // Ends the attributes of a tag: a fresh element gets the pending ones in one table of
    // exactly their number; a recycled element whose tag named all its attributes again in
    // order keeps its table as it is; any other gets the tag's (ReplaceAttributes).
    [[gnu::always_inline]] void FinishAttributes(EXMLParserData& target)
    {
        m_reusing = false;
        // (Most tags leave the element's table as it is: none pending, every attribute of the
        // table named again or no table at all. That is told here, without a call.)
        if (m_pending != 0 || m_reused != target.AttribCount()) GiveAttributes(target);
    }
    // FinishAttributes for a tag that changes the element's table.
    void GiveAttributes(EXMLParserData& target)
    {
        if (target.AttribCount() == 0) {
            target.m_attributes.TakeRelocated(m_scratch.data(), m_pending, m_blankEntry);
            m_pending = 0;
        } else {
            ReplaceAttributes(target);
        }
    }
    void ReplaceAttributes(EXMLParserData& target);
    inline void TextValue(EVariant& target, std::string_view text, bool references);

    Chaine m_text;                                // the text object being joined, kept to reuse its buffer
    ThreadKeptSlots<Chaine, kNameSlots> m_names;  // recent names, shared between the elements that bear them
    // The name and attribute table of the last element of each name slot that ended, kept for
    // the next element of its name (see PopTop): while the tag names the attributes again in
    // order, their values are written into the table in place (m_reused of them so far).
    LazySlots<EXMLParserData, kNameSlots> m_spares;
    bool m_reusing = false;
    bool m_reuseTables = true;
    unsigned int m_reused = 0;
    // The other attributes of the tag being read, gathered here (the first m_pending entries)
    // and given to the element in one table when the tag ends (FinishAttributes). The entries
    // are kept from tag to tag, with the values that left a recycled table, so that gathering
    // allocates nothing once they exist.
    // (Its storage comes from the block the last parser of the thread left, see ObjectLayer().)
    std::vector<FNamedArray<EVariant>::Entry,
                ThreadKeptAllocator<FNamedArray<EVariant>::Entry, class ScratchEntries, 1>>
        m_scratch;
    // An entry that holds nothing (the empty name, the empty text), whose bytes the scratch entries
    // given to a fresh element take (FNamedArray::TakeRelocated).
    FNamedArray<EVariant>::Entry const m_blankEntry{Chaine(), EVariant(Chaine())};
    unsigned int m_pending = 0;
    Chaine m_longName;
    TagNameIndex m_attribIndex;            // the names of a tag with many (reused, then pending)
    std::uint64_t m_attribBits = 0;        // the bits of the names of the tag being read (NameBit)
    std::vector<std::uint64_t> m_serials;  // of the open elements (Serials)
    std::uint64_t m_lastSerial = 0;
    bool m_numbering = false;  // the open elements are numbered (Serials)
};

}  // namespace vovoze::detail
