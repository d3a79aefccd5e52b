// The date pattern formatter and the time-zone offset read from TZ.
#include "dates/date_pattern.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace tavimor::dates;

namespace {

// Sets TZ for one test and puts the old value back afterwards.
class ZoneSetting {
public:
    ZoneSetting() {
        if (const char* v = std::getenv("TZ")) saved_ = v;
    }
    ~ZoneSetting() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
    }
    void set(const char* value) {
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
    }

private:
    std::optional<std::string> saved_;
};

}  // namespace

TEST(DatePattern, EveryPatternTheLibraryUses) {
    const DateTime morning{2009, 1, 5, 9, 7, 3};
    struct Case {
        const char* pattern;
        DateTime when;
        const char* out;
    };
    const Case cases[] = {
        {"dd-mm-yyyy", morning, "05-01-2009"},
        {"dd/mm/yyyy", morning, "05/01/2009"},
        {"dd\"-\"mm\"-\"yyyy hh:nn:ss", morning, "05-01-2009 09:07:03"},
        {"ddd, dd\"-\"mmmm\"-\"yyyy hh:nn:ss \"GMT\"", morning,
         "Mon, 05-January-2009 09:07:03 GMT"},
        {"ddd, dd mmm yyyy hh:nn:ss \"GMT\"", morning, "Mon, 05 Jan 2009 09:07:03 GMT"},
        {"ddd, dd mmm yyyy hh:nn:ss \"", morning, "Mon, 05 Jan 2009 09:07:03 "},
        {"ddmmmyyyyhhnnss", morning, "05Jan2009090703"},
        {"yyyymmddhhnnss", morning, "20090105090703"},
        {"hh:nn:ss am/pm", morning, "09:07:03 am"},
        {"hh:nn:ss am/pm", {2009, 1, 5, 21, 7, 3}, "09:07:03 pm"},
        {"hh:nn:ss am/pm", {2009, 1, 5, 0, 30, 0}, "12:30:00 am"},
        {"hh:nn:ss am/pm", {2009, 1, 5, 12, 15, 0}, "12:15:00 pm"},
        {"hh:nn:ss AM/PM", {2009, 1, 5, 13, 0, 0}, "01:00:00 PM"},
        {"dd mmm yyyy", {33, 12, 31, 0, 0, 0}, "31 Dec 0033"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_date_pattern(c.pattern, c.when), c.out) << c.pattern;
}

TEST(DatePattern, TokenRules) {
    const DateTime t{2009, 3, 8, 18, 4, 9};  // a Sunday
    const std::pair<const char*, const char*> cases[] = {
        {"hh:mm", "18:04"},                    // minutes right after an hour
        {"hh\"T\"mm hhTmm", "18T04 18T03"},    // a quoted letter is no run; T is one
        {"mm hh:mm dd/mm", "03 18:04 08/03"},  // a day token ends the minutes rule
        {"DD-MM-YYYY HH:NN:SS", "08-03-2009 18:04:09"},
        {"dddd d m yy", "Sunday 8 3 09"},
        {"hh am/pm hh", "06 pm 18"},   // the later hour has no am/pm after it
        {"hh \"am/pm\"", "18 am/pm"},  // quoted: neither a token nor a 12-hour clock
        {"'dd' \"mm\" dd", "dd mm 08"},
        {"dd \"unclosed mm", "08 unclosed mm"},
        {"x, -q=dD", "x, -q=88"},  // same letter in the other case: a run of its own
        {"", ""},
    };
    for (auto [pattern, out] : cases) EXPECT_EQ(format_date_pattern(pattern, t), out) << pattern;
    // Weekday names follow the Gregorian reckoning even before 1582:
    // 4 October 1582 (a Julian Thursday) is a Gregorian Monday.
    EXPECT_EQ(format_date_pattern("ddd", {1582, 10, 4, 0, 0, 0}), "Mon");
}

TEST(DatePattern, ResultIsCutAt256Characters) {
    const DateTime t{2009, 1, 5, 9, 7, 3};
    EXPECT_EQ(format_date_pattern(std::string(300, 'x'), t), std::string(256, 'x'));
    std::string many;
    for (int i = 0; i < 100; ++i) many += "mmmm ";
    const std::string out = format_date_pattern(many, t);
    EXPECT_EQ(out.size(), 256u);
    EXPECT_EQ(out.substr(0, 16), "January January ");
}

TEST(TimeZoneOffset, FromTheZoneSetting) {
    struct Case {
        const char* tz;
        const char* direction;
        const char* parts;
        const char* out;
    };
    const Case cases[] = {
        {"", "FROMUTC", "H", "+00"},  // an empty TZ is UTC
        {"UTC", "FROMLOCAL", "HM", "+0000"},
        {"GMT0", "FROMLOCAL", "HM", "+0000"},
        {"GMT0", "FROMUTC", "HM", "-0000"},
        {"IST-5:30", "fromutc", "HM", "+0530"},
        {"IST-5:30", "FROMLOCAL", "H", "-05"},
        {"IST-5:30", "FROMLOCAL", "SMH", "-053000"},
        {"XYZ+1:2:3:4", "FROMLOCAL", "HMS", "+010203"},
        {"AAA123", "FROMLOCAL", "H", "+23"},
        {"EST5EDT", "FROMLOCAL", "hm", "+"},
        {"EST5EDT", "FROMLOCAL", "", "+"},
    };
    ZoneSetting zone;
    for (const auto& c : cases) {
        zone.set(c.tz);
        EXPECT_EQ(time_zone_offset(c.direction, c.parts), c.out)
            << (c.tz ? c.tz : "(unset)") << " " << c.direction << " " << c.parts;
    }
}

// Zones with summer time follow the C library's rules for the moment asked
// about; a fixed offset answers the same all year.
TEST(TimeZoneOffset, SummerTimeAtTheMomentAskedAbout) {
    constexpr long long january = 1767225600;  // 2026-01-01 00:00 UTC
    constexpr long long july = 1782864000;     // 2026-07-01 00:00 UTC
    struct Case {
        const char* tz;
        const char* direction;
        const char* parts;
        const char* winter;
        const char* summer;
    } cases[] = {
        {"EST5EDT", "FROMLOCAL", "HMS", "+050000", "+040000"},
        {"EST5EDT", "FROMUTC", "HM", "-0500", "-0400"},
        {"CET-1CEST", "FROMUTC", "HM", "+0100", "+0200"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "FROMLOCAL", "HMS", "-010000", "-020000"},
        {"Europe/Berlin", "FROMUTC", "HM", "+0100", "+0200"},
        {"Australia/Lord_Howe", "FROMUTC", "HM", "+1100", "+1030"},
        {"Asia/Kolkata", "FROMUTC", "HM", "+0530", "+0530"},
        {"IST-5:30", "FROMUTC", "HM", "+0530", "+0530"},
    };
    ZoneSetting zone;
    for (const auto& c : cases) {
        zone.set(c.tz);
        EXPECT_EQ(time_zone_offset_at_utc(c.direction, c.parts, january), c.winter) << c.tz;
        EXPECT_EQ(time_zone_offset_at_utc(c.direction, c.parts, july), c.summer) << c.tz;
    }
    // Berlin's spring change (29 March 2026, 02:00 becomes 03:00) and autumn
    // change (25 October 2026, 03:00 becomes 02:00), in wall-clock seconds.
    zone.set("Europe/Berlin");
    constexpr long long spring = 1774749600;  // 2026-03-29 02:00 wall
    constexpr long long autumn = 1792893600;  // 2026-10-25 02:00 wall
    EXPECT_EQ(time_zone_offset_at_local("FROMUTC", "HM", spring - 1), "+0100");
    EXPECT_EQ(time_zone_offset_at_local("FROMUTC", "HM", spring + 1800), "+0100");  // skipped
    EXPECT_EQ(time_zone_offset_at_local("FROMUTC", "HM", spring + 3600), "+0200");
    EXPECT_EQ(time_zone_offset_at_local("FROMUTC", "HM", autumn - 1), "+0200");
    EXPECT_EQ(time_zone_offset_at_local("FROMUTC", "HM", autumn + 1800), "+0200");  // shown twice: the first
    EXPECT_EQ(time_zone_offset_at_local("FROMUTC", "HM", autumn + 3600), "+0100");
}
