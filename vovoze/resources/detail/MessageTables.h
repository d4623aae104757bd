// The library's message tables: the parsing messages 28100 to 28127 in French (1036), German,
// Switzerland (2055) and English (1033). They are kept as UTF-8 and served in the text code page.
#pragma once

#include <vovoze/support/Chaine.h>

namespace vovoze::detail {

inline constexpr unsigned int kLanguageFrench = 1036;
inline constexpr unsigned int kLanguageGerman = 2055;
inline constexpr unsigned int kLanguageEnglish = 1033;

// The text of message `id` in `language` (any language but 2055 and 1033 reads the French
// table), in the text code page; false when the table has no such message. Matches
// EStringLoader.
bool LoadMessageText(unsigned int id, unsigned int language, Chaine& text);

}  // namespace vovoze::detail
