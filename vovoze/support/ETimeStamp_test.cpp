#include <vovoze/support/ETimeStamp.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// Sets the process's time zone for one test, then puts the old one back.
class TimeZone {
public:
    explicit TimeZone(char const* zone) : m_tz("TZ", zone) { tzset(); }

private:
    // Destroyed after m_tz, so that the zone it gives back takes effect.
    struct Reload {
        ~Reload() { tzset(); }
    } m_reload;
    vovoze::testing::ScopedEnv m_tz;
};

}  // namespace

TEST(ETimeStamp, LenientReader)
{
    char const* const utc = "UTC0";
    char const* const zurich = "CET-1CEST,M3.5.0,M10.5.0/3";
    struct Case {
        char const* text;
        char const* expected;  // empty: the zero timestamp
        char const* zone;      // the local time zone
    } const cases[] = {
        {"2021-06-15T10:20:30", "2021-06-15T10:20:30", zurich},  // zoneless text is local already
        {"2021-06-15", "2021-06-15T00:00:00", zurich},
        {"2021-06-15 10:20", "2021-06-15T10:20:00", utc},
        {"2021-06-15T10:20:30.125", "2021-06-15T10:20:30", utc},
        // A zone is converted to local time.
        {"2021-06-15T10:20:30Z", "2021-06-15T10:20:30", utc},
        {"2021-06-15T01:20:30+02:00", "2021-06-14T23:20:30", utc},
        {"2021-12-31T23:30:00-01:00", "2022-01-01T00:30:00", utc},
        {"2021-06-15T10:20:30Z", "2021-06-15T12:20:30", zurich},       // summer time
        {"2021-01-15T10:20:30Z", "2021-01-15T11:20:30", zurich},       // winter time
        {"2021-06-15T12:20:30+02:00", "2021-06-15T12:20:30", zurich},  // already local
        {"2021-12-31T23:30:00Z", "2022-01-01T00:30:00", zurich},
        {"15.06.2021", "2021-06-15T00:00:00", utc},
        {"5.6.2021 7:08", "2021-06-05T07:08:00", utc},
        {"15.06.2021 10:20:30", "2021-06-15T10:20:30", utc},
        // Blanks and line ends around the text (a preserved value) are not part of it.
        {"\r\n\t2021-06-15T10:20:30 \r\n", "2021-06-15T10:20:30", utc},
        {"\n15.06.2021\n", "2021-06-15T00:00:00", utc},
        {"2021-06-15\nT10:20", "", utc},
        {"2021-02-29", "", utc},
        {"2024-02-29", "2024-02-29T00:00:00", utc},
        {"2021-13-01", "", utc},
        {"yesterday", "", utc},
        {"", "", utc},
        {"\r\n", "", utc},
        {"2021-06-15T10:20:30junk", "", utc},
        {"32.01.2021", "", utc},
    };
    for (auto const& c : cases) {
        TimeZone zone(c.zone);
        EXPECT_EQ(ETimeStamp::Parse(c.text).AsChaine(), c.expected) << c.text << " in " << c.zone;
    }
}
