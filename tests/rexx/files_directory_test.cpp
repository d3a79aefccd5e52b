// Directory functions called from REXX on trees the tests build: creating
// paths, deleting and copying trees (read-only entries, links, capacities,
// probe failures) and adding up sizes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "rexx/rexx_harness.h"

using tavimor::test::read_file;
using tavimor::test::rexx_value;
using tavimor::test::temp_dir;
using tavimor::test::write_file;

namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type bits, which lets callers compare with plain octal values such as 0444. If lstat fails, the
// zeroed struct makes the answer 0.
mode_t mode_of(const std::string& path) {
    struct stat st{};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// These two go around a statement that sets rc. If the call raises a syntax condition, control
// jumps to the label and the answer is 'SYNTAX' with REXX's error number, 40 for an incorrect
// call; otherwise it is 'rc' and the function's result. The suffix begins with a newline to end
// the statement before it.
const char* const trap = "signal on syntax name trapped;";
const char* const trapped = "\nreturn 'rc' rc\ntrapped: return 'SYNTAX' rc";

// tree/a.txt, tree/.hidden, tree/sub/b.txt, tree/sub/deep/c.txt, tree/empty/
std::string make_tree(const std::string& base) {
    // The returned path has no final separator, so tests add one where they want to try that form.
    // The top level holds four entries, a number the probe test below counts on.
    const std::string t = base + "/tree";
    fs::create_directories(t + "/sub/deep");
    fs::create_directories(t + "/empty");
    write_file(t + "/a.txt", "alpha");
    write_file(t + "/.hidden", "h");
    write_file(t + "/sub/b.txt", std::string(3000, 'b'));
    // The explicit length keeps the NUL and the byte after it; built from the bare literal, the
    // string would end at "c".
    write_file(t + "/sub/deep/c.txt", std::string("c\0c", 3));
    return t;
}

// The path travels as an argument and is not pasted into the program text, so its characters need
// no REXX quoting.
std::string call1(const char* fn, const std::string& a) {
    return rexx_value(std::string("return ") + fn + "(arg(1))", {a});
}
std::string call2(const char* fn, const std::string& a, const std::string& b) {
    return rexx_value(std::string("return ") + fn + "(arg(1), arg(2))", {a, b});
}

}  // namespace

TEST(CreateDirectory, CreatesMissingLevels) {
    const std::string dir = temp_dir();
    EXPECT_EQ(call1("createdirectory", dir + "/a/b/c"), "0");
    EXPECT_TRUE(fs::is_directory(dir + "/a/b/c"));
    // This marker would vanish if a later call on the same path emptied or re-created the folder.
    write_file(dir + "/a/b/c/keep", "k");
    // Existing levels are left as they are, with or without a final separator.
    EXPECT_EQ(call1("createdirectory", dir + "/a/b/c"), "0");
    EXPECT_EQ(call1("createdirectory", dir + "/a/b/c/"), "0");
    EXPECT_EQ(call1("createdirectory", "/"), "0");
    EXPECT_EQ(read_file(dir + "/a/b/c/keep"), "k");

    write_file(dir + "/file", "f");
    // The current folder belongs to the whole process, so it is saved here and put back before the
    // remaining checks.
    const std::string cwd = fs::current_path();
    fs::current_path(dir);
    EXPECT_EQ(call1("createdirectory", "rel/x"), "0");
    EXPECT_TRUE(fs::is_directory(dir + "/rel/x"));
    fs::current_path(cwd);
    for (const std::string& bad : {dir + "/file", dir + "/file/x", std::string(), std::string("E:\\x")})
        EXPECT_EQ(call1("createdirectory", bad), "1") << bad;
    // One argument too many raises the syntax condition instead of giving a return code.
    EXPECT_EQ(rexx_value(std::string(trap) + "rc = createdirectory('a', 'b')" + trapped), "SYNTAX 40");
}

