// Arbitrary bytes through EXMLReader: read whole and in chunks of 1, 2 and 3 bytes, every read
// must give the same tree or the same error; a tree read is written compact and indented and
// read again, and must come back the same. VOVOZE_FUZZ_LENIENT=1 in the environment reads every
// input in the lenient mode.
#include <fuzz/ReaderFuzz.h>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    return vovoze::detail::ReaderFuzzEntry(data, size);
}
