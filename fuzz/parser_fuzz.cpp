// Arbitrary bytes through EXMLParser::GetNextEvent, whole and fed in chunks: both runs must
// give the same events or the same error, and neither may crash, hang or grow without bound.
#include <vovoze/input/detail/ParserFuzz.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string failure = vovoze::detail::ParserFuzzOne(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
