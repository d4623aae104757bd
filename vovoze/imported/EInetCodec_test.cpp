#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/imported/EInetComputeSizeOStream.h>
#include <vovoze/imported/EInetEncodedBuffer.h>
#include <vovoze/imported/EInetException.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <string_view>

using namespace std::string_view_literals;
using T = EInetEncodedBuffer::eType;
using vovoze::testing::DecodeAs;

namespace {

Chaine Bytes(std::string_view bytes) { return Chaine(bytes); }

Chaine EncodeAs(T type, Chaine const& text)
{
    EInetChaineOStream sink(type);
    EInetEncodeFOStream filter(&sink);
    filter.Send(text);
    filter.End();
    return sink.Text();
}

Chaine Every8BitCharacter()
{
    Chaine all;
    char* p = all.GetBufferSetLength(256);
    for (int i = 0; i < 256; ++i) p[i] = static_cast<char>(i);
    return all;
}

std::string Hex(Chaine const& c) { return Chaine::ToHex(c.c_str(), c.Length()).ToStdString(); }

}  // namespace

TEST(EInetCodec, EveryWindows1252ByteSurvivesTheRoundTrip)
{
    Chaine const all = Every8BitCharacter();
    for (T type : {T::eUTF8, T::eUTF16BE, T::eUTF16LE, T::eSettings}) {
        Chaine encoded = EncodeAs(type, all);
        for (unsigned int chunk = 0; chunk <= 7; ++chunk)
            EXPECT_EQ(Hex(DecodeAs(type, encoded, chunk)), Hex(all)) << "type " << type << " chunk " << chunk;
    }
}

TEST(EInetCodec, EncodesIntoEachType)
{
    T const latin9 = EInetEncodedBuffer::GetEncodingType("ISO-8859-15");
    T const utf32 = EInetEncodedBuffer::GetEncodingType("UTF-32BE");
    struct Case {
        T type;
        std::string_view text, bytes;
    } const cases[] = {
        {T::eUTF8, "a\xE9\x80\x81"sv, "a\xC3\xA9\xE2\x82\xAC\xC2\x81"sv},
        {T::eUTF16BE, "a\xE9\x80"sv, "\0a\0\xE9\x20\xAC"sv},
        {T::eUTF16LE, "a\xE9\x80"sv, "a\0\xE9\0\xAC\x20"sv},
        {T::eSettings, "a\xE9\x80"sv, "a\xE9\x80"sv},
        {T::eNative, "a\xE9\x80"sv, "a\xE9\x80"sv},
        // Characters the target cannot hold become character references.
        {T::eLatin1, "a\xE9\x80\x81"sv, "a\xE9&#8364;\x81"sv},
        {T::eASCII, "a\xE9\x80<"sv, "a&#233;&#8364;<"sv},
        {latin9, "\x80\xA4\x8A"sv, "\xA4&#164;\xA6"sv},
        {utf32, "A\x80"sv, "\0\0\0A\0\0\x20\xAC"sv},
    };
    for (auto const& c : cases) EXPECT_EQ(Hex(EncodeAs(c.type, Bytes(c.text))), Hex(Bytes(c.bytes))) << c.type;
}

