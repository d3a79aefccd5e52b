// Whole-file functions called from REXX: byte-exact reading and writing,
// renaming, copying with attributes and times, deleting, and the path check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "rexx/rexx_harness.h"

using tavimor::test::read_file;
using tavimor::test::rexx;
using tavimor::test::rexx_value;
using tavimor::test::temp_dir;
using tavimor::test::write_file;

namespace {

namespace fs = std::filesystem;

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

mode_t mode_of(const std::string& path) {
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

timespec mtime_of(const std::string& path) {
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

void set_mtime(const std::string& path, time_t seconds, long nanos) {
    timespec t[2] = {{seconds, nanos}, {seconds, nanos}};
    utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// Entries of a folder other than the ones named, to catch stray temporary files.
std::size_t entry_count(const std::string& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

const char* const trap = "signal on syntax name trapped;";
const char* const trapped = "\nreturn 'rc' rc\ntrapped: return 'SYNTAX' rc";

// Lowers the file-size limit for the scope, so writes past it fail as a full
// disk would (the signal that would kill the process is ignored).
struct FileSizeLimit {
    rlimit old{};
    sighandler_t old_handler;
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_handler);
    }
};

}  // namespace

TEST(GetFileWriteToFile, ContentSurvivesByteForByte) {
    const std::string dir = temp_dir();
    struct Case {
        const char* what;
        std::string content;
        const char* expected;  // getfile, writetofile, length
    } cases[] = {
        {"empty file", "", "0 1 0"},
        {"two full blocks and a part", std::string(2500, 'x'), "0 0 2500"},
        {"NUL bytes and CR LF", std::string("a\0b\r\nc\r\n\0\0\n\r", 12), "0 0 12"},
        {"several megabytes of any bytes", random_bytes(5 * 1024 * 1024 + 7, 1), "0 0 5242887"},
    };
    for (const auto& c : cases) {
        const std::string in = dir + "/in.bin", out = dir + "/out.bin";
        write_file(in, c.content);
        fs::remove(out);
        EXPECT_EQ(rexx_value("a = getfile(arg(1), 'v'); b = writetofile(arg(2), 'V'); return a b length(v)",
                             {in, out}),
                  c.expected)
            << c.what;
        EXPECT_TRUE(read_file(out) == c.content) << c.what;
    }
    // Writing never leaves its temporary file behind.
    EXPECT_EQ(entry_count(dir), 2u);
}

TEST(GetFile, RefusalsLeaveTheVariableAlone) {
    const std::string dir = temp_dir();
    fs::create_directory(dir + "/sub");
    for (const std::string& name : {std::string(), dir + "/missing.txt", dir + "/nodir/x.txt",
                                   std::string("C:\\CONFIG.SYS"), dir + "/sub"}) {
        EXPECT_EQ(rexx_value("v = 'old'; r = getfile(arg(1), 'v'); return r v", {name}), "1 old") << name;
    }
    // A name relative to the current folder is taken as it stands.
    const std::string cwd = fs::current_path();
    fs::current_path(dir);
    write_file(dir + "/rel.txt", "relative");
    EXPECT_EQ(rexx_value("r = getfile('rel.txt', 'v'); return r v"), "0 relative");
    // The size a file reports is no limit on what is read.
    EXPECT_EQ(rexx_value("r = getfile('/proc/version', 'v'); return r (v = arg(1))", {read_file("/proc/version")}),
              "0 1");
    fs::current_path(cwd);
    // A file held by a writer's exclusive lock cannot be read meanwhile.
    const int fd = open((dir + "/rel.txt").c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(rexx_value("return getfile(arg(1), 'v')", {dir + "/rel.txt"}), "1");
    close(fd);
}

TEST(WriteToFile, ReplacesWholeOrNotAtAll) {
    const std::string dir = temp_dir();
    const std::string f = dir + "/data.txt";

    // Unset and empty variables leave an empty file and answer 1.
    write_file(f, "old");
    EXPECT_EQ(rexx_value("drop nosuch; return writetofile(arg(1), 'nosuch')", {f}), "1");
    EXPECT_TRUE(fs::exists(f) && fs::file_size(f) == 0);

    // A shorter value leaves nothing of the longer old content; the old
    // file's permissions stay.
    write_file(f, std::string(100, 'o'));
    chmod(f.c_str(), 0640);
    EXPECT_EQ(rexx_value("v = 'new'; return writetofile(arg(1), 'v')", {f}), "0");
    EXPECT_EQ(read_file(f), "new");
    EXPECT_EQ(mode_of(f), 0640u);

    // A read-only file is not replaced.
    chmod(f.c_str(), 0444);
    EXPECT_EQ(rexx_value("v = 'other'; return writetofile(arg(1), 'v')", {f}), "1");
    EXPECT_EQ(read_file(f), "new");
    chmod(f.c_str(), 0644);

    // Through a link the link's file gets the content and the link stays.
    const std::string link = dir + "/link.txt";
    fs::create_symlink(f, link);
    EXPECT_EQ(rexx_value("v = 'via link'; return writetofile(arg(1), 'v')", {link}), "0");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(f), "via link");

    // Refused names: empty, a drive, a folder that does not exist, a folder itself.
    for (const std::string& name : {std::string(), std::string("D:\\x.txt"), dir + "/no/x.txt", dir})
        EXPECT_EQ(rexx_value("v = 'x'; return writetofile(arg(1), 'v')", {name}), "1") << name;
    EXPECT_EQ(entry_count(dir), 2u);
}

TEST(WriteToFile, FailedWriteKeepsTheOldFile) {
    const std::string dir = temp_dir();
    const std::string f = dir + "/keep.txt";
    write_file(f, "good content");
    std::string r;
    {
        FileSizeLimit limit(4096);
        r = rexx_value("v = copies('x', 10000); return writetofile(arg(1), 'v')", {f});
    }
    EXPECT_EQ(r, "1");
    EXPECT_EQ(read_file(f), "good content");
    EXPECT_EQ(entry_count(dir), 1u);
}

TEST(RenameFile, MovesButNeverReplaces) {
    const std::string dir = temp_dir();
    fs::create_directory(dir + "/other");
    write_file(dir + "/a", "A");
    write_file(dir + "/b", "B");
    EXPECT_EQ(rexx_value("return renamefile(arg(1), arg(2))", {dir + "/a", dir + "/b"}), "1");
    EXPECT_EQ(read_file(dir + "/a"), "A");
    EXPECT_EQ(read_file(dir + "/b"), "B");
    EXPECT_EQ(rexx_value("return renamefile(arg(1), arg(2))", {dir + "/a", dir + "/other/c"}), "0");
    EXPECT_EQ(read_file(dir + "/other/c"), "A");
    EXPECT_FALSE(fs::exists(dir + "/a"));
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"", dir + "/x"},
                                   {dir + "/b", ""},
                                   {dir + "/missing", dir + "/x"},
                                   {"Q:\\b", dir + "/x"}})
        EXPECT_EQ(rexx_value("return renamefile(arg(1), arg(2))", {from, to}), "1") << from << " " << to;
    EXPECT_EQ(rexx_value(std::string(trap) + "rc = renamefile('a', 'b', 'c')" + trapped), "SYNTAX 40");
}

