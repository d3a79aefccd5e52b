// Trees that change under a walk: while copydirectory, getdirectoryusage
// and deletedirectory walk a tree, another thread keeps deleting and
// re-creating its files and folders and taking away and giving back their
// permissions.  The walks run as an unprivileged user (permissions do not
// stop root) in a child interpreter; each result must be one the function
// documents, nothing may crash or hang, and the files nobody touched must
// come through whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "rexx/rexx_harness.h"

using tavimor::test::child_env;
using tavimor::test::read_file;
using tavimor::test::rexx_value;
using tavimor::test::run_process;
using tavimor::test::temp_dir;
using tavimor::test::write_file;
using tavimor::test::unprivileged_run;
using tavimor::test::write_shared_script;

namespace {

namespace fs = std::filesystem;

// A child process that keeps exchanging folder (a real folder) and spare
// (a link to a folder outside the tree) until it is stopped.
class Swapper {
public:
    Swapper(const std::string& folder, const std::string& spare) : pid_(::fork()) {
        if (pid_ == 0) {
            for (;;) ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
        }
    }
    ~Swapper() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

private:
    pid_t pid_;
};

std::string numbered(char letter, int i) {
    char name[8];
    std::snprintf(name, sizeof name, "%c%03d", letter, i);
    return name;
}

// A folder outside every tree with 200 files of 1,000 bytes; the tree
// holds a subfolder whose files have the same names, and a spare link
// to the protected folder beside the tree.
struct Attack {
    std::string dir = temp_dir(), protected_dir = dir + "/protected", tree = dir + "/tree",
                sub = tree + "/sub", spare = dir + "/spare";
    Attack() {
        fs::create_directory(protected_dir);
        for (int i = 0; i < 200; ++i) write_file(protected_dir + "/" + numbered('f', i), std::string(1000, 'p'));
    }
    void make_tree() const {
        std::error_code ec;
        fs::remove_all(tree, ec);
        fs::remove_all(spare, ec);
        fs::create_directories(sub);
        for (int i = 0; i < 20; ++i) write_file(sub + "/" + numbered('f', i), "s");
        fs::create_directory_symlink(protected_dir, spare);
    }
    std::size_t protected_files() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(protected_dir), fs::directory_iterator()));
    }
};

bool is_number(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

TEST(ChangingTree, WalksEndInDocumentedResults) {
    const std::string d = temp_dir();
    chmod(d.c_str(), 0777);
    const std::string src = d + "/src";
    // Files nobody touches, next to the ones that come and go.
    for (int i = 0; i < 5; ++i) {
        const std::string dir = src + "/keep" + std::to_string(i);
        fs::create_directories(dir);
        write_file(dir + "/stable.txt", "stable " + std::to_string(i));
        fs::create_directories(src + "/churn" + std::to_string(i) + "/deep");
    }
    for (const auto& e : fs::recursive_directory_iterator(src)) chmod(e.path().c_str(), 0777);
    chmod(src.c_str(), 0777);

    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    std::thread mutator([&] {
        for (unsigned n = 0; !stop; ++n) {
            const std::string dir = src + "/churn" + std::to_string(n % 5);
            std::error_code ec;
            switch (n % 6) {
            case 0:
                fs::create_directories(dir + "/deep", ec);
                for (int i = 0; i < 20; ++i) write_file(dir + "/deep/f" + std::to_string(i), std::string(1000, 'c'));
                chmod(dir.c_str(), 0777);
                chmod((dir + "/deep").c_str(), 0777);
                break;
            case 1: fs::remove_all(dir + "/deep", ec); break;
            case 2: chmod(dir.c_str(), 0000); break;
            case 3: chmod(dir.c_str(), 0777); break;
            case 4: chmod((dir + "/deep/f3").c_str(), 0000); break;
            case 5: fs::remove_all(dir, ec); break;
            }
            ++changes;
        }
    });

    const std::string script = write_shared_script("walk.rexx",
                                                   "parse arg d\n"
                                                   "out = ''\n"
                                                   "do i = 1 to 40\n"
                                                   "  t = d'/copy'i\n"
                                                   "  call createdirectory t\n"
                                                   "  out = out copydirectory(d'/src', t) getdirectoryusage(d'/src', 'SB')'.'"
                                                   " deletedirectory(t, 'FORCE')\n"
                                                   "end\n"
                                                   "say strip(out)\n");
    std::vector<std::string> argv = unprivileged_run({"/usr/bin/regina", script, d});
    argv.insert(argv.begin(), {"/usr/bin/timeout", "60"});
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = run_process(argv, child_env());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stop = true;
    mutator.join();

    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LT(seconds, 60.0);
    EXPECT_GT(changes.load(), 40);
    std::istringstream words(r.out);
    std::string copy, usage, del;
    int rounds = 0;
    // copydirectory: 0, 1, 3 or an error number of the probe; the usage a
    // number (the tree's root never goes away); deletedirectory: its codes.
    const std::set<std::string> delete_codes{"0", "1", "3", "4", "5", "16"};
    while (words >> copy >> usage >> del) {
        ++rounds;
        EXPECT_TRUE(is_number(copy)) << copy;
        ASSERT_FALSE(usage.empty());
        usage.pop_back();
        EXPECT_TRUE(is_number(usage)) << usage;
        EXPECT_TRUE(delete_codes.count(del) || is_number(del)) << del;
    }
    EXPECT_EQ(rounds, 40) << r.out;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(read_file(src + "/keep" + std::to_string(i) + "/stable.txt"), "stable " + std::to_string(i));
}

TEST(SwappedFolder, DeleteNeverLeavesItsTree) {
    // Root deletes a tree while a folder in it keeps turning into a link
    // to a protected folder and back.
    const Attack a;
    for (int round = 0; round < 200; ++round) {
        a.make_tree();
        {
            const Swapper swap(a.sub, a.spare);
            rexx_value("return deletedirectory(arg(1))", {a.tree});
        }
        ASSERT_EQ(a.protected_files(), 200u) << "round " << round;
    }
}

TEST(SwappedFolder, CopyAndUsageNeverLeaveTheirTree) {
    // What the tree really holds: 20 bytes, and the link's own few bytes
    // when it is one; a single protected file has 1,000.
    const Attack a;
    a.make_tree();
    const std::string copies = a.dir + "/copies";
    fs::create_directory(copies);
    std::string usages;
    {
        const Swapper swap(a.sub, a.spare);
        usages = rexx_value("parse arg tree, into\n"
                            "out = ''\n"
                            "do i = 1 to 100\n"
                            "  call createdirectory into'/'i\n"
                            "  call copydirectory tree, into'/'i\n"
                            "  out = out getdirectoryusage(tree, 'SB')\n"
                            "end\n"
                            "return out",
                            {a.tree, copies});
    }
    std::istringstream words(usages);
    std::string usage;
    int rounds = 0;
    for (; words >> usage; ++rounds) EXPECT_LT(std::stoul(usage), 1000u) << usages;
    EXPECT_EQ(rounds, 100);
    // No copy holds a byte of the protected folder.
    std::size_t copied = 0;
    for (const auto& e : fs::recursive_directory_iterator(copies)) {
        if (!e.is_regular_file() || e.is_symlink()) continue;
        ++copied;
        EXPECT_EQ(read_file(e.path().string()), "s") << e.path();
    }
    EXPECT_GT(copied, 0u);
    EXPECT_EQ(a.protected_files(), 200u);
}
