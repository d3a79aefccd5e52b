// dateadjust, dateverify, datedifference, datewithinrange and dateweekday
// called from REXX programs through the real interpreter.
#include <gtest/gtest.h>

#include <string>

#include "dates/date_engine.h"
#include "platform/clock.h"
#include "rexx/rexx_harness.h"

using tavimor::test::rexx_value;

namespace {

// One table row. The comparison is textual, so leading zeros, the order of day and month and an
// empty answer all matter.
struct Case {
    const char* expression;  // REXX expression whose value is compared
    const char* expected;    // "SYNTAX 40" for an incorrect call
};

// The value of a REXX expression, or "SYNTAX n" when the call fails.
std::string value(const std::string& expression) {
    // When the call raises a syntax condition, control jumps to label t, where rc holds the error
    // number. A failed call therefore comes back as ordinary text that a table row can expect, and
    // the test goes on.
    return rexx_value("signal on syntax name t; return " + expression + "\nt: return 'SYNTAX' rc");
}

// Goes through the rows from begin up to but not including end. A mismatch is reported with its
// expression and the remaining rows still run.
void check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c)
        EXPECT_EQ(value(c->expression), c->expected) << c->expression;
}
// Takes a whole table and deduces its length N, so that rows can be added to a table without a
// count to keep in step.
template <std::size_t N>
void check(const Case (&cases)[N]) {
    // With two arguments this picks the pointer version above, not this template again.
    check(cases, cases + N);
}

// Today's date as the clock gives it just before and just after a call.
struct Around {
    // The two texts differ only when the day changes between the two clock readings.
    std::string before, after;
    // A call that runs across midnight may rightly answer with either day, so one match is enough.
    bool matches(const std::string& got) const { return got == before || got == after; }
};
// Evaluates expression between two clock readings and leaves its value in got. The write argument
// turns a clock reading into the text that the expression should give. In
// around(...).matches(got), matches takes got by reference and runs after around has returned, so
// it sees the new value.
template <typename F>
Around around(F&& write, std::string& got, const std::string& expression) {
    // This reading has to come before the call and the other one after it; otherwise a change of
    // day during the call could match neither text.
    const auto a = tavimor::platform::local_clock();
    got = value(expression);
    const auto b = tavimor::platform::local_clock();
    return {write(a), write(b)};
}

// The layout of format letter S. Zero padding keeps the fields at fixed places, so 5 January 2010
// becomes 20100105.
std::string yyyymmdd(const tavimor::platform::ClockTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
    return buf;
}

}  // namespace

TEST(DateAdjust, MonthKeywords) {
    // LASTBUSINESSDAY steps back over a weekend: 31 May 2009 is a Sunday, so the answer is Friday
    // the 29th. The row with two calls joins their answers with a blank, which sets a leap
    // February beside an ordinary one.
    const Case cases[] = {
        {"dateadjust('31-01-2009', 'ENDOFMONTH')", "31-01-2009"},
        {"dateadjust('10-02-2008', 'endofmonth')", "29-02-2008"},
        {"dateadjust('10-02-2008', 'ENDOFMONTH') dateadjust('10-02-2009', 'ENDOFMONTH')",
         "29-02-2008 28-02-2009"},
        {"dateadjust('15-01-2009', 'STARTOFMONTH')", "01-01-2009"},
        {"dateadjust('10-01-2009', 'LASTBUSINESSDAY')", "30-01-2009"},
        {"dateadjust('31-01-2009', 'LASTBUSINESSDAY')", "30-01-2009"},
        {"dateadjust('10-05-2009', 'LASTBUSINESSDAY')", "29-05-2009"},
        {"dateadjust('01-02-2008', 'LASTBUSINESSDAY')", "29-02-2008"},
        // October 1582 lacks ten days; its first and last days stay where they are.
        {"dateadjust('20-10-1582', 'ENDOFMONTH')", "31-10-1582"},
        {"dateadjust('01-10-1582', 'ENDOFMONTH')", "31-10-1582"},
        {"dateadjust('20-10-1582', 'STARTOFMONTH')", "01-10-1582"},
        {"dateadjust('02-10-1582', 'LASTBUSINESSDAY')", "29-10-1582"},
    };
    check(cases);
}

