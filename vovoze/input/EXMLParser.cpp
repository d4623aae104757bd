#include <vovoze/input/EXMLParser.h>

#include <vovoze/input/EXMLDecodeFIStream.h>
#include <vovoze/input/EXMLParserFilter.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/module/EModule.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Tok = EXMLParserToken;

// Character classes of the token layer.
enum : unsigned char {
    kContentDelimiter = 1,  // < > space ' " tab CR LF: end a word of text
    kTagDelimiter = 2,      // the same plus = and /: end a name inside a tag
    kBlank = 4,             // space, tab, CR, LF
    kLess = 8,              // <
    kAmpersand = 16,        // &
    kQuote = 32,            // ' "
    kLineEnd = 64           // CR, LF
};

struct CharClasses {
    unsigned char of[256] = {};
    constexpr CharClasses()
    {
        for (char c : std::string_view("<> '\"\t\r\n")) of[static_cast<unsigned char>(c)] |= kContentDelimiter | kTagDelimiter;
        of[static_cast<unsigned char>('=')] |= kTagDelimiter;
        of[static_cast<unsigned char>('/')] |= kTagDelimiter;
        for (char c : std::string_view(" \t\r\n")) of[static_cast<unsigned char>(c)] |= kBlank;
        of[static_cast<unsigned char>('<')] |= kLess;
        of[static_cast<unsigned char>('&')] |= kAmpersand;
        of[static_cast<unsigned char>('\'')] |= kQuote;
        of[static_cast<unsigned char>('"')] |= kQuote;
        of[static_cast<unsigned char>('\r')] |= kLineEnd;
        of[static_cast<unsigned char>('\n')] |= kLineEnd;
    }
};

constexpr CharClasses kClasses;

inline unsigned char ClassOf(char c) noexcept { return kClasses.of[static_cast<unsigned char>(c)]; }

// The index of the first character at or after `from` (below `size`) in `mask`, or `size`.
inline unsigned int FindClass(char const* text, unsigned int from, unsigned int size, unsigned char mask) noexcept
{
    unsigned int i = from;
    while (i + 4 <= size) {
        if (ClassOf(text[i]) & mask) return i;
        if (ClassOf(text[i + 1]) & mask) return i + 1;
        if (ClassOf(text[i + 2]) & mask) return i + 2;
        if (ClassOf(text[i + 3]) & mask) return i + 3;
        i += 4;
    }
    while (i < size && !(ClassOf(text[i]) & mask)) ++i;
    return i;
}

// The index of `pattern` in text[from, size), or -1.
inline int FindText(char const* text, unsigned int from, unsigned int size, std::string_view pattern) noexcept
{
    if (from >= size) return -1;
    size_t at = std::string_view(text, size).find(pattern, from);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

inline int FindChar(char const* text, unsigned int from, unsigned int size, char c) noexcept
{
    if (from >= size) return -1;
    void const* at = std::memchr(text + from, c, size - from);
    return at ? static_cast<int>(static_cast<char const*>(at) - text) : -1;
}

// Moves a position over a blank met between tokens: a line end starts the column count again.
inline void StepBlank(EInetStreamPosition& position, char c) noexcept
{
    if (c == '\n') {
        ++position.line;
        position.column = 1;
    } else if (c == '\r') {
        position.column = 1;
    } else {
        ++position.column;
    }
}

// Moves a position over the characters of a token, as the stream counts them.
inline void StepToken(EInetStreamPosition& position, char const* text, unsigned int length) noexcept
{
    char const* end = text + length;
    for (;;) {
        void const* lf = std::memchr(text, '\n', static_cast<size_t>(end - text));
        if (!lf) break;
        ++position.line;
        position.column = 1;
        text = static_cast<char const*>(lf) + 1;
    }
    position.column += static_cast<unsigned int>(end - text);
}

constexpr std::string_view kCDataOpen = "<![CDATA[";

EXMLParserData const& EmptyElement()
{
    static EXMLParserData const empty;
    return empty;
}

EXMLData const& EmptyData()
{
    static EXMLData const empty;
    return empty;
}

}  // namespace

// ---------------------------------------------------------------- construction

EXMLParser::EXMLParser(EInetIStream* source, EInetEncodedBuffer::eType encoding)
    : m_source(new EXMLDecodeFIStream(source, encoding)),
      m_names(kNameSlots),
      m_spares(kNameSlots),
      m_attribCounts(kNameSlots)
{
    m_space.push_back(0);
}

EXMLParser::~EXMLParser() { delete m_source; }

EInetIStream* EXMLParser::SourceStream() const { return m_source->Source(); }

EXMLParserData const& EXMLParser::Top() const { return m_stack.IsEmpty() ? EmptyElement() : m_stack.Top(); }

void EXMLParser::OnEvent(eEventType) {}

void EXMLParser::OnBreakpoint(EXMLParserFilter*) {}

void EXMLParser::Throw(unsigned int id, EInetStreamPosition const& position) const
{
    throw EXMLParsingException(id, VovozeModuleHandle(), position);
}

// ---------------------------------------------------------------- tokens

void EXMLParser::SetNeedData()
{
    m_tokenHeld = false;
    m_token.type = Tok::eTokNeedData;
    m_token.content.Truncate(0);
    m_token.position = m_source->position;
}

