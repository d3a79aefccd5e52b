// gmttimestamp and setdatetime called from REXX programs.  The clock is
// never set: every test here replaces the setting action, or runs without
// the right to set the clock.
#include <grp.h>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dates/date_pattern.h"
#include "platform/clock.h"
#include "rexx/rexx_harness.h"

using tavimor::test::rexx;
using tavimor::test::rexx_value;

namespace {

// Evaluates one REXX expression and gives its text. A syntax condition jumps to label t and comes
// back as SYNTAX and the error number, so a refused call can be compared like any other answer.
std::string value(const std::string& expression) {
    return rexx_value("signal on syntax name t; return " + expression + "\nt: return 'SYNTAX' rc");
}

// Sets an environment variable for one test and restores it afterwards.
class Setting {
public:
    // Remembers the value from before the test. The constructor itself changes nothing; that is
    // left to set.
    explicit Setting(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) saved_ = v;
    }
    // A variable that did not exist is removed again rather than left empty, since the two can
    // mean different things to a reader of the environment.
    ~Setting() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // May be called several times in one test. The saved value stays the one from construction,
    // and setenv copies the text, so v may be a temporary.
    void set(const std::string& v) { setenv(name_, v.c_str(), 1); }

private:
    // Only the pointer is kept, so the name must outlive the object; the uses here pass string
    // literals.
    const char* name_;
    // Empty when the variable was not set at construction, which differs from a variable set to
    // empty text.
    std::optional<std::string> saved_;
};

// Writes a clock reading in the layout of gmttimestamp. The GMT at the end is quoted text in the
// pattern; no zone conversion takes place here.
std::string stamp(const tavimor::platform::ClockTime& c) {
    return tavimor::dates::format_date_pattern("ddd, dd\"-\"mmmm\"-\"yyyy hh:nn:ss \"GMT\"",
                                             {c.year, c.month, c.day, c.hour, c.minute, c.second});
}

}  // namespace

TEST(GmtTimestamp, FixedTimesAndOffsets) {
    // The offset is added with its sign: 23:30 with +01 becomes 00:30 on the next day, and
    // 09:30:00 with -053015 becomes 03:59:45. Extra seconds come on top: 2592000 is 30 times
    // 86400, which moves 5 January to 4 February. Extra seconds that are no number, such as abc,
    // count as none.
    const std::pair<const char*, const char*> cases[] = {
        {"gmttimestamp('RESET')", "Thu, 01-January-1970 00:00:00 GMT"},
        {"gmttimestamp('reset', '-01')", "Wed, 31-December-1969 23:00:00 GMT"},
        {"gmttimestamp('05-01-2009 23:30:00', '+01')", "Tue, 06-January-2009 00:30:00 GMT"},
        {"gmttimestamp('05-01-2009 00:30:00', '-01')", "Sun, 04-January-2009 23:30:00 GMT"},
        {"gmttimestamp('05-01-2009 23:00:00', '+01')", "Tue, 06-January-2009 00:00:00 GMT"},
        {"gmttimestamp('05-01-2009 09:30:00', '+0530')", "Mon, 05-January-2009 15:00:00 GMT"},
        {"gmttimestamp('05-01-2009 09:30:00', '-053015')", "Mon, 05-January-2009 03:59:45 GMT"},
        {"gmttimestamp('31-12-2009 23:59:00', '+000000', 60)", "Fri, 01-January-2010 00:00:00 GMT"},
        {"gmttimestamp('05-01-2009 10:00:00', '', 'abc')", "Mon, 05-January-2009 10:00:00 GMT"},
        {"gmttimestamp('05-01-2009 10:00:00', , '-600')", "Mon, 05-January-2009 09:50:00 GMT"},
        {"gmttimestamp('05/01/2009T10:00:00', '+00', '+1')", "Mon, 05-January-2009 10:00:01 GMT"},
        // Up to 15 digits of extra seconds, leading zeros counted, the sign not.
        {"gmttimestamp('05-01-2009 10:00:00', '', '000000000000060')", "Mon, 05-January-2009 10:01:00 GMT"},
        {"gmttimestamp('05-01-2009 10:00:00', '', '-000000000000060')", "Mon, 05-January-2009 09:59:00 GMT"},
        // Extra seconds of several days move the date by all of them.
        {"gmttimestamp('05-01-2009 10:00:00', '', 2592000)", "Wed, 04-February-2009 10:00:00 GMT"},
        {"gmttimestamp('05-01-2009 10:00:00', '-01', -172800)",
         "Sat, 03-January-2009 09:00:00 GMT"},
        {"gmttimestamp('28-02-2008 23:00:00', '+02')", "Fri, 29-February-2008 01:00:00 GMT"},
        // Across the calendar change the date jumps; weekday names stay Gregorian.
        {"gmttimestamp('15-10-1582 00:30:00', '-01')", "Mon, 04-October-1582 23:30:00 GMT"},
    };
    for (auto [expression, expected] : cases) EXPECT_EQ(value(expression), expected) << expression;
}