TEST(EInetCodec, DecodesEachTypeWithReplacementsInAnyPieces)
{
    T const latin9 = EInetEncodedBuffer::GetEncodingType("ISO-8859-15");
    T const sjis = EInetEncodedBuffer::GetEncodingType("Shift_JIS");
    struct Case {
        T type;
        std::string_view bytes, text;
    } const cases[] = {
        {T::eUTF8, "a\xC3\xA9\xE2\x82\xAC\xC2\x81"sv, "a\xE9\x80\x81"sv},
        {T::eUTF8, "\xC4\x80|\xF0\x9F\x98\x80|"sv, "?|?|"sv},  // not in Windows-1252: one '?' each
        {T::eUTF8,
         "a\xFF"
         "b\xE2\x82"
         "A"sv,
         "a?b?A"sv},                                              // broken sequences shift nothing
        {T::eUTF8, "\xC0\xAF\xED\xA0\x80"sv, "?????"sv},          // overlong form, encoded surrogate
        {T::eUTF8, "ab\xE2\x82"sv, "ab?"sv},                      // cut off by the end of the input
        {T::eUTF16BE, "\xD8\x3D\xDE\x00\0x\x01\x00"sv, "?x?"sv},  // a pair stands for one character
        {T::eUTF16LE, "\x00\xD8x\0\x00\xDCy\0"sv, "?x?y"sv},      // lone surrogates
        {T::eUTF16LE, "x\0y"sv, "x?"sv},                          // an odd byte at the end
        {T::eUTF16LE, "\x00\xD8"sv, "?"sv},                       // a high surrogate at the end
        {T::eLatin1, "\x80\xE9"sv, "\x80\xE9"sv},                 // read as Windows-1252
        {T::eASCII, "a\xE9"sv, "a?"sv},
        {latin9, "\xA4\xA6"sv, "\x80\x8A"sv},
        {sjis,
         "\x82\xA0"
         "a\x82"sv,
         "?a?"sv},
    };
    for (auto const& c : cases)
        for (unsigned int chunk = 0; chunk <= 7; ++chunk)
            EXPECT_EQ(Hex(DecodeAs(c.type, Bytes(c.bytes), chunk)), Hex(Bytes(c.text)))
                << "type " << c.type << " chunk " << chunk << " input " << Hex(Bytes(c.bytes));
}

TEST(EInetCodec, ByteOrderMarksDecideAndAreRemoved)
{
    struct Case {
        T given;
        std::string_view bytes, text;
        T decided;
    } const cases[] = {
        {T::eDetect, "\xEF\xBB\xBF<a>\xC3\xA9</a>"sv, "<a>\xE9</a>"sv, T::eUTF8},
        {T::eDetect, "\xFE\xFF\0<\0a\0/\0>"sv, "<a/>"sv, T::eUTF16BE},
        {T::eDetect, "\xFF\xFE<\0a\0/\0>\0"sv, "<a/>"sv, T::eUTF16LE},
        {T::eUTF8, "\xFF\xFEx\0"sv, "x"sv, T::eUTF16LE},
        {T::eUTF16BE, "\xEF\xBB\xBFx"sv, "x"sv, T::eUTF8},
        {T::eSettings, "\xEF\xBB\xBF\xC3\xA9"sv, "\xE9"sv, T::eUTF8},
        {T::eNative, "\xEF\xBB\xBFx"sv, "\xEF\xBB\xBFx"sv, T::eNative},  // the library's text: untouched
        {T::eUTF8, "\xEF\xBB"sv, "?"sv, T::eUTF8},                       // only the start of a mark
        {T::eDetect, "\xFF\xFE"sv, ""sv, T::eUTF16LE},                   // too short for a UTF-32 mark
        {T::eDetect, ""sv, ""sv, T::eUTF8},
    };
    for (auto const& c : cases)
        for (unsigned int chunk = 0; chunk <= 7; ++chunk) {
            T decided = T::eDetect;
            EXPECT_EQ(Hex(DecodeAs(c.given, Bytes(c.bytes), chunk, &decided)), Hex(Bytes(c.text)))
                << Hex(Bytes(c.bytes)) << " chunk " << chunk;
            EXPECT_EQ(decided, c.decided) << Hex(Bytes(c.bytes));
        }
}

TEST(EInetCodec, EncodingNamesAndTypes)
{
    struct Case {
        char const* name;
        T type;
    } const cases[] = {
        {"UTF-8", T::eUTF8},        {"utf-8", T::eUTF8},       {"UTF-16", T::eUTF16BE},
        {"UTF-16BE", T::eUTF16BE},  {"utf-16le", T::eUTF16LE}, {"windows-1252", T::eSettings},
        {"ISO-8859-1", T::eLatin1}, {"Latin1", T::eLatin1},    {"US-ASCII", T::eASCII},
    };
    for (auto const& c : cases) EXPECT_EQ(EInetEncodedBuffer::GetEncodingType(c.name), c.type) << c.name;

    char const* const names[] = {"",           "utf-8",    "UTF-16BE", "UTF-16LE", "windows-1252", "windows-1252",
                                 "ISO-8859-1", "US-ASCII", ""};
    for (unsigned int t = 0; t <= 8; ++t) EXPECT_EQ(EInetEncodedBuffer::GetEncodingName(static_cast<T>(t)), names[t]);

    // Names iconv knows get one type each, above 8, whatever their case.
    T latin9 = EInetEncodedBuffer::GetEncodingType("ISO-8859-15");
    EXPECT_GT(latin9, T::eUnreadable);
    EXPECT_EQ(EInetEncodedBuffer::GetEncodingType("iso-8859-15"), latin9);
    EXPECT_NE(EInetEncodedBuffer::GetEncodingType("KOI8-R"), latin9);
    EXPECT_EQ(EInetEncodedBuffer::GetEncodingName(latin9), "ISO-8859-15");
}

