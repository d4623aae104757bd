// EXMLParserData: a node as the pull parser sees it: name, attributes and value (EXMLData),
// plus where it begins in the input. It is the parser's current object and the type of the
// entries of its element stack.
#pragma once

#include <vovoze/imported/EInetStream.h>
#include <vovoze/model/EXMLData.h>
#include <vovoze/support/Export.h>

namespace vovoze::detail {
class ObjectLayer;
}

class VOVOZE_API EXMLParserData : public EXMLData {
public:
    // A node named `name`, no attributes, the empty text as value, at line 0, column 0.
    explicit EXMLParserData(Chaine const& name = Chaine());
    EXMLParserData(EXMLParserData const& other);
    EXMLParserData(EXMLParserData&& other) noexcept;
    EXMLParserData& operator=(EXMLParserData const& other);
    EXMLParserData& operator=(EXMLParserData&& other) noexcept;
    ~EXMLParserData() override;

    // Makes this node `name` at `position`, with no attributes and the empty text as value.
    EXMLParserData& Reset(Chaine const& name, EInetStreamPosition const& position);
    // Clears this node, then takes the name, position, value and every attribute of `other`
    // (values poured in by converting assignment).
    EXMLParserData& Reset(EXMLParserData const& other);

    // Where the element's name begins (for text: where the token that ended it begins).
    EInetStreamPosition const& Position() const noexcept { return m_position; }

private:
    friend class vovoze::detail::ObjectLayer;  // sets the position of the stack entries it makes

    EInetStreamPosition m_position;
};