void EXMLParser::AppendLineEndsAsSpaces(char const* text, unsigned int length, Chaine& out)
{
    // Each line end becomes one space: LF, a lone CR; a CR before LF (or before CR LF) gives
    // nothing of its own.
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

void EXMLParser::CreateToken(Tok::eTokType type, EInetIStream* stream, unsigned int length, bool raw)
{
    m_tokenHeld = false;
    m_scan = ScanState();
    EInetStreamPosition start = stream->position;
    if (length > stream->ContentLength()) length = stream->ContentLength();
    char const* text = stream->Content();
    Chaine& content = m_token.content;
    content.Truncate(0);  // keeps the buffer of the previous token when it is not shared
    if (type == Tok::eTokCData && raw) {
        if (length >= kCDataOpen.size() + 3) content.Append(text + kCDataOpen.size(), length - kCDataOpen.size() - 3);
    } else if (raw || (type >= Tok::eTokTagBegin && type <= Tok::eTokEqual)) {
        // (The tag punctuation holds no blank: nothing to normalise.)
        content.Append(text, length);
    } else {
        unsigned int i = 0;
        while (i < length && text[i] == ' ') ++i;
        start.column += i;
        AppendLineEndsAsSpaces(text + i, length - i, content);
        unsigned int kept = content.Length();
        while (kept && content[kept - 1] == ' ') --kept;
        content.Truncate(kept);
        if (type == Tok::eTokCData) {
            unsigned int n = content.Length();
            content = n >= kCDataOpen.size() + 3 ? content.Mid(static_cast<unsigned int>(kCDataOpen.size()),
                                                                n - static_cast<unsigned int>(kCDataOpen.size()) - 3)
                                                 : Chaine();
        }
    }
    stream->Skip(length);
    m_token.type = type;
    m_token.position = start;
}

void EXMLParser::SkipBlanks(unsigned int length)
{
    m_scan = ScanState();
    EInetStreamPosition position = m_source->position;
    char const* text = m_source->Content();
    for (unsigned int i = 0; i < length; ++i) {
        // A line end met between tokens starts the column count again (column 0, then the
        // character itself moves it to 1); a line feed also starts a new line.
        if (text[i] == '\n') {
            ++position.line;
            position.column = 1;
        } else if (text[i] == '\r') {
            position.column = 1;
        } else {
            ++position.column;
        }
    }
    m_source->Skip(length, position);
}

void EXMLParser::TakeText(unsigned int length, bool raw)
{
    if (!raw) {
        CreateToken(Tok::eTokText, m_source, length, false);
        return;
    }
    // Raw text may hold line ends (xml:space="preserve"): each of them starts a token of its
    // own, so the position follows the rule for line ends between tokens.
    EInetStreamPosition start = m_source->position;
    char first = m_source->Content()[0];
    if (first == '\r' || first == '\n') start.column = 0;
    m_tokenHeld = false;
    m_token.content.Truncate(0);
    m_token.content.Append(m_source->Content(), length);
    SkipBlanks(length);
    m_token.type = Tok::eTokText;
    m_token.position = start;
}

bool EXMLParser::ScanDeclaration(char const* text, unsigned int size, unsigned int& end)
{
    // A declaration ends at the ">" that closes its "<!": "<" and ">" count as +1 and -1, except
    // inside quoted literals, comments and processing instructions.
    unsigned int i = m_scan.from;
    if (i == 0) {
        i = 2;
        m_scan.depth = 1;
        m_scan.quote = 0;
        m_scan.inside = 0;
    }
    while (i < size) {
        if (m_scan.quote) {
            int close = FindChar(text, i, size, m_scan.quote);
            if (close < 0) {
                i = size;
                break;
            }
            i = static_cast<unsigned int>(close) + 1;
            m_scan.quote = 0;
        } else if (m_scan.inside == 1) {
            int close = FindText(text, i, size, "-->");
            if (close < 0) {
                if (size >= 2 && size - 2 > i) i = size - 2;
                break;
            }
            i = static_cast<unsigned int>(close) + 3;
            m_scan.inside = 0;
        } else if (m_scan.inside == 2) {
            int close = FindText(text, i, size, "?>");
            if (close < 0) {
                if (size - 1 > i) i = size - 1;
                break;
            }
            i = static_cast<unsigned int>(close) + 2;
            m_scan.inside = 0;
        } else {
            size_t at = std::string_view(text, size).find_first_of("<>\"'", i);
            if (at == std::string_view::npos) {
                i = size;
                break;
            }
            unsigned int k = static_cast<unsigned int>(at);
            char c = text[k];
            if (c == '>') {
                if (--m_scan.depth == 0) {
                    end = k + 1;
                    return true;
                }
                i = k + 1;
            } else if (c == '<') {
                // What follows decides between a nested declaration, a comment and a
                // processing instruction: wait for it.
                if (k + 1 >= size || (text[k + 1] == '!' && k + 3 >= size)) {
                    i = k;
                    break;
                }
                if (text[k + 1] == '?') {
                    m_scan.inside = 2;
                    i = k + 2;
                } else if (text[k + 1] == '!' && text[k + 2] == '-' && text[k + 3] == '-') {
                    m_scan.inside = 1;
                    i = k + 4;
                } else {
                    ++m_scan.depth;
                    i = k + 1;
                }
            } else {
                m_scan.quote = c;
                i = k + 1;
            }
        }
    }
    m_scan.from = i;
    return false;
}

void EXMLParser::ExtractMarkup(bool final)
{
    unsigned int size = m_source->ContentLength();
    char const* text = m_source->Content();
    if (size == 1) {
        if (final)
            CreateToken(Tok::eTokTagBegin, m_source, 1, false);
        else
            SetNeedData();
        return;
    }
    char second = text[1];
    if (second == '/') {
        CreateToken(Tok::eTokEndTagBegin, m_source, 2, false);
        return;
    }
    if (second != '!' && second != '?') {
        CreateToken(Tok::eTokTagBegin, m_source, 1, false);
        return;
    }
    unsigned int held = size < kCDataOpen.size() ? size : static_cast<unsigned int>(kCDataOpen.size());
    if (std::memcmp(text, kCDataOpen.data(), held) == 0) {
        if (size > kCDataOpen.size()) {
            unsigned int from = m_scan.from > kCDataOpen.size() ? m_scan.from : static_cast<unsigned int>(kCDataOpen.size());
            int close = FindText(text, from, size, "]]>");
            if (close >= 0) {
                CreateToken(Tok::eTokCData, m_source, static_cast<unsigned int>(close) + 3, true);
                return;
            }
        }
        if (final) Throw(28125, m_source->position);
        SetNeedData();
        // Only once the whole opener is held is it surely a CDATA section to resume.
        if (size > kCDataOpen.size()) m_scan.from = size - 2 > kCDataOpen.size() ? size - 2 : static_cast<unsigned int>(kCDataOpen.size());
        return;
    }
    // Markup constructs: a processing instruction (or the XML declaration) ends at "?>", a
    // comment at "-->", any other declaration at the ">" that balances its "<".
    unsigned int end = 0;
    bool complete = false;
    if (second == '?') {
        unsigned int from = m_scan.from > 2 ? m_scan.from : 2;
        int close = FindText(text, from, size, "?>");
        if (close >= 0) {
            end = static_cast<unsigned int>(close) + 2;
            complete = true;
        } else {
            m_scan.from = size - 1 > 2 ? size - 1 : 2;
        }
    } else if (text[2] == '-' && (size == 3 || text[3] == '-')) {
        if (size > 3) {
            unsigned int from = m_scan.from > 4 ? m_scan.from : 4;
            int close = FindText(text, from, size, "-->");
            if (close >= 0) {
                end = static_cast<unsigned int>(close) + 3;
                complete = true;
            } else {
                m_scan.from = size - 2 > 4 ? size - 2 : 4;
            }
        }
    } else {
        complete = ScanDeclaration(text, size, end);
    }
    if (complete) {
        CreateToken(Tok::eTokMarkup, m_source, end, true);
        return;
    }
    if (final) Throw(28111, m_source->position);
    ScanState kept = m_scan;
    SetNeedData();
    m_scan = kept;
}

void EXMLParser::ExtractToken(bool inTag, bool final, bool raw)
{
    if (m_scan.from && (m_scan.inTag != inTag || m_scan.raw != raw)) m_scan = ScanState();
    unsigned char delimiters = inTag ? kTagDelimiter : kContentDelimiter;
    for (;;) {
        unsigned int size = m_source->ContentLength();
        if (size == 0) {
            SetNeedData();
            return;
        }
        char const* text = m_source->Content();
        char first = text[0];

        if (raw && !inTag && first != '<') {
            // Text under xml:space="preserve": every character counts and the joined text is
            // the characters themselves, so the text up to the next "<" is taken in one piece
            // (or up to the last delimiter held, when no "<" has arrived yet).
            unsigned int from = m_scan.from > 1 ? m_scan.from : 1;
            unsigned int length = FindClass(text, from, size, kLess);
            if (length == size && !final) {
                // Every delimiter begins a token: cut at the last one held, if any.
                // (None lies before `from`: an earlier attempt would have cut there.)
                while (length > from && !(ClassOf(text[length - 1]) & kContentDelimiter)) --length;
                if (length == from) {
                    SetNeedData();
                    m_scan.from = size;
                    m_scan.inTag = inTag;
                    m_scan.raw = raw;
                    return;
                }
                --length;
            }
            TakeText(length, true);
            return;
        }

        if (ClassOf(first) & kBlank) {
            unsigned int run = 1;
            while (run < size && (ClassOf(text[run]) & kBlank)) ++run;
            SkipBlanks(run);
            m_blankBefore = true;
            continue;
        }

        switch (first) {
        case '<':
            m_scan.inTag = inTag;
            m_scan.raw = raw;
            ExtractMarkup(final);
            if (m_token.type == Tok::eTokNeedData) {
                m_scan.inTag = inTag;
                m_scan.raw = raw;
            }
            return;
        case '"':
        case '\'':
            if (inTag) {
                unsigned int from = m_scan.from > 1 ? m_scan.from : 1;
                int close = FindChar(text, from, size, first);
                if (close >= 0) {
                    CreateToken(Tok::eTokText, m_source, static_cast<unsigned int>(close) + 1, false);
                    return;
                }
                if (final) Throw(28112, m_source->position);
                SetNeedData();
                m_scan.from = size;
                m_scan.inTag = inTag;
                m_scan.raw = raw;
                return;
            }
            break;
        case '=':
            if (inTag) {
                CreateToken(Tok::eTokEqual, m_source, 1, false);
                return;
            }
            break;
        case '>':
            if (inTag) {
                CreateToken(Tok::eTokTagFinish, m_source, 1, false);
                return;
            }
            break;
        case '/':
            if (inTag) {
                if (size == 1) {
                    if (final) Throw(28113, m_source->position);
                    SetNeedData();
                    return;
                }
                if (text[1] != '>') Throw(28114, m_source->position);
                CreateToken(Tok::eTokEmptyTagFinish, m_source, 2, false);
                return;
            }
            break;
        default:
            break;
        }

        // Text up to the next delimiter (the first character is taken whatever it is).
        unsigned int from = m_scan.from > 1 ? m_scan.from : 1;
        unsigned int at = FindClass(text, from, size, delimiters);
        if (at == size && !final) {
            SetNeedData();
            m_scan.from = size;
            m_scan.inTag = inTag;
            m_scan.raw = raw;
            return;
        }
        CreateToken(Tok::eTokText, m_source, at, raw && !inTag);
        return;
    }
}

EXMLParserToken const& EXMLParser::GetNextToken(bool inTag, bool raw)
{
    m_scan = ScanState();
    ExtractToken(inTag, false, raw);
    bool exhausted = false;
    while (m_token.type == Tok::eTokNeedData) {
        if (exhausted) {
            if (!m_source->IsEmpty()) Throw(28110, m_source->position);
            m_tokenHeld = false;
            m_token.Set(Tok::eTokEnd, Chaine(), m_source->position);
            return m_token;
        }
        m_source->WaitForData(10);
        exhausted = !m_source->Receive();
        ExtractToken(inTag, exhausted, raw);
    }
    if (inTag ? m_token.IsTagBegin() : m_token.IsTagFinish()) Throw(28109, m_source->position);
    return m_token;
}

EXMLParserToken const& EXMLParser::GetNextTokenNC(bool inTag, bool raw)
{
    while (GetNextToken(inTag, raw).type == Tok::eTokMarkup) {
    }
    return m_token;
}

// ---------------------------------------------------------------- objects
//
// The object layer reads tokens, but where a whole name, attribute, end tag, text or following
// token is already held it takes it straight from the held text through a cursor (Held), with
// the same effect on the object, the current token and the stream's position as the tokens
// would have; the cursor is handed back to the stream (EndHeld) before anything else reads it.
// Whatever is not wholly held (text not received yet, references in names, markup inside a tag
// or a text, errors) goes the way of the tokens.
//
// The event layer has the objects read straight into the element stack (onStack): a start tag
// becomes the new top as soon as its name is known, so that the element is built once, in
// place. GetNextObj reads into the current object instead, as the object layer always has.

inline unsigned int EXMLParser::NameSlot(std::string_view name) noexcept
{
    // A cheap hash of the length and a few characters: a clash only costs a new string.
    size_t n = name.size();
    unsigned int hash = static_cast<unsigned int>(n) * 31u;
    if (n) {
        hash += static_cast<unsigned char>(name[0]) * 7u + static_cast<unsigned char>(name[n - 1]) * 131u +
                static_cast<unsigned char>(name[n / 2]) * 17u;
    }
    return (hash ^ (hash >> 8)) & (kNameSlots - 1);
}

inline bool EXMLParser::SameText(Chaine const& a, std::string_view b) noexcept
{
    return a.Length() == b.size() && std::memcmp(a.c_str(), b.data(), b.size()) == 0;
}

inline Chaine const& EXMLParser::Intern(std::string_view name)
{
    // Element and attribute names repeat: the last name seen in each slot is kept and shared.
    if (name.size() > kLongName) {
        m_longName = Chaine(name);
        return m_longName;
    }
    Chaine& slot = m_names[NameSlot(name)];
    if (!SameText(slot, name)) slot = Chaine(name);
    return slot;
}

// A position kept as one word with the layout of EInetStreamPosition, so that it is always
// stored and loaded whole: loading a whole position right after storing one of its halves
// makes the processor wait for the store.
class PackedPosition {
public:
    static_assert(sizeof(EInetStreamPosition) == 8 && offsetof(EInetStreamPosition, column) == 4);
    explicit PackedPosition(EInetStreamPosition const& position) noexcept
        : m_bits(std::bit_cast<std::uint64_t>(position))
    {
    }
    PackedPosition& operator=(EInetStreamPosition const& position) noexcept
    {
        m_bits = std::bit_cast<std::uint64_t>(position);
        return *this;
    }
    EInetStreamPosition Get() const noexcept { return std::bit_cast<EInetStreamPosition>(m_bits); }
    void Advance(unsigned int columns) noexcept { m_bits += static_cast<std::uint64_t>(columns) << kColumnShift; }

private:
    static constexpr int kColumnShift = std::endian::native == std::endian::little ? 32 : 0;
    std::uint64_t m_bits;
};

struct EXMLParser::Held {
    char const* text;    // the held text
    unsigned int size;   // its length
    unsigned int taken;  // characters taken but not yet removed from the stream
    PackedPosition at;   // the position after them
};

inline EXMLParser::Held EXMLParser::BeginHeld() const
{
    return Held{m_source->Content(), m_source->ContentLength(), 0, PackedPosition(m_source->position)};
}

inline void EXMLParser::EndHeld(Held& held)
{
    if (held.taken) {
        m_source->Skip(held.taken, held.at.Get());
        m_scan = ScanState();
    }
    held.text += held.taken;
    held.size -= held.taken;
    held.taken = 0;
}

inline void EXMLParser::SkipHeldBlanks(Held& held) const noexcept
{
    unsigned int i = held.taken;
    if (i >= held.size || !(ClassOf(held.text[i]) & kBlank)) return;
    EInetStreamPosition at = held.at.Get();
    do StepBlank(at, held.text[i++]);
    while (i < held.size && (ClassOf(held.text[i]) & kBlank));
    held.taken = i;
    held.at = at;
}

inline unsigned int EXMLParser::HeldName(Held const& held, unsigned int from) noexcept
{
    // A name (any text up to a tag delimiter) free of references, with its end held.
    if (from >= held.size || (ClassOf(held.text[from]) & (kTagDelimiter | kAmpersand))) return 0;
    unsigned int end = FindClass(held.text, from + 1, held.size, kTagDelimiter | kAmpersand);
    if (end == held.size || held.text[end] == '&') return 0;
    return end - from;
}

inline bool EXMLParser::TakeHeldContentToken(Held& held, bool preserve)
{
    // The token that follows an object: "<", "</" or a word, when wholly held.
    if (!preserve) {
        unsigned int before = held.taken;
        SkipHeldBlanks(held);
        if (held.taken != before) m_blankBefore = true;
    }
    unsigned int i = held.taken;
    if (i >= held.size) return false;
    char first = held.text[i];
    if (first == '<') {
        if (i + 1 >= held.size) return false;
        char second = held.text[i + 1];
        if (second == '!' || second == '?') return false;
        bool end = second == '/';
        m_token.type = end ? Tok::eTokEndTagBegin : Tok::eTokTagBegin;
        m_heldToken = end ? std::string_view("</") : std::string_view("<");
        m_token.position = held.at.Get();
        m_tokenHeld = true;
        unsigned int length = end ? 2 : 1;
        held.at.Advance(length);
        held.taken = i + length;
        return true;
    }
    if (preserve) return false;
    unsigned int end = FindClass(held.text, i + 1, held.size, kContentDelimiter);
    if (end == held.size) return false;
    // The content stays in the held text until the text loop reads it: the held text is kept
    // until the next receive.
    m_token.type = Tok::eTokText;
    m_token.position = held.at.Get();
    m_heldToken = std::string_view(held.text + i, end - i);
    m_tokenHeld = true;
    held.at.Advance(end - i);
    held.taken = end;
    return true;
}

inline void EXMLParser::NextContentToken(Held& held, bool preserve)
{
    if (!TakeHeldContentToken(held, preserve)) {
        EndHeld(held);
        GetNextTokenNC(false, preserve);
    }
    EndHeld(held);
}

inline void EXMLParser::SetAttribute(EXMLParserData& target, Chaine const& name, EVariant&& value)
{
    if (name.Length() == 9 && name == "xml:space") {
        Chaine const& text = *value.TextIfText();
        PopSpace();
        if (text == "default")
            m_space.push_back(0);
        else if (text == "preserve")
            m_space.push_back(1);
        else
            Throw(28117, m_token.position);
    }
    // A repeated name assigns to the same attribute again. The names of a tag are compared here
    // (the shared names of recent tags first by their text's address); past a few attributes
    // they are looked up in an index of this tag's own, so that a tag with very many stays
    // linear. A new attribute is appended empty and then given the value, which moves the text
    // in rather than sharing it.
    FNamedArray<EVariant> const& table = target.Attributes();
    unsigned int count = table.Size();
    if (count < 16) {
        // A bit per name of the tag, chosen by its length and last character: a name whose bit
        // is not set yet is surely new.
        std::string_view text = name.View();
        std::uint64_t bit = NameBit(text);
        if (m_attribBits & bit) {
            for (unsigned int i = 0; i < count; ++i) {
                Chaine const& other = table.NameAt(i);
                if (other.c_str() == name.c_str() ||
                    (other.Length() == text.size() && std::memcmp(other.c_str(), text.data(), text.size()) == 0)) {
                    target.Attrib(i) <<= value;
                    return;
                }
            }
        }
        m_attribBits |= bit;
        // The first attribute of a fresh table makes room for as many as the last element of
        // this name had, rather than growing the table step by step.
        if (count == 0 && m_attribHint > 1) target.ReserveAttribs(m_attribHint);
        target.AppendAttrib(name, m_emptyText) = std::move(value);
        return;
    }
    if (m_attribIndex.size() != count) {
        m_attribIndex.clear();
        for (unsigned int i = 0; i < count; ++i) m_attribIndex.emplace(table.NameAt(i).View(), i);
    }
    auto found = m_attribIndex.find(name.View());
    if (found != m_attribIndex.end()) {
        target.Attrib(found->second) <<= value;
        return;
    }
    target.AppendAttrib(name, m_emptyText) = std::move(value);
    m_attribIndex.emplace(target.Attributes().NameAt(count).View(), count);
}

inline EVariant EXMLParser::TextValue(std::string_view text)
{
    // Built through a zero-terminated copy, the text is made inside the value: no share count
    // changes hands. A text holding a zero byte takes the longer way.
    m_zeroTerminated.assign(text.data(), text.size());
    EVariant value(m_zeroTerminated.c_str());
    if (value.TextIfText()->Length() != text.size()) value = EVariant(Chaine(text));
    return value;
}

inline EXMLParser::eHeld EXMLParser::TakeHeldInTag(Held& held, EXMLParserData& target)
{
    // Blanks, then ">", "/>" or a whole attribute: name, "=", quoted value, the name free of
    // references.
    SkipHeldBlanks(held);
    unsigned int i = held.taken;
    char const* text = held.text;
    if (i < held.size && text[i] == '>') {
        held.at.Advance(1);
        held.taken = i + 1;
        return eHeldTagFinish;
    }
    if (i + 1 < held.size && text[i] == '/' && text[i + 1] == '>') {
        held.at.Advance(2);
        held.taken = i + 2;
        return eHeldEmptyTagFinish;
    }
    unsigned int nameLength = HeldName(held, i);
    if (!nameLength) return eHeldNothing;
    EInetStreamPosition at = held.at.Get();
    at.column += nameLength;
    unsigned int j = i + nameLength;
    while (j < held.size && (ClassOf(text[j]) & kBlank)) StepBlank(at, text[j++]);
    if (j >= held.size || text[j] != '=') return eHeldNothing;
    ++at.column;
    ++j;
    while (j < held.size && (ClassOf(text[j]) & kBlank)) StepBlank(at, text[j++]);
    if (j >= held.size || (text[j] != '"' && text[j] != '\'')) return eHeldNothing;
    // The closing quote; on the way, whether the value holds a reference or a line end.
    char quote = text[j];
    bool plain = true;
    unsigned int close = j + 1;
    for (;; ++close) {
        close = FindClass(text, close, held.size, kQuote | kAmpersand | kLineEnd);
        if (close == held.size) return eHeldNothing;
        if (text[close] == quote) break;
        if (!(ClassOf(text[close]) & kQuote)) plain = false;
    }

    unsigned int end = close + 1;
    m_token.position = at;  // the value's: where an error about it points
    std::string_view raw(text + j + 1, end - j - 2);
    EVariant value;
    if (plain) {
        at.column += end - j;
        value = TextValue(raw);
    } else {
        StepToken(at, text + j, end - j);
        Chaine spaced;
        AppendLineEndsAsSpaces(raw.data(), static_cast<unsigned int>(raw.size()), spaced);
        Chaine decoded;
        EXMLParserToken::DecodeEntitiesInto(spaced.View(), decoded);
        value = EVariant(decoded);
    }
    held.taken = end;
    held.at = at;
    std::string_view name(text + i, nameLength);
    if (!m_reusing || !ReuseAttribute(target, name, value))
        SetAttribute(target, Intern(name), std::move(value));
    return eHeldAttribute;
}

inline bool EXMLParser::ReuseAttribute(EXMLParserData& target, std::string_view name, EVariant& value)
{
    // The element came back from the spares with the attributes of the last one of its name:
    // while the tag names them again, in the same order, each value replaces the old one in
    // its place (the names of a table differ, so a name met in order is no repeat). xml:space
    // or any other name ends the reuse.
    FNamedArray<EVariant> const& table = target.Attributes();
    if (m_reused < table.Size() && SameText(table.NameAt(m_reused), name) && name != std::string_view("xml:space")) {
        Chaine const* first = &table.NameAt(0);
        EVariant& slot = target.Attrib(m_reused);
        // A table shared with a copy of the element has just been copied for this one: the
        // copies are kept by the caller, so tables are not kept for reuse any more.
        if (&target.Attributes().NameAt(0) != first) m_reuseTables = false;
        slot = std::move(value);
        m_attribBits |= NameBit(name);
        ++m_reused;
        return true;
    }
    EndReuse(target);
    return false;
}

inline void EXMLParser::EndReuse(EXMLParserData& target)
{
    if (!m_reusing) return;
    m_reusing = false;
    if (m_reused == target.AttribCount()) return;
    // The spare had more attributes than the tag has named so far: only those stay.
    FNamedArray<EVariant> const& table = target.Attributes();
    EXMLData kept(target.Name());
    if (m_reused) kept.ReserveAttribs(target.AttribCount());
    for (unsigned int i = 0; i < m_reused; ++i) kept.AppendAttrib(table.NameAt(i), table.ValueAt(i));
    static_cast<EXMLData&>(target) = std::move(kept);
}

inline EXMLParserData& EXMLParser::NewElement(bool onStack, Chaine const& name, EInetStreamPosition const& position)
{
    if (!onStack) return m_object.Reset(name, position);
    EXMLParserData& entry = m_stack.Emplace(name);
    entry.m_position = position;
    return entry;
}

inline EXMLParser::eObjType EXMLParser::ReadStartTag(bool onStack)
{
    Held held = BeginHeld();
    // The name.
    SkipHeldBlanks(held);
    EXMLParserData* target;
    m_reusing = false;
    m_attribHint = 0;
    std::uint32_t* count = nullptr;  // where the number of attributes of this name is kept
    std::uint32_t mark = 0;
    if (unsigned int length = HeldName(held, held.taken)) {
        std::string_view name(held.text + held.taken, length);
        unsigned int slot = NameSlot(name);
        EXMLParserData* spare = onStack && length <= kLongName ? &m_spares[slot] : nullptr;
        count = &m_attribCounts[slot];
        mark = AttribCountMark(name);
        if ((*count & 0xFFFFFF) == mark) m_attribHint = *count >> 24;
        if (spare && SameText(spare->Name(), name)) {
            // The last element of this name, kept when it ended: its storage serves again.
            target = &m_stack.Emplace(std::move(*spare));
            target->m_position = held.at.Get();
            m_reusing = target->AttribCount() != 0;
            m_reused = 0;
        } else {
            target = &NewElement(onStack, Intern(name), held.at.Get());
        }
        held.at.Advance(length);
        held.taken += length;
    } else {
        EndHeld(held);
        if (GetNextTokenNC(true, false).type != Tok::eTokText) Throw(28115, m_token.position);
        target = &NewElement(onStack, m_token.Text(), m_token.position);
        held = BeginHeld();
    }
    eObjType object;
    if (!onStack) {
        object = ReadAttributes(*target, held);
    } else {
        // A tag that fails leaves the stack as it was.
        try {
            object = ReadAttributes(*target, held);
        } catch (...) {
            m_stack.RemoveTop();
            throw;
        }
    }
    if (count) {
        unsigned int attributes = target->AttribCount();
        *count = mark | (attributes < kAttribHintLimit ? attributes : kAttribHintLimit) << 24;
    }
    return object;
}

inline EXMLParser::eObjType EXMLParser::ReadAttributes(EXMLParserData& target, Held& held)
{
    // (Clearing even an empty index wipes all its buckets.)
    if (!m_attribIndex.empty()) m_attribIndex.clear();
    m_attribBits = 0;
    // The element inherits its parent's xml:space.
    m_space.push_back(Preserve());
    // Attributes up to ">" or "/>".
    for (;;) {
        switch (TakeHeldInTag(held, target)) {
        case eHeldAttribute:
            continue;
        case eHeldTagFinish:
            EndReuse(target);
            NextContentToken(held, Preserve());
            return eObjStartTag;
        case eHeldEmptyTagFinish:
            EndReuse(target);
            PopSpace();
            NextContentToken(held, Preserve());
            return eObjEmptyTag;
        case eHeldNothing:
            break;
        }
        EndReuse(target);
        EndHeld(held);
        switch (GetNextTokenNC(true, false).type) {
        case Tok::eTokTagFinish:
            GetNextTokenNC(false, Preserve());
            return eObjStartTag;
        case Tok::eTokEmptyTagFinish:
            PopSpace();
            GetNextTokenNC(false, Preserve());
            return eObjEmptyTag;
        case Tok::eTokText: {
            Chaine name = m_token.Text();
            if (GetNextTokenNC(true, false).type != Tok::eTokEqual) Throw(28116, m_token.position);
            if (GetNextTokenNC(true, false).type != Tok::eTokText) Throw(28117, m_token.position);
            SetAttribute(target, name, EVariant(m_token.Text()));
            break;
        }
        default:
            Throw(28118, m_token.position);
        }
        held = BeginHeld();
    }
}

EXMLParser::eObjType EXMLParser::ReadEndTag()
{
    Held held = BeginHeld();
    SkipHeldBlanks(held);
    if (unsigned int length = HeldName(held, held.taken)) {
        // "name" and ">", with blanks between them, all held.
        EInetStreamPosition position = held.at.Get();
        EInetStreamPosition at = position;
        at.column += length;
        unsigned int close = held.taken + length;
        while (close < held.size && (ClassOf(held.text[close]) & kBlank)) StepBlank(at, held.text[close++]);
        if (close < held.size && held.text[close] == '>') {
            // Compared with the open element now, while the name is held; the event layer
            // reports a mismatch once the object is complete.
            Pile<EXMLParserData> const& stack = m_stack;
            m_endMatches =
                !stack.IsEmpty() && SameText(stack.Top().Name(), std::string_view(held.text + held.taken, length));
            m_objectPosition = position;
            ++at.column;
            held.at = at;
            held.taken = close + 1;
            PopSpace();
            NextContentToken(held, Preserve());
            return eObjEndTag;
        }
    }
    EndHeld(held);
    if (GetNextTokenNC(true, false).type != Tok::eTokText) Throw(28119, m_token.position);
    m_endMatches = !m_stack.IsEmpty() && Top().Name() == m_token.Text();
    m_objectPosition = m_token.position;
    if (GetNextTokenNC(true, false).type != Tok::eTokTagFinish) Throw(28120, m_token.position);
    PopSpace();
    GetNextTokenNC(false, Preserve());
    return eObjEndTag;
}

#if defined(__SSE2__)
namespace {

// A mask of the characters of text[0, 16) that the joining rules do not copy as they are: tab,
// CR, LF, and a space followed by a blank or "<". Reads text[0, 17).
inline unsigned int IrregularBlanks(char const* text) noexcept
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text));
    __m128i w = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text + 1));
    auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    __m128i breaks = _mm_or_si128(eq(v, '\t'), _mm_or_si128(eq(v, '\r'), eq(v, '\n')));
    __m128i after = _mm_or_si128(_mm_or_si128(eq(w, ' '), eq(w, '\t')),
                                 _mm_or_si128(_mm_or_si128(eq(w, '\r'), eq(w, '\n')), eq(w, '<')));
    __m128i irregular = _mm_or_si128(breaks, _mm_and_si128(eq(v, ' '), after));
    return static_cast<unsigned int>(_mm_movemask_epi8(irregular));
}

