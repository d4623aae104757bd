// The inputs the fuzz targets collected, replayed through the same checks as ordinary tests.
#include <vovoze/input/detail/ParserEventsFuzz.h>
#include <vovoze/input/detail/ParserFuzz.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A missing folder gives an empty list instead of the exception that directory_iterator would
// throw, so that Replay can report it under the target's name.
std::vector<std::filesystem::path> CorpusOf(char const* target)
{
    std::vector<std::filesystem::path> files;
    std::filesystem::path folder = std::filesystem::path(VOVOZE_SOURCE_DIR) / "fuzz" / "corpus" / target;
    if (std::filesystem::is_directory(folder))
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

std::string Bytes(std::filesystem::path const& file)
{
    // Binary mode hands the check the exact bytes stored, with no line end translated on any
    // platform.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class Check>
void Replay(char const* target, Check check)
{
    auto files = CorpusOf(target);
    // With no files the loop below would check nothing and the test would pass.
    EXPECT_FALSE(files.empty()) << "no corpus for " << target;
    for (auto const& file : files) {
        std::string bytes = Bytes(file);
        // A check returns an empty string when it is satisfied; anything else is printed with the
        // file name, and the remaining files are still replayed.
        EXPECT_EQ(check(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()), "") << file;
    }
}

}  // namespace

TEST(FuzzCorpus, Parser) { Replay("parser_fuzz", vovoze::detail::ParserFuzzOne); }

TEST(FuzzCorpus, Template) { Replay("template_fuzz", vovoze::detail::TemplateFuzzOne); }

TEST(FuzzCorpus, ParserEvents) { Replay("parser_events_fuzz", vovoze::detail::ParserEventsFuzzOne); }