TEST(EInetCodec, UnknownEncodingNamesAreRefusedByName)
{
    for (char const* name : {"x-no-such-encoding", "", "UTF-8//IGNORE", "latin1 ", "ISO-8859-1//TRANSLIT"}) {
        try {
            EInetEncodedBuffer::GetEncodingType(name);
            ADD_FAILURE() << name;
        } catch (EInetException const& e) {
            EXPECT_NE(e.Message().Find(Chaine("\"") + name + "\""), -1) << e.Message();
        }
    }
}

TEST(EInetCodec, FourByteAndEbcdicTypesAreNotRead)
{
    EXPECT_THROW(DecodeAs(T::eUnreadable, "abcd"), EInetException);
    // UTF-32 byte order marks are not taken for UTF-16 ones, whatever type was asked for.
    for (T given : {T::eDetect, T::eUTF8, T::eUTF16LE}) {
        EXPECT_THROW(DecodeAs(given, Bytes("\xFF\xFE\0\0<\0\0\0"sv)), EInetException) << given;
        EXPECT_THROW(DecodeAs(given, Bytes("\0\0\xFE\xFF\0\0\0<"sv)), EInetException) << given;
    }
    EInetChaineOStream sink(T::eUnreadable);
    EXPECT_THROW(EInetEncodeFOStream filter(&sink), EInetException);
}

TEST(EInetCodec, SizeStreamCountsTheEncodedBytes)
{
    Chaine const text("a\xE9\x80");
    for (T type : {T::eUTF8, T::eUTF16LE, T::eLatin1}) {
        EInetComputeSizeOStream size(type);
        EInetEncodeFOStream filter(&size);
        filter.Send(text);
        filter.End();
        size.End();
        EXPECT_EQ(size.Size(true), EncodeAs(type, text).Length()) << type;
    }
    // Converting by itself, and counting what open brackets still hold when asked for the final size.
    EInetComputeSizeOStream direct(T::eUTF8, true);
    direct.Send("\xE9");
    direct.BeginBuffering();
    direct.Send("\x80");
    EXPECT_EQ(direct.Size(false), 2u);
    EXPECT_EQ(direct.Size(true), 5u);
    direct.End();
    EXPECT_EQ(direct.Size(false), 5u);
}

TEST(EInetCodec, PiecesDecodeLikeTheWhole)
{
    // Random bytes, biased towards sequence starts and continuations, cut into every chunk size:
    // where a piece ends must never change the text.
    unsigned int seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    unsigned char const alphabet[] = {'a', '<', '\n', 0x00, 0x80, 0xBF, 0xC3, 0xE2, 0xED, 0xF0, 0xF4, 0xFF, 0xD8, 0xDC};
    T const types[] = {T::eUTF8, T::eUTF16BE, T::eUTF16LE, T::eASCII, EInetEncodedBuffer::GetEncodingType("Shift_JIS")};
    for (int round = 0; round < 300; ++round) {
        Chaine bytes;
        unsigned int length = next() % 80;
        for (unsigned int i = 0; i < length; ++i) {
            unsigned int pick = next() % (sizeof alphabet + 2);
            if (pick == sizeof alphabet)
                bytes += "aaaaaaaaaaaaaaaaaaaa";  // runs for the block-wise paths
            else if (pick == sizeof alphabet + 1)
                bytes += Chaine("\0a\0b\0c\0d\0e\0f\0g\0h\0i\0j", 20);
            else
                bytes += static_cast<char>(alphabet[pick]);
        }
        for (T type : types) {
            Chaine whole = DecodeAs(type, bytes);
            for (unsigned int chunk = 1; chunk <= 7; ++chunk)
                ASSERT_EQ(Hex(DecodeAs(type, bytes, chunk)), Hex(whole))
                    << "type " << type << " chunk " << chunk << " input " << Hex(bytes);
        }
    }
}

