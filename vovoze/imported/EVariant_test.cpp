/*
 * Checks the observable behaviour of EVariant with GoogleTest: type codes, text forms, reading
 * text back, converting assignment, reset, caller's buffers, and copying or moving between kinds.
 * Values go in through the constructors or a bound buffer and are judged mostly by Type() and
 * AsChaine(), so the text form doubles as the means of comparison. The tests are independent of
 * each other. Where a buffer is bound, it is a local declared before the variants that point to
 * it, because the variant holds only the address.
 */
#include <vovoze/imported/EVariant.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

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
    // The table is const, so AsChaine and Type are read through const access and reading cannot
    // alter the variant.
    for (auto const& c : cases) {
        EXPECT_EQ(c.value.AsChaine(), c.text);
        EXPECT_EQ(c.value.Type(), c.type);
    }
}

TEST(EVariant, TextReadsBackAsTheSameValue)
{
    // Each line makes a full trip: value to text, text to a new text variant, then back through
    // the reader of the original kind.
    EXPECT_TRUE(EVariant(EVariant(true).AsChaine()).AsBool());
    EXPECT_FALSE(EVariant(EVariant(false).AsChaine()).AsBool());
    EXPECT_EQ(EVariant(EVariant(-123).AsChaine()).AsInt64(), -123);
    EXPECT_EQ(EVariant(EVariant(18446744073709551615ULL).AsChaine()).AsUInt64(), 18446744073709551615ULL);
    for (char const* t : {"TRUE", "True", "1", " true "}) EXPECT_TRUE(EVariant(t).AsBool()) << t;
    // Empty text and unknown words read as false rather than throwing.
    for (char const* t : {"FALSE", "0", "", "no"}) EXPECT_FALSE(EVariant(t).AsBool()) << t;
    // The whole text must be a number: the leading 12 is not salvaged.
    EXPECT_EQ(EVariant("12abc").AsInt64(), 0);
    // A negative number has no unsigned form and gives 0; it does not wrap round to
    // 18446744073709551615.
    EXPECT_EQ(EVariant("-1").AsUInt64(), 0u);
}

TEST(EVariant, ConvertingAssignmentKeepsTimestamps)
{
    EVariant stamp{ETimeStamp(2020, 1, 1)};
    stamp <<= EVariant("2021-06-15T10:20:30");
    EXPECT_EQ(stamp.Type(), EVariant::eTimeStamp);
    EXPECT_EQ(stamp.AsChaine(), "2021-06-15T10:20:30");
    // Text that is no date still leaves a timestamp behind, the zero one, so a failed conversion
    // shows through IsEmpty and not through the type.
    stamp <<= EVariant("not a date");
    EXPECT_EQ(stamp.Type(), EVariant::eTimeStamp);
    EXPECT_TRUE(stamp.IsEmpty());

    EVariant text("a");
    text <<= EVariant(5);
    EXPECT_EQ(text.Type(), EVariant::eInt);  // other targets take the source's type
    // Plain assignment never converts, whereas <<= keeps a timestamp target a timestamp.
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
    // A number does not become 0 here: it turns into empty text, which is why its text form is ""
    // and not "0".
    number.SetBorne(0);
    EXPECT_TRUE(number.IsEmpty());
    EXPECT_EQ(number.AsChaine(), "");
}

TEST(EVariant, AttachedBuffers)
{
    char text[6];
    // Filling the buffer with x leaves no zero byte in it, so the comparison below passes only if
    // the store writes the terminator itself.
    std::memset(text, 'x', sizeof text);
    EVariant zero;
    ASSERT_TRUE(zero.Attach({text, 0, 6}));
    // Of the 8 characters, 6 - 1 = 5 are kept and the sixth byte takes the terminator.
    zero <<= EVariant("abcdefgh");  // cut to fit, terminated
    EXPECT_STREQ(text, "abcde");
    EXPECT_EQ(zero.AsChaine(), "abcde");

    char field[5];
    EVariant fixed;
    ASSERT_TRUE(fixed.Attach({field, 7, 5}));
    fixed <<= EVariant("ab");
    // The field has no terminator, so all 5 bytes are compared by length: two letters and three
    // spaces of padding.
    EXPECT_EQ(0, std::memcmp(field, "ab   ", 5));
    EXPECT_EQ(fixed.AsChaine(), "ab");
    fixed.SetBorne(0);
    EXPECT_TRUE(fixed.IsEmpty());

    char flag = 0;
    EVariant boolean;
    ASSERT_TRUE(boolean.Attach({&flag, 21, 1}));
    boolean <<= EVariant("true");
    // The stored byte is the number 1, not the character '1'.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(boolean.AsChaine(), "true");

    EVariant copy;
    copy <<= zero;  // the value of an attached source, not its binding
    EXPECT_FALSE(copy.IsAttached());
    EXPECT_EQ(copy.AsChaine(), "abcde");

    EVariant refused;
    EXPECT_FALSE(refused.Attach({nullptr, 0, 4}));
    // The buffer is valid here; 3 is refused because it is not one of the buffer kinds, even
    // though the same number is the type code of an int.
    EXPECT_FALSE(refused.Attach({text, 3, 4}));
}

