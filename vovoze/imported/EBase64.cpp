/*
 * Converts bytes to Base64 text and back by collecting bits in an integer: three bytes make 24
 * bits, which are four digits of 6 bits. Encode handles full groups first and then the one or two
 * bytes left over. DecodeAsChaine gathers digits until it has four, and settles an incomplete
 * group after the loop.
 */
#include <vovoze/imported/EBase64.h>
#include <vovoze/imported/EInetException.h>

namespace {

// A digit's value is its index here; DigitValue is the inverse and must agree with it.
char const kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Chaine EBase64::Encode(Chaine const& data, bool lineBreaks) { return Encode(data.c_str(), data.Length(), lineBreaks); }

Chaine EBase64::Encode(void const* data, unsigned int size, bool lineBreaks)
{
    auto const* p = static_cast<unsigned char const*>(data);
    Chaine out;
    out.Reserve((size + 2) / 3 * 4 + (lineBreaks ? size / 57 * 2 + 2 : 0));
    unsigned int column = 0;
    auto put = [&](char c) {
        // The break is added only when another character follows, so 57 bytes give one line of 76
        // characters with no break after it.
        if (lineBreaks && column == 76) {
            out += "\r\n";
            column = 0;
        }
        out += c;
        ++column;
    };
    unsigned int i = 0;
    for (; i + 3 <= size; i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        unsigned int v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    // One byte needs two digits, the second padded with zero bits: "M" becomes "TQ==".
    if (size - i == 1) {
        unsigned int v = p[i] << 16;
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put('=');
        put('=');
    } else if (size - i == 2) {
        unsigned int v = (p[i] << 16) | (p[i + 1] << 8);
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put('=');
    }
    return out;
}

Chaine EBase64::DecodeAsChaine(Chaine const& text)
{
    Chaine out;
    out.Reserve(text.Length() / 4 * 3 + 3);
    unsigned int value = 0;
    unsigned int digits = 0;
    unsigned int padding = 0;
    for (unsigned int i = 0; i < text.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int d = DigitValue(c);
        // After a '=' only white space or more padding may follow. The position reported counts
        // from 1 and includes white space.
        if (d < 0 || padding) throw EInetException(Chaine::Format("Invalid Base64 text (character %u)", i + 1));
        value = (value << 6) | static_cast<unsigned int>(d);
        if (++digits == 4) {
            out += static_cast<char>(value >> 16);
            out += static_cast<char>((value >> 8) & 0xFF);
            out += static_cast<char>(value & 0xFF);
            value = 0;
            digits = 0;
        }
    }
    // A single leftover digit carries 6 bits, too few for a byte.
    if (digits == 1 || padding > 2) throw EInetException("Invalid Base64 text (bad length)");
    // Two digits hold 12 bits, and the low 4 are dropped: "TQ" is 1232, and 1232 >> 4 is 77, "M".
    if (digits == 2) out += static_cast<char>(value >> 4);
    // Three digits hold 18 bits, two bytes and 2 spare bits: "TWE" gives "Ma".
    if (digits == 3) {
        out += static_cast<char>(value >> 10);
        out += static_cast<char>((value >> 2) & 0xFF);
    }
    return out;
}
