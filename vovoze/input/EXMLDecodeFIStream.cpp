#include <vovoze/input/EXMLDecodeFIStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/module/EModule.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr unsigned int kHeaderError = 28102;     // a lone "=" where a name or a value belongs
constexpr unsigned int kEqualsExpected = 28103;  // a name not followed by "="
constexpr unsigned int kNoMarkup = 28127;        // the document does not begin with markup

// The most characters detection decodes to find the declaration.
constexpr unsigned int kDetectWindow = 64 * 1024;

enum class Outcome { kUndecided, kDecided };

struct Item {
    std::string_view text;
    bool partial;  // a word cut off by the end of the characters held: it may still grow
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

    std::vector<Item> items;
    bool complete = false;
    size_t i = w + 5;
    size_t wordStart = i;
    auto endWord = [&](size_t end, bool partial) {
        if (end > wordStart) items.push_back({text.substr(wordStart, end - wordStart), partial});
    };
    while (i < length) {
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
            if (close > i + 1) items.push_back({text.substr(i + 1, close - i - 1), false});
            i = wordStart = close + 1;
        } else if (c == '=') {
            endWord(i, false);
            items.push_back({text.substr(i, 1), false});
            wordStart = ++i;
        } else if (c == '?' || c == '>') {
            endWord(i, false);
            wordStart = i;
            complete = true;
            break;
        } else {
            ++i;
        }
    }
    if (!complete) endWord(length, true);

    for (size_t k = 0; k < items.size(); k += 3) {
        std::string_view name = items[k].text;
        if (name == "=") throw EInetException(kHeaderError, VovozeModuleHandle());
        if (k + 1 >= items.size()) break;
        if (items[k + 1].text != "=") throw EInetException(kEqualsExpected, VovozeModuleHandle());
        if (k + 2 >= items.size()) break;
        if (items[k + 2].text == "=") throw EInetException(kHeaderError, VovozeModuleHandle());
        if (items[k + 2].partial) break;
        if (name == "encoding") {
            EInetEncodedBuffer::eType declared = EInetEncodedBuffer::GetEncodingType(Chaine(items[k + 2].text));
            // The declaration itself was read in the units of the guess: a two-byte document keeps
            // the byte order its bytes show, and a document read byte by byte cannot be in
            // wider units (two-byte or four-byte names, however iconv spells them).
            if (EInetEncodedBuffer::IsTwoByte(guess)) result = guess;
            else if (EInetEncodedBuffer::UnitSize(declared) > 1) result = guess;
            else result = declared;
            return Outcome::kDecided;
        }
    }
    if (complete) {
        result = guess;
        return Outcome::kDecided;
    }
    return Outcome::kUndecided;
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
    if (starts(0x00, 0x3C, 0x00, 0x3F)) guess = eUTF16BE;
    else if (starts(0x3C, 0x00, 0x3F, 0x00)) guess = eUTF16LE;

    // Decode a window of characters and read the declaration in it; a longer window only when
    // the declaration goes on beyond it (doubling keeps the whole linear). The window stops at
    // kDetectWindow characters: what is held before the decision stays bounded, and input whose
    // first characters hold no complete declaration (blanks without end, a declaration that
    // never closes) is read as the guess from its first bytes.
    unsigned int bytesPerChar = IsTwoByte(guess) ? 2 : 1;
    unsigned int count = 128;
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