TEST(DeleteDirectory, RemovesTheWholeTree) {
    const std::string dir = temp_dir();
    const std::string t = make_tree(dir);
    EXPECT_EQ(call1("deletedirectory", t + "/"), "0");
    EXPECT_FALSE(fs::exists(t));
    EXPECT_TRUE(fs::exists(dir));
    // The tree is gone by now, so the same path answers 1 as a missing folder.
    EXPECT_EQ(call1("deletedirectory", t), "1");
    EXPECT_EQ(call1("deletedirectory", ""), "1");
    EXPECT_EQ(rexx_value(std::string(trap) + "rc = deletedirectory()" + trapped), "SYNTAX 40");
}

TEST(DeleteDirectory, ReadOnlyEntriesNeedForce) {
    const std::string dir = temp_dir();
    const std::string t = make_tree(dir);
    // The read-only entries sit at the deepest level. That a.txt at the top survives the refused
    // call shows that the whole tree is checked before anything is removed.
    chmod((t + "/sub/deep/c.txt").c_str(), 0444);
    chmod((t + "/sub/deep").c_str(), 0555);
    EXPECT_EQ(call1("deletedirectory", t), "5");
    // Nothing at all was deleted.
    EXPECT_EQ(read_file(t + "/a.txt"), "alpha");
    EXPECT_TRUE(fs::exists(t + "/sub/deep/c.txt"));
    // The blanks and lower case show that the option is accepted regardless of case and
    // surrounding spaces.
    EXPECT_EQ(call2("deletedirectory", t, " force "), "0");
    EXPECT_FALSE(fs::exists(t));
}

TEST(DeleteDirectory, LinksAreRemovedNotFollowed) {
    const std::string dir = temp_dir();
    const std::string t = make_tree(dir);
    fs::create_directories(dir + "/outside/inner");
    write_file(dir + "/outside/inner/o.txt", "outside");
    fs::create_directory_symlink(dir + "/outside", t + "/sub/to_outside");
    fs::create_symlink(dir + "/outside/inner/o.txt", t + "/file_link");
    EXPECT_EQ(call1("deletedirectory", t), "0");
    EXPECT_FALSE(fs::exists(t));
    EXPECT_EQ(read_file(dir + "/outside/inner/o.txt"), "outside");
    // A link given as the tree goes itself; what it points to stays.
    fs::create_directory_symlink(dir + "/outside", dir + "/link");
    EXPECT_EQ(call1("deletedirectory", dir + "/link"), "0");
    // symlink_status looks at the link itself, so a link left behind would be noticed even if its
    // target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/link")));
    EXPECT_EQ(read_file(dir + "/outside/inner/o.txt"), "outside");
}

TEST(DeleteDirectory, ProbeFailureDeletesNothing) {
    const std::string dir = temp_dir();
    write_file(dir + "/plain", "p");
    // The probe cannot be made inside a plain file: the system's error number.
    EXPECT_EQ(call1("deletedirectory", dir + "/plain"), std::to_string(ENOTDIR));
    EXPECT_TRUE(fs::exists(dir + "/plain"));
    // A file that happens to carry the probe's name is not the probe's to delete.
    const std::string t = make_tree(dir);
    fs::create_directory(dir + "/target");
    write_file(dir + "/target/$$$$$$$$.$$", "mine");
    EXPECT_EQ(call2("copydirectory", t, dir + "/target"), "0");
    EXPECT_EQ(read_file(dir + "/target/$$$$$$$$.$$"), "mine");
    // Five entries are the file that was already there plus a.txt, .hidden, sub and empty. A probe
    // file left behind under another name would make it six.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/target"), fs::directory_iterator()), 5);
}

TEST(DeleteDirectory, TreesBeyondTheListCapacity) {
    // 1,001 folders: the last one is never listed, so the start cannot be removed.
    const std::string dir = temp_dir();
    const std::string t = dir + "/wide";
    fs::create_directory(t);
    // With the start folder this makes 1,001 folders for a list of 1,000: the start and 999
    // subfolders fit, and one subfolder remains.
    for (int i = 0; i < 1000; ++i) fs::create_directory(t + "/d" + std::to_string(i));
    EXPECT_EQ(call1("deletedirectory", t), "16");
    std::size_t left = 0;
    // Counts what is left without naming it, because the order in which a folder lists its entries
    // is not fixed.
    for (const auto& e : fs::directory_iterator(t)) left += e.is_directory() ? 1 : 0;
    EXPECT_EQ(left, 1u);
}