namespace {

// A string source whose Read the decoding stream must call: it hands out the string's bytes, or
// with `upper` the same bytes with the ASCII letters made capitals.
class ForwardingIStream : public EInetChaineIStream {
public:
    ForwardingIStream(Chaine const& bytes, bool upper) : EInetChaineIStream(bytes), m_upper(upper) {}

protected:
    unsigned int Read(unsigned char* buffer, unsigned int size) override
    {
        unsigned int n = EInetChaineIStream::Read(buffer, size);
        if (m_upper)
            for (unsigned int i = 0; i < n; ++i)
                if (buffer[i] >= 'a' && buffer[i] <= 'z') buffer[i] = static_cast<unsigned char>(buffer[i] - 32);
        return n;
    }

private:
    bool m_upper;
};

}  // namespace

TEST(EInetCodec, StringSourceDecodedInPlaceMovesOnLikeOneReadThroughItsBlocks)
{
    // A plain string source is decoded where its bytes lie; a derived one through its Read. Both
    // must give the same text, leave the source at the same position and extract all of it.
    Chaine large;
    while (large.Length() < 200 * 1024) large += "<a>caf\xC3\xA9\n</a>\xE2\x82\xAC";
    struct Case {
        T type;
        Chaine bytes;
    } const cases[] = {
        {T::eUTF8, Bytes("line one\nline \xC3\xA9two\n\nend"sv)},
        {T::eUTF8, Bytes("\xEF\xBB\xBFwith a mark\n"sv)},
        {T::eUTF8, Bytes("cut at the end\n\xE2\x82"sv)},  // the cut sequence becomes '?'
        {T::eUTF8, Bytes("bad \xFF in\nthe middle"sv)},
        {T::eUTF16LE, Bytes("a\0\n\0b\0c"sv)},  // and an odd byte at the end
        {T::eUTF8, large},                      // many blocks, sequences cut between them
    };
    for (auto const& c : cases)
        for (bool upper : {false, true}) {
            EInetChaineIStream plain(c.bytes);
            ForwardingIStream derived(c.bytes, upper);
            EInetEncodedBuffer plainBuffer(c.type), derivedBuffer(c.type);
            EInetDecodeFIStream plainStream(plain, &plainBuffer), derivedStream(derived, &derivedBuffer);
            while (plainStream.Receive()) {}
            while (derivedStream.Receive()) {}
            Chaine expected(derivedStream.Content(), derivedStream.ContentLength());
            if (upper) {
                EXPECT_NE(Hex(Chaine(plainStream.Content(), plainStream.ContentLength())), Hex(expected))
                    << "a derived Read was passed by";
                continue;
            }
            EXPECT_EQ(Hex(Chaine(plainStream.Content(), plainStream.ContentLength())), Hex(expected))
                << Hex(c.bytes).substr(0, 64);
            EXPECT_EQ(plain.position.line, derived.position.line) << Hex(c.bytes).substr(0, 64);
            EXPECT_EQ(plain.position.column, derived.position.column) << Hex(c.bytes).substr(0, 64);
            EXPECT_EQ(plain.Remaining(), 0u);
            EXPECT_TRUE(plain.IsEmpty());
            EXPECT_EQ(plainStream.ReplacedCount(), derivedStream.ReplacedCount());
        }
}

TEST(EInetCodec, LongAsciiRunsStopAtTheFirstOtherByteWherever)
{
    // ASCII is copied by blocks of sixteen and thirty-two bytes: a character, an invalid byte or
    // a cut sequence at any place in or after a block must come out as read byte by byte.
    for (std::string_view mark : {"\xC3\xA9"sv, "\xE2\x82\xAC"sv, "\xFF"sv, "\xE2\x82"sv})
        for (unsigned int at = 0; at <= 70; ++at) {
            std::string bytes(72, 'x');
            bytes.insert(at, mark);
            for (T type : {T::eUTF8, T::eASCII, T::eSettings}) {
                Chaine const expected = DecodeAs(type, Bytes(bytes), 1);
                EXPECT_EQ(Hex(DecodeAs(type, Bytes(bytes))), Hex(expected)) << "at " << at << " type " << type;
            }
        }
}