// The number of leading characters of text[0, 16) that the joining rules copy as they are: up
// to the first "<", tab, CR or LF, or space followed by a blank, a quote, ">" or "<". Reads
// text[0, 17).
inline unsigned int VerbatimRun(char const* text) noexcept
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text));
    __m128i w = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text + 1));
    auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    __m128i breaks = _mm_or_si128(_mm_or_si128(eq(v, '<'), eq(v, '\t')), _mm_or_si128(eq(v, '\r'), eq(v, '\n')));
    __m128i after = _mm_or_si128(_mm_or_si128(_mm_or_si128(eq(w, ' '), eq(w, '\t')), _mm_or_si128(eq(w, '\r'), eq(w, '\n'))),
                                 _mm_or_si128(_mm_or_si128(eq(w, '"'), eq(w, '\'')), _mm_or_si128(eq(w, '>'), eq(w, '<'))));
    __m128i irregular = _mm_or_si128(breaks, _mm_and_si128(eq(v, ' '), after));
    unsigned int mask = static_cast<unsigned int>(_mm_movemask_epi8(irregular));
    return mask ? static_cast<unsigned int>(__builtin_ctz(mask)) : 16;
}

}  // namespace
#endif

inline bool EXMLParser::TakeHeldText()
{
    // The current token is a word still held, and the text goes on, wholly held, up to a tag
    // ("<" or "</", held too). Joined by the rules of the tokens of text, such a text is its
    // words with each run of blanks between them made one space and the blanks before the tag
    // dropped: a word opening with a quote or ">" after no blank is glued to the one before, as
    // it is in the input. A comment, processing instruction or CDATA section inside the text,
    // or text not received yet, goes the general way.
    char const* rest = m_source->Content();
    unsigned int size = m_source->ContentLength();
    void const* found = std::memchr(rest, '<', size);
    if (!found) return false;
    unsigned int limit = static_cast<unsigned int>(static_cast<char const*>(found) - rest);
    if (limit + 1 >= size || rest[limit + 1] == '!' || rest[limit + 1] == '?') return false;

    std::string_view word = m_heldToken;
    Chaine& out = m_objectText;
    out.Truncate(0);
    // The joined text is never longer than the characters it comes from.
    char* buffer = out.GetBufferSetLength(static_cast<unsigned int>(word.size()) + limit);
    std::memcpy(buffer, word.data(), word.size());
    unsigned int written = static_cast<unsigned int>(word.size());
    EInetStreamPosition at = m_source->position;
    bool blankBefore = false;
    unsigned int i = 0;
    for (;;) {
#if defined(__SSE2__)
        // Plain characters and single spaces between words are copied sixteen at a time (the
        // block is written whole; what lies beyond the run is overwritten later).
        while (i + 16 <= limit) {
            unsigned int mask = IrregularBlanks(rest + i);
            std::memcpy(buffer + written, rest + i, 16);
            unsigned int run = mask ? static_cast<unsigned int>(__builtin_ctz(mask)) : 16;
            written += run;
            i += run;
            at.column += run;
            if (run < 16) break;
        }
#endif
        while (i < limit && !(ClassOf(rest[i]) & kBlank)) {
            buffer[written++] = rest[i++];
            ++at.column;
        }
        if (i == limit) break;
        // A run of blanks: one space between words, nothing before the tag.
        do StepBlank(at, rest[i++]);
        while (i < limit && (ClassOf(rest[i]) & kBlank));
        if (i == limit) {
            blankBefore = true;
            break;
        }
        buffer[written++] = ' ';
    }
    out.Truncate(written);
    if (std::memchr(out.c_str(), '&', written)) {
        // References are replaced in the text object's own buffer, from a copy of the text.
        m_text.Truncate(0);
        m_text += out;
        out.Truncate(0);
        EXMLParserToken::DecodeEntitiesInto(m_text.View(), out);
    }

    bool endTag = rest[limit + 1] == '/';
    unsigned int length = endTag ? 2 : 1;
    m_token.type = endTag ? Tok::eTokEndTagBegin : Tok::eTokTagBegin;
    m_token.position = at;
    m_heldToken = endTag ? std::string_view("</") : std::string_view("<");
    m_tokenHeld = true;
    m_blankBefore = blankBefore;
    m_objectPosition = at;
    at.column += length;
    m_source->Skip(limit + length, at);
    m_scan = ScanState();
    return true;
}

