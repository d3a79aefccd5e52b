// Standard output closed by its reader half-way, as a web server does when
// the browser goes away: the writing functions report the failure (or go on
// quietly where they cannot fail), the script keeps running with the
// default SIGPIPE action, and nothing hangs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "net/scripted_peer.h"
#include "rexx/rexx_harness.h"

using tavimor::test::ScriptedPeer;
using tavimor::test::child_env;
using tavimor::test::ReaderLeft;
using tavimor::test::run_with_reader_leaving;
using tavimor::test::read_file;
using tavimor::test::temp_dir;
using tavimor::test::write_script;

TEST(ClosedStandardOutput, WritersReportAndTheScriptGoesOn) {
    const std::string d = temp_dir();
    const std::string big(20 << 20, 'd');
    {
        std::ofstream f(d + "/download.bin", std::ios::binary);
        f << big;
    }
    ScriptedPeer daytime;
    daytime.send("60000 23-03-01 12:00:00 50 0 0 50.0 UTC(NIST) *\r\n").close();
    daytime.start();

    const std::string script = write_script(
        "closed.rexx",
        "parse arg d port\n"
        "big = copies('v', 5000000)\n"
        "r = returnbyhttp(d'/download.bin') returnbyhttp('VAR:big', 'big.txt') urlredirect('/next')\n"
        "r = r ntpdatetime('127.0.0.1:'port, 'S')\n"
        "call lineout d'/result', r\n"
        "call lineout d'/result'\n"
        "call cgiscripterror\n"
        "call lineout d'/result', 'not reached'\n");
    const auto t0 = std::chrono::steady_clock::now();
    const ReaderLeft e = run_with_reader_leaving({"/usr/bin/regina", script, d + " " + std::to_string(daytime.port())},
                                            child_env({{"TZ", "UTC0"}}), 100000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    daytime.finish();

    EXPECT_EQ(e.taken, 100000u);
    ASSERT_TRUE(WIFEXITED(e.status)) << "ended by signal " << (WIFSIGNALED(e.status) ? WTERMSIG(e.status) : 0);
    EXPECT_EQ(WEXITSTATUS(e.status), 0);
    EXPECT_LT(seconds, 20.0);
    EXPECT_EQ(read_file(d + "/result"), "1 1 0 20230301 12:00:00 20230301 12:00:00\n");
    EXPECT_EQ(read_file(d + "/download.bin"), big);
}
