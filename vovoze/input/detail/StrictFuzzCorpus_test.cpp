// The inputs of the strict fuzz target's corpus, replayed through the same checks, with the
// checker's wider searches and with the narrower ones that processors without AVX2 take.
#include <vovoze/input/detail/StrictChecker.h>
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
    for (bool wide : {true, false}) {
        vovoze::detail::StrictChecker::AllowWideScans(wide);
        for (auto const& entry : std::filesystem::directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(vovoze::detail::StrictFuzzOne(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()),
                      "")
                << entry.path() << " (wide " << wide << ")";
            ++replayed;
        }
    }
    vovoze::detail::StrictChecker::AllowWideScans(true);
    EXPECT_GT(replayed, 0u);
}