void EXMLParser::TakeHeldWords(Held& held)
{
    // Words outside a tag, each up to the next delimiter, joined by the rules of the tokens of
    // text, up to the first "<" or to a word that might go on in text not received yet (the
    // blanks before it are taken, as a token search would skip them). At most the held text is
    // added, so the room for it is made once and the words are copied as they are scanned.
    unsigned int room = held.size - held.taken;
    if (!room) return;
    unsigned int base = m_text.Length();
    // (One more for the space that may join the first word to the text before it.) The room
    // is reserved first so that a long text grows geometrically, not by each piece.
    m_text.Reserve(base + room + 1);
    char* out = m_text.GetBufferSetLength(base + room + 1) + base;
    char const* text = held.text;
    unsigned int size = held.size;
    unsigned int i = held.taken;
    EInetStreamPosition at = held.at.Get();
    unsigned int written = 0;
    bool any = base != 0;
#if defined(__SSE2__)
    // Text that ends before a held "<" is whole: there, runs of single spaces between plain
    // words come out as they are and are copied in blocks.
    void const* less = std::memchr(text + i, '<', size - i);
    unsigned int limit = less ? static_cast<unsigned int>(static_cast<char const*>(less) - text) : 0;
#endif
    for (;;) {
        unsigned int wordStart = i;
        while (i < size && (ClassOf(text[i]) & kBlank)) StepBlank(at, text[i++]);
        bool gap = i != wordStart;
        held.taken = i;
        held.at = at;
        unsigned int kept = written;
        if (i == size || text[i] == '<') {
            if (gap) m_blankBefore = true;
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
            if (gap) m_blankBefore = true;
            break;
        }
        at.column += i - start;
        any = true;
    }
    m_text.Truncate(base + written);
}