TEST(EInetCodec, ReplacedCharactersAreCounted)
{
    struct Case {
        T type;
        std::string_view bytes;
        unsigned long long replaced;
    } const cases[] = {
        {T::eUTF8, "a\xC3\xA9\xE2\x82\xAC"sv, 0},                      // all in Windows-1252
        {T::eUTF8, "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"sv, 3},  // not in Windows-1252
        {T::eUTF8,
         "a\xFF"
         "b\xE2\x82"
         "A"sv,
         2},                   // invalid sequences
        {T::eUTF8, "?"sv, 0},  // a question mark of the text
        {T::eUTF16LE,
         "\x3D\xD8\x00\xDE"
         "a\0\x00\xDC"sv,
         2},  // a pair, then a lone surrogate
        {T::eASCII, "a\xE9"sv, 1},
        {T::eLatin1, "\x80\xE9"sv, 0},
    };
    for (auto const& c : cases)
        for (unsigned int chunk : {0u, 1u, 2u, 3u}) {
            EInetChaineIStream source(Bytes(c.bytes), chunk);
            EInetEncodedBuffer buffer(c.type);
            EInetDecodeFIStream stream(source, &buffer);
            while (stream.Receive()) {}
            EXPECT_EQ(stream.ReplacedCount(), c.replaced) << Hex(Bytes(c.bytes)) << " chunk " << chunk;
        }
}

TEST(EInetCodec, IconvStartsAfreshAfterAnInvalidSequence)
{
    T const utf7 = EInetEncodedBuffer::GetEncodingType("UTF-7");
    T const sjis = EInetEncodedBuffer::GetEncodingType("Shift_JIS");
    T const eucjp = EInetEncodedBuffer::GetEncodingType("EUC-JP");
    struct Case {
        T type;
        std::string_view bytes, text;
    } const cases[] = {
        // A bad base64 run: the text after it is read as plain text again, not as more base64.
        {utf7, "a+AOk-b +\x80 plain text"sv,
         "a\xE9"
         "b ? plain text"sv},
        {eucjp, "x\xA4"sv, "x?"sv},  // an incomplete sequence at the end is one '?'
        {sjis, "\x82\xA0\x82"sv, "??"sv},
        {sjis,
         "a\xFF"
         "b"sv,
         "a?b"sv},
    };
    for (auto const& c : cases) {
        Chaine whole = DecodeAs(c.type, Bytes(c.bytes));
        EXPECT_EQ(Hex(whole), Hex(Bytes(c.text))) << Hex(Bytes(c.bytes));
        for (unsigned int chunk = 1; chunk <= 4; ++chunk)
            EXPECT_EQ(Hex(DecodeAs(c.type, Bytes(c.bytes), chunk)), Hex(whole)) << Hex(Bytes(c.bytes)) << " " << chunk;
    }
}

TEST(EInetCodec, WhatEachTypeCanHold)
{
    T const latin9 = EInetEncodedBuffer::GetEncodingType("ISO-8859-15");
    struct Case {
        T type;
        std::string_view text;
        bool held;
    } const cases[] = {
        {T::eUTF8, "caf\xE9 \x80"sv, true}, {T::eUTF16LE, "\x80"sv, true},   {T::eNative, "\xFF"sv, true},
        {T::eSettings, "\x80\xE9"sv, true}, {T::eLatin1, "caf\xE9"sv, true}, {T::eLatin1, "\x80"sv, false},
        {T::eASCII, "plain"sv, true},       {T::eASCII, "caf\xE9"sv, false}, {latin9, "\x80"sv, true},
        {latin9, "\xA4"sv, false},          {T::eUnreadable, "a"sv, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(EInetEncodeFOStream::CanHold(c.type, c.text), c.held) << c.type << " " << Hex(Bytes(c.text));
}
