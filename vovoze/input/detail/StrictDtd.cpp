/*
 * Checks a document type declaration by recursive descent: grammar methods take an index into the
 * text and return the index where they stopped, while a failure leaves by exception. Declarations
 * handles the outer frame and hands the bracketed part to Subset, which dispatches on the opening
 * characters of each construct. EntityDecl fills the two entity maps as it goes, so a reference
 * met during the check sees just the entities declared before it. Attribute values, whether
 * defaults found here or values passed in by a caller, are checked and expanded against those same
 * maps.
 */
#include <vovoze/input/detail/StrictDtd.h>

namespace vovoze::detail {

namespace {

// Bounds entities nested within entities: Subset refuses a parameter-entity reference met at this
// depth with the recursion error, and AppendValue expands no further.
constexpr unsigned int kMaxEntityDepth = 64;

// The characters allowed in a public identifier. The double quote and the tab are absent, as are
// "<" and "&"; the apostrophe is present, so it may stand inside a literal in double quotes.
bool IsPubidChar(char c) noexcept
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view(" \r\n-'()+,./:=?;!*#@$_%").find(c) != std::string_view::npos;
}

// Needs pos <= text.size(): the subtraction is unsigned and would wrap beyond that. At pos ==
// text.size() it is false for any non-empty word.
bool StartsWith(std::string_view text, std::size_t pos, std::string_view word) noexcept
{
    return text.size() - pos >= word.size() && text.compare(pos, word.size(), word) == 0;
}

// A declaration out of its grammar; a "%" where the grammar wanted something else is a
// parameter-entity reference inside the declaration.
[[noreturn]] void Bad(std::string_view text, std::size_t pos, std::size_t base)
{
    // pos may equal text.size(), which reports the end of the text, so the bounds test must come
    // before the character is read.
    StrictFail(pos < text.size() && text[pos] == '%' ? kStrictPERefInDecl : kStrictBadDeclaration, base + pos);
}

}  // namespace

// The pointer leads into the map's own node, so it survives later insertions for as long as this
// object lives.
StrictEntity const* StrictDtd::Entity(std::string_view name) const
{
    auto found = m_entities.find(name);
    return found == m_entities.end() ? nullptr : &found->second;
}

// May return text.size(), which is why callers test the result against the size before they index
// with it.
std::size_t StrictDtd::Blanks(std::string_view text, std::size_t pos) const noexcept
{
    while (pos < text.size() && IsXmlBlank(text[pos])) ++pos;
    return pos;
}

// Also what ends a keyword: callers match only a prefix, so "<!ELEMENTS" passes the match on
// "<!ELEMENT" and is refused here at the "S".
std::size_t StrictDtd::RequireBlanks(std::string_view text, std::size_t pos) const
{
    std::size_t end = Blanks(text, pos);
    if (end == pos) Bad(text, pos, m_base);
    return end;
}

std::size_t StrictDtd::Name(std::string_view text, std::size_t pos, bool noColon) const
{
    std::size_t end = NameEnd(text, pos, m_utf8);
    // No name at all. A character that merely cannot start a name gives the bad-name error; the
    // end of the text, a blank, ">" or "%" means the name is missing, and goes to Bad, which
    // singles out the "%".
    if (end == pos) {
        if (pos < text.size() && text[pos] != '%' && !IsXmlBlank(text[pos]) && text[pos] != '>')
            StrictFail(kStrictBadName, m_base + pos);
        Bad(text, pos, m_base);
    }
    // Entity and notation names are asked for without a colon; the error points at the start of
    // the name, not at the colon.
    if (noColon && text.substr(pos, end - pos).find(':') != std::string_view::npos)
        StrictFail(kStrictNotQName, m_base + pos);
    return end;
}

std::size_t StrictDtd::Keyword(std::string_view text, std::size_t pos, std::string_view word) const
{
    if (!StartsWith(text, pos, word)) Bad(text, pos, m_base);
    return pos + word.size();
}

