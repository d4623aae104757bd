// The library's text as UTF-8, for what goes on the wire outside a document (header values,
// credentials).
#pragma once

#include <vovoze/support/Chaine.h>

#include <string>

namespace vovoze::detail {

// Appends the UTF-8 form of `text`, which is in the library's text code page, to `out`. An
// invalid sequence in UTF-8 text becomes '?'.
void AppendUtf8Of(Chaine const& text, std::string& out);

}  // namespace vovoze::detail
