// The text-string store seen from separate script processes: many scripts
// changing and reading one store at once, a file or a database store (no
// entry may be lost, no reader may see a partial store), and a script
// without the right to create files.
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "rexx/rexx_harness.h"
#include "rexx/store_backends.h"

using namespace tavimor::test;

namespace {

// In a sanitizer build the library that the child interpreters load needs
// the sanitizer runtimes this test program runs with, loaded first.
std::map<std::string, std::string> script_env() {
    auto env = child_env();
#if defined(__SANITIZE_ADDRESS__)
    std::string preload;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("libasan.so") != std::string::npos || name.find("libubsan.so") != std::string::npos) {
                auto& list = *static_cast<std::string*>(data);
                list += (list.empty() ? "" : ":") + name;
            }
            return 0;
        },
        &preload);
    if (!preload.empty()) env["LD_PRELOAD"] = preload;
#endif
    return env;
}


}  // namespace

class TextStoreProcess : public testing::TestWithParam<Backend> {};

TEST_P(TextStoreProcess, ParallelWritersLoseNothing) {
    const std::string original = "HEAD: first\r\nplain line\r\n\r\nTAIL: last\r\n";
    const std::string store = make_store(GetParam(), original, "shared.txt");

    const std::string writer = write_script("writer.rexx",
                                            "parse arg f n\n"
                                            "do k = 1 to 4\n"
                                            "  v = 'from' n k\n"
                                            "  if addtextstring(f, 'E'n'_'k, 'v') <> 0 then say 'FAIL' n k\n"
                                            "end\n");
    const std::string reader = write_script("reader.rexx",
                                            "parse arg f\n"
                                            "do 20\n"
                                            "  call getalltextcollection f, 'c'\n"
                                            "  if c.0 < 2 | c.1 <> 'first' then say 'PARTIAL' c.0\n"
                                            "end\n");
    const std::string command = "for i in $(seq 1 50); do /usr/bin/regina '" + writer + "' '" + store +
                                "' $i & done; for i in $(seq 1 10); do /usr/bin/regina '" + reader +
                                "' '" + store + "' & done; wait";
    const auto r = run_process({"/bin/sh", "-c", command}, script_env());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");

    if (GetParam() == Backend::file) {
        // Each rewrite ends every line with CR LF and keeps what was there.
        const std::string bytes = read_file(store);
        ASSERT_EQ(bytes.compare(0, original.size(), original), 0) << bytes.substr(0, 200);
        ASSERT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
    }
    const std::string content = store_lines(GetParam(), store).value_or("");
    const std::string head = as_lines(original);
    ASSERT_EQ(content.compare(0, head.size(), head), 0) << content.substr(0, 200);

    std::set<std::string> expected, found;
    for (int n = 1; n <= 50; ++n)
        for (int k = 1; k <= 4; ++k)
            expected.insert("E" + std::to_string(n) + "_" + std::to_string(k) + ": from " + std::to_string(n) +
                            " " + std::to_string(k));
    std::size_t pos = head.size(), lines = 0;
    while (pos < content.size()) {
        const std::size_t end = content.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        found.insert(content.substr(pos, end - pos));
        ++lines;
        pos = end + 1;
    }
    EXPECT_EQ(lines, 200u);
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Stores, TextStoreProcess, testing::Values(Backend::file, Backend::database),
                         tavimor::test::backend_label);

TEST(TextStoreProcess, WritableFileInFolderClosedToTheScript) {
    // A web server's user may change a store whose folder it cannot add
    // files to: the rewrite then happens in place.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the script as another user";
    const std::string dir = temp_dir();
    const std::string file = dir + "/store.txt";
    std::ofstream(file, std::ios::binary) << "A: 1\nB: 2\n";
    ::chmod(dir.c_str(), 0755);
    ::chmod(file.c_str(), 0666);
    // A file the script may write but not read is never replaced.
    const std::string unreadable = file + ".unreadable";
    std::ofstream(unreadable, std::ios::binary) << "A: 1\n";
    ::chmod(unreadable.c_str(), 0222);
    const std::string script = write_shared_script("set.rexx",
                                                   "parse arg f\n"
                                                   "a = 'one'; say settextstring(f, 'A')\n"
                                                   "c = 'new'; say addtextstring(f, 'C')\n"
                                                   "say settextstring(f || '.other', 'A')\n"
                                                   "say addtextstring(f || '.unreadable', 'A')\n");
    const auto r = run_process(unprivileged_run({"/usr/bin/regina", script, file}), script_env());
    EXPECT_EQ(r.out, "0\n0\n1\n1\n");
    EXPECT_EQ(read_file(unreadable), "A: 1\n");
    EXPECT_EQ(read_file(file), "A: one\r\nB: 2\r\nC: new\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
}