TEST(DeleteFile, DeletesOnlyWritableFiles) {
    const std::string dir = temp_dir();
    write_file(dir + "/f", "x");
    write_file(dir + "/ro", "x");
    chmod((dir + "/ro").c_str(), 0444);
    fs::create_directory(dir + "/d");
    EXPECT_EQ(rexx_value("return deletefile(arg(1))", {dir + "/f"}), "0");
    EXPECT_FALSE(fs::exists(dir + "/f"));
    for (const std::string& name : {dir + "/f", dir + "/ro", dir + "/d", std::string()})
        EXPECT_EQ(rexx_value("return deletefile(arg(1))", {name}), "1") << name;
    EXPECT_TRUE(fs::exists(dir + "/ro"));
    EXPECT_TRUE(fs::exists(dir + "/d"));
    EXPECT_EQ(rexx_value(std::string(trap) + "rc = deletefile()" + trapped), "SYNTAX 40");
}

TEST(CopyFile, CarriesContentTimeAndAttributes) {
    const std::string dir = temp_dir();
    const std::string src = dir + "/src.bin", dst = dir + "/dst.bin";
    const std::string content = random_bytes(100000, 2);
    write_file(src, content);
    set_mtime(src, 1000000000, 123456789);
    chmod(src.c_str(), 0444);
    // The target is read-only and hidden-style; it is replaced all the same.
    write_file(dst, "old target that is longer than nothing");
    chmod(dst.c_str(), 0400);

    EXPECT_EQ(rexx_value("return copyfile(arg(1), arg(2))", {src, dst}), "0");
    EXPECT_TRUE(read_file(dst) == content);
    EXPECT_EQ(mode_of(dst), 0444u);
    EXPECT_EQ(mtime_of(dst).tv_sec, 1000000000);
    EXPECT_EQ(mtime_of(dst).tv_nsec, 123456789);

    // A target ending in a separator is a folder: the source's name is added.
    fs::create_directory(dir + "/into");
    EXPECT_EQ(rexx_value("return copyfile(arg(1), arg(2))", {src, dir + "/into/"}), "0");
    EXPECT_TRUE(read_file(dir + "/into/src.bin") == content);

    // Files that report a size of 0 but have content are copied whole.
    EXPECT_EQ(rexx_value("return copyfile('/proc/version', arg(1))", {dir + "/version"}), "0");
    EXPECT_EQ(read_file(dir + "/version"), read_file("/proc/version"));
    EXPECT_FALSE(read_file(dir + "/version").empty());

    // A missing source is no failure and creates nothing.
    EXPECT_EQ(rexx_value("return copyfile(arg(1), arg(2))", {dir + "/none", dir + "/none2"}), "0");
    EXPECT_FALSE(fs::exists(dir + "/none2"));
}

