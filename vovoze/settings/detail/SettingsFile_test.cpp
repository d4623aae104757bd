/*
 * Checks three groups of helpers: joining and normalising paths, turning a password into
 * hexadecimal digits and back, and replacing a file on disk. The path and password tests work on
 * values alone. The replacement tests each get a temporary folder from the fixture, call
 * ReplaceFile there, then look at what is left: the target's text, its mode and the number of
 * entries in the folder.
 */
#include <vovoze/settings/detail/SettingsFile.h>

#include <vovoze/imported/CCryptPassword.h>
#include <vovoze/imported/EInetException.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace vovoze::detail;
using vovoze::testing::Slurp;
using vovoze::testing::TempDir;

namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
protected:
    // Must stay declared before m_dir: members are initialised in declaration order, and m_dir
    // asks this one for its path.
    TempDir m_temp{"replace"};
    fs::path const m_dir = m_temp.Path();
};

}  // namespace

TEST(SettingsPath, JoinAndNormalise)
{
    // In "/a" + "../../../f.xml" the first ".." removes "a" and the other two stay at the root. In
    // "rel" + "../../f.xml" the first cancels "rel" and the second has nothing to cancel, so it is
    // kept.
    struct Case {
        char const* folder;
        char const* name;
        char const* path;
    } const cases[] = {
        {"/home/u/.config/vovoze", "Proxy.xml", "/home/u/.config/vovoze/Proxy.xml"},
        {"/home/u/.config/vovoze/", "Proxy.xml", "/home/u/.config/vovoze/Proxy.xml"},
        {"", "Proxy.xml", "Proxy.xml"},
        {"/a/b/../c/./d", "f.xml", "/a/c/d/f.xml"},
        {"/a", "../../../f.xml", "/f.xml"},
        {"rel", "../../f.xml", "../f.xml"},
        {"//a//b", "f", "/a/b/f"},
        {"a/..", "", "."},
    };
    for (auto const& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.path) << c.folder << " + " << c.name;
}

TEST(SettingsPassword, DigitsRoundTripAndDecodeLeniently)
{
    Chaine const key = "0123456789";
    Chaine const digits = ProtectPassword("s\xE9same", key);
    ASSERT_EQ(digits.Length(), 64u);
    EXPECT_TRUE(IsProtectedForm(digits));
    EXPECT_EQ(digits.FindOneOf("abcdef"), -1);  // upper case only
    EXPECT_EQ(RevealPassword(digits, key), "s\xE9same");

    Chaine lower = digits;
    lower.MakeLower();
    EXPECT_EQ(RevealPassword(lower, key), "s\xE9same");
    // Extra text past the 64 digits, an odd trailing digit included, is ignored.
    EXPECT_EQ(RevealPassword(digits + "ABC", key), "s\xE9same");

    // Fewer than 64 digits: the missing bytes are zeros, which no valid form ends with.
    unsigned char zeros[32] = {};
    // The expected value for an empty digit string: 32 zero bytes decoded directly under the same
    // key.
    Chaine const fromZeros = CCryptPassword(&zeros, key.c_str()).AsChaine();
    EXPECT_EQ(RevealPassword("", key), fromZeros);
    // 62 digits give 31 bytes, so appending "00" spells out the last byte that is otherwise filled
    // in.
    EXPECT_EQ(RevealPassword(digits.Left(62), key), RevealPassword(digits.Left(62) + "00", key));
    // A character that is not a digit counts as 0.
    EXPECT_EQ(RevealPassword("x" + digits.Mid(1), key), RevealPassword("0" + digits.Mid(1), key));

    // 63 digits fail on length alone; the next line has the right length but ends in a character
    // that is no hexadecimal digit.
    EXPECT_FALSE(IsProtectedForm(digits.Left(63)));
    EXPECT_FALSE(IsProtectedForm(digits.Left(63) + "G"));
    EXPECT_THROW(ProtectPassword(Chaine('x', CCryptPassword::MaxLength + 1), key), EInetException);
}

TEST_F(ReplaceFileTest, NewFileIsPrivateAndComplete)
{
    fs::path const target = m_dir / "S.xml";
    {
        // The inner block closes the stream, so that "old" is on file before the replacement
        // starts.
        std::ofstream(target) << "old";
    }
    // Opens the old file to everybody, so that the 0600 seen below cannot have been taken over
    // from it.
    fs::permissions(target, fs::perms::all);
    ReplaceFile(target.string().c_str(), "new text");
    EXPECT_EQ(Slurp(target), "new text");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);  // no leftovers
}

TEST_F(ReplaceFileTest, FailureLeavesTheOldFileWhole)
{
    // A folder that is a plain file, and a missing folder, stop anyone, root included.
    {
        std::ofstream(m_dir / "plain") << "x";
    }
    EXPECT_THROW(ReplaceFile((m_dir / "plain" / "S.xml").string().c_str(), "new"), EInetException);
    EXPECT_THROW(ReplaceFile((m_dir / "missing" / "S.xml").string().c_str(), "new"), EInetException);

    // The two checks above hold for root as well, so they run before the skip.
    if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
    fs::path const target = m_dir / "S.xml";
    {
        std::ofstream(target) << "old";
    }
    // Without write permission no entry can be created or renamed in the folder, while the old
    // file can still be read through it.
    fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(ReplaceFile(target.string().c_str(), "new"), EInetException);
    EXPECT_EQ(Slurp(target), "old");
}

TEST_F(ReplaceFileTest, TargetThatIsAFolderIsRefused)
{
    fs::create_directory(m_dir / "S.xml");
    EXPECT_THROW(ReplaceFile((m_dir / "S.xml").string().c_str(), "new"), EInetException);
    EXPECT_TRUE(fs::is_directory(m_dir / "S.xml"));
    // One entry, the folder S.xml itself, shows that no temporary file stayed behind after the
    // refusal.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}
