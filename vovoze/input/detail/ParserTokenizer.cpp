#include <vovoze/input/detail/ParserTokenizer.h>

#include <vovoze/imported/EInetException.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/input/detail/StrictChecker.h>
#include <vovoze/module/EModule.h>
#include <vovoze/support/TextCodePage.h>

#include <cstring>
#include <utility>

namespace vovoze::detail {

namespace {

// Only a token text buffer that held short tokens goes to the next token layer of the thread
// (at most about twice this many bytes, see ~TokenLayer).
constexpr unsigned int kKeptTokenText = 1024;

// The names of two-byte encodings that leave the byte order to the input.
constexpr char const* kOrderlessTwoByteNames[] = {"utf-16", "utf16", "ucs-2", "ucs2", "iso-10646-ucs-2", "csunicode"};

}  // namespace

TokenLayer::TokenLayer(EInetIStream* source, EInetEncodedBuffer::eType encoding)
    : m_encoded(encoding), m_decoder(source, &m_encoded), m_detected(encoding == EInetEncodedBuffer::eDetect)
{
    if (Chaine* kept = m_keptText.Find(0)) m_token.Content() = std::move(*kept);  // (empty: the buffer only)
}

TokenLayer::~TokenLayer()
{
    // A buffer still shared with a caller's copy of a token is fine to keep: the next token
    // written into it gets one of its own first.
    if (m_longestToken <= kKeptTokenText) {
        m_token.Content().Truncate(0);
        m_keptText.At(0) = std::move(m_token.Content());
    }
}

void TokenLayer::SetStrict(bool strict)
{
    if (strict && !m_strict) {
        m_strict = std::make_unique<StrictChecker>(ETextCodePage::IsUtf8());
        m_strict->SetEncodingCheck([this](std::string_view name) { return DeclaredEncodingFits(name); });
    } else if (!strict) {
        m_strict.reset();
    }
}

bool TokenLayer::DeclaredEncodingFits(std::string_view name) const
{
    using Buffer = EInetEncodedBuffer;
    if (!m_detected) return true;
    Buffer::eType declared = Buffer::eDetect;  // an unknown name: units of no size
    try {
        declared = Buffer::GetEncodingType(Chaine(name));
    } catch (EInetException const&) {
    }
    Buffer::eType const read = m_encoded.GetType();
    if (Buffer::IsTwoByte(read)) {
        if (Buffer::UnitSize(declared) != 2) return false;
        // "UTF-16" and its kind name no byte order (their type is that of the big-endian one).
        bool orderless = false;
        for (char const* n : kOrderlessTwoByteNames) orderless = orderless || Chaine::CompareNoCase(name, n) == 0;
        return orderless || !Buffer::IsTwoByte(declared) || declared == read;
    }
    if (m_encoded.BomLength() > 0) return declared == Buffer::eUTF8;
    return Buffer::UnitSize(declared) <= 1;
}

void TokenLayer::CheckReceived(unsigned int held, bool exhausted)
{
    unsigned int length = m_source->ContentLength();
    if (length > held)
        m_strict->Feed(std::string_view(m_source->Content() + held, length - held), m_source->ReplacedCount());
    if (exhausted) m_strict->Finish();
}

EInetIStream* TokenLayer::SourceStream() const { return m_source->Source(); }

void TokenLayer::Throw(unsigned int id, EInetStreamPosition const& position) const
{
    EXMLParsingException lenient(id, VovozeModuleHandle(), position);
    if (m_strict) {
        // The lenient reading stops at a fault of its own, often before the checker has seen
        // the construct holding its first fault (in small pieces) or after (read whole). The
        // checker reads on to the end of the text, so that its first fault is reported however
        // the text was cut into pieces; the lenient fault only where the checker finds none.
        // What it has read is dropped as it goes: the memory stays that of the checker.
        if (!m_strict->Finished()) {
            for (;;) {
                unsigned int held = m_source->ContentLength();
                m_source->Skip(held);
                m_source->WaitForData(10);
                bool exhausted = !m_source->Receive();
                unsigned int length = m_source->ContentLength();
                if (length > 0)
                    m_strict->Feed(std::string_view(m_source->Content(), length), m_source->ReplacedCount());
                if (exhausted) break;
            }
            m_strict->Finish();
        }
    }
    throw lenient;
}

void TokenLayer::ResolveHeldWord()
{
    m_wordPending = false;
    // The word begins the held text and ends at a delimiter before the "<" held after it.
    char const* text = m_source->Content();
    unsigned int const end = FindClass(text, 1, m_source->ContentLength(), kContentDelimiter);
    EInetStreamPosition after = m_source->position;
    after.column += end;
    m_heldToken = std::string_view(text, end);
    m_source->Skip(end, after);
    ResetScan();
}

void TokenLayer::SetNeedData()
{
    m_tokenHeld = false;
    m_token.Type() = Tok::eTokNeedData;
    m_token.Content().Truncate(0);
    m_token.Position() = m_source->position;
}

void TokenLayer::CreateToken(Tok::eTokType type, EInetIStream* stream, unsigned int length, bool raw)
{
    if (m_wordPending) ResolveHeldWord();
    m_tokenHeld = false;
    ResetScan();
    EInetStreamPosition start = stream->position;
    if (length > stream->ContentLength()) length = stream->ContentLength();
    if (length > m_longestToken) m_longestToken = length;
    char const* text = stream->Content();
    Chaine& content = m_token.Content();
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
    m_token.Type() = type;
    m_token.Position() = start;
}

void TokenLayer::SkipBlanks(unsigned int length)
{
    ResetScan();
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

void TokenLayer::TakeText(unsigned int length, bool raw)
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
    if (length > m_longestToken) m_longestToken = length;
    m_token.Content().Truncate(0);
    m_token.Content().Append(m_source->Content(), length);
    SkipBlanks(length);
    m_token.Type() = Tok::eTokText;
    m_token.Position() = start;
}

namespace {

// What the keyword after "<!" at text[at] says about quotes in the declaration: kLiterals for
// one that can hold quoted literals (DOCTYPE, ENTITY, ATTLIST, NOTATION), kDocType for DOCTYPE
// (whose internal subset holds none of its own), 0 for any other, kUndecided while the held
// text is still the start of such a keyword.
enum : unsigned char { kNoLiterals = 0, kLiterals = 1, kDocType = 2, kUndecided = 4 };

unsigned char DeclarationKind(char const* text, unsigned int at, unsigned int size) noexcept
{
    static constexpr std::string_view kKeywords[] = {"DOCTYPE", "ENTITY", "ATTLIST", "NOTATION"};
    for (std::string_view keyword : kKeywords) {
        unsigned int held = size - at < keyword.size() ? size - at : static_cast<unsigned int>(keyword.size());
        if (std::memcmp(text + at, keyword.data(), held) != 0) continue;
        if (held < keyword.size()) return kUndecided;
        return static_cast<unsigned char>(keyword == "DOCTYPE" ? kLiterals | kDocType : kLiterals);
    }
    return kNoLiterals;
}

}  // namespace

bool TokenLayer::ScanDeclaration(char const* text, unsigned int size, unsigned int& end)
{
    // A declaration ends at the ">" that closes its "<!": "<" and ">" count as +1 and -1, except
    // inside quoted literals, comments and processing instructions. A quote opens a literal only
    // where a declaration can hold one: in DOCTYPE (outside its internal subset), ENTITY,
    // ATTLIST and NOTATION, each nested one judged by its own keyword.
    unsigned int i = m_scan.from;
    if (i == 0) {
        unsigned char kind = DeclarationKind(text, 2, size);
        if (kind == kUndecided) return false;  // (from stays 0: the search starts over)
        i = 2;
        m_scan.depth = 1;
        m_scan.quote = 0;
        m_scan.inside = 0;
        m_scan.literals = kind & kLiterals;
        m_scan.docType = (kind & kDocType) != 0;
        m_scan.subset = false;
    }
    auto literalsHere = [this] {
        return m_scan.depth <= 64 && ((m_scan.literals >> (m_scan.depth - 1)) & 1) != 0 &&
               !(m_scan.depth == 1 && m_scan.subset);
    };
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
            size_t at = std::string_view(text, size)
                            .find_first_of(m_scan.docType && m_scan.depth == 1 ? "<>\"'[]" : "<>\"'", i);
            if (at == std::string_view::npos) {
                i = size;
                break;
            }
            unsigned int k = static_cast<unsigned int>(at);
            char c = text[k];
            if (c == '>') {
                if (m_scan.depth <= 64) m_scan.literals &= ~(std::uint64_t(1) << (m_scan.depth - 1));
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
                    unsigned char kind = text[k + 1] == '!' ? DeclarationKind(text, k + 2, size)
                                                            : static_cast<unsigned char>(kNoLiterals);
                    if (kind == kUndecided) {
                        i = k;
                        break;
                    }
                    ++m_scan.depth;
                    if (m_scan.depth <= 64 && (kind & kLiterals))
                        m_scan.literals |= std::uint64_t(1) << (m_scan.depth - 1);
                    i = k + 1;
                }
            } else if (c == '[' || c == ']') {
                m_scan.subset = c == '[';
                i = k + 1;
            } else if (literalsHere()) {
                m_scan.quote = c;
                i = k + 1;
            } else {
                i = k + 1;
            }
        }
    }
    m_scan.from = i;
    return false;
}

