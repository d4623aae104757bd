// Text written toward a UTF-8 stream, in the text code page of the program that runs this file:
// the output tests run it in "windows-1252" (the writer converts as it escapes), the code page
// tests also in "utf-8" (the writer checks the text as it sends it). Either way the stream
// receives exactly what the encoding filter makes of the text a stream of the library's own
// text receives: in "utf-8", every invalid sequence as one '?', also where a sequence is cut
// between two pieces of a step.
#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetCodecStream.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLGenElement.h>
#include <vovoze/output/EXMLOptimizeFOStream.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

TEST(EXMLGenElementUtf8, AUtf8StreamReceivesWhatTheFilterMakesOfTheText)
{
    // Bytes that are invalid UTF-8 in every way a decoder tells apart, beside valid sequences of
    // every length; in "windows-1252" they are all characters.
    std::string const mixed =
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 | \x80 a\xBF"
        "b \xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xF8 \xC3( \xE2\x82";
    // A piece of a step ends just after these values: the cut sequence is finished (or not) by
    // the piece after it.
    std::string const cutAtPiece = std::string(65530, 'a') + "\xC3";
    std::string const cutAtPiece3 = std::string(65529, 'a') + "\xE2\x82";
    std::string const longValue = std::string(100 * 1024, 'a') + "\xC3\xA9\xC3" + std::string(20, '<') + "\xA9";
    EXMLElement tree("t");
    tree.SetAttrib("a", Chaine(mixed));
    tree.Add("v").SetValue(Chaine(mixed));
    tree.Add("cut").SetValue(Chaine(cutAtPiece));
    tree.Add("last").SetValue("\xE2\x82");
    using Script = std::function<void(EXMLGenElement&)>;
    Script const scripts[] = {
        [&](EXMLGenElement& r) { r.SetAttrib("a", Chaine(mixed)).SetValue(Chaine(mixed)); },
        [&](EXMLGenElement& r) { r.Add("x").SetValue("\xC3"); },
        [&](EXMLGenElement& r) {
            r.Add("x").SetValue(Chaine(cutAtPiece));
            r.Add("y").SetValue(Chaine(cutAtPiece3));
            r.Add("z").SetValue("\xA9\xA9 after");
        },
        [&](EXMLGenElement& r) { r.SetValue(Chaine(longValue)); },
        [&](EXMLGenElement& r) { r.SetAttrib("long", Chaine(longValue)); },
        [&](EXMLGenElement& r) { r.AddProcessingInstruction("pi", Chaine(mixed)); },
        [&](EXMLGenElement& r) { r <<= tree; },
    };
    for (unsigned long flags : {0ul, 3ul}) {
        for (size_t i = 0; i < std::size(scripts); ++i) {
            auto write = [&](EInetEncodedBuffer::eType type) {
                EInetChaineOStream out(type);
                {
                    EXMLOptimizeFOStream layout(out, flags);
                    EXMLGenElement root("r", &layout, 0);
                    scripts[i](root);
                }
                return out.Text().ToStdString();
            };
            std::string const native = write(EInetEncodedBuffer::eNative);
            std::string expected;
            EInetEncodeFOStream::Encode(EInetEncodedBuffer::eUTF8, native.data(), unsigned(native.size()), expected);
            ASSERT_EQ(write(EInetEncodedBuffer::eUTF8), expected) << "script " << i << ", flags " << flags;
        }
    }
}
