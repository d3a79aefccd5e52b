// Local-time offsets from the C library's zone rules, checked against
// Python's zoneinfo: gmttimestamp with 'TZ' for wall-clock times over two
// years (summer-time changes and the hours around them included), in
// named zones, POSIX zones with rules and /etc/localtime; and the mail
// Date line of the moment it is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "net/smtp_peer_scripts.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

// Wall-clock times "dd-mm-yyyy hh:nn:ss" in 2025 and 2026 (every 61 hours
// and 7 minutes, and every 20 minutes within two hours of each change of
// the reference zone) with what Python's zoneinfo makes of them in GMT, one
// "time|timestamp" line each.
std::string reference_lines(const std::string& zone) {
    const std::string program = R"PY(
import sys, zoneinfo, datetime as d
z = zoneinfo.ZoneInfo(sys.argv[1])
utc = d.timezone.utc
times = []
t = d.datetime(2025, 1, 1, 0, 13, 5)
while t.year < 2027:
    times.append(t)
    t += d.timedelta(hours=61, minutes=7)
# the wall times around each change of offset
u = d.datetime(2025, 1, 1, tzinfo=utc)
prev = u.astimezone(z).utcoffset()
while u.year < 2027:
    u += d.timedelta(minutes=30)
    off = u.astimezone(z).utcoffset()
    if off != prev:
        wall = (u + prev).replace(tzinfo=None)
        for m in range(-120, 121, 20):
            times.append(wall + d.timedelta(minutes=m))
        prev = off
for t in times:
    g = t.replace(tzinfo=z).astimezone(utc)
    print(t.strftime('%d-%m-%Y %H:%M:%S') + '|' + g.strftime('%a, %d-%B-%Y %H:%M:%S GMT'))
)PY";
    const auto r = run_process({"/usr/bin/python3", "-c", program, zone}, tool_env());
    EXPECT_EQ(r.exit_code, 0) << zone;
    return r.out;
}

// gmttimestamp(time, 'TZ') for every line of lines, in a fresh interpreter
// run by prefix + regina with the given environment; the answers, one a line.
std::string library_lines(const std::string& lines, const std::map<std::string, std::string>& env,
                          const std::vector<std::string>& prefix = {}) {
    static const std::string script = write_shared_script("zones.rexx", R"(
do while lines()
  parse pull when '|' .
  if when = '' then leave
  say when'|'gmttimestamp(when, 'TZ')
end
)");
    std::vector<std::string> argv = prefix;
    argv.push_back("/usr/bin/regina");
    argv.push_back(script);
    const auto r = run_process(argv, env, lines);
    EXPECT_EQ(r.exit_code, 0);
    return r.out;
}

// The lines that differ, at most a few, for the failure message.
std::string differences(const std::string& want, const std::string& got) {
    std::istringstream a(want), b(got);
    std::string x, y, out;
    int shown = 0;
    while (std::getline(a, x) && shown < 5) {
        if (!std::getline(b, y)) y = "(nothing)";
        if (x != y) out += "want " + x + "\n got " + y + "\n", ++shown;
    }
    return out;
}

}  // namespace

TEST(TimeZones, GmtTimestampFollowsTheZoneRulesAllYear) {
    struct Case {
        const char* tz;         // the setting
        const char* reference;  // the zone Python reads for it
    } cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {"America/New_York", "America/New_York"},
        {"Asia/Kolkata", "Asia/Kolkata"},
        {"Australia/Lord_Howe", "Australia/Lord_Howe"},
        {"EST5EDT", "EST5EDT"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Berlin"},
        {"UTC0", "UTC"},
    };
    for (const auto& c : cases) {
        const std::string want = reference_lines(c.reference);
        ASSERT_GT(want.size(), 300u * 30) << c.reference;
        const std::string got = library_lines(want, child_env({{"TZ", c.tz}}));
        EXPECT_TRUE(got == want) << c.tz << "\n" << differences(want, got);
    }
}

TEST(TimeZones, WithoutTzTheMachinesZoneFileCounts) {
    // /etc/localtime replaced by a zone file in a mount namespace of the
    // script's own, so the machine's setting is not touched.
    const std::string probe = run_process({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/true"},
                                          tool_env()).exit_code == 0
                                  ? "ok"
                                  : "";
    if (probe.empty()) GTEST_SKIP() << "no private mount namespace here (needs root)";
    const std::string want = reference_lines("America/New_York");
    auto env = child_env();
    env.erase("TZ");
    const std::string got =
        library_lines(want, env,
                      {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                       "mount --bind /usr/share/zoneinfo/America/New_York /etc/localtime && exec \"$@\"", "sh"});
    EXPECT_TRUE(got == want) << differences(want, got);
}

TEST(TimeZones, MailDateLineCarriesTheOffsetOfTheMoment) {
    for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "America/New_York"}) {
        ::setenv("TZ", zone, 1);
        ScriptedPeer peer;
        accepting_relay(peer, "web@site.test", {"ann@dest.test"});
        peer.start();
        const std::string status =
            run_sendsmtp("text = 'hello'", relay_arg(peer) + ", 'web@site.test', 'ann@dest.test', 'Zones', 'text'");
        const std::string seen = peer.finish();
        // What the zone's rules say now, read after the message was written.
        const auto now = run_process({"/usr/bin/python3", "-c",
                                      "import zoneinfo,datetime as d;"
                                      "print(d.datetime.now(zoneinfo.ZoneInfo('" + std::string(zone) +
                                          "')).strftime('%d %b %Y %H:%M %z'))"},
                                     tool_env());
        ::unsetenv("TZ");
        EXPECT_EQ(status, "0");
        const std::string want = now.out.substr(0, now.out.size() - 1);  // "25 Dec 2026 09:15 +0100"
        std::smatch m;
        const std::regex date(R"(Date: \w\w\w, (\d\d \w\w\w \d{4} \d\d:\d\d):\d\d ([+-]\d{4})\r\n)");
        ASSERT_TRUE(std::regex_search(seen, m, date)) << seen;
        EXPECT_EQ(m[2].str(), want.substr(want.size() - 5)) << zone;
        // The wall time too (a minute may have turned between the two).
        EXPECT_EQ(m[1].str().substr(0, 11), want.substr(0, 11)) << zone;
    }
}