// Every kind of value copied and moved over every other kind: the target takes the source's
// type, value and binding; a copied source is unchanged; a moved-from variant holds the empty text.
TEST(EVariant, CopiesAndMovesBetweenKinds)
{
    char buffer[8] = "buf";
    char flag = 1;
    // Builds ten fresh variants, indexed 0 to 9 in the order written; failure messages print these
    // indexes. The last two are bound to the same buffer and flag in every set, so an assignment
    // must replace the target's binding and not write through it.
    auto samples = [&] {
        std::vector<EVariant> v{
            EVariant(),     EVariant("some text"), EVariant(""),   EVariant(7),
            EVariant(true), EVariant(-5LL),        EVariant(9ULL), EVariant(ETimeStamp(2022, 3, 4, 5, 6, 7))};
        v.emplace_back();
        v.back().Attach({buffer, 0, 8});
        v.emplace_back();
        v.back().Attach({&flag, 21, 1});
        return v;
    };
    // Compares type, attachment and text, but not the buffer's address.
    auto same = [](EVariant const& a, EVariant const& b) {
        return a.Type() == b.Type() && a.IsAttached() == b.IsAttached() && a.AsChaine() == b.AsChaine();
    };
    auto movedFrom = [](EVariant const& v) {
        return v.Type() == EVariant::eText && !v.IsAttached() && v.AsChaine().IsEmpty();
    };
    std::vector<EVariant> const reference = samples();
    for (size_t t = 0; t < reference.size(); ++t) {
        for (size_t s = 0; s < reference.size(); ++s) {
            // A new set for each of the 10 x 10 pairs, since the move below empties its source.
            std::vector<EVariant> v = samples();
            EVariant target = v[t];
            target = v[s];
            EXPECT_TRUE(same(target, reference[s])) << t << " = " << s;
            EXPECT_TRUE(same(v[s], reference[s])) << t << " = " << s;

            EVariant moved = v[t];
            moved = std::move(v[s]);
            EXPECT_TRUE(same(moved, reference[s])) << t << " = move " << s;
            EXPECT_TRUE(movedFrom(v[s])) << t << " = move " << s;
        }
        std::vector<EVariant> v = samples();
        EVariant constructed(std::move(v[t]));
        EXPECT_TRUE(same(constructed, reference[t])) << "move-constructed " << t;
        EXPECT_TRUE(movedFrom(v[t])) << "move-constructed " << t;
        // Self-move depends on the early return in the move assignment: without it, a number would
        // be zeroed by DropText and then replaced by the empty text.
        EVariant& self = constructed;
        constructed = self;
        constructed = std::move(self);
        EXPECT_TRUE(same(constructed, reference[t])) << "self-assigned " << t;
    }

    // Text replacing a binding and a binding replacing text.
    EVariant text("held");
    // Binding discards "held" and leaves the buffer untouched, so the variant now reads "buf".
    ASSERT_TRUE(text.Attach({buffer, 0, 8}));
    EXPECT_EQ(text.AsChaine(), "buf");
    // Detaching keeps the value last seen in the buffer as the variant's own text.
    text.Detach();
    EXPECT_FALSE(text.IsAttached());
    EXPECT_EQ(text.Type(), EVariant::eText);
    EXPECT_EQ(text.AsChaine(), "buf");
    text = EVariant(3);
    text.SetBorne(0);
    EXPECT_EQ(text.Type(), EVariant::eText);
    EXPECT_EQ(text.AsChaine(), "");
    // Empty text still gives a pointer; null is kept for values that are not text.
    EXPECT_NE(text.TextIfText(), nullptr);
}