bool TokenLayer::ExtractMarkup(bool final, bool raw, bool skipMarkup)
{
    unsigned int size = m_source->ContentLength();
    char const* text = m_source->Content();
    if (size == 1) {
        if (final)
            CreateToken(Tok::eTokTagBegin, m_source, 1, false);
        else
            SetNeedData();
        return false;
    }
    char second = text[1];
    if (second == '/') {
        CreateToken(Tok::eTokEndTagBegin, m_source, 2, false);
        return false;
    }
    if (second != '!' && second != '?') {
        CreateToken(Tok::eTokTagBegin, m_source, 1, false);
        return false;
    }
    unsigned int held = size < kCDataOpen.size() ? size : static_cast<unsigned int>(kCDataOpen.size());
    if (std::memcmp(text, kCDataOpen.data(), held) == 0) {
        if (size > kCDataOpen.size()) {
            unsigned int from =
                m_scan.from > kCDataOpen.size() ? m_scan.from : static_cast<unsigned int>(kCDataOpen.size());
            int close = FindText(text, from, size, "]]>");
            if (close >= 0) {
                CreateToken(Tok::eTokCData, m_source, static_cast<unsigned int>(close) + 3, raw);
                return false;
            }
        }
        if (final) Throw(28125, m_source->position);
        SetNeedData();
        // Only once the whole opener is held is it surely a CDATA section to resume.
        if (size > kCDataOpen.size())
            m_scan.from = size - 2 > kCDataOpen.size() ? size - 2 : static_cast<unsigned int>(kCDataOpen.size());
        return false;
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
        if (skipMarkup && !final) {
            // Nobody sees the construct: it is stepped over where it lies, as taking it as a
            // token would have moved the stream, without copying it into the token.
            m_source->Skip(end);
            ResetScan();
            return true;
        }
        CreateToken(Tok::eTokMarkup, m_source, end, true);
        return false;
    }
    if (final) Throw(28111, m_source->position);
    ScanState kept = m_scan;
    SetNeedData();
    m_scan = kept;
    return false;
}

