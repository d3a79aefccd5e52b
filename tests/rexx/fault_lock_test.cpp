// Locks under attack: a reader while another process keeps rewriting the
// file, a writer while someone holds a lock for as long as they like (a
// slow download), and the web server's SIGTERM to a script that waits.
// Scripts run as separate interpreter processes, as concurrent CGI
// requests do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A lock held by this test process, as another program would hold it.
class HeldLock {
public:
    HeldLock(const std::string& path, int how) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, how | LOCK_NB), 0);
    }
    ~HeldLock() { ::close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

}  // namespace

TEST(LockedFiles, ReadsDuringRewritesAllSucceedWhole) {
    // One process rewrites the file as fast as it can; every read of
    // another process must answer 0 and give one of the two whole contents.
    const std::string dir = temp_dir();
    const std::string file = dir + "/page.html";
    write_file(file, std::string(100000, 'A'));
    const std::string writer = write_script("writer.rexx",
                                            "parse arg f\n"
                                            "a = copies('A', 100000); b = copies('B', 120000)\n"
                                            "do i = 1 to 200000\n"
                                            "  if i // 2 then call writetofile f, 'b'\n"
                                            "  else call writetofile f, 'a'\n"
                                            "end\n");
    const std::string reader = write_script("reader.rexx",
                                            "parse arg f\n"
                                            "a = copies('A', 100000); b = copies('B', 120000)\n"
                                            "failed = 0; partial = 0; seen_a = 0; seen_b = 0\n"
                                            // 300 reads at least, more while the writer has not
                                            // yet been seen at work (a loaded machine starts it late)
                                            "do n = 1 to 20000 until n >= 300 & seen_a & seen_b\n"
                                            "  if getfile(f, 'c') <> 0 then failed = failed + 1\n"
                                            "  else if c == a then seen_a = 1\n"
                                            "  else if c == b then seen_b = 1\n"
                                            "  else partial = partial + 1\n"
                                            "end\n"
                                            "say failed partial seen_a seen_b\n");
    const std::string command = "/usr/bin/regina '" + writer + "' '" + file + "' & w=$!; sleep 0.3; " +
                                "/usr/bin/regina '" + reader + "' '" + file + "'; kill $w; wait $w 2>/dev/null; true";
    const auto r = run_process({"/bin/sh", "-c", command}, child_env());
    // No failed and no partial read; both contents were seen, so the
    // writer really was at work meanwhile.
    EXPECT_EQ(r.out, "0 0 1 1\n");
}

TEST(LockedFiles, WaitsForAHeldLockEndWithTheFailureStatus) {
    // With TAVIMOR_LOCK_TIMEOUT=1 each call gives up after about a second.
    const std::string dir = temp_dir();
    const std::string store = dir + "/store.txt";
    write_file(store, "N: old\r\n");
    const std::string script = write_script("calls.rexx",
                                            "parse arg f\n"
                                            "v = 'new'\n"
                                            "say settextstring(f, 'N', 'v') addtextstring(f, 'M', 'v')"
                                            " gettextstring(f, 'N') getfile(f, 'c')\n");
    const auto env = child_env({{"TAVIMOR_LOCK_TIMEOUT", "1"}});
    {
        // A slow download holds a shared lock: the writers give up.
        const HeldLock download(store, LOCK_SH);
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = run_process({"/usr/bin/timeout", "-k", "5", "30", "/usr/bin/regina", script, store}, env);
        const double took = seconds_since(t0);
        EXPECT_EQ(r.out, "1 1 0 0\n");
        EXPECT_GT(took, 1.8);
        EXPECT_LT(took, 8.0);
    }
    {
        // A writer that rewrites in place holds an exclusive lock: the
        // readers give up too, and nothing was changed meanwhile.
        const HeldLock rewrite(store, LOCK_EX);
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = run_process({"/usr/bin/timeout", "-k", "5", "30", "/usr/bin/regina", script, store}, env);
        const double took = seconds_since(t0);
        EXPECT_EQ(r.out, "1 1 1 1\n");
        EXPECT_GT(took, 3.8);
        EXPECT_LT(took, 12.0);
    }
    EXPECT_EQ(read_file(store), "N: old\r\n");
}

TEST(LockedFiles, SigtermEndsAWaitingWriter) {
    // The web server gives up on a request and sends SIGTERM; the script,
    // waiting for a lock that will not come free for a minute, must end.
    const std::string dir = temp_dir();
    const std::string store = dir + "/store.txt";
    write_file(store, "N: old\r\n");
    const std::string script = write_script("set.rexx", "parse arg f\nv = 'new'\nsay settextstring(f, 'N', 'v')\n");
    const HeldLock download(store, LOCK_SH);
    const std::string command = "/usr/bin/regina '" + script + "' '" + store + "' & p=$!; sleep 1; kill -TERM $p; " +
                                "( sleep 15; kill -KILL $p ) >/dev/null 2>&1 & k=$!; wait $p; echo $?; kill $k";
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = run_process({"/bin/sh", "-c", command}, child_env({{"TAVIMOR_LOCK_TIMEOUT", "60"}}));
    EXPECT_EQ(r.out, "143\n");  // ended by SIGTERM, printing nothing
    EXPECT_LT(seconds_since(t0), 5.0);
    EXPECT_EQ(read_file(store), "N: old\r\n");
}
