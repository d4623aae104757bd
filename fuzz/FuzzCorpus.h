// Replays a fuzz target's corpus (fuzz/corpus/NAME) through its body in a GoogleTest test: every
// file must go through with an empty failure text. Needs VOVOZE_SOURCE_DIR.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vovoze::detail {

template <class Check>
void ReplayFuzzCorpus(char const* target, Check check)
{
    std::filesystem::path folder = std::filesystem::path(VOVOZE_SOURCE_DIR) / "fuzz" / "corpus" / target;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(folder))
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    EXPECT_FALSE(files.empty()) << "no corpus for " << target;
    for (auto const& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(check(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()), "") << file;
    }
}

}  // namespace vovoze::detail
