// ETimeStamp: a calendar date and time of day (no zone), to the millisecond.
// The zero timestamp (all fields 0) stands for "no date".
#pragma once

#include <vovoze/support/Chaine.h>
#include <vovoze/support/Export.h>

class VOVOZE_API ETimeStamp {
public:
    ETimeStamp() = default;
    ETimeStamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0);

    int Year() const noexcept { return m_year; }
    int Month() const noexcept { return m_month; }
    int Day() const noexcept { return m_day; }
    int Hour() const noexcept { return m_hour; }
    int Minute() const noexcept { return m_minute; }
    int Second() const noexcept { return m_second; }
    int Millisecond() const noexcept { return m_millisecond; }
    bool IsZero() const noexcept;

    // ISO 8601 "YYYY-MM-DDTHH:MM:SS"; the zero timestamp gives the empty text.
    Chaine AsChaine() const;

    // The lenient date-time reader: ISO 8601 (date alone, or with time, fraction and zone; a
    // time with a zone, "Z" or an offset, is converted to local time, the time of zoneless text
    // and of Now()) and "DD.MM.YYYY[ HH:MM[:SS]]", with blanks and line ends around. Anything
    // else, including an impossible date, gives the zero timestamp.
    static ETimeStamp Parse(std::string_view text);
    // The current local time.
    static ETimeStamp Now();

    friend bool operator==(ETimeStamp const& a, ETimeStamp const& b) noexcept
    {
        return a.m_year == b.m_year && a.m_month == b.m_month && a.m_day == b.m_day && a.m_hour == b.m_hour &&
               a.m_minute == b.m_minute && a.m_second == b.m_second && a.m_millisecond == b.m_millisecond;
    }
    friend bool operator!=(ETimeStamp const& a, ETimeStamp const& b) noexcept { return !(a == b); }

private:
    int m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0, m_second = 0, m_millisecond = 0;
};
