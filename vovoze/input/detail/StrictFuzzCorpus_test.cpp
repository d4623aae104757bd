// The inputs of the strict fuzz target's corpus, replayed through the same checks.
#include <vovoze/input/detail/StrictFuzz.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

TEST(FuzzCorpus, Strict)
{
    std::filesystem::path folder = std::filesystem::path(VOVOZE_SOURCE_DIR) / "fuzz" / "corpus" / "strict_fuzz";
    unsigned int replayed = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(vovoze::detail::StrictFuzzOne(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()), "")
            << entry.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 0u);
}
