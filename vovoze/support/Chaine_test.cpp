#include <vovoze/imported/EInetException.h>
#include <vovoze/support/Chaine.h>
#include <vovoze/support/PTableau.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <thread>
#include <vector>

TEST(Chaine, CopiesShareUntilChanged)
{
    Chaine a("hello");
    Chaine b = a;
    EXPECT_EQ(a.c_str(), b.c_str());
    b += " world";
    EXPECT_NE(a.c_str(), b.c_str());
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(b, "hello world");
    Chaine c = a;
    c.SetAt(0, 'J');
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(c, "Jello");
}

TEST(Chaine, EmptyStringsShareOneBuffer)
{
    Chaine const a;
    // Every way to an empty string ends on the one shared buffer: a sole-owned buffer is given
    // up (a cleared tree must not keep its values' memory), and changes of an empty string
    // allocate nothing.
    struct Case {
        char const* what;
        std::function<Chaine()> make;
    } const cases[] = {
        {"from \"\"", [] { return Chaine(""); }},
        {"from null", [] { return Chaine(static_cast<char const*>(nullptr)); }},
        {"Empty() of a sole-owned string",
         [] {
             Chaine d(std::string(1000, 'x'));
             d.Empty();
             return d;
         }},
        {"Empty() of a shared string",
         [] {
             Chaine d("x"), e = d;
             d.Empty();
             return d;
         }},
        {"MakeUpper() of an empty string",
         [] {
             Chaine d;
             d.MakeUpper();
             return d;
         }},
        {"MakeLower() of an empty string",
         [] {
             Chaine d;
             d.MakeLower();
             return d;
         }},
        {"Remove() from an empty string",
         [] {
             Chaine d;
             d.Remove('x');
             return d;
         }},
        {"Mid past the end", [] { return Chaine("abc").Mid(5); }},
    };
    for (auto const& c : cases) {
        Chaine const made = c.make();
        EXPECT_EQ(made.c_str(), a.c_str()) << c.what;
        EXPECT_EQ(made.Length(), 0u) << c.what;
    }
    EXPECT_EQ(*a.c_str(), '\0');

    // Truncate(0) empties a string that is about to be filled again and keeps its own buffer.
    Chaine reused("some text");
    char const* buffer = reused.c_str();
    reused.Truncate(0);
    EXPECT_EQ(reused, "");
    reused += "more";
    EXPECT_EQ(reused.c_str(), buffer);
    Chaine shared("x"), other = shared;
    shared.Truncate(0);
    EXPECT_EQ(shared.c_str(), a.c_str());  // a shared buffer is left to its other owner
    EXPECT_EQ(other, "x");
}

TEST(Chaine, OrderIsOnUnsignedBytes)
{
    EXPECT_LT(Chaine("a"), Chaine("b"));
    EXPECT_LT(Chaine("a"), Chaine("ab"));
    EXPECT_LT(Chaine("z"), Chaine("\xE9"));  // 0xE9 sorts after ASCII
    EXPECT_NE(Chaine("a", 1), Chaine("a\0", 2));
}

TEST(Chaine, CaseFoldingCoversLatinLettersWithItsExceptions)
{
    struct Case {
        char const* a;
        char const* b;
        bool equal;
    } const cases[] = {
        {"ABC", "abc", true},    {"\xC9t\xC9", "\xE9t\xE9", true},  // E acute
        {"\xDD", "\xFD", true},                                     // Y acute
        {"\xD0", "\xF0", false},                                    // eth pair stays apart
        {"\xD7", "\xF7", false},                                    // multiplication / division signs
        {"\xE9", "e", false},                                       // accents are kept
        {"\xDE", "\xFE", false},                                    // thorn is outside the folded range
    };
    for (auto const& c : cases) EXPECT_EQ(Chaine(c.a).EqualsNoCase(c.b), c.equal) << c.a << " vs " << c.b;
}

// Whether Format and FormatSelf compile with these arguments after a "%s" pattern.
template <class... Args>
constexpr bool kFormats = requires(Chaine target, Args... args)
{
    Chaine::Format("%s", args...);
    target.FormatSelf("%s", args...);
};
static_assert(kFormats<char const*>);
static_assert(kFormats<char*>);
// Text objects through "..." would print garbage: refused at compile time.
static_assert(!kFormats<Chaine>);
static_assert(!kFormats<Chaine const&>);
static_assert(!kFormats<std::string>);
static_assert(!kFormats<char const*, Chaine>);

TEST(Chaine, FormatAcceptsTheI64Prefix)
{
    EXPECT_EQ(Chaine::Format("%s=%d", "x", 42), "x=42");
    // (A literal "I64" pattern would not pass the compile-time printf check: it is given as a
    // pattern built at run time, as one read from a message table would be.)
    std::string const i64 = "%I64d|%I64u|%%";
    EXPECT_EQ(Chaine::Format(i64.c_str(), -5000000000LL, 18000000000000000000ULL),
              "-5000000000|18000000000000000000|%");
    Chaine big = Chaine::Format("%0300d", 1);
    EXPECT_EQ(big.Length(), 300u);
}

