// Reading and writing the tree of a settings file.
#pragma once

#include <vovoze/support/Chaine.h>

class EVariant;
class EXMLElement;
class EXMLReader;

namespace vovoze::detail {

// Reads the file at `path` into `reader` (encoding detected); false when it gives no root.
// Throws EInetException (EXMLParsingException for a malformed file; a file that cannot be
// opened, or that is unsafe or too large to read: see ReadSettingsBytes).
bool ReadSettingsTree(EXMLReader& reader, Chaine const& path);

// The value of the last child of `root` named exactly `name`, or null when there is none.
EVariant const* LastChildValue(EXMLElement const& root, Chaine const& name);

// Gives the child `name` of `root` (created when missing) the value `value` by converting
// assignment; a value whose white space reading would trim or fold gets xml:space="preserve".
void SetChild(EXMLElement& root, Chaine const& name, EVariant const& value);

// Writes the reader's tree as an indented Windows-1252 document that replaces the file at
// `path` atomically (mode 0600). Throws EInetException on any failure; the old file is then
// untouched.
void WriteSettingsTree(EXMLReader const& reader, Chaine const& path);

}  // namespace vovoze::detail
