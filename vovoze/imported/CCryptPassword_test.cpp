/*
 * Checks CCryptPassword through its public interface: a password is protected, the resulting form
 * is read back with the right or a wrong key, and the outcome is compared. The tests also cover
 * the length limit, embedded NUL bytes, copies, and forms that are damaged, constant or null.
 * Filler is random, so no test expects fixed form bytes; forms are only compared with each other
 * or read back.
 */
#include <vovoze/imported/CCryptPassword.h>

#include <vovoze/imported/EInetException.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Form = unsigned char[32];

Chaine Recover(CCryptPassword const& protectedForm, char const* key)
{
    return CCryptPassword(protectedForm.GetBuffer(), key).AsChaine();
}

// The size is given explicitly because a form may contain zero bytes, which would cut a string
// built from the pointer alone.
std::string FormBytes(CCryptPassword const& c)
{
    return std::string(reinterpret_cast<char const*>(*c.GetBuffer()), 32);
}

}  // namespace

TEST(CCryptPassword, RoundTripsEveryLengthAndByteValue)
{
    // The cases below have lengths 0, 2, 6, 12 and 29, so both ends of the permitted range are
    // included.
    std::string const longest(CCryptPassword::MaxLength, 'z');
    std::string highBytes = "\x80\xE9\xFF\xA0 caf\xE9 \x7F\x01";
    struct Case {
        char const* name;
        std::string password;
        char const* key;
    } const cases[] = {
        {"empty", "", "0123456789"},
        {"ascii", "secret", "0123456789"},
        {"bytes above 127", highBytes, "0123456789"},
        {"longest", longest, "0123456789"},
        {"key with bytes above 127", "pw", "cl\xE9 \xFF"},
        {"empty key", "pw", ""},
    };
    for (auto const& c : cases) {
        CCryptPassword protect(c.password.c_str(), c.key);
        EXPECT_EQ(protect.AsChaine(), Chaine(c.password)) << c.name;
        CCryptPassword recovered(protect.GetBuffer(), c.key);
        EXPECT_TRUE(recovered.IsValid()) << c.name;
        EXPECT_EQ(recovered.AsChaine(), Chaine(c.password)) << c.name;
    }
}

TEST(CCryptPassword, PasswordTooLongForTheFormIsRefused)
{
    std::string const tooLong(CCryptPassword::MaxLength + 1, 'a');
    // 30 bytes is one past the limit. Both password constructors are tried, as each finds the
    // length in its own way before calling Protect.
    EXPECT_THROW(CCryptPassword(tooLong.c_str(), "key"), EInetException);
    EXPECT_THROW(CCryptPassword(Chaine(tooLong), "key"), EInetException);
    std::string const muchTooLong(1000, 'b');
    EXPECT_THROW(CCryptPassword(muchTooLong.c_str(), "key"), EInetException);
}

TEST(CCryptPassword, PasswordHoldingNulBytesKeepsThemAll)
{
    // The explicit 4 keeps the final NUL; measured as a C string, this password would be one byte
    // long.
    Chaine const withNul("a\0b\0", 4);
    CCryptPassword protect(withNul, "key");
    EXPECT_EQ(Recover(protect, "key"), withNul);
    EXPECT_EQ(Recover(protect, "key").Length(), 4u);
}

TEST(CCryptPassword, FormDependsOnKeyAndFillerButNotOnTheObject)
{
    CCryptPassword a("secret", "key one");
    CCryptPassword b("secret", "key two");
    EXPECT_NE(FormBytes(a), FormBytes(b));
    // Short passwords get random filler: two protections differ, both read back.
    CCryptPassword again("secret", "key one");
    // "secret" leaves 23 bytes of filler, so equal forms would need the same 23 random bytes
    // twice.
    EXPECT_NE(FormBytes(a), FormBytes(again));
    EXPECT_EQ(Recover(again, "key one"), "secret");
    // The form holds no plain text.
    EXPECT_EQ(FormBytes(a).find("secret"), std::string::npos);
    CCryptPassword copy(a);  // NOLINT(performance-unnecessary-copy-initialization): the copy is what is tested
    // Copying takes over the form as it is, filler included, unlike protecting the same password
    // again.
    EXPECT_EQ(FormBytes(copy), FormBytes(a));
    EXPECT_EQ(Recover(copy, "key one"), "secret");
}

TEST(CCryptPassword, WrongKeyOrDamagedFormGivesTheEmptyPassword)
{
    std::string const longest(CCryptPassword::MaxLength, 'q');
    // One password with filler and one that fills the record completely.
    for (std::string const& password : {std::string("secret"), longest}) {
        CCryptPassword protect(password.c_str(), "right key");
        CCryptPassword wrong(protect.GetBuffer(), "wrong key");
        EXPECT_FALSE(wrong.IsValid()) << password;
        EXPECT_EQ(wrong.AsChaine(), "") << password;

        // The first and last byte of each 16-byte block. One flipped bit in either block has to
        // upset the length or check bytes.
        for (unsigned int at : {0u, 15u, 16u, 31u}) {
            Form damaged;
            std::memcpy(damaged, *protect.GetBuffer(), 32);
            damaged[at] ^= 0x01;
            CCryptPassword read(&damaged, "right key");
            EXPECT_FALSE(read.IsValid()) << password << " byte " << at;
            EXPECT_EQ(read.AsChaine(), "") << password << " byte " << at;
        }
    }

    Form zeros = {};
    EXPECT_EQ(CCryptPassword(&zeros, "right key").AsChaine(), "");
    // A typed pointer is needed: a bare nullptr would fit both the password and the form
    // constructor, and the call would be ambiguous.
    Form const* none = nullptr;
    EXPECT_EQ(CCryptPassword(none, "right key").AsChaine(), "");
    Form ones;
    std::memset(ones, 0xFF, sizeof ones);
    EXPECT_FALSE(CCryptPassword(&ones, "right key").IsValid());
}