inline EXMLParser::eObjType EXMLParser::ReadText()
{
    // Consecutive words and CDATA sections (comments between them dropped) make one text:
    // words are joined by one space unless xml:space preserves the blanks themselves, and a
    // word opening with a quote or ">" is glued to the one before when no blank stood between.
    bool preserve = Preserve();
    if (!preserve && m_tokenHeld && m_token.type == Tok::eTokText && TakeHeldText()) return eObjText;
    m_text.Truncate(0);
    do {
        std::string_view piece = m_tokenHeld ? m_heldToken : m_token.content.View();
        if (!piece.empty()) {
            char first = piece[0];
            bool glued = first == '"' || first == '\'' || first == '>';
            if ((!glued || m_blankBefore) && !preserve && !m_text.IsEmpty()) m_text += ' ';
            m_text += piece;
        }
        m_blankBefore = false;
        Held held = BeginHeld();
        if (!preserve) TakeHeldWords(held);
        NextContentToken(held, preserve);
    } while (m_token.type == Tok::eTokText || m_token.type == Tok::eTokCData);
    m_objectPosition = m_token.position;
    m_objectText.Truncate(0);
    EXMLParserToken::DecodeEntitiesInto(m_text.View(), m_objectText);
    return eObjText;
}

inline EXMLParser::eObjType EXMLParser::ReadObject(bool onStack)
{
    if (!m_token.IsValid()) {
        m_objectPosition = EInetStreamPosition{0, 0};
        GetNextTokenNC(false, false);
        if (!m_token.IsValid()) return eObjNone;
    }
    switch (m_token.type) {
    case Tok::eTokTagBegin:
        return ReadStartTag(onStack);
    case Tok::eTokEndTagBegin:
        return ReadEndTag();
    case Tok::eTokText:
    case Tok::eTokCData:
        return ReadText();
    default:
        Throw(28121, m_token.position);
    }
}