void StrictDtd::Check(std::string_view text, bool standalone)
{
    m_standalone = standalone;
    m_base = 0;
    CheckInOrder(text, m_utf8, 0, [&] { Declarations(text); });
}

void StrictDtd::Declarations(std::string_view text)
{
    // Relies on the caller having passed a text that starts with the nine characters of
    // "<!DOCTYPE"; they are skipped, not compared.
    std::size_t p = RequireBlanks(text, 9);  // after "<!DOCTYPE"
    p = Name(text, p, false);
    std::size_t q = Blanks(text, p);
    if (q < text.size() && (text[q] == 'S' || text[q] == 'P')) {
        if (q == p) Bad(text, q, 0);
        bool hadSystem = false;
        p = ExternalId(text, q, false, hadSystem);
        m_externalSubset = true;
        q = Blanks(text, p);
    }
    // Subset starts after the "[" and returns the index of the "]", hence the two steps of one.
    if (q < text.size() && text[q] == '[') q = Blanks(text, Subset(text, q + 1, false, 0) + 1);
    // The ">" must be the last character of the text. The size test comes first, so text[q] is not
    // read when q is already at the end.
    if (q + 1 != text.size() || text[q] != '>') Bad(text, q, 0);
}

// Runs both on the declaration itself and, with inEntity set, on the replacement text of a
// parameter entity. In an entity the end of the text is the normal end and a "]" is an error; in
// the declaration it is the other way round.
std::size_t StrictDtd::Subset(std::string_view text, std::size_t pos, bool inEntity, unsigned int depth)
{
    for (;;) {
        pos = Blanks(text, pos);
        if (pos >= text.size()) {
            if (inEntity) return pos;
            Bad(text, pos, m_base);
        }
        char c = text[pos];
        if (c == ']' && !inEntity) return pos;
        if (c == '%') {
            // A parameter-entity reference between declarations.
            std::size_t end = Name(text, pos + 1, false);
            if (end >= text.size() || text[end] != ';') StrictFail(kStrictBadReference, m_base + pos);
            // Set before the lookup, so even a reference that resolves here relaxes the rule on
            // undeclared entities, unless the document is standalone.
            m_peReferences = true;
            auto found = m_parameters.find(text.substr(pos + 1, end - pos - 1));
            // An undeclared or external entity cannot be read here. In a standalone document an
            // undeclared one is an error; otherwise the check goes on, but entities declared later
            // are no longer recorded.
            if (found == m_parameters.end() || found->second.kind != StrictEntity::eInternal) {
                if (found == m_parameters.end() && m_standalone) StrictFail(kStrictUndeclaredEntity, m_base + pos);
                m_skipDeclarations = true;
            } else {
                // The reference and the view of its text stay valid during the recursion, although
                // declarations inside may add to m_parameters: an unordered_map does not move its
                // elements, and a repeated declaration does not replace the stored one.
                StrictEntity& entity = found->second;
                if (entity.contentState == 1 || depth >= kMaxEntityDepth)
                    StrictFail(kStrictRecursiveEntity, m_base + pos);
                // Marks the entity as open, so that a reference to it from its own text, direct or
                // through others, is caught above. After success it goes back to 0, not 2: a
                // second reference to the same entity is legal and its text is processed again.
                entity.contentState = 1;
                std::size_t base = m_base;
                try {
                    // Positions in the replacement text have no place in the declaration, so they
                    // count from 0 and the handler below replaces them.
                    m_base = 0;
                    Subset(entity.text, 0, true, depth + 1);
                } catch (StrictError& error) {
                    // Each level overwrites the offset on the way out, so the outermost reference
                    // wins: with "%a;" at 40 whose text holds a faulty "%b;" at 3, the offset
                    // becomes 3, then 40.
                    error.offset = base + pos;
                    throw;
                }
                m_base = base;
                entity.contentState = 0;
            }
            pos = end + 1;
        } else if (StartsWith(text, pos, "<!--")) {
            pos = Comment(text, pos);
        } else if (StartsWith(text, pos, "<?")) {
            pos = ProcessingInstruction(text, pos);
        } else if (StartsWith(text, pos, "<!")) {
            pos = Declaration(text, pos);
        } else {
            Bad(text, pos, m_base);
        }
    }
}