namespace {

// A variant made from `value` of type T reads back as the same value, in its own kind and as text.
template <class T>
void ExpectKeeps(T value, char const* text)
{
    // T is named by the caller, so the argument has exactly that type and overload resolution is
    // tested for it without prior promotion.
    EVariant v(value);
    EXPECT_EQ(v.AsChaine(), text) << text;
    if constexpr (std::is_floating_point_v<T>) {
        EXPECT_EQ(v.Type(), EVariant::eDouble) << text;
        EXPECT_EQ(v.AsDouble(), static_cast<double>(value)) << text;
        // The text must be precise enough to give back the same double, not merely a close one.
        EXPECT_EQ(EVariant(v.AsChaine()).AsDouble(), static_cast<double>(value)) << text;
    } else if constexpr (std::is_signed_v<T>) {
        EXPECT_EQ(v.AsInt64(), static_cast<long long>(value)) << text;
        EXPECT_EQ(EVariant(v.AsChaine()).AsInt64(), static_cast<long long>(value)) << text;
    } else {
        EXPECT_EQ(v.AsUInt64(), static_cast<unsigned long long>(value)) << text;
        EXPECT_EQ(EVariant(v.AsChaine()).AsUInt64(), static_cast<unsigned long long>(value)) << text;
    }
}

}  // namespace

// Every arithmetic type makes a variant (none is ambiguous) that keeps its value, the extremes of
// each type included.
TEST(EVariant, EveryArithmeticTypeKeepsItsValue)
{
    // A character is held as its code, so the text is "65" and not "A".
    ExpectKeeps<char>('A', "65");
    ExpectKeeps<signed char>(-128, "-128");
    ExpectKeeps<unsigned char>(255, "255");
    ExpectKeeps<char16_t>(u'\xFFFF', "65535");
    ExpectKeeps<char32_t>(U'\U0010FFFF', "1114111");
    ExpectKeeps<wchar_t>(L'z', "122");
    ExpectKeeps<short>(-32768, "-32768");
    ExpectKeeps<unsigned short>(65535, "65535");
    // Written as a subtraction because 2147483648 does not fit in an int, so its negation would
    // have a wider type. The long case below does the same.
    ExpectKeeps<int>(-2147483647 - 1, "-2147483648");
    ExpectKeeps<unsigned int>(4294967295u, "4294967295");
    ExpectKeeps<long>(-9223372036854775807L - 1, "-9223372036854775808");
    ExpectKeeps<unsigned long>(18446744073709551615ul, "18446744073709551615");
    // The 1 is made a size_t before the shift; shifting an int by 40 would be undefined.
    ExpectKeeps<size_t>(size_t(1) << 40, "1099511627776");
    ExpectKeeps<long long>(-5, "-5");
    ExpectKeeps<unsigned long long>(7, "7");
    // Widening keeps the float's own rounding error, so the shortest text is that of the widened
    // double and not "0.1".
    ExpectKeeps<float>(0.1f, "0.10000000149011612");
    ExpectKeeps<double>(0.1, "0.1");
    ExpectKeeps<double>(-1e300, "-1e+300");
    ExpectKeeps<long double>(2.5L, "2.5");
    EXPECT_EQ(EVariant(true).Type(), EVariant::eBool);
    EXPECT_EQ(EVariant(4294967295u).Type(), EVariant::eUInt64);

    // Floating point read as integers is cut toward zero and held within the range.
    EXPECT_EQ(EVariant(-2.9).AsInt64(), -2);
    // Too large for 64 bits, so the result stops at the largest signed value; the negative below
    // stops at 0 for unsigned, and NaN gives 0.
    EXPECT_EQ(EVariant(1e30).AsInt64(), 9223372036854775807LL);
    EXPECT_EQ(EVariant(-3.5).AsUInt64(), 0u);
    EXPECT_EQ(EVariant(std::nan("")).AsInt64(), 0);
    EXPECT_EQ(EVariant(std::nan("")).AsChaine(), "NaN");
    EXPECT_EQ(EVariant(-HUGE_VAL).AsChaine(), "-INF");
    EXPECT_EQ(EVariant("INF").AsDouble(), HUGE_VAL);
    EXPECT_EQ(EVariant(" 12.5 ").AsDouble(), 12.5);
    // Only the point separates decimals; the comma makes the whole text unreadable, so the result
    // is 0 and not 12.
    EXPECT_EQ(EVariant("12,5").AsDouble(), 0);
    EXPECT_TRUE(EVariant(0.5).AsBool());
    // Zero is a value like any other number; only the timestamp has a zero that counts as empty.
    EXPECT_FALSE(EVariant(0.0).IsEmpty());
}