TEST(CopyDirectory, CopiesTheTreeWithEmptyFolders) {
    const std::string dir = temp_dir();
    const std::string t = make_tree(dir);
    chmod((t + "/a.txt").c_str(), 0444);
    // Access and modification time are both set far in the past, so a copy that merely got the
    // current time could not pass the comparison below.
    timespec times[2] = {{1234567890, 0}, {1234567890, 0}};
    utimensat(AT_FDCWD, (t + "/sub/b.txt").c_str(), times, 0);
    fs::create_directory(dir + "/copy");
    // The old target is longer than "alpha" and read-only, so the copy has to replace it despite
    // its mode and leave none of its tail.
    write_file(dir + "/copy/a.txt", "old read-only target");
    chmod((dir + "/copy/a.txt").c_str(), 0444);

    // The third argument is accepted and not used.
    EXPECT_EQ(rexx_value("return copydirectory(arg(1), arg(2), 'x')", {t + "/", dir + "/copy/"}), "0");
    const std::string c = dir + "/copy";
    EXPECT_EQ(read_file(c + "/a.txt"), "alpha");
    EXPECT_EQ(mode_of(c + "/a.txt"), 0444u);
    EXPECT_EQ(read_file(c + "/.hidden"), "h");
    EXPECT_EQ(read_file(c + "/sub/b.txt"), std::string(3000, 'b'));
    EXPECT_EQ(fs::last_write_time(c + "/sub/b.txt"), fs::last_write_time(t + "/sub/b.txt"));
    EXPECT_EQ(read_file(c + "/sub/deep/c.txt"), std::string("c\0c", 3));
    EXPECT_TRUE(fs::is_directory(c + "/empty"));
}

TEST(CopyDirectory, LinksAreCopiedAsLinks) {
    const std::string dir = temp_dir();
    const std::string t = make_tree(dir);
    fs::create_directories(dir + "/outside");
    write_file(dir + "/outside/big.txt", "outside");
    fs::create_directory_symlink(dir + "/outside", t + "/dirlink");
    // read_symlink returns the stored text, so this link must arrive as "a.txt" and not as an
    // absolute path; in the copy it then leads to the copied a.txt.
    fs::create_symlink("a.txt", t + "/rel_link");
    fs::create_directory(dir + "/copy");
    EXPECT_EQ(call2("copydirectory", t, dir + "/copy"), "0");
    EXPECT_TRUE(fs::is_symlink(dir + "/copy/dirlink"));
    EXPECT_EQ(fs::read_symlink(dir + "/copy/dirlink"), fs::path(dir + "/outside"));
    EXPECT_EQ(fs::read_symlink(dir + "/copy/rel_link"), fs::path("a.txt"));
}

TEST(CopyDirectory, FailureCodes) {
    const std::string dir = temp_dir();
    const std::string t = make_tree(dir);
    write_file(dir + "/plain", "p");
    // The target exists in both calls, so the 3 comes from the source: once missing, once a plain
    // file.
    EXPECT_EQ(call2("copydirectory", dir + "/missing", dir), "3");
    EXPECT_EQ(call2("copydirectory", dir + "/plain", dir), "3");
    // The target must exist: the probe's error number.
    EXPECT_EQ(call2("copydirectory", t, dir + "/nowhere"), std::to_string(ENOENT));
    EXPECT_FALSE(fs::exists(dir + "/nowhere"));
    // Into itself or below itself.
    EXPECT_EQ(call2("copydirectory", t, t), "1");
    EXPECT_EQ(call2("copydirectory", t, t + "/sub"), "1");
    // A folder sub/sub would be the first trace of a copy begun inside its own source.
    EXPECT_FALSE(fs::exists(t + "/sub/sub"));
    // A folder that cannot be made where a file stands.
    fs::create_directory(dir + "/c1");
    write_file(dir + "/c1/sub", "file in the way");
    EXPECT_EQ(call2("copydirectory", t, dir + "/c1"), "1");
    // The blocked folder ends the copy before a.txt from the top level has been written.
    EXPECT_FALSE(fs::exists(dir + "/c1/a.txt"));
    EXPECT_EQ(rexx_value(std::string(trap) + "rc = copydirectory('a')" + trapped), "SYNTAX 40");
}

