// A full disk under the writing functions: /dev/full, and a small tmpfs the
// test mounts (skipped where mounting is not allowed) that is filled up to
// its last few kilobytes.  Every writer reports "1" (or its failure code),
// and no file that was there before is lost or cut short.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "rexx/rexx_harness.h"

using tavimor::test::read_file;
using tavimor::test::rexx_value;
using tavimor::test::temp_dir;
using tavimor::test::write_file;
using tavimor::test::child_env;
using tavimor::test::run_process;
using tavimor::test::unprivileged_run;
using tavimor::test::write_shared_script;

namespace {

namespace fs = std::filesystem;

// No temporary file of a failed replacement stays behind.
void expect_no_leftovers(const std::string& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tavimor-"), std::string::npos) << e.path();
}

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        outside_ = temp_dir();
        disk_ = temp_dir() + "/disk";
        fs::create_directory(disk_);
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") != 0)
            GTEST_SKIP() << "cannot mount a small file system here";
        mounted_ = true;
        // What was there before the disk filled up.
        write_file(disk_ + "/keep.txt", "original content\r\n");
        std::string store;
        for (int i = 0; store.size() < 100000; ++i) store += "Entry" + std::to_string(i) + ": some text\r\n";
        store_ = store;
        write_file(disk_ + "/store.txt", store_);
        fs::create_directory(disk_ + "/into");
        // Fill all but about 8 KB.
        struct statvfs v{};
        ::statvfs(disk_.c_str(), &v);
        const std::size_t free_bytes = v.f_bavail * v.f_frsize;
        write_file(disk_ + "/filler", std::string(free_bytes > 8192 ? free_bytes - 8192 : 0, 'f'));
    }
    void TearDown() override {
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    }

    std::string outside_, disk_, store_;
    bool mounted_ = false;
};

}  // namespace

TEST_F(FullDisk, WritersFailAndKeepWhatWasThere) {
    const std::string big(200000, 'b');
    // writetofile over an existing file and to a new one.
    EXPECT_EQ(rexx_value("v = arg(2); return writetofile(arg(1)'/keep.txt', 'v') writetofile(arg(1)'/new.txt', 'v')",
                         {disk_, big}),
              "1 1");
    EXPECT_EQ(read_file(disk_ + "/keep.txt"), "original content\r\n");

    // Every text-string store writer must rewrite a 100 KB store that no
    // longer fits.
    EXPECT_EQ(rexx_value("f = arg(1)'/store.txt'; v = 'new'; c.0 = 2; c.1 = 'x'; c.2 = 'y'\n"
                         "return settextstring(f, 'Entry1', 'v') addtextstring(f, 'Added', 'v')"
                         " settextcollection(f, 'C', 'c.')",
                         {disk_}),
              "1 1 1");
    EXPECT_EQ(read_file(disk_ + "/store.txt"), store_);
    // A small new store still fits in the room left.
    EXPECT_EQ(rexx_value("v = copies('x', 200); return settextstring(arg(1)'/fresh.txt', 'N', 'v')", {disk_}), "0");

    // copyfile and copydirectory of sources larger than the room left.
    write_file(outside_ + "/big.bin", big);
    fs::create_directories(outside_ + "/tree/sub");
    write_file(outside_ + "/tree/a.txt", "a");
    write_file(outside_ + "/tree/sub/big.bin", big);
    EXPECT_EQ(rexx_value("return copyfile(arg(1)'/big.bin', arg(2)'/copy.bin')"
                         " copydirectory(arg(1)'/tree', arg(2)'/into')",
                         {outside_, disk_}),
              "1 1");
    EXPECT_EQ(read_file(outside_ + "/big.bin"), big);
    EXPECT_EQ(read_file(outside_ + "/tree/sub/big.bin"), big);
    EXPECT_EQ(read_file(outside_ + "/tree/a.txt"), "a");
    expect_no_leftovers(disk_);

    // Once there is room again the same calls succeed.
    fs::remove(disk_ + "/filler");
    EXPECT_EQ(rexx_value("v = arg(2); return writetofile(arg(1)'/keep.txt', 'v')", {disk_, big}), "0");
    EXPECT_EQ(read_file(disk_ + "/keep.txt"), big);
}

TEST(DeviceFull, WritersReportFailure) {
    // /dev/full takes no byte; a store named there is no plain file and is
    // neither read (it would never end) nor written.
    EXPECT_EQ(rexx_value("v = 'value'\n"
                         "return writetofile('/dev/full', 'v') settextstring('/dev/full', 'N', 'v')"
                         " addtextstring('/dev/full', 'N', 'v') gettextstring('/dev/full', 'N')"
                         " gettextstringname('/dev/zero', 'X')'|'"),
              "1 1 1 1 |");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(FullDiskInPlace, RewriteOfAFileInAClosedFolderKeepsTheOldBytes) {
    // The script may write the file but not its folder, so no temporary
    // file can be made and the file is rewritten in place; the disk has
    // room for only part of the longer new content.
    ASSERT_EQ(::geteuid(), 0u) << "needs root to mount a file system and to run the script as another user";
    const std::string outer = temp_dir();
    const std::string disk = outer + "/disk";
    fs::create_directory(disk);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755"), 0)
        << "cannot mount a small file system";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    ::chmod(outer.c_str(), 0755);
    const std::string folder = disk + "/closed";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    std::string old;
    for (int i = 0; old.size() < 100000; ++i) old += "line " + std::to_string(i) + "\r\n";
    old.resize(100000);
    const std::string file = folder + "/page.html";
    write_file(file, old);
    ::chmod(file.c_str(), 0666);
    struct statvfs v{};
    ASSERT_EQ(::statvfs(disk.c_str(), &v), 0);
    const std::size_t free_bytes = v.f_bavail * v.f_frsize;
    write_file(disk + "/filler", std::string(free_bytes > 8192 ? free_bytes - 8192 : 0, 'f'));

    const std::string script = write_shared_script("write.rexx",
                                                   "parse arg f\n"
                                                   "v = copies('n', 150000); say writetofile(f, 'v')\n"
                                                   "v = copies('s', 5000); say writetofile(f'.missing', 'v')\n");
    const auto r = run_process(unprivileged_run({"/usr/bin/regina", script, file}), child_env());
    EXPECT_EQ(r.out, "1\n1\n");
    EXPECT_TRUE(read_file(file) == old) << "the file now holds " << read_file(file).size() << " bytes";
    EXPECT_EQ(fs::file_size(file), 100000u);
    expect_no_leftovers(disk);

    // With room again the same rewrite in place succeeds.
    fs::remove(disk + "/filler");
    const auto again = run_process(unprivileged_run({"/usr/bin/regina", script, file}), child_env());
    EXPECT_EQ(again.out, "0\n1\n");
    EXPECT_EQ(read_file(file), std::string(150000, 'n'));
}