TEST(GmtTimestamp, UnusableInputGivesEmptyText) {
    // An offset needs a sign and whole two-digit groups, so 0100, +1 and +01:00 are refused. One
    // time has the letter O in place of a zero. The row in year 0 would fall before the first day
    // once the hour is taken off. Sixteen digits of extra seconds are one too many even when most
    // are leading zeros.
    for (const char* expression : {
             "gmttimestamp('32-01-2009 10:00:00')",
             "gmttimestamp('05-01-2009 24:00:00')",
             "gmttimestamp('05-01-2009 10:60:00')",
             "gmttimestamp('05-01-2009 1O:00:00')",
             "gmttimestamp('05-01-2009')",
             "gmttimestamp('')",
             "gmttimestamp('05-01-2009 10:00:00', '0100')",
             "gmttimestamp('05-01-2009 10:00:00', '+1')",
             "gmttimestamp('05-01-2009 10:00:00', '+01:00')",
             "gmttimestamp('05-01-2009 10:00:00', 'x')",
             "gmttimestamp('01-01-0000 00:30:00', '-01')",
             "gmttimestamp('05-01-2009 10:00:00', '', '1234567890123456')",
             "gmttimestamp('05-01-2009 10:00:00', '', '0000000000000060')",
         })
        EXPECT_EQ(value(expression), "") << expression;
    // A call without arguments is an incorrect call, unlike unusable text, which gives an empty
    // answer.
    EXPECT_EQ(value("gmttimestamp()"), "SYNTAX 40");
}

TEST(GmtTimestamp, ZoneFromTz) {
    Setting tz("TZ");
    // In a TZ value the number is what must be added to local time to reach GMT, so 10:00 becomes
    // 15:00. The date is in January, so summer time plays no part.
    tz.set("EST5EDT");
    EXPECT_EQ(value("gmttimestamp('05-01-2009 10:00:00', 'tz')"),
              "Mon, 05-January-2009 15:00:00 GMT");
    // A negative number stands for a zone ahead of GMT: 03:00 less 5:30 is 21:30 on the day
    // before.
    tz.set("IST-5:30");
    EXPECT_EQ(value("gmttimestamp('05-01-2009 03:00:00', 'TZ')"),
              "Sun, 04-January-2009 21:30:00 GMT");
    tz.set("UTC");
    EXPECT_EQ(value("gmttimestamp('05-01-2009 03:00:00', 'TZ')"),
              "Mon, 05-January-2009 03:00:00 GMT");
}

TEST(GmtTimestamp, NowIsTheLocalClock) {
    // The second may change during the call, so the reading before it and the one after it are
    // both accepted.
    const auto before = tavimor::platform::local_clock();
    const std::string got = value("gmttimestamp('now')");
    const auto after = tavimor::platform::local_clock();
    EXPECT_TRUE(got == stamp(before) || got == stamp(after)) << got;
}

// Fixture that turns clock setting into lines of a log file. SetUp points the setting action at
// the file, a test calls setdatetime, and requests reads back what would have been set. The
// environment variable is restored when the fixture is destroyed.
class SetDateTime : public ::testing::Test {
protected:
    void SetUp() override {
        // The path must be known before the next line, which puts it into the action.
        log_ = tavimor::test::temp_dir() + "/clock.log";
        action_.set("record:" + log_);
    }
    // Reads the log afresh at each call. If no request was made and the file does not exist, the
    // loop ends at once and the list is empty, which is what the tests for refused values expect.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::ifstream f(log_);
        for (std::string line; std::getline(f, line);) lines.push_back(line);
        return lines;
    }
    // Uses the layout of a log line without its hundredths: the date and a blank fill positions 0
    // to 10, and the time starts at 11. The tests cut both texts at these places.
    static std::string clockline(const tavimor::platform::ClockTime& c) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                      c.hour, c.minute, c.second);
        return buf;
    }
    Setting action_{"TAVIMOR_SETCLOCK"};
    std::string log_;
};

TEST_F(SetDateTime, NothingGivenChangesNothing) {
    // Blank text counts as nothing given and answers 1 without a request, while a call with no
    // arguments at all is a syntax error.
    EXPECT_EQ(value("setdatetime('', '')"), "1");
    EXPECT_EQ(value("setdatetime('  ')"), "1");
    EXPECT_EQ(value("setdatetime()"), "SYNTAX 40");
    EXPECT_TRUE(requests().empty());
}

