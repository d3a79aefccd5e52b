// The date engine against its anchor dates and against independent
// reckonings of the Julian and the Gregorian calendars.
#include "dates/date_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/clock.h"

using namespace tavimor::dates;

namespace {

// Julian Day Number of a proleptic Julian date, by the classic formula;
// day numbers are JDN - 1721057.
daynum juliandaynumber(int y, int m, int d) {
    // This is 1 for January and February and 0 from March on. Those two months are counted with
    // the year before, which puts the leap day at the end of the reckoned year.
    const int a = (14 - m) / 12;
    // Adding 4800 keeps the year positive, so the divisions round down. The month runs from 0 for
    // March to 11 for February.
    const long long yy = y + 4800 - a, mm = m + 12 * a - 3;
    // For 1 January of year 0, yy is 4799 and mm is 10: 1 + 306 + 1751635 + 1199 - 32083 - 1721057
    // = 1, the first day number.
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - 32083 - 1721057;
}

}  // namespace

TEST(DateEngine, LeapYears) {
    // Years before the change of calendar follow the Julian rule, so 1500 is a leap year, while
    // 1700, 1900 and 2100 fall under the Gregorian century rule.
    const std::pair<int, bool> cases[] = {
        {0, true},     {4, true},    {1500, true},  {1582, false}, {1600, true}, {1700, false},
        {1900, false}, {2000, true}, {2009, false}, {2100, false}, {2400, true}, {3000, false}};
    for (auto [year, leap] : cases) EXPECT_EQ(is_leap_year(year), leap) << year;
}

TEST(DateEngine, ValidDates) {
    // The four separators may be mixed, but fields need their full width. The ten days dropped in
    // October 1582 are no dates, and the years run from 0000 to 3000. The word TODAY is refused
    // here although add_days takes it.
    const std::pair<const char*, bool> cases[] = {
        {"29-02-1900", false},  {"29-02-2000", true},  {"29-02-1500", true},
        {"29-02-2009", false},  {"04-10-1582", true},  {"15-10-1582", true},
        {"31-10-1582", true},   {"10-10-1582", false}, {"05-10-1582", false},
        {"14-10-1582", false},  {"01/02.2009", true},  {"01\\02\\2009", true},
        {"1-2-2009", false},    {"00-01-2009", false}, {"32-01-2009", false},
        {"31-04-2009", false},  {"01-13-2009", false}, {"01-00-2009", false},
        {"01-01-3001", false},  {"31-12-3000", true},  {"01-01-0000", true},
        {"01-01-200 ", false},  {" 1-01-2009", false}, {"01x01-2009", false},
        {"01-01-20091", false}, {"", false},           {"TODAY", false},
    };
    for (auto [text, valid] : cases) EXPECT_EQ(is_valid_date(text), valid) << text;
}

