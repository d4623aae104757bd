// The library's message tables: the parsing messages 28100 to 28127 in French (1036) and
// German, Switzerland (2055).
#pragma once

#include <vovoze/support/Chaine.h>

namespace vovoze::detail {

inline constexpr unsigned int kLanguageFrench = 1036;
inline constexpr unsigned int kLanguageGerman = 2055;

// The text of message `id` in `language` (any language but 2055 reads the French table), as
// 8-bit text; false when the table has no such message. Matches EStringLoader.
bool LoadMessageText(unsigned int id, unsigned int language, Chaine& text);

}  // namespace vovoze::detail
