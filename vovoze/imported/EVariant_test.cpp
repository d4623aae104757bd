#include <vovoze/imported/EVariant.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(EVariant, TextFormsOfValues)
{
    struct Case {
        EVariant value;
        char const* text;
        unsigned short type;
    } const cases[] = {
        {EVariant(true), "true", EVariant::eBool},
        {EVariant(false), "false", EVariant::eBool},
        {EVariant(-42), "-42", EVariant::eInt},
        {EVariant(18446744073709551615ULL), "18446744073709551615", EVariant::eUInt64},
        {EVariant(-9000000000LL), "-9000000000", EVariant::eInt64},
        {EVariant("x y"), "x y", EVariant::eText},
        {EVariant(ETimeStamp(2024, 2, 29, 13, 5, 9)), "2024-02-29T13:05:09", EVariant::eTimeStamp},
        {EVariant(), "", EVariant::eEmpty},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.value.AsChaine(), c.text);
        EXPECT_EQ(c.value.Type(), c.type);
    }
}

TEST(EVariant, TextReadsBackAsTheSameValue)
{
    EXPECT_TRUE(EVariant(EVariant(true).AsChaine()).AsBool());
    EXPECT_FALSE(EVariant(EVariant(false).AsChaine()).AsBool());
    EXPECT_EQ(EVariant(EVariant(-123).AsChaine()).AsInt64(), -123);
    EXPECT_EQ(EVariant(EVariant(18446744073709551615ULL).AsChaine()).AsUInt64(), 18446744073709551615ULL);
    for (char const* t : {"TRUE", "True", "1", " true "}) EXPECT_TRUE(EVariant(t).AsBool()) << t;
    for (char const* t : {"FALSE", "0", "", "no"}) EXPECT_FALSE(EVariant(t).AsBool()) << t;
    EXPECT_EQ(EVariant("12abc").AsInt64(), 0);
    EXPECT_EQ(EVariant("-1").AsUInt64(), 0u);
}

TEST(EVariant, ConvertingAssignmentKeepsTimestamps)
{
    EVariant stamp{ETimeStamp(2020, 1, 1)};
    stamp <<= EVariant("2021-06-15T10:20:30");
    EXPECT_EQ(stamp.Type(), EVariant::eTimeStamp);
    EXPECT_EQ(stamp.AsChaine(), "2021-06-15T10:20:30");
    stamp <<= EVariant("not a date");
    EXPECT_EQ(stamp.Type(), EVariant::eTimeStamp);
    EXPECT_TRUE(stamp.IsEmpty());

    EVariant text("a");
    text <<= EVariant(5);
    EXPECT_EQ(text.Type(), EVariant::eInt);  // other targets take the source's type
    EVariant plain("a");
    plain = EVariant(ETimeStamp(2020, 1, 1));
    EXPECT_EQ(plain.Type(), EVariant::eTimeStamp);
}

TEST(EVariant, ResetKeepsTheKindOfValue)
{
    EVariant stamp{ETimeStamp(2020, 1, 1)};
    stamp.SetBorne(0);
    EXPECT_EQ(stamp.Type(), EVariant::eTimeStamp);
    EXPECT_TRUE(stamp.IsEmpty());
    EVariant number(7);
    number.SetBorne(0);
    EXPECT_TRUE(number.IsEmpty());
    EXPECT_EQ(number.AsChaine(), "");
}

TEST(EVariant, AttachedBuffers)
{
    char text[6];
    std::memset(text, 'x', sizeof text);
    EVariant zero;
    ASSERT_TRUE(zero.Attach({text, 0, 6}));
    zero <<= EVariant("abcdefgh");  // cut to fit, terminated
    EXPECT_STREQ(text, "abcde");
    EXPECT_EQ(zero.AsChaine(), "abcde");

    char field[5];
    EVariant fixed;
    ASSERT_TRUE(fixed.Attach({field, 7, 5}));
    fixed <<= EVariant("ab");
    EXPECT_EQ(0, std::memcmp(field, "ab   ", 5));
    EXPECT_EQ(fixed.AsChaine(), "ab");
    fixed.SetBorne(0);
    EXPECT_TRUE(fixed.IsEmpty());

    char flag = 0;
    EVariant boolean;
    ASSERT_TRUE(boolean.Attach({&flag, 21, 1}));
    boolean <<= EVariant("true");
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(boolean.AsChaine(), "true");

    EVariant copy;
    copy <<= zero;  // the value of an attached source, not its binding
    EXPECT_FALSE(copy.IsAttached());
    EXPECT_EQ(copy.AsChaine(), "abcde");

    EVariant refused;
    EXPECT_FALSE(refused.Attach({nullptr, 0, 4}));
    EXPECT_FALSE(refused.Attach({text, 3, 4}));
}
