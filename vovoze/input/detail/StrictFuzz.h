// The body of the strict mode's fuzz target, shared by fuzz/ and by the test that replays its
// corpus. Returns an empty text when the input went through as it should, else a description
// of what went wrong.
//
// StrictFuzzOne: the first byte chooses a chunk size; the rest is the document. In strict mode
// it must give the same verdict whole and fed in chunks (accepted, or the same error at the
// same place: the events before an error may differ, since the checker looks ahead by one
// piece of text), and a document that strict mode accepts must give the same events as in
// lenient mode.
#pragma once

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/imported/EInetException.h>
#include <vovoze/input/EXMLParser.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/input/detail/EventDump.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vovoze::detail {

// The events of `doc` fed `chunk` bytes at a time (0: whole) and read as `encoding` (0
// detects), or "error ID at LINE:COLUMN".
inline std::string StrictOutcome(std::string const& doc, unsigned int chunk, bool strict,
                                 EInetEncodedBuffer::eType encoding = EInetEncodedBuffer::eDetect)
{
    EInetChaineIStream input(Chaine(doc), chunk);
    EXMLParser parser(&input, encoding);
    parser.SetStrict(strict);
    try {
        return DrawAll(parser);
    } catch (EXMLParsingException const& e) {
        return "error " + std::to_string(e.MessageId()) + " at " + std::to_string(e.Position().line) + ":" +
               std::to_string(e.Position().column);
    } catch (EInetException const& e) {
        return "error " + std::to_string(e.MessageId());
    }
}

inline std::string StrictFuzzOne(std::uint8_t const* data, std::size_t size)
{
    if (size == 0) return {};
    unsigned int chunk = 1 + data[0] % 7;
    std::string doc(reinterpret_cast<char const*>(data) + 1, size - 1);
    std::string whole = StrictOutcome(doc, 0, true);
    std::string pieces = StrictOutcome(doc, chunk, true);
    if (whole != pieces) return "strict, whole: " + whole + "\nstrict, chunk " + std::to_string(chunk) + ": " + pieces;
    if (whole.rfind("error", 0) == 0) return {};
    std::string lenient = StrictOutcome(doc, 0, false);
    if (lenient != whole) return "strict accepted with events: " + whole + "\nlenient: " + lenient;
    return {};
}

}  // namespace vovoze::detail