TEST(DateAdjust, DaysAndLayouts) {
    // Three outcomes are kept apart here. A day count that can't be used moves the date by one
    // day, a bad date or an unknown layout letter gives empty text, and a missing argument is a
    // syntax error. The largest count lands in the year 5881610, of which the first four digits
    // remain. With S the answer keeps the yyyymmdd layout, while the O row gets its year back with
    // four digits at the end.
    const Case cases[] = {
        {"dateadjust('31-12-2009', 1)", "01-01-2010"},
        {"dateadjust('31-12-2009', -31)", "30-11-2009"},
        {"dateadjust('31-12-2009', '+5')", "05-01-2010"},
        {"dateadjust('31-12-2009', 'abc')", "01-01-2010"},
        {"dateadjust('31-12-2009', '')", "01-01-2010"},
        {"dateadjust('31-12-2009', '+')", "01-01-2010"},
        {"dateadjust('31-12-2009', '-')", "01-01-2010"},
        {"dateadjust('31-12-2009', ' 5')", "01-01-2010"},
        {"dateadjust('31-12-2009', '1.5')", "01-01-2010"},
        {"dateadjust('31-12-2009', 99999999999)", "01-01-2010"},
        // A day count must fit 32 bits; one just beyond either end moves one
        // day.  The result keeps four digits of the year.
        {"dateadjust('01-01-2000', '2147483647')", "11-07-5881"},
        {"dateadjust('01-01-2000', '2147483648')", "02-01-2000"},
        {"dateadjust('01-01-2000', '-2147483648')", ""},
        {"dateadjust('01-01-2000', '-2147483649')", "02-01-2000"},
        {"dateadjust('01-01-2000', '0000000000000000000005')", "06-01-2000"},
        {"dateadjust('04-10-1582', 1)", "15-10-1582"},
        {"dateadjust('20091231', 1, 'S')", "20100101"},
        {"dateadjust('12-31-2009', 1, 'a')", "01-01-2010"},
        {"dateadjust('12-31-2009', 1, 'Abc')", "01-01-2010"},
        {"dateadjust('31/12/2009', 1)", "01-01-2010"},
        {"dateadjust('09-12-31', 1, 'O')", "01-01-2010"},
        {"dateadjust('31x12y2009', 1, 'I')", "01-01-2010"},
        {"dateadjust('31x12y2009', 1)", "01-01-2010"},  // the default letter I still rearranges
        {"dateadjust('01-01-0000', -1)", ""},
        {"dateadjust('31-12-3000', 1)", "01-01-3001"},
        {"dateadjust('30-02-2009', 1)", ""},
        {"dateadjust('31-12-2009', 1, 'Q')", ""},
        {"dateadjust('31-12-2009')", "SYNTAX 40"},
        {"dateadjust()", "SYNTAX 40"},
    };
    check(cases);
}

TEST(DateAdjust, Today) {
    std::string got;
    EXPECT_TRUE(around(yyyymmdd, got, "dateadjust('today', 0, 'S')").matches(got)) << got;
    // An unknown letter still lets TODAY through, in the dd-mm-yyyy layout.
    const auto dmy = [](const tavimor::platform::ClockTime& t) {
        // Gives the dd-mm-yyyy text that the two calls below should answer.
        return tavimor::dates::standard_date({t.year, t.month, t.day});
    };
    EXPECT_TRUE(around(dmy, got, "dateadjust('Today', 0, 'Q')").matches(got)) << got;
    // The letter O does not change the layout of the answer for TODAY, which is dd-mm-yyyy as
    // before.
    EXPECT_TRUE(around(dmy, got, "dateadjust('TODAY', 0, 'O')").matches(got)) << got;
}

TEST(DateVerify, FormatOnlyWithExactlyTwoArguments) {
    // The answer 0 means a valid date and 1 an invalid one. A lowercase a is not taken as the
    // letter A, and a third argument switches the letter off: 12-31-2009 is then read day first,
    // and 31 is no month. TODAY is no date for this function, and 10-10-1582 lies among the ten
    // days that the calendar change dropped.
    const Case cases[] = {
        {"dateverify('31-12-2009')", "0"},
        {"dateverify('31-12-2009', 'A')", "1"},
        {"dateverify('12-31-2009', 'A')", "0"},
        {"dateverify('12-31-2009', 'a')", "1"},
        {"dateverify('12-31-2009', 'A', 'x')", "1"},
        {"dateverify('20091231', 'S')", "0"},
        {"dateverify('09-12-31', 'O')", "0"},
        {"dateverify('31.12\\2009')", "0"},
        {"dateverify('31-12-2009', '')", "0"},
        {"dateverify('TODAY')", "1"},
        {"dateverify('today', 'I')", "1"},
        {"dateverify('10-10-1582')", "1"},
        {"dateverify('')", "1"},
        {"dateverify()", "SYNTAX 40"},
    };
    check(cases);
}

