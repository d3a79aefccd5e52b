// d2t, t2d, d2m and m2d called from REXX.
#include <gtest/gtest.h>

#include <string>

#include "rexx/rexx_harness.h"

using tavimor::test::rexx_value;

namespace {

// One table row: call is REXX source that goes into the program as written, quotes and commas
// included, and expected is the bare text of its answer without the brackets that run adds.
struct Case {
    const char* call;
    const char* expected;
};

// Builds a program such as return '<'d2t(5)'>' for a row, so that an empty answer shows as <> and
// a stray blank would show inside the brackets. A mismatch does not stop the loop; the message
// names the call.
void run(std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(rexx_value(std::string("return '<'") + c.call + "'>'"), std::string("<") + c.expected + ">")
            << c.call;
}

}  // namespace

TEST(ClockConversions, MinutesToClockTime) {
    // Minutes wrap at 1440, so 1500 leaves 60 and gives 1:00 AM. A minus sign is dropped: -90
    // gives the same time as 90, not a time before midnight. A plus sign, blanks or a fraction
    // give empty text.
    run({
        {"d2t(0)", "12:00 AM"},     {"d2t(5)", "12:05 AM"},       {"d2t(545)", "9:05 AM"},
        {"d2t(720)", "12:00 PM"},   {"d2t(1439)", "11:59 PM"},    {"d2t(1440)", "12:00 AM"},
        {"d2t(90)", "1:30 AM"},     {"d2t(-90)", "1:30 AM"},      {"d2t(90, 24)", "01:30"},
        {"d2t(1500)", "1:00 AM"},   {"d2t(2880)", "12:00 AM"},    {"d2t(2880, '24')", "00:00"},
        {"d2t(0, 24)", "00:00"},    {"d2t(545, 24)", "09:05"},    {"d2t(1439, 24)", "23:59"},
        {"d2t(1440, 24)", "00:00"}, {"d2t(90, 'x')", "1:30 AM"},  {"d2t('+90')", ""},
        {"d2t(' 90')", ""},         {"d2t('90 ')", ""},           {"d2t(1.5)", ""},
        {"d2t('')", ""},            {"d2t('-')", ""},             {"d2t('9-0')", ""},
        // Beyond any machine integer the remainder is still exact:
        // 10^30 mod 1440 = 640.
        {"d2t('1' || copies('0', 30), 24)", "10:40"},
    });
}

TEST(ClockConversions, ClockTimeToMinutes) {
    // Seconds become a fraction of a minute with at most two decimals and no leading zero: 20/60
    // is .33, and 1:2:3 is 62 + 3/60 = 62.05.
    run({
        {"t2d('1:30 PM')", "810"},   {"t2d('13:30')", "810"},     {"t2d('12:15 AM')", "15"},
        {"t2d('12:15 PM')", "735"},  {"t2d('9:05:30 am')", "545.5"}, {"t2d('0:00:30')", ".5"},
        {"t2d('0:00:20')", ".33"},   {"t2d('0:00:40')", ".67"},   {"t2d('00:00')", "0"},
        {"t2d('no digits')", "0"},   {"t2d('PM')", "0"},          {"t2d('1:2:3:4')", "62.05"},
        {"t2d('7')", "420"},         {"t2d('  7.15  ')", "435"},  {"t2d('12 AM')", "0"},
        {"t2d(copies(9, 200))", "0"},
        // Only the first three numbers count, each up to 2147483647.
        {"t2d('0:2147483647')", "2147483647"}, {"t2d('0:2147483648')", "0"},
        {"t2d('1:2:3:' || copies(9, 40))", "62.05"},
    });
    EXPECT_EQ(rexx_value("signal on syntax name t; return t2d('1', '2')\nt: return 'SYNTAX' rc"), "SYNTAX 40");
}

TEST(ClockConversions, RoundTripOfEveryMinuteOnBothClocks) {
    // The strict comparison \== compares text, so an answer like 5.0 for 5 would count as bad.
    // Failing minutes collect in bad, and <> means that none failed.
    EXPECT_EQ(rexx_value("bad = '';"
                         "do m = 0 to 1439;"
                         "  if t2d(d2t(m)) \\== m then bad = bad m'/12';"
                         "  if t2d(d2t(m, 24)) \\== m then bad = bad m'/24';"
                         "end; return '<'bad'>'"),
              "<>");
}

TEST(ClockConversions, MonthNames) {
    // m2d answers two digits, so Sep gives 09, and it takes the full name or three letters but not
    // Sept. For d2m a number outside 1 to 12 means January, once a minus sign is dropped.
    run({
        {"d2m(12)", "December"},   {"d2m(5, 'SHORT')", "May"}, {"d2m(9, 's')", "Sep"},
        {"d2m(9, 'long')", "September"}, {"d2m(9, 'x')", "September"}, {"d2m(0)", "January"},
        {"d2m(13)", "January"},    {"d2m(-2)", "February"},    {"d2m('Feb')", ""},
        {"d2m('+2')", ""},         {"d2m(copies(9, 40))", "January"},
        {"m2d('december')", "12"}, {"m2d('Sep')", "09"},        {"m2d('Sept')", ""},
        {"m2d(' May')", ""},       {"m2d('')", ""},
    });
    EXPECT_EQ(rexx_value("signal on syntax name t; return m2d('May', 'x')\nt: return 'SYNTAX' rc"), "SYNTAX 40");
}
