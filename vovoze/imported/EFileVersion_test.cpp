/*
 * Checks where EFileVersion finds a four-part version and how it reads and prints one. A null
 * module takes the App.Version setting if that parses, else the note compiled in below; another
 * module reads Module.Version and falls back on neither. Settings are process-wide, so the tests
 * hold them in ScopedSetting objects that end with each case.
 */
#include <vovoze/imported/EFileVersion.h>

#include <vovoze/support/EProcessSettings.h>

#include <gtest/gtest.h>

// This test program carries a version note of its own.
VOVOZE_PROGRAM_VERSION(3, 1, 4, 159);

namespace {

// Sets or unsets one process-wide setting for the life of the object.
class ScopedSetting {
public:
    ScopedSetting(char const* name, char const* value) : m_name(name)
    {
        if (value)
            EProcessSettings::Set(m_name, value);
        else
            EProcessSettings::Unset(m_name);
    }
    // Unsets the name and does not bring back an earlier value, so two live objects must not share
    // a name.
    ~ScopedSetting() { EProcessSettings::Unset(m_name); }

private:
    Chaine m_name;
};

HINSTANCE SomeModule()
{
    // Only the address matters: it is non-null and stays the same for the whole run.
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

}  // namespace

TEST(EFileVersion, RunningProgramFromSettingThenNote)
{
    struct Case {
        char const* setting;
        char const* expected;
    } const cases[] = {
        {"2.5.0.17", "2.5.0.17"},       {"8", "8.0.0.0"},  {nullptr, "3.1.4.159"},
        {"not a version", "3.1.4.159"}, {"", "3.1.4.159"},
    };
    for (auto const& c : cases) {
        ScopedSetting s("App.Version", c.setting);
        EFileVersion v;
        EXPECT_TRUE(v.GetModuleVersion(nullptr)) << (c.setting ? c.setting : "(unset)");
        EXPECT_EQ(v.VersionString(0), c.expected) << (c.setting ? c.setting : "(unset)");
    }
}

TEST(EFileVersion, OtherModulesReadTheirOwnSetting)
{
    EFileVersion v;
    {
        ScopedSetting s("Module.Version", "1.2.3.4");
        EXPECT_TRUE(v.GetModuleVersion(SomeModule()));
        EXPECT_EQ(v.VersionString(), "1.2.3.4");
    }
    ScopedSetting app("App.Version", "9.9.9.9");
    EXPECT_FALSE(v.GetModuleVersion(SomeModule()));
    EXPECT_EQ(v.VersionString(), "0.0.0.0");
}

TEST(EFileVersion, TextFormsOfTheVersion)
{
    struct Case {
        char const* text;
        bool accepted;
    } const cases[] = {
        {"1.2.3.4", true}, {"0", true},           {"4294967295.0.0.1", true},
        {"", false},       {"1.2.3.4.5", false},  {"1..2", false},
        {"1.2.", false},   {".1", false},         {" 1", false},
        {"1.-2", false},   {"4294967296", false}, {"1.2a", false},
    };
    for (auto const& c : cases) {
        EFileVersion v;
        // A known earlier value shows that refused text, such as 4294967296 (one past 32 bits),
        // changes nothing.
        ASSERT_TRUE(v.SetFromText("5.6.7.8"));
        EXPECT_EQ(v.SetFromText(c.text), c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(v.VersionString(), "5.6.7.8") << c.text;
        }
    }

    EFileVersion v;
    EXPECT_EQ(v.VersionString(), "0.0.0.0");
    ASSERT_TRUE(v.SetFromText("10.20.30.40"));
    struct Format {
        unsigned long format;
        char const* text;
    } const formats[] = {{0, "10.20.30.40"}, {1, "10"}, {2, "10.20"}, {3, "10.20.30"}, {7, "10.20.30.40"}};
    for (auto const& f : formats) EXPECT_EQ(v.VersionString(f.format), f.text) << f.format;
    EXPECT_EQ(v.Part(3), 40u);
    // Parts count from 0 to 3; an index past them gives 0.
    EXPECT_EQ(v.Part(4), 0u);
}