EXMLParser::eObjType EXMLParser::GetNextObj() { return ReadObject(false); }

// ---------------------------------------------------------------- events

inline void EXMLParser::PopTop()
{
    // An element with attributes is kept as the spare of its name, its value emptied (which
    // also lets the text object have its buffer back), so that the next element of that name
    // reuses its attribute table: elements of one name mostly bear the same attributes.
    if (m_reuseTables) {
        EXMLParserData& top = m_stack.Top();
        unsigned int attributes = top.AttribCount();
        std::string_view name = top.Name().View();
        if (attributes && attributes < 16 && !name.empty() && name.size() <= kLongName) {
            Chaine const* text = top.Value().TextIfText();
            if (!text || !text->IsEmpty()) top.Value() = m_emptyText;
            m_spares[NameSlot(name)] = std::move(top);
        }
    }
    m_stack.RemoveTop();
}

inline void EXMLParser::GiveText(EVariant& target)
{
    // A plain text value (as every fresh element has) takes the text as it is; any other goes
    // through the converting assignment.
    if (target.TextIfText())
        target = EVariant(m_objectText);
    else
        EXMLData::AffectVariant(target, EVariant(m_objectText));
}

inline EXMLParser::eEventType EXMLParser::RawEvent()
{
    bool afterEnd = m_popPending;
    if (m_popPending) {
        if (!m_stack.IsEmpty()) PopTop();
        m_popPending = false;
    }
    if (m_pendingEvents == 1) {
        m_pendingEvents = 2;
        return eEventElementValue;
    }
    if (m_pendingEvents == 2) {
        m_pendingEvents = 0;
        m_popPending = true;
        return eEventEndElement;
    }
    switch (ReadObject(true)) {
    case eObjNone:
        if (!m_stack.IsEmpty()) Throw(28122, m_token.position);
        return eEventNone;
    case eObjStartTag:
        // (The element is on the stack already.)
        return eEventStartElement;
    case eObjEmptyTag:
        m_pendingEvents = 2;
        return eEventStartElement;
    case eObjEndTag:
        // An end tag with no open element never matches (even one with an empty name). The
        // ending element itself stays on top of the stack for its event.
        if (!m_endMatches) Throw(28123, m_objectPosition);
        m_popPending = true;
        return eEventEndElement;
    case eObjText:
        if (!afterEnd) {
            if (m_stack.IsEmpty()) Throw(28121, m_objectPosition);
            GiveText(m_stack.Top().Value());
            return eEventElementValue;
        }
        // Text after a child element: an element of its own, with an empty name.
        if (m_stack.IsEmpty()) Throw(28124, m_objectPosition);
        m_pendingEvents = 1;
        GiveText(NewElement(true, Chaine(), m_objectPosition).Value());
        return eEventStartElement;
    }
    Throw(28124, m_objectPosition);
}