TEST(CopyFile, NeverLosesTheSource) {
    const std::string dir = temp_dir();
    const std::string src = dir + "/s.txt";
    write_file(src, "precious");
    // Onto itself, directly or through a link.
    fs::create_symlink(src, dir + "/alias");
    EXPECT_EQ(rexx_value("return copyfile(arg(1), arg(1))", {src}), "1");
    EXPECT_EQ(rexx_value("return copyfile(arg(1), arg(2))", {src, dir + "/alias"}), "1");
    EXPECT_EQ(read_file(src), "precious");

    // A target another opener holds is not touched; a locked source is skipped.
    write_file(dir + "/held", "held");
    const int fd = open((dir + "/held").c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(rexx_value("return copyfile(arg(1), arg(2))", {src, dir + "/held"}), "1");
    EXPECT_EQ(read_file(dir + "/held"), "held");
    EXPECT_EQ(rexx_value("return copyfile(arg(1), arg(2))", {dir + "/held", dir + "/t"}), "0");
    EXPECT_FALSE(fs::exists(dir + "/t"));
    close(fd);

    // A write that fails part way answers 1.
    write_file(dir + "/big", std::string(20000, 'b'));
    FileSizeLimit limit(4096);
    EXPECT_EQ(rexx_value("return copyfile(arg(1), arg(2))", {dir + "/big", dir + "/big2"}), "1");
}

TEST(CopyFile, StemOfSources) {
    const std::string dir = temp_dir();
    fs::create_directory(dir + "/to");
    write_file(dir + "/one.txt", "1");
    write_file(dir + "/two.txt", "22");
    const std::string program =
        "s.0 = 3; s.1 = arg(1)'/one.txt'; s.2 = arg(1)'/missing.txt'; s.3 = arg(1)'/two.txt';"
        "return copyfile('s.', arg(2))";
    // The target folder is given without a final separator.
    EXPECT_EQ(rexx_value(program, {dir, dir + "/to"}), "0");
    EXPECT_EQ(read_file(dir + "/to/one.txt"), "1");
    EXPECT_EQ(read_file(dir + "/to/two.txt"), "22");
    EXPECT_EQ(entry_count(dir + "/to"), 2u);
    // A missing target folder or a count that is not a whole number copies nothing.
    EXPECT_EQ(rexx_value(program, {dir, dir + "/nofolder"}), "1");
    EXPECT_FALSE(fs::exists(dir + "/nofolder"));
    fs::remove_all(dir + "/to");
    fs::create_directory(dir + "/to");
    EXPECT_EQ(rexx_value("s.0 = 'two'; s.1 = arg(1)'/one.txt'; return copyfile('s.', arg(2))", {dir, dir + "/to"}),
              "1");
    EXPECT_EQ(entry_count(dir + "/to"), 0u);
    // The count is trimmed; past 2^31 - 1 it is refused, however it reads.
    EXPECT_EQ(rexx_value("s.0 = 2147483648; s.1 = arg(1)'/one.txt'; return copyfile('s.', arg(2))", {dir, dir + "/to"}),
              "1");
    EXPECT_EQ(entry_count(dir + "/to"), 0u);
    EXPECT_EQ(rexx_value("s.0 = ' +1 '; s.1 = arg(1)'/one.txt'; return copyfile('s.', arg(2))", {dir, dir + "/to"}),
              "0");
    EXPECT_EQ(entry_count(dir + "/to"), 1u);
    EXPECT_EQ(rexx_value(std::string(trap) + "rc = copyfile('a')" + trapped), "SYNTAX 40");
}
