// Text from outside (a server's answer, a caller's URL) as a message shows it.
#pragma once

#include <vovoze/support/Chaine.h>

namespace vovoze::detail {

// `text` with its control characters (below 0x20, and 0x7F) written as \xNN, so that no
// terminal or log sequence passes through a message.
Chaine Printable(Chaine const& text);

}  // namespace vovoze::detail