inline EXMLParser::eEventType EXMLParser::MergedEvent()
{
    if (m_merges.IsEmpty() && !m_mergePending) {
        // Nothing to merge: the raw events as they come.
        eEventType event = RawEvent();
        if (!m_breakpoints.IsEmpty()) RecordHits(event);
        return event;
    }
    unsigned int mergeDepth = 0;  // 0: no merge in progress
    bool open = false;            // an element started inside the merge has given no text yet
    bool nothingYet = true;       // the merged text is still empty
    eEventType event;
    do {
        event = RawEvent();
        switch (event) {
        case eEventStartElement:
            if (m_mergePending) {
                // The merge element is just below the new top.
                m_mergePending = false;
                mergeDepth = m_stack.Size();
                nothingYet = Top().Value().IsEmpty();
            } else if (mergeDepth == 0) {
                m_mergePending = IsMergeValue(m_stack);
                if (m_mergePending) m_activeMerge = GetMergeInfos(m_stack);
            }
            open = true;
            break;
        case eEventElementValue:
            if (m_mergePending) {
                // The merge element's own text comes first.
                m_mergePending = false;
                mergeDepth = m_stack.Size() + 1;
                nothingYet = Top().Value().IsEmpty();
            } else if (mergeDepth != 0) {
                EVariant& target = m_stack[mergeDepth - 2].Value();
                Chaine merged = target.AsChaine();
                if (!nothingYet) merged += m_activeMerge.separator;
                merged += Top().Value().AsChaine();
                target <<= EVariant(merged);
                nothingYet = merged.IsEmpty();
            }
            if (open) open = Top().Value().AsChaine().IsEmpty();
            break;
        case eEventEndElement:
            if (m_mergePending) {
                // A merge element without content: its own end is delivered as it is.
                m_mergePending = false;
            } else if (mergeDepth == 0) {
            } else if (m_stack.Size() + 1 == mergeDepth) {
                // The merge element itself ends: one value event with the merged text, then its
                // end on the next call.
                mergeDepth = 0;
                m_popPending = false;
                m_pendingEvents = 2;
                event = eEventElementValue;
                open = false;
            } else {
                if (open && (m_activeMerge.flags & 1)) {
                    EVariant& target = m_stack[mergeDepth - 2].Value();
                    Chaine merged = target.AsChaine();
                    merged += m_activeMerge.separator;
                    target <<= EVariant(merged);
                }
                open = false;
            }
            break;
        case eEventNone:
            mergeDepth = 0;  // cannot happen inside a merge: the open elements raise 28122
            break;
        }
    } while (mergeDepth != 0);
    if (!m_breakpoints.IsEmpty()) RecordHits(event);
    return event;
}

