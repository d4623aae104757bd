// EBase64: Base64 (RFC 4648, standard alphabet, with padding) of 8-bit text or bytes.
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API EBase64 {
public:
    // The Base64 text of the bytes of `data`. With `lineBreaks`, the text is cut into lines of
    // 76 characters ended by "\r\n" (the MIME form); without, it is one line.
    static Chaine Encode(Chaine const& data, bool lineBreaks = false);
    static Chaine Encode(void const* data, unsigned int size, bool lineBreaks = false);
    // The bytes of a Base64 text. White space is skipped and missing padding is accepted; any
    // other character outside the alphabet, or a length that no Base64 text has, throws
    // EInetException.
    static Chaine DecodeAsChaine(Chaine const& text);
};