std::size_t StrictDtd::Comment(std::string_view text, std::size_t pos)
{
    // (A construct without its end is reported where the text ends: only a text cut short has
    // one, see StrictChecker::CheckUnfinished.)
    std::size_t end = text.find("-->", pos + 4);
    // The search starts after the four opening characters, so the dashes of "<!-->" cannot also
    // serve as its end.
    if (end == std::string_view::npos) Bad(text, text.size(), m_base);
    CheckComment(text.substr(pos, end + 3 - pos), m_base + pos);
    return end + 3;
}

std::size_t StrictDtd::ProcessingInstruction(std::string_view text, std::size_t pos)
{
    // Starting after "<?" keeps the question mark of "<?>" from closing the instruction it opens.
    std::size_t end = text.find("?>", pos + 2);
    if (end == std::string_view::npos) Bad(text, text.size(), m_base);
    CheckProcessingInstruction(text.substr(pos, end + 2 - pos), m_utf8, m_base + pos);
    return end + 2;
}

std::size_t StrictDtd::Declaration(std::string_view text, std::size_t pos)
{
    if (StartsWith(text, pos, "<!ELEMENT")) return ElementDecl(text, pos);
    if (StartsWith(text, pos, "<!ATTLIST")) return AttlistDecl(text, pos);
    if (StartsWith(text, pos, "<!ENTITY")) return EntityDecl(text, pos);
    if (StartsWith(text, pos, "<!NOTATION")) return NotationDecl(text, pos);
    Bad(text, pos, m_base);
}

std::size_t StrictDtd::ElementDecl(std::string_view text, std::size_t pos)
{
    std::size_t p = RequireBlanks(text, pos + 9);
    p = Name(text, p, false);
    p = RequireBlanks(text, p);
    if (StartsWith(text, p, "EMPTY"))
        p += 5;
    else if (StartsWith(text, p, "ANY"))
        p += 3;
    else if (p < text.size() && text[p] == '(')
        p = ContentParticles(text, p, true);
    else
        Bad(text, p, m_base);
    p = Blanks(text, p);
    if (p >= text.size() || text[p] != '>') Bad(text, p, m_base);
    return p + 1;
}

// Takes the index of a "(" and returns the index after the group and its optional suffix. Only the
// outermost call looks for "#PCDATA"; in a nested group it falls through to Name, which refuses
// the "#".
std::size_t StrictDtd::ContentParticles(std::string_view text, std::size_t pos, bool outermost)
{
    // Mixed content: (#PCDATA) or (#PCDATA | a | b)*, never inside another group.
    std::size_t p = Blanks(text, pos + 1);
    if (outermost && StartsWith(text, p, "#PCDATA")) {
        p += 7;
        bool names = false;
        for (;;) {
            p = Blanks(text, p);
            if (p < text.size() && text[p] == ')') {
                ++p;
                if (p < text.size() && text[p] == '*') return p + 1;
                // Once a name was listed the "*" is compulsory: "(#PCDATA)" and "(#PCDATA)*" both
                // pass, "(#PCDATA|a)" does not.
                if (names) Bad(text, p, m_base);
                return p;
            }
            if (p >= text.size() || text[p] != '|') Bad(text, p, m_base);
            p = Name(text, Blanks(text, p + 1), false);
            names = true;
        }
    }
    // Children: a choice or a sequence of particles, each a name or a group, each with an
    // optional "?", "*" or "+".
    char separator = 0;
    // Each turn needs a particle first, so "()" and "(a,)" fail in Name at the ")".
    for (;;) {
        if (p < text.size() && text[p] == '(')
            p = ContentParticles(text, p, false);
        else
            p = Name(text, p, false);
        if (p < text.size() && (text[p] == '?' || text[p] == '*' || text[p] == '+')) ++p;
        p = Blanks(text, p);
        if (p >= text.size()) Bad(text, p, m_base);
        char c = text[p];
        if (c == ')') {
            ++p;
            if (p < text.size() && (text[p] == '?' || text[p] == '*' || text[p] == '+')) ++p;
            return p;
        }
        // The first separator fixes the kind of the group: "(a,b|c)" fails at the "|". A nested
        // group has a separator of its own, so "(a,(b|c))" passes.
        if ((c != '|' && c != ',') || (separator && c != separator)) Bad(text, p, m_base);
        separator = c;
        p = Blanks(text, p + 1);
    }
}