EXMLParser::eEventType EXMLParser::GetNextUnprocessedEvent() { return RawEvent(); }

EXMLParser::eEventType EXMLParser::GetNextMergedEvent() { return MergedEvent(); }

void EXMLParser::RecordHits(eEventType event)
{
    if (m_breakpoints.IsEmpty()) return;
    // The end of the document is offered to the breakpoints once: it repeats on every later
    // call, and a filter that takes it would otherwise never let GetNextBreakpoint return null.
    if (event == eEventNone) {
        if (m_endSeen) return;
        m_endSeen = true;
    }
    // A filter may change the registrations from Accept: walk a copy.
    PTableau<EXMLParserFilter*> breakpoints = m_breakpoints;
    for (EXMLParserFilter* filter : breakpoints) {
        bool registered = false;
        for (EXMLParserFilter* b : m_breakpoints) registered |= b == filter;
        if (!registered || !filter->Accept(event, m_stack)) continue;
        bool already = false;
        for (EXMLParserFilter* hit : m_hits) already |= hit == filter;
        if (!already) m_hits.Add(filter);
    }
}

inline bool EXMLParser::Accepts(eEventType event, Pile<EXMLParserData> const& stack)
{
    return !m_acceptFilter || m_acceptFilter->Accept(event, stack);
}

bool EXMLParser::IsAcceptedEvent(eEventType event, Pile<EXMLParserData> const& stack) { return Accepts(event, stack); }

inline void EXMLParser::UpdateCaptures()
{
    EXMLParserData const& top = Top();
    for (unsigned int i = 0; i < m_captured.Size(); ++i)
        if (m_captured.KeyAt(i).Matches(m_stack, 0, 0)) m_captured.ValueAt(i).CopyFrom(top, false);
}

inline void EXMLParser::Notify(eEventType event)
{
    if (event != eEventNone && !m_captured.IsEmpty()) UpdateCaptures();
    OnEvent(event);
}

void EXMLParser::NotifyEvent(eEventType event) { Notify(event); }

EXMLParser::eEventType EXMLParser::GetNextEvent()
{
    eEventType event;
    if (!m_acceptFilter && m_breakpoints.IsEmpty() && m_merges.IsEmpty() && !m_mergePending) {
        // Nothing registered: every raw event is delivered as it is.
        event = RawEvent();
    } else {
        do {
            event = MergedEvent();
        } while (event != eEventNone && !Accepts(event, m_stack));
    }
    Notify(event);
    return event;
}

void EXMLParser::ParseAll()
{
    for (;;) {
        if (!m_hits.IsEmpty()) {
            NotifyBreakpoint();
            continue;
        }
        eEventType event;
        do {
            event = MergedEvent();
            if (event == eEventNone || Accepts(event, m_stack)) Notify(event);
        } while (event != eEventNone && m_hits.IsEmpty());
        // Deliver what the last event hit; the document's end stops the drive.
        while (!m_hits.IsEmpty()) NotifyBreakpoint();
        if (event == eEventNone) return;
    }
}

// ---------------------------------------------------------------- breakpoints

EXMLParserFilter* EXMLParser::SetBreakpoint(EXMLParserFilter* filter)
{
    if (!filter) return filter;
    for (EXMLParserFilter* b : m_breakpoints)
        if (b == filter) return filter;
    m_breakpoints.Add(filter);
    return filter;
}

void EXMLParser::RemBreakpoint(EXMLParserFilter* filter)
{
    for (unsigned int i = 0; i < m_breakpoints.Size(); ++i) {
        if (m_breakpoints[i] == filter) {
            m_breakpoints.RemoveAt(i);
            break;
        }
    }
    for (unsigned int i = 0; i < m_hits.Size(); ++i) {
        if (m_hits[i] == filter) {
            m_hits.RemoveAt(i);
            break;
        }
    }
}

EXMLParserFilter* EXMLParser::NotifyBreakpoint()
{
    if (m_hits.IsEmpty()) return nullptr;
    EXMLParserFilter* filter = m_hits[0];
    m_hits.RemoveAt(0);
    OnBreakpoint(filter);
    return filter;
}

EXMLParserFilter* EXMLParser::GetNextBreakpoint()
{
    if (!m_hits.IsEmpty()) return NotifyBreakpoint();
    eEventType event;
    do {
        event = MergedEvent();
        if (event == eEventNone || Accepts(event, m_stack)) Notify(event);
    } while (event != eEventNone && m_hits.IsEmpty());
    return NotifyBreakpoint();
}

// ---------------------------------------------------------------- merges and captures

void EXMLParser::SetMergeValue(EXMLParserTemplateStack const& path, Chaine const& separator, unsigned long flags)
{
    sMergeInfo& info = m_merges[path];
    info.separator = separator;
    info.flags = flags;
}

void EXMLParser::RemMergeValue(EXMLParserTemplateStack const& path) { m_merges.Remove(path); }

bool EXMLParser::IsMergeValue(EXMLParserTemplateStack const& path) const { return m_merges.Contains(path); }

bool EXMLParser::IsMergeValue(Pile<EXMLParserData> const& stack) const
{
    for (auto const& entry : m_merges)
        if (entry.first.Matches(stack, 0, 0)) return true;
    return false;
}

EXMLParser::sMergeInfo EXMLParser::GetMergeInfos(Pile<EXMLParserData> const& stack) const
{
    for (auto const& entry : m_merges)
        if (entry.first.Matches(stack, 0, 0)) return entry.second;
    return sMergeInfo();
}

Chaine EXMLParser::GetMergeSeparator(Pile<EXMLParserData> const& stack) const
{
    return GetMergeInfos(stack).separator;
}

EXMLData& EXMLParser::Data(EXMLParserTemplateStack const& path) { return m_captured[path]; }

EXMLData const& EXMLParser::Data(EXMLParserTemplateStack const& path) const
{
    int at = m_captured.Find(path);
    return at < 0 ? EmptyData() : m_captured.ValueAt(static_cast<unsigned int>(at));
}
