/*
 * Checks which environment variable decides the settings folder, when the folder is created and
 * with what mode, and what comes back when it can't be created or the ID is unknown. The fixture's
 * tests point the variables at paths below a temporary folder, then compare the result of Get with
 * the expected text and look at the disk. The last test needs no environment, as Get returns
 * before reading it.
 */
#include <vovoze/imported/SpecialQORPath.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using vovoze::testing::Mode;
using vovoze::testing::ScopedEnv;
using vovoze::testing::TempDir;

// GoogleTest builds a new fixture object for each test, so m_temp is not shared between them.
class SettingsFolder : public ::testing::Test {
protected:
    std::string Root() const { return m_temp.String(); }

    TempDir m_temp{"folder"};
};

}  // namespace

TEST_F(SettingsFolder, FolderFollowsTheEnvironment)
{
    std::string const home = Root() + "/home";
    std::string const xdg = Root() + "/xdg";
    std::string const own = Root() + "/own";
    // Two slashes, so removing just one would fail the case.
    std::string const ownSlashes = own + "//";
    // The table borrows c_str() pointers, so the strings above must outlive it and stay unchanged.
    struct Case {
        char const* name;
        char const* settingsDir;
        char const* xdgConfig;
        std::string expected;
    } const cases[] = {
        {"own folder first", own.c_str(), xdg.c_str(), own},
        {"trailing slash dropped", ownSlashes.c_str(), nullptr, own},
        {"XDG folder next", nullptr, xdg.c_str(), xdg + "/vovoze"},
        {"empty values are unset", "", "", home + "/.config/vovoze"},
        {"relative XDG folder ignored", nullptr, "relative/cfg", home + "/.config/vovoze"},
        {"home last", nullptr, nullptr, home + "/.config/vovoze"},
    };
    ScopedEnv h("HOME", home.c_str());
    for (auto const& c : cases) {
        ScopedEnv s("VOVOZE_SETTINGS_DIR", c.settingsDir);
        ScopedEnv x("XDG_CONFIG_HOME", c.xdgConfig);
        EXPECT_EQ(SpecialQORPath::Get(SpecialQORPath::Settings, SpecialQORPath::DoNotCreate), Chaine(c.expected))
            << c.name;
    }
}

TEST_F(SettingsFolder, ActionZeroCreatesThePrivateFolderActionOneDoesNot)
{
    std::string const home = Root() + "/home";
    ScopedEnv h("HOME", home.c_str());
    ScopedEnv s("VOVOZE_SETTINGS_DIR", nullptr);
    ScopedEnv x("XDG_CONFIG_HOME", nullptr);
    std::string const folder = home + "/.config/vovoze";

    EXPECT_EQ(SpecialQORPath::Get(SpecialQORPath::Settings, SpecialQORPath::DoNotCreate), Chaine(folder));
    // Not even home exists yet, so the creating call below has three levels to make: home, .config
    // and vovoze.
    EXPECT_FALSE(fs::exists(home));

    EXPECT_EQ(SpecialQORPath::Get(SpecialQORPath::Settings, SpecialQORPath::CreateIfMissing), Chaine(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(home + "/.config"), 0700u);

    // An existing folder keeps its mode.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // mkdir now meets EEXIST at each level and changes nothing, so 0750 stays.
    EXPECT_EQ(SpecialQORPath::Get(SpecialQORPath::Settings, SpecialQORPath::CreateIfMissing), Chaine(folder));
    EXPECT_EQ(Mode(folder), 0750u);
}

TEST_F(SettingsFolder, UncreatableFolderStillGivesThePath)
{
    std::string const file = Root() + "/plain-file";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The parent is a regular file: mkdir on it gives EEXIST and is passed over, then the level
    // below fails with ENOTDIR.
    std::string const below = file + "/settings";
    ScopedEnv s("VOVOZE_SETTINGS_DIR", below.c_str());
    EXPECT_EQ(SpecialQORPath::Get(SpecialQORPath::Settings, SpecialQORPath::CreateIfMissing), Chaine(below));
    EXPECT_FALSE(fs::exists(below));
}

TEST(SpecialQORPath, UnknownFolderIsEmpty)
{
    // ID has a fixed underlying type, so casting a value without an enumerator is well defined.
    EXPECT_EQ(SpecialQORPath::Get(static_cast<SpecialQORPath::ID>(5), SpecialQORPath::DoNotCreate), "");
}
