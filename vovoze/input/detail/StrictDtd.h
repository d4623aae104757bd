// The well-formedness check of a document type declaration and its internal subset: the markup
// declarations (ELEMENT, ATTLIST, ENTITY, NOTATION), parameter-entity references where
// declarations may stand (never inside one), literals, comments and processing instructions.
// It records what the rest of the document needs: the general entities declared (their
// replacement text when internal), and whether there is an external subset or a
// parameter-entity reference, on which the "entity declared" rule depends.
#pragma once

#include <vovoze/input/detail/StrictText.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vovoze::detail {

// Hashes names as views, so that lookups need no string of their own.
struct StrictNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>()(name); }
};

// A general or parameter entity declared in the internal subset.
struct StrictEntity {
    enum eKind { eInternal, eExternal, eUnparsed };
    eKind kind = eInternal;
    std::string text;  // the replacement text of an internal entity (character references expanded)
    // How far the replacement text has been checked where it was used: 0 not yet, 1 being
    // checked (a reference met now is a recursion), 2 checked and well-formed.
    mutable unsigned char contentState = 0;
    mutable unsigned char valueState = 0;
};

class StrictDtd {
public:
    explicit StrictDtd(bool utf8) : m_utf8(utf8) {}

    // Checks a whole declaration, "<!DOCTYPE" to its closing ">". `standalone`: the XML
    // declaration said standalone="yes". Throws StrictError at an offset within `declaration`.
    void Check(std::string_view declaration, bool standalone);

    // Whether a reference to an undeclared general entity breaks the "entity declared" rule:
    // always without a DTD, without external subset and parameter-entity references, or in a
    // standalone document; otherwise the undeclared entity may stand in what was not read.
    bool UndeclaredIsError() const noexcept { return m_standalone || (!m_externalSubset && !m_peReferences); }
    bool HasExternalSubset() const noexcept { return m_externalSubset; }
    bool HasPEReferences() const noexcept { return m_peReferences; }

    // The general entity of that name, or null.
    StrictEntity const* Entity(std::string_view name) const;

    // Checks an attribute value (without its quotes) found at `base`: no "<", references well
    // formed, every entity referred to declared (where the rule holds), internal, and with a
    // replacement text that holds no "<" either.
    void CheckAttributeValue(std::string_view value, std::size_t base) const;

    // Appends the value of an attribute value already checked (CheckAttributeValue), with its
    // references replaced and each blank made a space.
    void AppendValue(std::string_view value, std::string& out, unsigned int depth = 0) const;

private:
    // The declaration's grammar, from its name to its end.
    void Declarations(std::string_view text);
    // The internal subset from `pos`, up to its "]"; returns the index of that "]".
    std::size_t Subset(std::string_view text, std::size_t pos, bool inEntity, unsigned int depth);
    std::size_t Declaration(std::string_view text, std::size_t pos);
    std::size_t ElementDecl(std::string_view text, std::size_t pos);
    std::size_t ContentParticles(std::string_view text, std::size_t pos, bool outermost);
    std::size_t AttlistDecl(std::string_view text, std::size_t pos);
    std::size_t EntityDecl(std::string_view text, std::size_t pos);
    std::size_t NotationDecl(std::string_view text, std::size_t pos);
    std::size_t Comment(std::string_view text, std::size_t pos);
    std::size_t ProcessingInstruction(std::string_view text, std::size_t pos);
    std::size_t ExternalId(std::string_view text, std::size_t pos, bool publicOnlyAllowed, bool& hadSystem);
    std::size_t Literal(std::string_view text, std::size_t pos, bool pubid);
    std::size_t EntityValue(std::string_view text, std::size_t pos, std::string& replacement);
    std::size_t Blanks(std::string_view text, std::size_t pos) const noexcept;
    std::size_t RequireBlanks(std::string_view text, std::size_t pos) const;
    std::size_t Name(std::string_view text, std::size_t pos, bool noColon) const;
    std::size_t Keyword(std::string_view text, std::size_t pos, std::string_view word) const;
    void CheckValueEntity(StrictEntity const& entity, std::size_t base) const;

    bool m_utf8;
    bool m_standalone = false;
    bool m_externalSubset = false;
    bool m_peReferences = false;
    // A parameter entity that was not read came before: later declarations are not processed,
    // since the unread text might have declared the same names first.
    bool m_skipDeclarations = false;
    std::size_t m_base = 0;  // offset of the text being checked within the declaration
    using Entities = std::unordered_map<std::string, StrictEntity, StrictNameHash, std::equal_to<>>;
    Entities m_entities;
    Entities m_parameters;
};

}  // namespace vovoze::detail
