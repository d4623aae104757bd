// The parser's event layer under merges, captures, an accept filter and breakpoints, whole and
// fed in chunks: both runs must agree, every captured value must follow its template, and
// nothing may crash, hang or grow without bound.
#include <vovoze/input/detail/ParserEventsFuzz.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string failure = vovoze::detail::ParserEventsFuzzOne(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
