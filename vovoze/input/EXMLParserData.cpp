#include <vovoze/input/EXMLParserData.h>

EXMLParserData::EXMLParserData(Chaine const& name) : EXMLData(name), m_position{0, 0} {}

EXMLParserData::EXMLParserData(EXMLParserData const& other) = default;

EXMLParserData::EXMLParserData(EXMLParserData&& other) noexcept = default;

EXMLParserData& EXMLParserData::operator=(EXMLParserData const& other) = default;

EXMLParserData& EXMLParserData::operator=(EXMLParserData&& other) noexcept = default;

EXMLParserData::~EXMLParserData() = default;

EXMLParserData& EXMLParserData::Reset(Chaine const& name, EInetStreamPosition const& position)
{
    // A fresh node: releases the attribute storage rather than clearing a table that a stack
    // entry may still share.
    static_cast<EXMLData&>(*this) = EXMLData(name);
    m_position = position;
    return *this;
}

EXMLParserData& EXMLParserData::Reset(EXMLParserData const& other)
{
    if (&other == this) return *this;
    EVariant const& value = Value();
    if (AttribCount() == 0 && !value.IsAttached() && value.Type() != EVariant::eTimeStamp) {
        // Nothing here that a converting assignment would treat differently from a copy: take
        // the other node as it is, sharing its attribute storage.
        static_cast<EXMLData&>(*this) = other;
    } else {
        // Keep this node's own attributes (cleared, in their places) and the kind of its value,
        // as clearing does, under the other node's name; then pour the other node in.
        EXMLData const& self = *this;
        EXMLData renamed(other.Name());
        renamed.Value() = value;
        for (unsigned int i = 0; i < self.AttribCount(); ++i) renamed.Attrib(self.AttribName(i)) = self.Attrib(i);
        renamed.CopyFrom(other, true);
        static_cast<EXMLData&>(*this) = renamed;
    }
    m_position = other.m_position;
    return *this;
}