TEST_F(SetDateTime, DateKeepsTheTimeOfDay) {
    const auto before = tavimor::platform::local_clock();
    EXPECT_EQ(value("setdatetime(' 05-01-2009 ')"), "0");
    const auto after = tavimor::platform::local_clock();
    const auto lines = requests();
    // Must stop the test on failure, because the next lines index into the list.
    ASSERT_EQ(lines.size(), 1u);
    // Takes hh:mm:ss and leaves out the hundredths, which clockline does not write.
    const std::string when = lines[0].substr(11, 8);
    EXPECT_EQ(lines[0].substr(0, 11), "2009-01-05 ");
    EXPECT_TRUE(when == clockline(before).substr(11) || when == clockline(after).substr(11))
        << lines[0];
}

TEST_F(SetDateTime, TimeKeepsTheDate) {
    const auto before = tavimor::platform::local_clock();
    // An omitted date and an empty one, as in the next call, both mean that the current date
    // stays.
    EXPECT_EQ(value("setdatetime(, '10:20:30')"), "0");
    EXPECT_EQ(value("setdatetime('', '07.08')"), "0");  // no seconds given: 0
    const auto after = tavimor::platform::local_clock();
    const auto lines = requests();
    ASSERT_EQ(lines.size(), 2u);
    // Midnight may pass between the two calls, so the date of either reading will do for both
    // lines.
    for (const auto& line : lines)
        EXPECT_TRUE(line.substr(0, 11) == clockline(before).substr(0, 11) ||
                    line.substr(0, 11) == clockline(after).substr(0, 11))
            << line;
    EXPECT_EQ(lines[0].substr(11), "10:20:30.00");
    EXPECT_EQ(lines[1].substr(11), "07:08:00.00");
}

TEST_F(SetDateTime, DateAndTimeInOneRequest) {
    EXPECT_EQ(value("setdatetime('05/01/2009', ' 23.59.58')"), "0");
    // Comparing the whole list also shows that date and time went out together; two separate
    // requests would fail here.
    EXPECT_EQ(requests(), std::vector<std::string>{"2009-01-05 23:59:58.00"});
}

TEST_F(SetDateTime, RefusedValuesAnswerOne) {
    // In the last row the date is good and the time is not, and still nothing may be recorded: a
    // request is made whole or not at all.
    for (const char* expression : {
             "setdatetime('31-02-2009')",
             "setdatetime('01-13-2009')",
             "setdatetime('ab-01-2009')",
             "setdatetime('05-01-1969')",
             "setdatetime('', '25:00:00')",
             "setdatetime('', '10:61:00')",
             "setdatetime('', '1x:00:00')",
             "setdatetime('05-01-2009', '24:00:00')",
         })
        EXPECT_EQ(value(expression), "1") << expression;
    EXPECT_TRUE(requests().empty());
    // Now the values are good and the setting action itself refuses, which must give the same
    // answer 1.
    action_.set("refuse");
    EXPECT_EQ(value("setdatetime('05-01-2009', '10:00:00')"), "1");
}

// The real setting action, without the right to set the clock: the system
// refuses and the answer says so.  Runs in a child that gave up root and
// every capability, and only asks for the date the clock already shows.
TEST(SetDateTimeUnprivileged, SystemRefusalAnswersOne) {
    // Giving up root can't be undone in this process, so it happens in a child and the other tests
    // keep their rights. The child reports through its exit status and leaves with _exit, so that
    // it does not run the test program's exit handlers.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Loaded while still root: the build folder may be closed to the
        // user this child becomes, and the interpreter finds a library that
        // is loaded already by its name.
        if (geteuid() == 0 && dlopen(tavimor::test::readable_library().c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr)
            _exit(14);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(10);
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        std::ifstream status("/proc/self/status");
        // Starts as true so that a status file that can't be read, or one without the CapEff line,
        // leads to a skip and not to a try at the real clock.
        bool can_set = true;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("CapEff:", 0) == 0)
                can_set =
                    (std::stoull(line.substr(7), nullptr, 16) >> 25 & 1) != 0;  // CAP_SYS_TIME
        // The last guard before the real setting action: a child that could still set the clock
        // leaves here.
        if (geteuid() == 0 || can_set) _exit(11);
        // Removes any recording or refusing action inherited from the environment, which would
        // hide the system's own answer.
        unsetenv("TAVIMOR_SETCLOCK");
        const auto now = tavimor::platform::local_clock();
        char today[16];
        std::snprintf(today, sizeof today, "%02d-%02d-%04d", now.day, now.month, now.year);
        const auto r = rexx(std::string("return setdatetime('") + today + "')");
        // Exit status 0 means the expected refusal, 1 a refusal reported as success, 12 a failed
        // interpreter run and 13 some other answer.
        _exit(r.rc != 0 ? 12 : r.result == "1" ? 0 : r.result == "0" ? 1 : 13);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Statuses 10 and 11 mean that the child could not get rid of its rights, which says nothing
    // about the library. The others, including 14 for a library that did not load, go on to the
    // check below and fail it unless they are 0.
    if (WEXITSTATUS(status) == 10 || WEXITSTATUS(status) == 11)
        GTEST_SKIP() << "cannot run without the right to set the clock here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refusal reported as success";
}