std::size_t StrictDtd::AttlistDecl(std::string_view text, std::size_t pos)
{
    // The first match wins, so a longer keyword must precede its own prefix: with "ID" ahead of
    // "IDREF", the latter would leave "REF" where a blank is required.
    static constexpr std::string_view kTypes[] = {"CDATA",    "IDREFS", "IDREF",    "ID",
                                                  "ENTITIES", "ENTITY", "NMTOKENS", "NMTOKEN"};
    std::size_t p = RequireBlanks(text, pos + 9);
    p = Name(text, p, false);
    for (;;) {
        std::size_t q = Blanks(text, p);
        // Tested before anything else in each round, so a list that names an element but no
        // attributes is accepted.
        if (q < text.size() && text[q] == '>') return q + 1;
        if (q == p) Bad(text, q, m_base);
        p = RequireBlanks(text, Name(text, q, false));
        // The type.
        bool typed = false;
        for (std::string_view type : kTypes) {
            if (StartsWith(text, p, type)) {
                p += type.size();
                typed = true;
                break;
            }
        }
        if (!typed) {
            bool notation = StartsWith(text, p, "NOTATION");
            if (notation) p = RequireBlanks(text, p + 8);
            if (p >= text.size() || text[p] != '(') Bad(text, p, m_base);
            for (;;) {
                // Steps over the "(" in the first round and over a "|" in later ones; an empty
                // item, as in "(a|)", is caught just below.
                p = Blanks(text, p + 1);
                std::size_t end = NameCharsEnd(text, p, m_utf8, notation);
                if (end == p) Bad(text, p, m_base);
                p = Blanks(text, end);
                if (p < text.size() && text[p] == ')') break;
                if (p >= text.size() || text[p] != '|') Bad(text, p, m_base);
            }
            ++p;
        }
        p = RequireBlanks(text, p);
        // The default.
        if (StartsWith(text, p, "#REQUIRED")) {
            p += 9;
        } else if (StartsWith(text, p, "#IMPLIED")) {
            p += 8;
        } else {
            if (StartsWith(text, p, "#FIXED")) p = RequireBlanks(text, p + 6);
            if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) Bad(text, p, m_base);
            std::size_t close = text.find(text[p], p + 1);
            if (close == std::string_view::npos) Bad(text, text.size(), m_base);
            // The default is checked at once, against the entities declared so far; one declared
            // further down counts as undeclared here. The base points past the opening quote.
            CheckAttributeValue(text.substr(p + 1, close - p - 1), m_base + p + 1);
            p = close + 1;
        }
    }
}