TEST(DateDifference, DayCounts) {
    // The answer is the second date minus the first, so it is negative when the second is earlier.
    // 4 and 15 October 1582 are neighbours and differ by 1. As in dateverify, the letter must be
    // uppercase and the last argument given; otherwise 12-31-2008 has month 31 and the answer is
    // empty.
    const Case cases[] = {
        {"datedifference('01-01-2009', '01-01-2010')", "365"},
        {"datedifference('01-01-2010', '01-01-2009')", "-365"},
        {"datedifference('04-10-1582', '15-10-1582')", "1"},
        {"datedifference('28-02-2009', '01-03-2009')", "1"},
        {"datedifference('28-02-2008', '01-03-2008')", "2"},
        {"datedifference('01-01-2009', '01-01-2009')", "0"},
        {"datedifference('01-01-0000', '31-12-3000')", "1096094"},
        {"datedifference('01-01-2009', '32-01-2009')", ""},
        {"datedifference('12-31-2008', '01-01-2009', 'A')", "1"},
        {"datedifference('12-31-2008', '01-01-2009', 'a')", ""},
        {"datedifference('12-31-2008', '01-01-2009', 'A', 'x')", ""},
        {"datedifference('31-12-2008', '01-01-2009', '')", "1"},
        {"datedifference('today', 'TODAY')", "0"},
        {"datedifference('TODAY', 'today', 'S')", "0"},
        {"datedifference('01-01-2009')", "SYNTAX 40"},
    };
    check(cases);
    // TODAY against the clock: the difference from a fixed date.
    const auto daysince = [](const tavimor::platform::ClockTime& t) {
        using namespace tavimor::dates;
        // Subtracts in the same order as the call below, with the fixed date as the first
        // argument, so the signs agree.
        return std::to_string(day_number(t.year, t.month, t.day) - day_number(2000, 1, 1));
    };
    std::string got;
    EXPECT_TRUE(around(daysince, got, "datedifference('01-01-2000', 'today')").matches(got)) << got;
}

TEST(DateWithinRange, BothEndsIncluded) {
    // The first two arguments are the ends of the range and the third is the date to test; 0 means
    // inside and 1 outside. Ends given in reverse order hold no date, so the answer is 1 and not
    // an error. A bad date gives empty text. The letter counts with exactly four arguments; a
    // fifth makes 12-31-2009 unreadable again.
    const Case cases[] = {
        {"datewithinrange('01-01-2009', '31-12-2009', '31-12-2009')", "0"},
        {"datewithinrange('01-01-2009', '31-12-2009', '01-01-2009')", "0"},
        {"datewithinrange('01-01-2009', '31-12-2009', '01-01-2010')", "1"},
        {"datewithinrange('01-01-2009', '31-12-2009', '31-12-2008')", "1"},
        {"datewithinrange('01-01-2009', '12-31-2009', '06-15-2009', 'A')", "0"},
        {"datewithinrange('01-01-2009', '12-31-2009', '06-15-2009')", ""},
        {"datewithinrange('01-01-2009', '12-31-2009', '06-15-2009', 'A', 'x')", ""},
        {"datewithinrange('31-12-2009', '01-01-2009', '06-06-2009')", "1"},
        {"datewithinrange('01-01-2009', '31-12-2009', '29-02-2009')", ""},
        {"datewithinrange('01-01-2000', '31-12-3000', 'today')", "0"},
        {"datewithinrange('Today', 'TODAY', 'today', 'S')", "0"},
        {"datewithinrange('01-01-2009', '31-12-2009')", "SYNTAX 40"},
    };
    check(cases);
}

TEST(DateWeekday, StylesAndLayouts) {
    // The second argument is the layout letter and the third the style, so a bare comma skips the
    // letter. INDEX counts from Monday as 1 to Sunday as 7: 3 January 2000 gives 1 and 9 January
    // gives 7. An unknown style falls back to the full name. The weekdays run on across the
    // calendar change, from Thursday 4 to Friday 15 October 1582.
    const Case cases[] = {
        {"dateweekday('01-01-2000')", "Saturday"},
        {"dateweekday('01-01-2000', , 'SHORT')", "Sat"},
        {"dateweekday('01-01-2000', '', 'index')", "6"},
        {"dateweekday('01-01-2000', , 'x')", "Saturday"},
        {"dateweekday('20000101', 'S')", "Saturday"},
        {"dateweekday('20000101', 'S', 'SHORT', 'extra')", "Sat"},
        {"dateweekday('03-01-2000', , 'INDEX')", "1"},
        {"dateweekday('09-01-2000', , 'INDEX')", "7"},
        {"dateweekday('04-10-1582')", "Thursday"},
        {"dateweekday('15-10-1582')", "Friday"},
        {"dateweekday('20000101', 's')", ""},
        {"dateweekday('31-02-2000')", ""},
        {"dateweekday()", "SYNTAX 40"},
    };
    check(cases);
    const auto index = [](const tavimor::platform::ClockTime& t) {
        using namespace tavimor::dates;
        // The expected index is worked out from the clock's date through the date engine, because
        // no fixed number could stand in the table for today.
        return std::to_string(weekday_index(day_number(t.year, t.month, t.day)));
    };
    // TODAY is accepted here even with the unknown letter Q.
    std::string got;
    EXPECT_TRUE(around(index, got, "dateweekday('today', 'Q', 'INDEX')").matches(got)) << got;
}