void TokenLayer::ExtractToken(bool inTag, bool final, bool raw) { Extract(inTag, final, raw, false); }

inline void TokenLayer::Extract(bool inTag, bool final, bool raw, bool skipMarkup)
{
    if (m_wordPending) ResolveHeldWord();
    if (m_scan.from && (m_scan.inTag != inTag || m_scan.raw != raw)) ResetScan();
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
            if (ExtractMarkup(final, raw, skipMarkup)) continue;
            if (m_token.Type() == Tok::eTokNeedData) {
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

inline TokenLayer::Tok const& TokenLayer::NextToken(bool inTag, bool raw, bool skipMarkup)
{
    if (m_wordPending) ResolveHeldWord();
    ResetScan();
    Extract(inTag, false, raw, skipMarkup);
    bool exhausted = false;
    while (m_token.Type() == Tok::eTokNeedData) {
        if (exhausted) {
            if (!m_source->IsEmpty()) Throw(28110, m_source->position);
            m_tokenHeld = false;
            // (The token keeps its buffer for the next document read the same way.)
            m_token.Type() = Tok::eTokEnd;
            m_token.Content().Truncate(0);
            m_token.Position() = m_source->position;
            return m_token;
        }
        m_source->WaitForData(10);
        unsigned int held = m_source->ContentLength();
        exhausted = !m_source->Receive();
        if (m_strict) CheckReceived(held, exhausted);
        Extract(inTag, exhausted, raw, skipMarkup);
    }
    if (inTag ? m_token.IsTagBegin() : m_token.IsTagFinish()) Throw(28109, m_source->position);
    return m_token;
}

TokenLayer::Tok const& TokenLayer::GetNextToken(bool inTag, bool raw) { return NextToken(inTag, raw, false); }

TokenLayer::Tok const& TokenLayer::GetNextTokenNC(bool inTag, bool raw)
{
    // Markup wholly held (the XML declaration, comments, processing instructions) is stepped
    // over inside the search for the next token; what arrives in pieces, or ends the input,
    // still comes as a token and is skipped here.
    while (NextToken(inTag, raw, true).Type() == Tok::eTokMarkup) {}
    return m_token;
}

}  // namespace vovoze::detail
