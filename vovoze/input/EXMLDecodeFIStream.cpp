#include <vovoze/imported/EInetException.h>
#include <vovoze/input/EXMLDecodeFIStream.h>
#include <vovoze/module/EModule.h>

#include <cstring>
#include <string_view>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr unsigned int kHeaderError = 28102;     // a lone "=" where a name or a value belongs
constexpr unsigned int kEqualsExpected = 28103;  // a name not followed by "="
constexpr unsigned int kNoMarkup = 28127;        // the document does not begin with markup

// The most characters detection decodes to find the declaration.
constexpr unsigned int kDetectWindow = 64 * 1024;

enum class Outcome { kUndecided, kDecided };

// Checks the words of a declaration as they are read, in threes (name, "=", value), and
// notes the type a complete "encoding" triple names.
class Triples {
public:
    explicit Triples(EInetEncodedBuffer::eType guess) : m_guess(guess) {}

    // Takes the next word; `partial` when it is cut off by the end of the characters held and
    // may still grow. False once no later word can change the answer (a decision was made, or
    // a value may still grow).
    bool Take(std::string_view word, bool partial)
    {
        bool const equals = word == "=";
        switch (m_count++ % 3) {
        case 0:
            if (equals) throw EInetException(kHeaderError, VovozeModuleHandle());
            m_name = word;
            return true;
        case 1:
            if (!equals) throw EInetException(kEqualsExpected, VovozeModuleHandle());
            return true;
        default:
            if (equals) throw EInetException(kHeaderError, VovozeModuleHandle());
            if (partial) return false;
            if (m_name != "encoding") return true;
            Decide(word);
            return false;
        }
    }
    bool Decided() const { return m_decided; }
    EInetEncodedBuffer::eType Result() const { return m_result; }

private:
    void Decide(std::string_view value)
    {
        // (the usual name without making a string of it for the table)
        EInetEncodedBuffer::eType declared = Chaine::CompareNoCase(value, "utf-8") == 0
                                                 ? EInetEncodedBuffer::eUTF8
                                                 : EInetEncodedBuffer::GetEncodingType(Chaine(value));
        // The declaration itself was read in the units of the guess: a two-byte document keeps
        // the byte order its bytes show, and a document read byte by byte cannot be in
        // wider units (two-byte or four-byte names, however iconv spells them).
        if (EInetEncodedBuffer::IsTwoByte(m_guess))
            m_result = m_guess;
        else if (EInetEncodedBuffer::UnitSize(declared) > 1)
            m_result = m_guess;
        else
            m_result = declared;
        m_decided = true;
    }

    EInetEncodedBuffer::eType m_guess;
    EInetEncodedBuffer::eType m_result = EInetEncodedBuffer::eDetect;
    std::string_view m_name;
    unsigned int m_count = 0;
    bool m_decided = false;
};

// Reads the declaration in `text` (the first characters of the document) in one pass. Gives the
// same answers as re-reading the declaration from its start each time one more character has
// arrived, except that a word cut off by the end of the characters held is never taken as a
// value (so that an unquoted name is read whole).
Outcome ReadDeclaration(std::string_view text, EInetEncodedBuffer::eType guess, EInetEncodedBuffer::eType& result)
{
    size_t const length = text.size();
    if (length < 7) return Outcome::kUndecided;  // shorter than "<?xml?>"
    size_t w = 0;
    while (w < length && IsBlank(text[w])) ++w;
    if (length < w + 5) return Outcome::kUndecided;
    if (text.substr(w, 5) != "<?xml") {
        if (text[w] == '<') {
            result = EInetEncodedBuffer::eUTF8;  // markup without declaration
            return Outcome::kDecided;
        }
        throw EInetException(kNoMarkup, VovozeModuleHandle());
    }

    Triples triples(guess);
    bool complete = false;
    bool going = true;  // later words may still change the answer
    size_t i = w + 5;
    size_t wordStart = i;
    auto endWord = [&](size_t end, bool partial) {
        if (going && end > wordStart) going = triples.Take(text.substr(wordStart, end - wordStart), partial);
    };
    while (i < length && going) {
        char c = text[i];
        if (IsBlank(c)) {
            endWord(i, false);
            wordStart = ++i;
        } else if (c == '"' || c == '\'') {
            endWord(i, false);
            size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) {  // the value goes on beyond the characters held
                i = wordStart = length;
                break;
            }
            if (going && close > i + 1) going = triples.Take(text.substr(i + 1, close - i - 1), false);
            i = wordStart = close + 1;
        } else if (c == '=') {
            endWord(i, false);
            if (going) going = triples.Take(text.substr(i, 1), false);
            wordStart = ++i;
        } else if (c == '?' || c == '>') {
            endWord(i, false);
            complete = true;
            break;
        } else {
            ++i;
        }
    }
    if (!complete) endWord(length, true);

    if (triples.Decided()) {
        result = triples.Result();
        return Outcome::kDecided;
    }
    if (complete) {
        result = guess;
        return Outcome::kDecided;
    }
    return Outcome::kUndecided;
}

