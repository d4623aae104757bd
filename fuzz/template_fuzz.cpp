// Arbitrary bytes as a path template (path or XML form): building never crashes, and matching
// agrees with the plain recursive reading of the rules on a small stack chosen by the input.
#include <vovoze/input/detail/ParserFuzz.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string failure = vovoze::detail::TemplateFuzzOne(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
