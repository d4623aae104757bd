// Arbitrary bytes through EXMLReader: read whole and in chunks of 1, 2 and 3 bytes, every read
// must give the same tree or the same error; a tree read is written compact and indented and
// read again, and must come back the same.
#include <fuzz/ReaderFuzz.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string failure = vovoze::detail::ReaderFuzzOne(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