// The start of `data` up to its first '>' (at most `most` bytes) as far as it reads the same in
// every ASCII-compatible encoding and text code page: printable ASCII and the blanks.
std::string_view PlainAsciiStart(unsigned char const* data, unsigned int size, unsigned int most)
{
    if (size > most) size = most;
    if (void const* gt = std::memchr(data, '>', size))
        size = static_cast<unsigned int>(static_cast<unsigned char const*>(gt) - data) + 1;
    unsigned int n = 0;
    while (n < size && (static_cast<unsigned char>(data[n] - 0x20) < 0x5F || IsBlank(static_cast<char>(data[n])))) ++n;
    return {reinterpret_cast<char const*>(data), n};
}

// The declarations that most documents in byte units begin with, each read as UTF-8: matching
// their bytes answers at once what reading them word by word would.
constexpr std::string_view kUtf8Declarations[] = {
    R"(<?xml version="1.0" encoding="utf-8"?>)",
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    R"(<?xml version="1.0"?>)",
};

bool StartsWithUtf8Declaration(unsigned char const* data, unsigned int size)
{
    for (std::string_view declaration : kUtf8Declarations)
        if (size >= declaration.size() && std::memcmp(data, declaration.data(), declaration.size()) == 0) return true;
    return false;
}

}  // namespace

EXMLEncodedBuffer::EXMLEncodedBuffer(EInetEncodedBuffer::eType type) : EInetEncodedBuffer(type) {}

EXMLEncodedBuffer::EXMLEncodedBuffer(EXMLEncodedBuffer const& other) = default;

EXMLEncodedBuffer& EXMLEncodedBuffer::operator=(EXMLEncodedBuffer const& other) = default;

EXMLEncodedBuffer::~EXMLEncodedBuffer() = default;

EInetEncodedBuffer::eType EXMLEncodedBuffer::iDetectEncoding(unsigned char const* data, unsigned int size) const
{
    if (size < 4) return eDetect;
    auto starts = [data](unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
        return data[0] == a && data[1] == b && data[2] == c && data[3] == d;
    };
    if (starts(0x00, 0x00, 0x00, 0x3C) || starts(0x3C, 0x00, 0x00, 0x00) || starts(0x00, 0x00, 0x3C, 0x00) ||
        starts(0x00, 0x3C, 0x00, 0x00))
        return eUnreadable;
    if (starts(0x4C, 0x6F, 0xA7, 0x94)) return eUnreadable;
    eType guess = eUTF8;
    if (starts(0x00, 0x3C, 0x00, 0x3F))
        guess = eUTF16BE;
    else if (starts(0x3C, 0x00, 0x3F, 0x00))
        guess = eUTF16LE;

    // Decode a window of characters and read the declaration in it; a longer window only when
    // the declaration goes on beyond it (doubling keeps the whole linear). The window stops at
    // kDetectWindow characters: what is held before the decision stays bounded, and input whose
    // first characters hold no complete declaration (blanks without end, a declaration that
    // never closes) is read as the guess from its first bytes.
    unsigned int bytesPerChar = IsTwoByte(guess) ? 2 : 1;
    unsigned int count = 128;
    if (bytesPerChar == 1) {
        if (StartsWithUtf8Declaration(data, size)) return eUTF8;
        // Most documents begin with a short declaration in plain ASCII: read it from the bytes
        // themselves, which decode to the same characters.
        eType result = eDetect;
        if (ReadDeclaration(PlainAsciiStart(data, size, count), guess, result) == Outcome::kDecided) return result;
    }
    for (;;) {
        Chaine trial = iDecode(guess, count);
        eType result = eDetect;
        if (ReadDeclaration(trial.View(), guess, result) == Outcome::kDecided) return result;
        if (trial.Length() == kDetectWindow) return guess;
        if (trial.Length() < count || static_cast<unsigned long long>(count) * bytesPerChar >= size) return eDetect;
        count = count * 2 < kDetectWindow ? count * 2 : kDetectWindow;
    }
}

EXMLDecodeFIStream::EXMLDecodeFIStream(EInetIStream& source, EInetEncodedBuffer::eType type)
    : EInetDecodeFIStream(source, new EXMLEncodedBuffer(type)),
      m_xmlBuffer(static_cast<EXMLEncodedBuffer*>(EncodedBuffer()))
{
}

EXMLDecodeFIStream::EXMLDecodeFIStream(EInetIStream* source, EInetEncodedBuffer::eType type)
    : EInetDecodeFIStream(source, new EXMLEncodedBuffer(type)),
      m_xmlBuffer(static_cast<EXMLEncodedBuffer*>(EncodedBuffer()))
{
}

EXMLDecodeFIStream::~EXMLDecodeFIStream() { delete m_xmlBuffer; }
