// Arbitrary bytes through the parser in strict mode, whole and fed in chunks: both runs must
// give the same verdict, an accepted document the events of lenient mode, and nothing may crash,
// hang or grow without bound.
#include <vovoze/input/detail/StrictFuzz.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string failure = vovoze::detail::StrictFuzzOne(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
