/*
 * Turns text and the system clock into calendar fields, and the fields back into text. Parse trims
 * blanks and hands the text to one of two readers, which walk it with a Reader cursor, check the
 * fields with Valid and build a timestamp only when the whole text was consumed. A failed read
 * comes out as the zero timestamp. Zoned ISO times pass through UTC seconds and localtime_r, so
 * their result depends on the process's time zone.
 */
#include <vovoze/support/ETimeStamp.h>

#include <ctime>

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static int const days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

bool Valid(int y, int mo, int d, int h, int mi, int s)
{
    // The month is checked before DaysInMonth runs, since that indexes its table with m - 1.
    return y >= 1 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= DaysInMonth(y, mo) && h >= 0 && h <= 23 &&
           mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d)
{
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before. 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// A small cursor over the text: digits of an exact count, single expected characters.
struct Reader {
    std::string_view t;
    size_t i = 0;
    bool Done() const { return i >= t.size(); }
    // Past the end this gives '\0', which is neither a digit nor a separator the readers expect,
    // so Eat and Digits fail there without a bounds check of their own.
    char Peek() const { return i < t.size() ? t[i] : '\0'; }
    bool Eat(char c)
    {
        if (Peek() != c) return false;
        ++i;
        return true;
    }
    bool Digits(int count, int& out)
    {
        int v = 0;
        for (int k = 0; k < count; ++k) {
            char c = Peek();
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
            ++i;
        }
        out = v;
        return true;
    }
    // One or two digits.
    bool ShortNumber(int& out)
    {
        if (!Digits(1, out)) return false;
        int more;
        if (Peek() >= '0' && Peek() <= '9' && Digits(1, more)) out = out * 10 + more;
        return true;
    }
};

ETimeStamp ParseIso(std::string_view text)
{
    Reader r{text};
    int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
    if (!r.Digits(4, y) || !r.Eat('-') || !r.Digits(2, mo) || !r.Eat('-') || !r.Digits(2, d)) return {};
    bool zoned = false;
    int offsetMinutes = 0;
    if (!r.Done()) {
        if (!r.Eat('T') && !r.Eat(' ')) return {};
        if (!r.Digits(2, h) || !r.Eat(':') || !r.Digits(2, mi)) return {};
        if (r.Eat(':')) {
            if (!r.Digits(2, s)) return {};
            if (r.Eat('.') || r.Eat(',')) {
                int scale = 100, digits = 0;
                while (r.Peek() >= '0' && r.Peek() <= '9') {
                    // Digits past the third find scale 0 and are dropped: ".5" gives 500, ".1259"
                    // gives 125.
                    if (scale) ms += (r.Peek() - '0') * scale;
                    scale /= 10;
                    ++r.i;
                    ++digits;
                }
                if (!digits) return {};
            }
        }
        if (r.Eat('Z')) {
            zoned = true;
        } else if (r.Peek() == '+' || r.Peek() == '-') {
            int sign = r.Peek() == '-' ? -1 : 1;
            ++r.i;
            int oh, om = 0;
            if (!r.Digits(2, oh)) return {};
            // The colon is optional, and so are the minutes: "+02:00", "+0200" and "+02" all give
            // 120.
            r.Eat(':');
            if (!r.Done() && !r.Digits(2, om)) return {};
            if (oh > 23 || om > 59) return {};
            zoned = true;
            // Subtracted below to reach UTC: 01:20 at "+02:00" is 80 - 120 = -40 minutes, thus
            // 23:20 the day before.
            offsetMinutes = sign * (oh * 60 + om);
        }
        if (!r.Done()) return {};
    }
    if (!Valid(y, mo, d, h, mi, s)) return {};
    if (zoned) {
        // A time in a known zone becomes local time, like zoneless text and Now().
        std::time_t const utc =
            static_cast<std::time_t>((DaysFromCivil(y, mo, d) * 1440 + h * 60 + mi - offsetMinutes) * 60 + s);
        std::tm local{};
        if (!localtime_r(&utc, &local)) return {};
        y = local.tm_year + 1900;
        mo = local.tm_mon + 1;
        d = local.tm_mday;
        h = local.tm_hour;
        mi = local.tm_min;
        s = local.tm_sec;
        // The shift can leave the accepted range: 9999-12-31T23:30:00-01:00 read in a UTC process
        // lands in year 10000.
        if (!Valid(y, mo, d, h, mi, s)) return {};
    }
    return ETimeStamp(y, mo, d, h, mi, s, ms);
}

ETimeStamp ParseDotted(std::string_view text)
{
    Reader r{text};
    int d, mo, y, h = 0, mi = 0, s = 0;
    if (!r.ShortNumber(d) || !r.Eat('.') || !r.ShortNumber(mo) || !r.Eat('.') || !r.Digits(4, y)) return {};
    if (!r.Done()) {
        if (!r.Eat(' ') || !r.ShortNumber(h) || !r.Eat(':') || !r.Digits(2, mi)) return {};
        if (r.Eat(':') && !r.Digits(2, s)) return {};
        if (!r.Done()) return {};
    }
    if (!Valid(y, mo, d, h, mi, s)) return {};
    return ETimeStamp(y, mo, d, h, mi, s);
}

}  // namespace

ETimeStamp::ETimeStamp(int year, int month, int day, int hour, int minute, int second, int millisecond)
    : m_year(year),
      m_month(month),
      m_day(day),
      m_hour(hour),
      m_minute(minute),
      m_second(second),
      m_millisecond(millisecond)
{
}

bool ETimeStamp::IsZero() const noexcept
{
    return !m_year && !m_month && !m_day && !m_hour && !m_minute && !m_second && !m_millisecond;
}

Chaine ETimeStamp::AsChaine() const
{
    if (IsZero()) return Chaine();
    // The milliseconds are not written, so reading the text back loses them.
    return Chaine::Format("%04d-%02d-%02dT%02d:%02d:%02d", m_year, m_month, m_day, m_hour, m_minute, m_second);
}

ETimeStamp ETimeStamp::Parse(std::string_view text)
{
    // Blanks around the text, line ends included (a value kept with xml:space="preserve").
    auto const blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // ISO text has its first dash right after the four-digit year; at that index "15.06.2021" has
    // a '6' and "5.6.2021" a '2'.
    if (text.size() >= 5 && text[4] == '-') return ParseIso(text);
    return ParseDotted(text);
}

ETimeStamp ETimeStamp::Now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    // tm counts years from 1900 and months from 0; the nanoseconds are cut, not rounded, to
    // milliseconds.
    return ETimeStamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<int>(ts.tv_nsec / 1000000));
}
