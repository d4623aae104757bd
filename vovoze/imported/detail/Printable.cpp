/*
 * Copies text byte by byte, writing a line feed, for example, as \x0A.
 */
#include <vovoze/imported/detail/Printable.h>

namespace vovoze::detail {

Chaine Printable(Chaine const& text)
{
    Chaine out;
    for (unsigned int i = 0; i < text.Length(); ++i) {
        // Unsigned, or bytes from 0x80 up could compare below 0x20.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            out += Chaine::Format("\\x%02X", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace vovoze::detail
