// Path templates written as XML: fragments written from a chain of steps must give exactly those
// steps, and arbitrary text must either be refused with the library's exception or give a step
// list that reads back the same from its path form and from its own fragment.
#include <fuzz/TemplateXmlFuzz.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string failure = vovoze::detail::TemplateXmlFuzzOne(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
