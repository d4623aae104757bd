#include <vovoze/input/detail/ParserScanner.h>

namespace vovoze::detail {

void AppendLineEndsAsSpaces(char const* text, unsigned int length, Chaine& out)
{
    unsigned int i = 0;
    while (i < length) {
        unsigned int j = i;
        while (j < length && text[j] != '\r' && text[j] != '\n') ++j;
        out.Append(text + i, j - i);
        if (j == length) break;
        bool silent = text[j] == '\r' && j + 1 < length &&
                      (text[j + 1] == '\n' || (text[j + 1] == '\r' && j + 2 < length && text[j + 2] == '\n'));
        if (!silent) out += ' ';
        i = j + 1;
    }
}

#if defined(__SSE2__)
namespace {

// The number of leading characters of text[0, 16) that the joining rules copy as they are: up
// to the first "<", tab, CR or LF, or space followed by a blank, a quote, ">" or "<". Reads
// text[0, 17).
inline unsigned int VerbatimRun(char const* text) noexcept
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text));
    __m128i w = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text + 1));
    auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    __m128i breaks = _mm_or_si128(_mm_or_si128(eq(v, '<'), eq(v, '\t')), _mm_or_si128(eq(v, '\r'), eq(v, '\n')));
    __m128i after =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(eq(w, ' '), eq(w, '\t')), _mm_or_si128(eq(w, '\r'), eq(w, '\n'))),
                     _mm_or_si128(_mm_or_si128(eq(w, '"'), eq(w, '\'')), _mm_or_si128(eq(w, '>'), eq(w, '<'))));
    __m128i irregular = _mm_or_si128(breaks, _mm_and_si128(eq(v, ' '), after));
    unsigned int mask = static_cast<unsigned int>(_mm_movemask_epi8(irregular));
    return mask ? static_cast<unsigned int>(__builtin_ctz(mask)) : 16;
}

}  // namespace
#endif

unsigned int JoinWholeText(char const* rest, unsigned int limit, unsigned int readable, char* buffer,
                           EInetStreamPosition& at, bool& blankAtEnd, bool& references) noexcept
{
    unsigned int written = 0;
    unsigned int i = 0;
    // The classes of the characters copied one by one, and the "&" of the blocks: whether the
    // text holds a reference to replace.
    unsigned char seen = 0;
    unsigned int ampersands = 0;
    for (;;) {
#if defined(__SSE2__)
        // Plain characters and single spaces between words are copied sixteen at a time, also
        // past the limit where the held text goes on (the block is written whole; what lies
        // beyond the run is overwritten later or cut off).
        while (i + 17 <= readable) {
            unsigned int inBlock = 0;
            unsigned int mask = IrregularBlanks(rest + i, inBlock);
            unsigned int const left = limit - i;
            unsigned int const inText = left >= 16 ? 0xFFFFu : (1u << left) - 1;
            ampersands |= inBlock & inText;
            std::memcpy(buffer + written, rest + i, 16);
            unsigned int run = static_cast<unsigned int>(__builtin_ctz(mask | ~inText | 0x10000u));
            written += run;
            i += run;
            at.column += run;
            if (run < 16) break;
        }
#endif
        for (unsigned char c; i < limit && !((c = ClassOf(rest[i])) & kBlank);) {
            seen |= c;
            buffer[written++] = rest[i++];
            ++at.column;
        }
        if (i == limit) break;
        // A run of blanks: one space between words, nothing before the tag.
        i = SkipBlankRun(rest, i, limit, at);
        if (i == limit) {
            blankAtEnd = true;
            break;
        }
        buffer[written++] = ' ';
    }
    references = (seen & kAmpersand) != 0 || ampersands != 0;
    return written;
}

unsigned int JoinHeldWords(Held& held, char* out, bool any, bool& blankAtEnd) noexcept
{
    char const* text = held.text;
    unsigned int size = held.size;
    unsigned int i = held.taken;
    EInetStreamPosition at = held.at.Get();
    unsigned int written = 0;
#if defined(__SSE2__)
    // Text that ends before a held "<" is whole: there, runs of single spaces between plain
    // words come out as they are and are copied in blocks.
    void const* less = std::memchr(text + i, '<', size - i);
    unsigned int limit = less ? static_cast<unsigned int>(static_cast<char const*>(less) - text) : 0;
#endif
    for (;;) {
        unsigned int wordStart = i;
        i = SkipBlankRun(text, i, size, at);
        bool gap = i != wordStart;
        held.taken = i;
        held.at = at;
        unsigned int kept = written;
        if (i == size || text[i] == '<') {
            if (gap) blankAtEnd = true;
            break;
        }
        char first = text[i];
        if (any && (gap || (first != '"' && first != '\'' && first != '>'))) out[written++] = ' ';
        unsigned int start = i;
        out[written++] = text[i++];
#if defined(__SSE2__)
        while (i + 16 <= limit) {
            unsigned int run = VerbatimRun(text + i);
            std::memcpy(out + written, text + i, 16);  // beyond `run` is overwritten later
            written += run;
            i += run;
            if (run < 16) break;
        }
#endif
        while (i < size && !(ClassOf(text[i]) & kContentDelimiter)) out[written++] = text[i++];
        if (i == size) {
            written = kept;  // the word might go on
            if (gap) blankAtEnd = true;
            break;
        }
        at.column += i - start;
        any = true;
    }
    return written;
}

}  // namespace vovoze::detail
