// EMimeHeaderLine: one header of a MIME or HTTP message, its name and its value, with the value
// read as a media type followed by ";"-separated parameters ("text/xml; charset=utf-8").
// A value; copies are independent.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EMimeHeaderLine {
public:
    EMimeHeaderLine();
    // A header of the given name and value; surrounding white space of the value is dropped.
    EMimeHeaderLine(Chaine const& name, Chaine const& value);
    EMimeHeaderLine(EMimeHeaderLine const& other);
    EMimeHeaderLine& operator=(EMimeHeaderLine const& other);
    ~EMimeHeaderLine();

    Chaine const& Name() const noexcept { return m_name; }
    // The whole value, parameters included.
    Chaine const& Value() const noexcept { return m_value; }
    // The value before its first ';', without surrounding white space ("text/xml").
    Chaine MainValue() const;
    // Whether the header holds `value`, compared without regard to ASCII case. With
    // `ignoreParameters`, only the part before the first ';' is compared, so "text/xml" matches
    // "text/xml; charset=utf-8"; without it the whole value must match.
    bool HasValue(Chaine const& value, bool ignoreParameters = true) const;
    bool HasValue(char const* value, bool ignoreParameters = true) const
    {
        return HasValue(Chaine(value), ignoreParameters);
    }
    // The value of parameter `name` (compared without regard to case), quotes removed; empty
    // when the parameter is absent.
    Chaine Parameter(Chaine const& name) const;
    // "Name: value", without line end.
    Chaine Text() const;

private:
    Chaine m_name;
    Chaine m_value;
};