TEST(DateEngine, ConvertDate) {
    struct Case {
        const char* text;
        char from, to;
        const char* out;
    };
    // Fields are taken by position, not checked, so short input gives short output: "31-1" becomes
    // "31-1-". An unknown source letter, or one in lower case, yields an empty text, while the
    // targets "O" and "Z" give the same result as "I".
    const Case cases[] = {
        {"12/31/2009", 'A', 'I', "31-12-2009"},
        {"20091231", 'S', 'I', "31-12-2009"},
        {"09-12-31", 'O', 'I', "31-12-2009"},
        {"31-12-2009", 'I', 'S', "20091231"},
        {"31-12-2009", 'I', 'A', "12-31-2009"},
        {"31x12y2009", 'I', 'I', "31-12-2009"},
        {"31-12-2009", 'I', 'O', "31-12-2009"},
        {"31-12-2009", 'I', 'Z', "31-12-2009"},
        {"", 'I', 'I', ""},
        {"31-12-2009", 'Z', 'I', ""},
        {"31-12-2009", 'i', 'I', ""},
        {"31-12-20", 'I', 'I', "31-12-20"},
        {"31-1", 'I', 'I', "31-1-"},
        {"xx-12-31", 'O', 'I', "31-12-"},
        {"9", 'O', 'S', "2009"},
        {"2009", 'S', 'I', "--2009"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert_date(c.text, c.from, c.to), c.out)
            << c.text << " " << c.from << "->" << c.to;
    // Whatever comes out of an unusable "O" text, it is never a date.
    for (const char* t : {"ab-12-31", "-1-12-31", " 9-12-31", "+9-12-31"})
        EXPECT_FALSE(is_valid_date(convert_date(t, 'O', 'I'))) << t;
}

TEST(DateEngine, AnchorDayNumbers) {
    // Numbers run on without a gap over the change of calendar: 4 October 1582 is 578103 and 15
    // October is 578104. Year 0 is a leap year, so year 1 starts at 1 + 366 = 367.
    const std::pair<Date, daynum> anchors[] = {
        {{0, 1, 1}, 1},           {{1, 1, 1}, 367},          {{1582, 10, 4}, 578103},
        {{1582, 10, 15}, 578104}, {{1582, 12, 31}, 578181},  {{1970, 1, 1}, 719531},
        {{2000, 1, 1}, 730488},   {{3000, 12, 31}, 1096095},
    };
    for (const auto& [date, n] : anchors) {
        EXPECT_EQ(day_number(date), n) << standard_date(date);
        EXPECT_EQ(date_from_day_number(n), date) << n;
    }
    EXPECT_EQ(weekday_index(day_number(2000, 1, 1)), 6);
    EXPECT_EQ(weekday_index(day_number(1970, 1, 1)), 4);
    // The week is not broken by the dropped days: Thursday the 4th is followed by Friday the 15th.
    EXPECT_EQ(weekday_index(day_number(1582, 10, 4)), 4);
    EXPECT_EQ(weekday_index(day_number(1582, 10, 15)), 5);
}

TEST(DateEngine, OrdinalDays) {
    struct Case {
        Date date;
        int ordinal;
    };
    // The ordinals close the gap as well, so 1582 has only 355 days and 15 October is day 278,
    // right after day 277.
    const Case cases[] = {{{2009, 1, 1}, 1},     {{2008, 12, 31}, 366}, {{2009, 12, 31}, 365},
                          {{1582, 10, 4}, 277},  {{1582, 10, 15}, 278}, {{1582, 10, 31}, 294},
                          {{1582, 12, 31}, 355}, {{1500, 3, 1}, 61},    {{1900, 3, 1}, 60}};
    for (const auto& c : cases) {
        EXPECT_EQ(day_of_year(c.date.year, c.date.month, c.date.day), c.ordinal)
            << standard_date(c.date);
        EXPECT_EQ(date_of_day_of_year(c.date.year, c.ordinal), c.date) << c.ordinal;
    }
    // Month 0 marks an ordinal outside the year: 356 is one past the end of 1582, and 0 comes
    // before the first day.
    EXPECT_EQ(date_of_day_of_year(1582, 356).month, 0);
    EXPECT_EQ(date_of_day_of_year(2009, 0).month, 0);
}

// Every day of the Julian part against the classic JDN formula, and every
// day of the Gregorian part against std::chrono's civil calendar: dates,
// day numbers and weekdays, in both directions.
TEST(DateEngine, EveryDayAgreesWithIndependentReckoning) {
    using namespace std::chrono;
    // The loop gives up after ten failures, since one wrong rule could otherwise report hundreds
    // of thousands of days.
    int failures = 0;
    // 1096095 is 31 December 3000, the last date is_valid_date accepts, so the validity check
    // below can hold for the whole range.
    for (daynum n = 1; n <= 1096095 && failures < 10; ++n) {
        const Date d = date_from_day_number(n);
        if (day_number(d) != n || !is_valid_date(standard_date(d))) {
            ADD_FAILURE() << "day " << n << " gives " << standard_date(d);
            ++failures;
        }
        if (n <= last_julian_day) {
            if (juliandaynumber(d.year, d.month, d.day) != n) {
                ADD_FAILURE() << "Julian reckoning differs at " << n;
                ++failures;
            }
            // std::chrono extends the Gregorian calendar backwards, so its dates would differ from
            // the engine's on Julian days.
            continue;
        }
        // sys_days counts from 1 January 1970, which is day 719531 here. Day 730488 thus becomes
        // 10957, which is 1 January 2000.
        const year_month_day civil{sys_days{days{n - 719531}}};
        const Date expected{int(civil.year()), int(unsigned(civil.month())),
                            int(unsigned(civil.day()))};
        // The ISO encoding runs from Monday as 1 to Sunday as 7, the same numbers weekday_index
        // uses.
        const int iso = int(weekday{sys_days{days{n - 719531}}}.iso_encoding());
        if (d != expected || weekday_index(n) != iso) {
            ADD_FAILURE() << "Gregorian reckoning differs at " << n << ": " << standard_date(d);
            ++failures;
        }
    }
    // The conversion itself goes on past the last valid date.
    EXPECT_EQ(date_from_day_number(1096096), (Date{3001, 1, 1}));
}

TEST(DateEngine, DifferencesAgreeWithChrono) {
    using namespace std::chrono;
    // No pair starts before 15 October 1582, because std::chrono knows nothing of the dropped
    // days.
    const Date pairs[][2] = {{{1582, 10, 15}, {3000, 12, 31}},
                             {{1600, 2, 29}, {2000, 2, 29}},
                             {{1899, 12, 31}, {1900, 3, 1}},
                             {{2009, 1, 1}, {2010, 1, 1}}};
    for (const auto& p : pairs) {
        const auto a = sys_days{year{p[0].year} / p[0].month / p[0].day};
        const auto b = sys_days{year{p[1].year} / p[1].month / p[1].day};
        EXPECT_EQ(day_number(p[1]) - day_number(p[0]), (b - a).count()) << standard_date(p[0]);
    }
}

TEST(DateEngine, AddDays) {
    struct Case {
        const char* text;
        std::int64_t days;
        const char* out;
    };
    // The input must be a valid date, but the result may lie beyond the year 3000; a result before
    // day 1 is empty. Adding 0 still rewrites the separators as "-". For the step back to year 10,
    // 733776 - 730122 = 3654, which is 1 January 0010.
    const Case cases[] = {
        {"04-10-1582", 1, "15-10-1582"},
        {"15-10-1582", -1, "04-10-1582"},
        {"28-02-2000", 1, "29-02-2000"},
        {"28-02-1900", 1, "01-03-1900"},
        {"31-12-2009", 1, "01-01-2010"},
        {"01-01-0000", -1, ""},
        {"01-01-0000", 0, "01-01-0000"},
        {"30-02-2009", 1, ""},
        {"31/12.2009", 0, "31-12-2009"},
        {"31-12-3000", 1, "01-01-3001"},
        {"01-01-2009", -730122, "01-01-0010"},
        {"", 1, ""},
        {"01-01-2000", 2147483647, "11-07-5881610"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(add_days(c.text, c.days), c.out) << c.text << " " << c.days;
    // The largest 32-bit count still gave a date above; 2 to the power of 40 gives an empty text.
    EXPECT_EQ(add_days("01-01-2000", std::int64_t{1} << 40), "");
}

TEST(DateEngine, TodayIsTheLocalClockDate) {
    for (const char* t : {"today", "TODAY", "ToDaY"}) {
        // The clock is read on both sides of the call, so a midnight passing in between does not
        // fail the test: either date is accepted.
        const auto before = tavimor::platform::local_clock();
        const std::string got = add_days(t, 0);
        const auto after = tavimor::platform::local_clock();
        const std::string a = standard_date({before.year, before.month, before.day});
        const std::string b = standard_date({after.year, after.month, after.day});
        EXPECT_TRUE(got == a || got == b) << got;
    }
    EXPECT_FALSE(is_today(" today"));
    EXPECT_FALSE(is_today("todays"));
}

TEST(DateEngine, MonthNames) {
    struct Case {
        int month;
        const char* style;
        const char* name;
    };
    // Month numbers outside 1 to 12 give January and do not wrap, or 0 would be December. The
    // short name needs "S" or "SHORT" in either case; other styles, even "SH", give the long one.
    const Case cases[] = {{13, "LONG", "January"}, {2, "x", "February"}, {5, "s", "May"},
                          {9, "SHORT", "Sep"},     {0, "S", "Jan"},      {12, "l", "December"},
                          {11, "", "November"},    {10, "SH", "October"}};
    for (const auto& c : cases)
        EXPECT_EQ(month_name(c.month, c.style), c.name) << c.month << c.style;

    // Only the full name or its first three letters match, in any case; "Sept", "Se" and a leading
    // blank give 0.
    const std::pair<const char*, int> numbers[] = {
        {"sep", 9},  {"September", 9}, {"SEPTEMBER", 9}, {"may", 5}, {"Dec", 12}, {"jAnUaRy", 1},
        {"Sept", 0}, {" Sep", 0},      {"", 0},          {"Se", 0},  {"13", 0}};
    for (auto [name, n] : numbers) EXPECT_EQ(month_number(name), n) << name;
}
