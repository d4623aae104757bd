// The tree reader's fuzz target (see reader_fuzz.cpp) with the library's text in utf-8: the
// decoders keep every character, and names and values take the utf-8 roads of the writer.
#include <fuzz/ReaderFuzz.h>
#include <vovoze/support/EProcessSettings.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EProcessSettings::Set("Text.CodePage", "utf-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    return vovoze::detail::ReaderFuzzEntry(data, size);
}