TEST(Chaine, SearchSplitTrimRemove)
{
    Chaine t("a,b,,c");
    EXPECT_EQ(t.Find(','), 1);
    EXPECT_EQ(t.Find(',', 2), 3);
    EXPECT_EQ(t.Find("c"), 5);
    EXPECT_EQ(t.FindOneOf("xc,", 4), 4);
    EXPECT_EQ(t.Find('z'), -1);
    PTableau<Chaine> parts = t.Split(',');
    ASSERT_EQ(parts.Size(), 4u);
    EXPECT_EQ(parts[2], "");
    EXPECT_EQ(parts[3], "c");
    Chaine s("  \t x y \r\n");
    EXPECT_EQ(s.Trim(), "x y");
    Chaine r("banana");
    EXPECT_EQ(r.Remove('a'), 3u);
    EXPECT_EQ(r, "bnn");
    EXPECT_EQ(Chaine("abcdef").Mid(2, 2), "cd");
    EXPECT_EQ(Chaine("abc").Mid(5), "");
    EXPECT_EQ(Chaine("abc").Left(9), "abc");
    EXPECT_EQ(Chaine("abc").Right(2), "bc");
}

TEST(Chaine, HexRoundTrip)
{
    unsigned char bytes[] = {0x00, 0x7F, 0x80, 0xFF, 0x1A};
    Chaine hex = Chaine::ToHex(bytes, sizeof bytes);
    EXPECT_EQ(hex, "007F80FF1A");
    Chaine back;
    ASSERT_TRUE(Chaine::FromHex("007f80FF1a", back));
    ASSERT_EQ(back.Length(), 5u);
    EXPECT_EQ(0, memcmp(back.c_str(), bytes, 5));
    EXPECT_FALSE(Chaine::FromHex("ABC", back));
    EXPECT_FALSE(Chaine::FromHex("GG", back));
}

TEST(Chaine, SelfAppendAndSelfAssign)
{
    Chaine a("abc");
    a += a;
    EXPECT_EQ(a, "abcabc");
    a = a.c_str() + 3;
    EXPECT_EQ(a, "abc");
}

TEST(Chaine, AppendsIntoSpareRoom)
{
    // Appends that fit the capacity of a sole-owned buffer are written in place; every other
    // append must leave the strings that share the buffer, and the shared empty buffer, alone.
    struct Case {
        char const* what;
        std::function<Chaine(Chaine&)> run;  // gets a copy of "abc" and returns the result
        char const* expected;
    } const cases[] = {
        {"itself, with room",
         [](Chaine& s) {
             s.Reserve(16);
             s += s;
             return s;
         },
         "abcabc"},
        {"a piece of itself, with room",
         [](Chaine& s) {
             s.Reserve(16);
             s.Append(s.c_str() + 1, 2);
             return s;
         },
         "abcbc"},
        {"a character to a shared buffer with room",
         [](Chaine& s) {
             s.Reserve(16);
             Chaine copy = s;
             copy += 'd';
             return s + "|" + copy;
         },
         "abc|abcd"},
        {"a view to a shared buffer with room",
         [](Chaine& s) {
             s.Reserve(16);
             Chaine copy = s;
             copy += std::string_view("de");
             return s + "|" + copy;
         },
         "abc|abcde"},
        {"characters past the capacity",
         [](Chaine& s) {
             for (char c = 'd'; c <= 'z'; ++c) s += c;
             return s;
         },
         "abcdefghijklmnopqrstuvwxyz"},
        {"a character to the empty string",
         [](Chaine&) {
             Chaine e;
             e += 'x';
             return e;
         },
         "x"},
    };
    for (auto const& c : cases) {
        Chaine const original("abc");
        Chaine work = original;
        EXPECT_EQ(c.run(work), c.expected) << c.what;
        EXPECT_EQ(original, "abc") << c.what;
        EXPECT_EQ(*Chaine().c_str(), '\0') << c.what;
    }
}

TEST(Chaine, LengthsPastTheLongestStringAreRefused)
{
    // Each would wrap a 32-bit length or give negative indexes; each must throw before
    // allocating or reading (the views below claim far more bytes than they point at).
    char const few[] = "abc";
    std::string_view const past(few, std::size_t(Chaine::MaxLength) + 1);
    std::string_view const wraps(few, (4ull << 30) + 3);
    Chaine text("xyz");
    struct Case {
        char const* what;
        std::function<void()> run;
    } const cases[] = {
        {"view past the longest", [&] { Chaine c(past); }},
        {"view that wraps to 3 bytes", [&] { Chaine c(wraps); }},
        {"append that wraps", [&] { text.Append(few, 0xFFFFFFFEu); }},
        {"append one past", [&] { text.Append(few, Chaine::MaxLength - 2); }},
        {"+= view", [&] { text += wraps; }},
        {"repeated character", [&] { Chaine c('x', Chaine::MaxLength + 1u); }},
        {"buffer", [&] { text.GetBufferSetLength(0x80000000u); }},
        {"reserve", [&] { text.Reserve(0xFFFFFFFFu); }},
        {"hex of 2 GiB", [&] { Chaine::ToHex(few, 0x80000000u); }},
    };
    for (auto const& c : cases) {
        EXPECT_THROW(c.run(), EInetException) << c.what;
        EXPECT_EQ(text, "xyz") << c.what;  // left as it was
    }
    EXPECT_EQ(Chaine::CheckedLength(Chaine::MaxLength), Chaine::MaxLength);
}

TEST(Chaine, SharedCopiesAcrossThreads)
{
    Chaine shared("a text shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                Chaine copy = shared;
                copy += 'x';
                ASSERT_EQ(copy.Length(), shared.Length() + 1);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared, "a text shared between threads");
}
