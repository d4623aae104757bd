#include <vovoze/input/detail/ParserObjects.h>

namespace vovoze::detail {

ObjectLayer::ObjectLayer(EInetIStream* source, EInetEncodedBuffer::eType encoding) : TokenLayer(source, encoding)
{
    // Room for the attributes of most tags at once, in the block the last parser of the thread
    // gave back: a fresh parser per message then neither grows nor frees the table.
    m_scratch.reserve(16);
}

inline Chaine const& ObjectLayer::Intern(std::string_view name)
{
    // Element and attribute names repeat: the last name seen in each slot is kept and shared.
    if (name.size() > kLongName) {
        m_longName = Chaine(name);
        return m_longName;
    }
    return Intern(name, NameSlot(name));
}

inline Chaine const& ObjectLayer::Intern(std::string_view name, unsigned int slotIndex)
{
    Chaine& slot = m_names.At(slotIndex);
    if (!SameText(slot, name)) slot = Chaine(name);
    return slot;
}

inline bool ObjectLayer::TakeHeldContentToken(Held& held, bool preserve)
{
    // The token that follows an object: "<", "</" or a word, when wholly held.
    if (!preserve) {
        unsigned int before = held.taken;
        SkipHeldBlanks(held);
        if (held.taken != before) m_blankBefore = true;
    }
    unsigned int i = held.taken;
    if (i >= held.size) return false;
    char first = held.text[i];
    if (first == '<') {
        if (i + 1 >= held.size) return false;
        char second = held.text[i + 1];
        if (second == '!' || second == '?') return false;
        bool end = second == '/';
        SetHeldToken(end ? Tok::eTokEndTagBegin : Tok::eTokTagBegin,
                     end ? std::string_view("</") : std::string_view("<"), held.at.Get());
        unsigned int length = end ? 2 : 1;
        held.at.Advance(length);
        held.taken = i + length;
        return true;
    }
    if (preserve) return false;
    // A word: mostly the text it begins goes on to a "<" already held, and is then read from
    // the word's start on (TakeHeldText), so the word's own end is not looked for here.
    if (char const* less = FindLess(held.text, i + 1, held.size)) {
        SetHeldWord(less, held.at.Get());
        return true;
    }
    unsigned int end = FindClass(held.text, i + 1, held.size, kContentDelimiter);
    if (end == held.size) return false;
    // The content stays in the held text until the text loop reads it: the held text is kept
    // until the next receive.
    SetHeldToken(Tok::eTokText, std::string_view(held.text + i, end - i), held.at.Get());
    held.at.Advance(end - i);
    held.taken = end;
    return true;
}

inline void ObjectLayer::NextContentToken(Held& held, bool preserve)
{
    if (!TakeHeldContentToken(held, preserve)) {
        EndHeld(held);
        GetNextTokenNC(false, preserve);
    }
    EndHeld(held);
}

inline EVariant& ObjectLayer::PendingValue()
{
    // The value of the next pending attribute, filled before its name is added (AddPending).
    if (m_pending == m_scratch.size()) m_scratch.emplace_back();
    return m_scratch[m_pending].second;
}

int ObjectLayer::FindAttribute(std::string_view name, FNamedArray<EVariant> const& table)
{
    // The index of `name` among the tag's attributes so far (the reused ones of the table, then
    // the pending ones), or -1. The names are compared here (the shared names of recent tags
    // first by their text's address); past a few attributes they are looked up in an index of
    // this tag's own, so that a tag with very many stays linear.
    unsigned int reused = m_reused;
    unsigned int count = reused + m_pending;
    if (count < 16) {
        auto same = [name](Chaine const& other) {
            return other.c_str() == name.data() ||
                   (other.Length() == name.size() && std::memcmp(other.c_str(), name.data(), name.size()) == 0);
        };
        for (unsigned int i = 0; i < reused; ++i)
            if (same(table.NameAt(i))) return static_cast<int>(i);
        for (unsigned int i = 0; i < m_pending; ++i)
            if (same(m_scratch[i].first)) return static_cast<int>(reused + i);
        return -1;
    }
    auto names = [this, &table, reused](unsigned int i) -> Chaine const& {
        return i < reused ? table.NameAt(i) : m_scratch[i - reused].first;
    };
    if (m_attribIndex.Size() != count) {
        m_attribIndex.Clear();
        for (unsigned int i = 0; i < count; ++i) m_attribIndex.Add(names(i).View(), i, names);
    }
    return m_attribIndex.Find(name, names);
}

void ObjectLayer::AddPendingChecked(EXMLParserData& target, Chaine const& name)
{
    // The value is PendingValue(), filled already.
    EVariant& value = m_scratch[m_pending].second;
    if (name.Length() == 9 && name == "xml:space") {
        Chaine const& text = *value.TextIfText();
        if (text == "default") {
            SetSpace(false);
        } else if (text == "preserve") {
            SetSpace(true);
        } else {
            PopSpace();
            Throw(28117, m_token.Position());
        }
    }
    // A repeated name assigns to the same attribute again. A name whose bit is not set yet is
    // surely new.
    std::string_view text = name.View();
    std::uint64_t bit = NameBit(text);
    int found = m_attribBits & bit ? FindAttribute(text, target.Attributes()) : -1;
    if (found >= 0) {
        unsigned int at = static_cast<unsigned int>(found);
        if (at < m_reused)
            target.Attrib(at) <<= value;
        else
            m_scratch[at - m_reused].second <<= value;
        return;
    }
    m_attribBits |= bit;
    unsigned int count = m_reused + m_pending;
    ArenaText::Share(m_scratch[m_pending++].first, name);
    if (m_attribIndex.Size() == count && count >= 16) {
        auto names = [this, &target](unsigned int i) -> Chaine const& {
            return i < m_reused ? target.Attributes().NameAt(i) : m_scratch[i - m_reused].first;
        };
        m_attribIndex.Add(text, count, names);
    }
}

void ObjectLayer::ReplaceAttributes(EXMLParserData& target)
{
    // The recycled element's table becomes its reused attributes followed by the pending ones,
    // changed in place where it has room, the attributes that leave it going to the scratch,
    // so that their buffers serve the next pending values (elements of one name with more or
    // fewer attributes then allocate nothing).
    unsigned int leaving = target.AttribCount() - m_reused;
    if (leaving > m_scratch.size()) m_scratch.resize(leaving);
    target.m_attributes.ReplaceFrom(m_reused, m_scratch.data(), m_pending);
    m_pending = 0;
}

inline void ObjectLayer::TextValue(EVariant& target, std::string_view text, bool references)
{
    // A text value whose buffer is its own and large enough (that of a recycled attribute, or
    // of the scratch) takes the new text in place; otherwise the text is made once and moved
    // in. In a tree being read every text is made in the tree's arena. With `references`, they
    // are replaced on the way.
    Chaine* own = TextOf(target);
    if (!own) {
        target = EVariant(Chaine());
        own = TextOf(target);
    }
    if (!references) {
        // (A short value outside a tree being read is copied without a call.)
        unsigned int const length = static_cast<unsigned int>(text.size());
        if (length - 1 < 16 && !ArenaText::ArenaFor(length))
            CopyShort(ArenaText::SetLength(*own, length), text.data(), length);
        else
            SetTreeText(*own, text);
    } else if (ArenaText::ArenaFor(text.size())) {
        Chaine decoded;
        EXMLParserToken::DecodeEntitiesInto(text, decoded);
        SetTreeText(*own, decoded.View());
    } else {
        own->Truncate(0);
        EXMLParserToken::DecodeEntitiesInto(text, *own);
    }
}

inline ObjectLayer::eHeld ObjectLayer::TakeHeldInTag(Held& held, EXMLParserData& target)
{
    // Blanks, then ">", "/>" or a whole attribute: name, "=", quoted value, the name free of
    // references.
    SkipHeldBlanks(held);
    unsigned int i = held.taken;
    char const* text = held.text;
    if (i < held.size && text[i] == '>') {
        held.at.Advance(1);
        held.taken = i + 1;
        return eHeldTagFinish;
    }
    if (i + 1 < held.size && text[i] == '/' && text[i + 1] == '>') {
        held.at.Advance(2);
        held.taken = i + 2;
        return eHeldEmptyTagFinish;
    }
    // The next name of a recycled table is compared straight away; any other is scanned.
    FNamedArray<EVariant> const& table = target.Attributes();
    unsigned int nameLength = m_reusing && m_reused < table.Size() ? HeldNameIs(held, i, table.NameAt(m_reused)) : 0;
    bool const again = nameLength != 0;
    if (!again) nameLength = HeldName(held, i);
    if (!nameLength) return eHeldNothing;
    EInetStreamPosition at = held.at.Get();
    at.column += nameLength;
    unsigned int j = i + nameLength;
    while (j < held.size && (ClassOf(text[j]) & kBlank)) StepBlank(at, text[j++]);
    if (j >= held.size || text[j] != '=') return eHeldNothing;
    ++at.column;
    ++j;
    while (j < held.size && (ClassOf(text[j]) & kBlank)) StepBlank(at, text[j++]);
    if (j >= held.size || (text[j] != '"' && text[j] != '\'')) return eHeldNothing;
    // The closing quote; on the way, whether the value holds a reference or a line end.
    char quote = text[j];
    unsigned char seen = 0;
    unsigned int close = j + 1;
    for (;; ++close) {
        close = FindValueStop(text, close, held.size, quote);
        if (close == held.size) return eHeldNothing;
        if (text[close] == quote) break;
        seen |= ClassOf(text[close]);
    }

    unsigned int end = close + 1;
    m_token.Position() = at;  // the value's: where an error about it points
    std::string_view raw(text + j + 1, end - j - 2);
    std::string_view name(text + i, nameLength);
    // The value goes straight where it belongs: into the recycled table when the tag names its
    // next attribute again, else among the pending ones.
    EVariant* reused = again ? ReusedValue(target, name) : nullptr;
    if (!reused) m_reusing = false;
    EVariant& value = reused ? *reused : PendingValue();
    if (seen & kLineEnd) {
        // Each line end becomes a space first (in the text being joined, free inside a tag).
        StepToken(at, text + j, end - j);
        ArenaText::Shorten(m_text, 0);
        AppendLineEndsAsSpaces(raw.data(), static_cast<unsigned int>(raw.size()), m_text);
        raw = m_text.View();
    } else {
        at.column += end - j;
    }
    TextValue(value, raw, seen & kAmpersand);
    held.taken = end;
    held.at = at;
    if (!reused) AddPending(target, Intern(name));
    return eHeldAttribute;
}

inline EVariant* ObjectLayer::ReusedValue(EXMLParserData& target, std::string_view name)
{
    // The element came back from the spares with the attributes of the last one of its name,
    // and the tag names the next of them (`name`) again: while it names them in the same
    // order, each value replaces the old one in its place (the names of a table differ, so a
    // name met in order is no repeat). xml:space or any other name ends the reuse.
    if (name == std::string_view("xml:space")) return nullptr;
    Chaine const* first = &target.Attributes().NameAt(0);
    EVariant& slot = target.Attrib(m_reused);
    // A table shared with a copy of the element has just been copied for this one: the copies
    // are kept by the caller, so tables are not kept for reuse any more.
    if (&target.Attributes().NameAt(0) != first) m_reuseTables = false;
    m_attribBits |= NameBit(name);
    ++m_reused;
    return &slot;
}

Chaine ObjectLayer::NameText(unsigned int error) const
{
    // References in names are replaced as in text (so that a name like caf&#233; reads as it
    // was meant), but a name never comes out holding markup, blanks or controls: written again,
    // it would be markup.
    Chaine name = m_token.Text();
    if (!IsPlainName(name.View())) Throw(error, m_token.Position());
    return name;
}

ObjectLayer::eObjType ObjectLayer::ReadStartTag(bool onStack)
{
    Held held = BeginHeld();
    // The name.
    SkipHeldBlanks(held);
    EXMLParserData* target;
    m_reusing = false;
    m_reused = 0;
    if (unsigned int length = HeldName(held, held.taken)) {
        std::string_view name(held.text + held.taken, length);
        bool const shared = length <= kLongName;
        unsigned int const slot = shared ? NameSlot(name) : 0;
        EXMLParserData* spare = onStack && shared ? m_spares.Find(slot) : nullptr;
        if (spare && spare->AttribCount() && SameText(spare->Name(), name)) {
            // The attribute table of the last element of this name, kept when it ended,
            // serves again.
            target = &NewElement(true, spare->Name(), held.at.Get());
            target->m_attributes = std::move(spare->m_attributes);
            m_reusing = true;
        } else {
            target = &NewElement(onStack, shared ? Intern(name, slot) : Intern(name), held.at.Get());
        }
        held.at.Advance(length);
        held.taken += length;
    } else {
        EndHeld(held);
        if (GetNextTokenNC(true, false).Type() != Tok::eTokText) Throw(28115, m_token.Position());
        target = &NewElement(onStack, NameText(28115), m_token.Position());
        held = BeginHeld();
    }
    // A tag that fails leaves the stack as it was.
    try {
        return ReadAttributes(*target, held);
    } catch (...) {
        if (onStack) {
            m_stack.RemoveTop();
            Popped();
        }
        throw;
    }
}

inline ObjectLayer::eObjType ObjectLayer::ReadAttributes(EXMLParserData& target, Held& held)
{
    m_attribIndex.Clear();
    m_attribBits = 0;
    m_pending = 0;
    // The element inherits its parent's xml:space.
    PushSpace();
    // Attributes up to ">" or "/>".
    for (;;) {
        // (The end of the tag right after a value is taken here, without a call.)
        eHeld step;
        if (held.taken < held.size && held.text[held.taken] == '>') {
            held.at.Advance(1);
            ++held.taken;
            step = eHeldTagFinish;
        } else {
            step = TakeHeldInTag(held, target);
        }
        switch (step) {
        case eHeldAttribute:
            continue;
        case eHeldTagFinish:
            FinishAttributes(target);
            NextContentToken(held, Preserve());
            return eObjStartTag;
        case eHeldEmptyTagFinish:
            FinishAttributes(target);
            PopSpace();
            NextContentToken(held, Preserve());
            return eObjEmptyTag;
        case eHeldNothing:
            break;
        }
        m_reusing = false;
        EndHeld(held);
        switch (GetNextTokenNC(true, false).Type()) {
        case Tok::eTokTagFinish:
            FinishAttributes(target);
            GetNextTokenNC(false, Preserve());
            return eObjStartTag;
        case Tok::eTokEmptyTagFinish:
            FinishAttributes(target);
            PopSpace();
            GetNextTokenNC(false, Preserve());
            return eObjEmptyTag;
        case Tok::eTokText: {
            Chaine name = NameText(28116);
            if (GetNextTokenNC(true, false).Type() != Tok::eTokEqual) Throw(28116, m_token.Position());
            if (GetNextTokenNC(true, false).Type() != Tok::eTokText) Throw(28117, m_token.Position());
            PendingValue() = EVariant(m_token.Text());
            AddPending(target, name);
            break;
        }
        default:
            Throw(28118, m_token.Position());
        }
        held = BeginHeld();
    }
}

ObjectLayer::eObjType ObjectLayer::ReadEndTag()
{
    Held held = BeginHeld();
    SkipHeldBlanks(held);
    // The name of the open element is compared straight away; any other name is scanned.
    Pile<EXMLParserData> const& open = m_stack;
    unsigned int length = open.IsEmpty() ? 0 : HeldNameIs(held, held.taken, open.Top().Name());
    bool const matches = length != 0;
    if (!matches) length = HeldName(held, held.taken);
    if (length) {
        // "name" and ">", with blanks between them, all held.
        EInetStreamPosition position = held.at.Get();
        EInetStreamPosition at = position;
        at.column += length;
        unsigned int close = held.taken + length;
        while (close < held.size && (ClassOf(held.text[close]) & kBlank)) StepBlank(at, held.text[close++]);
        if (close < held.size && held.text[close] == '>') {
            // Compared with the open element now, while the name is held; the event layer
            // reports a mismatch once the object is complete.
            m_endMatches = matches;
            m_objectPosition = position;
            ++at.column;
            held.at = at;
            held.taken = close + 1;
            PopSpace();
            NextContentToken(held, Preserve());
            return eObjEndTag;
        }
    }
    EndHeld(held);
    if (GetNextTokenNC(true, false).Type() != Tok::eTokText) Throw(28119, m_token.Position());
    Chaine name = NameText(28115);
    m_endMatches = !m_stack.IsEmpty() && m_stack.Top().Name() == name;
    m_objectPosition = m_token.Position();
    if (GetNextTokenNC(true, false).Type() != Tok::eTokTagFinish) Throw(28120, m_token.Position());
    PopSpace();
    GetNextTokenNC(false, Preserve());
    return eObjEndTag;
}

inline bool ObjectLayer::TakeHeldText()
{
    // The current token is a word still held, and the text goes on, wholly held, up to a tag
    // ("<" or "</", held too). Joined by the rules of the tokens of text, such a text is its
    // words with each run of blanks between them made one space and the blanks before the tag
    // dropped: a word opening with a quote or ">" after no blank is glued to the one before, as
    // it is in the input. A comment, processing instruction or CDATA section inside the text,
    // or text not received yet, goes the general way.
    Held front = BeginHeld();
    char const* rest = front.text;
    unsigned int size = front.size;
    // (A word whose end is not looked for yet begins the held text, with its "<" known.)
    char const* found = HeldWordLess();
    bool const pending = found != nullptr;
    if (!pending) found = static_cast<char const*>(std::memchr(rest, '<', size));
    if (!found) return false;
    unsigned int limit = static_cast<unsigned int>(found - rest);
    if (limit + 1 >= size || rest[limit + 1] == '!' || rest[limit + 1] == '?') return false;

    std::string_view word = pending ? std::string_view(rest, size).substr(0, 0) : TokenText();
    Chaine& out = m_objectText;
    unsigned int const wordLength = static_cast<unsigned int>(word.size());
    EInetStreamPosition at = front.at.Get();
    bool blankBefore = false;
    bool references = false;
    bool const contiguous = word.data() + wordLength == rest;
#if defined(__SSE2__)
    // Most texts between tags are short and copied as they are: at most sixteen characters
    // (from the word's start), none of them a tab or line end, no run of blanks, no blank before
    // the tag. One block tells, and the text is copied in place.
    unsigned int const whole = wordLength + limit;
    if (contiguous && whole <= 16 && wordLength + size >= 17) {
        unsigned int ampersands = 0;
        unsigned int const inText = (1u << whole) - 1;
        if (!(IrregularBlanks(word.data(), ampersands) & inText)) {
            CopyShort(ArenaText::SetLength(out, whole), word.data(), whole);
            at.column += limit;
            if (ampersands & inText) DecodeReferencesInPlace(out, m_text);
            FinishHeldText(front, limit, at, false);
            return true;
        }
    }
#endif
    // The joined text is never longer than the characters it comes from (the room for 16 more
    // lets the joining write whole blocks). The old text is simply overwritten (copied first
    // only when its buffer is shared).
    char* buffer = ArenaText::SetLength(out, wordLength + limit + 16);
    unsigned int written;
    if (contiguous) {
        // The word was taken from the held text right before the rest (it holds no blank nor
        // line end): joined together with it, from where it begins.
        at.column -= wordLength;
        written =
            JoinWholeText(word.data(), wordLength + limit, wordLength + size, buffer, at, blankBefore, references);
    } else {
        std::memcpy(buffer, word.data(), wordLength);
        references = std::memchr(word.data(), '&', wordLength) != nullptr;
        bool restReferences = false;
        written = wordLength + JoinWholeText(rest, limit, size, buffer + wordLength, at, blankBefore, restReferences);
        references = references || restReferences;
    }
    ArenaText::Shorten(out, written);
    if (references) DecodeReferencesInPlace(out, m_text);
    FinishHeldText(front, limit, at, blankBefore);
    return true;
}

inline void ObjectLayer::FinishHeldText(Held& front, unsigned int limit, EInetStreamPosition at, bool blankBefore)
{
    // The tag after the text, at `at` (front.text[limit]), becomes the current token.
    char const* rest = front.text;
    bool endTag = rest[limit + 1] == '/';
    unsigned int length = endTag ? 2 : 1;
    SetHeldToken(endTag ? Tok::eTokEndTagBegin : Tok::eTokTagBegin,
                 endTag ? std::string_view("</") : std::string_view("<"), at);
    m_blankBefore = blankBefore;
    m_objectPosition = at;
    at.column += length;
    front.taken = limit + length;
    front.at = at;
    EndHeld(front);
}

void ObjectLayer::TakeHeldWords(Held& held)
{
    // Words outside a tag, each up to the next delimiter, joined by the rules of the tokens of
    // text, up to the first "<" or to a word that might go on in text not received yet (the
    // blanks before it are taken, as a token search would skip them). At most the held text is
    // added, so the room for it is made once and the words are copied as they are scanned.
    unsigned int room = held.size - held.taken;
    if (!room) return;
    unsigned int base = m_text.Length();
    // (One more for the space that may join the first word to the text before it.) The room
    // is reserved first so that a long text grows geometrically, not by each piece.
    m_text.Reserve(base + room + 1);
    char* out = m_text.GetBufferSetLength(base + room + 1) + base;
    bool blankAtEnd = false;
    unsigned int written = JoinHeldWords(held, out, base != 0, blankAtEnd);
    if (blankAtEnd) m_blankBefore = true;
    m_text.Truncate(base + written);
}

ObjectLayer::eObjType ObjectLayer::ReadText()
{
    // Consecutive words and CDATA sections (comments between them dropped) make one text:
    // words are joined by one space unless xml:space preserves the blanks themselves, and a
    // word opening with a quote or ">" is glued to the one before when no blank stood between.
    bool preserve = Preserve();
    if (!preserve && TokenIsHeld() && m_token.Type() == Tok::eTokText && TakeHeldText()) return eObjText;
    ArenaText::Shorten(m_text, 0);
    do {
        std::string_view piece = TokenText();
        if (!piece.empty()) {
            char first = piece[0];
            bool glued = first == '"' || first == '\'' || first == '>';
            if ((!glued || m_blankBefore) && !preserve && !m_text.IsEmpty()) m_text += ' ';
            m_text += piece;
        }
        m_blankBefore = false;
        Held held = BeginHeld();
        if (!preserve) TakeHeldWords(held);
        NextContentToken(held, preserve);
    } while (m_token.Type() == Tok::eTokText || m_token.Type() == Tok::eTokCData);
    m_objectPosition = m_token.Position();
    ArenaText::Shorten(m_objectText, 0);
    EXMLParserToken::DecodeEntitiesInto(m_text.View(), m_objectText);
    return eObjText;
}

ObjectLayer::eObjType ObjectLayer::ReadFirstObject(bool onStack)
{
    // Before the first object the current token is none yet; any other token begins no object.
    if (m_token.IsValid()) Throw(28121, m_token.Position());
    m_objectPosition = EInetStreamPosition{0, 0};
    GetNextTokenNC(false, false);
    if (!m_token.IsValid()) return eObjNone;
    return ReadObject(onStack);
}

}  // namespace vovoze::detail
