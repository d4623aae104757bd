// The line format of `vovoze events`: one event a line, every byte outside 0x20..0x7E escaped,
// so that the output is plain ASCII whatever the document's text holds (or, with `keepUtf8`,
// valid UTF-8 characters other than controls kept as they are).
//   S name a1="v1" a2="v2"     an element starts (attributes in document order)
//   V text                     the element received a non-empty value
//   E name                     the element ends
// The nameless element that holds text after a child prints as "S " and "E ".
#pragma once

#include <string>
#include <string_view>

class EXMLData;

namespace vovoze::tool {

// Appends `bytes` to `out`: 0x20..0x7E as themselves except '\' as "\\" (and '"' as "\"" when
// `inAttribute`), every other byte as "\x" and two upper-case hexadecimal digits; with
// `keepUtf8`, a valid UTF-8 sequence of a character from U+00A0 on is copied as it is.
void AppendEscaped(std::string& out, std::string_view bytes, bool inAttribute, bool keepUtf8 = false);

// The lines of the three element events, each ending in LF. FormatValue gives an empty string
// when the value's text is empty (no line is printed then).
std::string FormatStart(EXMLData const& element, bool keepUtf8 = false);
std::string FormatValue(EXMLData const& element, bool keepUtf8 = false);
std::string FormatEnd(EXMLData const& element, bool keepUtf8 = false);

}  // namespace vovoze::tool