std::size_t StrictDtd::EntityDecl(std::string_view text, std::size_t pos)
{
    std::size_t p = RequireBlanks(text, pos + 8);
    bool parameter = false;
    if (p < text.size() && text[p] == '%') {
        // A "%" followed by a blank announces a parameter entity; directly followed by anything
        // else it would be a reference inside the declaration.
        if (p + 1 >= text.size() || !IsXmlBlank(text[p + 1])) StrictFail(kStrictPERefInDecl, m_base + p);
        parameter = true;
        p = Blanks(text, p + 1);
    }
    std::size_t nameStart = p;
    p = Name(text, p, true);
    std::string_view name = text.substr(nameStart, p - nameStart);
    p = RequireBlanks(text, p);
    // Built locally and stored only after the closing ">" was seen. The grammar is checked in full
    // even when the result is then dropped, because the name is already bound or declarations are
    // being skipped.
    StrictEntity entity;
    if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
        p = EntityValue(text, p, entity.text);
    } else {
        bool hadSystem = false;
        p = ExternalId(text, p, false, hadSystem);
        entity.kind = StrictEntity::eExternal;
        std::size_t q = Blanks(text, p);
        // Only general entities can be unparsed, and a blank must precede "NDATA". Otherwise p
        // stays after the identifier and the test for ">" fails on the word.
        if (!parameter && q > p && StartsWith(text, q, "NDATA")) {
            p = Name(text, RequireBlanks(text, q + 5), false);
            entity.kind = StrictEntity::eUnparsed;
        }
    }
    p = Blanks(text, p);
    if (p >= text.size() || text[p] != '>') Bad(text, p, m_base);
    // The first declaration of a name binds it.
    if (!m_skipDeclarations) (parameter ? m_parameters : m_entities).try_emplace(std::string(name), std::move(entity));
    return p + 1;
}

std::size_t StrictDtd::NotationDecl(std::string_view text, std::size_t pos)
{
    std::size_t p = RequireBlanks(text, pos + 10);
    p = RequireBlanks(text, Name(text, p, true));
    bool hadSystem = false;
    p = Blanks(text, ExternalId(text, p, true, hadSystem));
    if (p >= text.size() || text[p] != '>') Bad(text, p, m_base);
    return p + 1;
}

// Accepts SYSTEM with one literal or PUBLIC with two. Notations pass publicOnlyAllowed, which lets
// the second literal of PUBLIC be left out.
std::size_t StrictDtd::ExternalId(std::string_view text, std::size_t pos, bool publicOnlyAllowed, bool& hadSystem)
{
    if (StartsWith(text, pos, "SYSTEM")) {
        hadSystem = true;
        return Literal(text, RequireBlanks(text, pos + 6), false);
    }
    std::size_t p = Keyword(text, pos, "PUBLIC");
    p = Literal(text, RequireBlanks(text, p), true);
    std::size_t q = Blanks(text, p);
    // Returns p rather than q: the blanks after the public literal are left to the caller.
    if (publicOnlyAllowed && (q >= text.size() || (text[q] != '"' && text[q] != '\''))) return p;
    // Two literals need a blank between them, so PUBLIC "a""b" is refused.
    if (q == p) Bad(text, p, m_base);
    hadSystem = true;
    return Literal(text, q, false);
}

std::size_t StrictDtd::Literal(std::string_view text, std::size_t pos, bool pubid)
{
    if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\'')) Bad(text, pos, m_base);
    // Only the same kind of quote closes the literal; the other kind may stand inside.
    std::size_t close = text.find(text[pos], pos + 1);
    if (close == std::string_view::npos) Bad(text, text.size(), m_base);
    if (pubid)
        for (std::size_t i = pos + 1; i < close; ++i)
            if (!IsPubidChar(text[i])) Bad(text, i, m_base);
    return close + 1;
}