TEST(CopyDirectory, FailedWriteAnswersOne) {
    const std::string dir = temp_dir();
    fs::create_directories(dir + "/src");
    fs::create_directories(dir + "/dst");
    write_file(dir + "/src/big", std::string(50000, 'z'));
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the function can report.
    const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    // Lowering just the soft limit allows an unprivileged process to raise it again afterwards. At
    // 4,096 bytes the 50,000-byte file cannot be written whole.
    lim.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &lim);
    // The answer is kept and checked after the limit and the handler are restored, so the limit
    // cannot affect the test's own output.
    const std::string r = call2("copydirectory", dir + "/src", dir + "/dst");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r, "1");
}

TEST(GetDirectoryUsage, SumsSizes) {
    const std::string dir = temp_dir();
    const std::string d = dir + "/u";
    fs::create_directories(d + "/sub");
    fs::create_directories(d + "/.hiddendir");
    fs::create_directories(d + "/rodir");
    write_file(d + "/one", std::string(1000, '1'));
    write_file(d + "/.two", std::string(1500, '2'));
    write_file(d + "/sub/s", std::string(100, 's'));
    write_file(d + "/.hiddendir/h", std::string(7, 'h'));
    write_file(d + "/rodir/r", std::string(9, 'r'));
    chmod((d + "/rodir").c_str(), 0555);
    // Without B the sum is in whole units of 1,024 bytes, rounded down: 1000 + 1500 = 2500 gives
    // 2. S adds the 100 bytes in sub to make 2600, still 2 in those units. The 7 and 9 bytes in
    // the other two folders stay out, while the hidden file .two is counted.
    struct Case {
        const char* options;
        const char* expected;
    } cases[] = {
        {"", "2"}, {"B", "2500"}, {"b", "2500"},
        // Hidden and read-only folders are not descended into.
        {"SB", "2600"}, {"s", "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(call2("getdirectoryusage", d, c.options), c.expected) << c.options;
    EXPECT_EQ(call1("getdirectoryusage", d), "2");
    // A missing folder answers an empty string, which a caller can tell apart from a total of 0.
    EXPECT_EQ(call1("getdirectoryusage", dir + "/missing"), "");
    // Write permission is given back so that a user other than root can remove the file inside.
    chmod((d + "/rodir").c_str(), 0755);
    EXPECT_EQ(rexx_value(std::string(trap) + "rc = getdirectoryusage()" + trapped), "SYNTAX 40");
}

TEST(GetDirectoryUsage, SixtyFourBitTotals) {
    const std::string dir = temp_dir();
    const int fd = open((dir + "/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    // 3 * 2^30 = 3221225472 is past the signed 32-bit maximum of 2147483647, and the LL suffix
    // keeps the shift itself from overflowing. The file is all hole, so the expected total is its
    // reported length and not the disk space it takes up.
    ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
    close(fd);
    EXPECT_EQ(call2("getdirectoryusage", dir, "B"), "3221225472");
    // 3221225472 / 1024 = 3145728.
    EXPECT_EQ(call1("getdirectoryusage", dir), "3145728");
}

TEST(GetDirectoryUsage, ListCapacity) {
    // 500 subfolders of one byte each: the start and 499 of them are listed.
    const std::string dir = temp_dir();
    for (int i = 0; i < 500; ++i) {
        const std::string s = dir + "/d" + std::to_string(i);
        fs::create_directory(s);
        write_file(s + "/f", "x");
    }
    // The start folder holds no files of its own, so the sum equals the number of subfolders
    // listed. The one beyond the capacity is left out of the total without an error answer.
    EXPECT_EQ(call2("getdirectoryusage", dir, "SB"), "499");
}
