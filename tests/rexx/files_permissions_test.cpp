// File functions run by an unprivileged user (the suite itself may run as
// root, which write permissions do not stop): probe failures report the
// system's error number, and a writable file in a folder that is not
// writable is still rewritten.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "rexx/rexx_harness.h"

using tavimor::test::child_env;
using tavimor::test::read_file;
using tavimor::test::run_process;
using tavimor::test::temp_dir;
using tavimor::test::write_file;
using tavimor::test::unprivileged_run;
using tavimor::test::write_shared_script;

namespace fs = std::filesystem;

TEST(FilesWithoutPrivileges, PermissionsDecide) {
    const std::string d = temp_dir();
    chmod(d.c_str(), 0755);
    fs::create_directory(d + "/ro");
    write_file(d + "/ro/f", "old content");
    chmod((d + "/ro/f").c_str(), 0666);
    chmod((d + "/ro").c_str(), 0555);
    fs::create_directory(d + "/tree");
    write_file(d + "/tree/a", "a");
    chmod((d + "/tree").c_str(), 0555);
    fs::create_directory(d + "/src");
    write_file(d + "/src/s", "s");
    write_file(d + "/secret", "secret");
    chmod((d + "/secret").c_str(), 0000);

    const std::string script = write_shared_script("perm.rexx",
                                                   "parse arg d\n"
                                                   "v = 'new'\n"
                                                   "say writetofile(d'/ro/f', 'v')\n"
                                                   "say deletedirectory(d'/tree')\n"
                                                   "say copydirectory(d'/src', d'/ro')\n"
                                                   "say getfile(d'/secret', 'x')\n");
    const auto r = run_process(unprivileged_run({"/usr/bin/regina", script, d}), child_env());
    chmod((d + "/ro").c_str(), 0755);
    chmod((d + "/tree").c_str(), 0755);

    const std::string eacces = std::to_string(EACCES);
    EXPECT_EQ(r.out, "0\n" + eacces + "\n" + eacces + "\n1\n");
    EXPECT_EQ(read_file(d + "/ro/f"), "new");
    EXPECT_TRUE(fs::exists(d + "/tree/a"));
    EXPECT_FALSE(fs::exists(d + "/ro/s"));
}