// Expects a quote at pos, which EntityDecl has tested, and returns the index after the closing
// one. Builds the replacement text by copying runs up to the next quote, "%" or "&".
std::size_t StrictDtd::EntityValue(std::string_view text, std::size_t pos, std::string& replacement)
{
    char quote = text[pos];
    std::size_t i = pos + 1;
    for (;;) {
        std::size_t stop = text.find_first_of(quote == '"' ? "\"%&" : "'%&", i);
        if (stop == std::string_view::npos) Bad(text, text.size(), m_base);
        replacement.append(text.substr(i, stop - i));
        char c = text[stop];
        if (c == quote) return stop + 1;
        if (c == '%') StrictFail(kStrictPERefInDecl, m_base + stop);
        char32_t value;
        std::string_view name;
        i = ReadReference(text, stop, m_utf8, m_base, value, name);
        // Character references are expanded now, just once: "&#38;#60;" is stored as "&#60;",
        // which later reads as a reference and is fit for an attribute value, whereas "&#60;" is
        // stored as a bare "<", which is not.
        if (value)
            AppendChar(value, m_utf8, replacement);
        else
            replacement.append(text.substr(stop, i - stop));  // entity references stay as they are
    }
}

void StrictDtd::CheckAttributeValue(std::string_view value, std::size_t base) const
{
    for (std::size_t i = 0; i < value.size();) {
        std::size_t stop = value.find_first_of("<&", i);
        if (stop == std::string_view::npos) return;
        if (value[stop] == '<') StrictFail(kStrictLessInValue, base + stop);
        char32_t code;
        std::string_view name;
        i = ReadReference(value, stop, m_utf8, base, code, name);
        // Character references and the predefined entities need no declaration, and a "<" written
        // through them is allowed.
        if (code || PredefinedEntity(name)) continue;
        StrictEntity const* entity = Entity(name);
        if (!entity) {
            if (UndeclaredIsError()) StrictFail(kStrictUndeclaredEntity, base + stop);
            continue;
        }
        // External entities are refused here as well as unparsed ones, with the same error.
        if (entity->kind != StrictEntity::eInternal) StrictFail(kStrictUnparsedReference, base + stop);
        CheckValueEntity(*entity, base + stop);
    }
}

void StrictDtd::AppendValue(std::string_view value, std::string& out, unsigned int depth) const
{
    for (std::size_t i = 0; i < value.size();) {
        std::size_t stop = value.find('&', i);
        std::string_view run = value.substr(i, stop == std::string_view::npos ? std::string_view::npos : stop - i);
        // Only characters that stand in the text become spaces. A reference such as "&#10;"
        // written in the value is appended below as a real line feed; one written in an entity's
        // declaration was expanded there, so it arrives here as a blank and turns into a space.
        for (char c : run) out += IsXmlBlank(c) ? ' ' : c;
        if (stop == std::string_view::npos) return;
        char32_t code;
        std::string_view name;
        i = ReadReference(value, stop, m_utf8, 0, code, name);
        // A reference to an entity that is unknown or not internal matches none of the branches
        // and adds nothing to the result.
        if (code) {
            AppendChar(code, m_utf8, out);
        } else if (char predefined = PredefinedEntity(name)) {
            out += predefined;
        } else if (StrictEntity const* entity = Entity(name);
                   entity && entity->kind == StrictEntity::eInternal && depth < kMaxEntityDepth) {
            AppendValue(entity->text, out, depth + 1);
        }
    }
}

// Checks the replacement text of an entity as part of an attribute value, and remembers success,
// so an entity used in many values is walked once. Mutual recursion with CheckAttributeValue
// follows nested references; meeting an entity still in state 1 means it contains itself.
void StrictDtd::CheckValueEntity(StrictEntity const& entity, std::size_t at) const
{
    if (entity.valueState == 2) return;
    if (entity.valueState == 1) StrictFail(kStrictRecursiveEntity, at);
    entity.valueState = 1;
    try {
        CheckAttributeValue(entity.text, 0);
    } catch (StrictError& error) {
        // The offset within the entity's text means nothing to the caller, so the error moves to
        // the reference that led here, level by level up to the one in the value itself.
        error.offset = at;
        throw;
    }
    entity.valueState = 2;
}

}  // namespace vovoze::detail
