// Many scripts changing and reading one text-string file at the same time:
// no entry may be lost and no reader may see a partial file.
#include <gtest/gtest.h>
#include <link.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

// In a sanitizer build the library that the child interpreters load needs
// the sanitizer runtimes this test program runs with, loaded first.
std::map<std::string, std::string> writer_env() {
    auto env = child_env();
#if defined(__SANITIZE_ADDRESS__)
    std::string preload;
    // Walks the objects loaded into this very process, so the children preload the same runtime
    // files that are in use here. The lambda cannot capture, so the list reaches it through data;
    // returning 0 keeps the walk going.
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

TEST(TextStoreConcurrency, ParallelWritersLoseNothing) {
    const std::string dir = temp_dir();
    const std::string file = dir + "/shared.txt";
    // Two lines with a colon, one without and an empty one, all ended by CR LF already, so the
    // rewrites must keep them byte for byte.
    const std::string original = "HEAD: first\r\nplain line\r\n\r\nTAIL: last\r\n";
    std::ofstream(file, std::ios::binary) << original;

    // addtextstring takes the name of the variable v, not its value: script 7 in round 2 adds the
    // line "E7_2: from 7 2".
    const std::string writer = write_script("writer.rexx",
                                            "parse arg f n\n"
                                            "do k = 1 to 4\n"
                                            "  v = 'from' n k\n"
                                            "  if addtextstring(f, 'E'n'_'k, 'v') <> 0 then say 'FAIL' n k\n"
                                            "end\n");
    // The file starts with two entries that no script here removes, so a count under 2 or another
    // first text means a half-written file was read.
    const std::string reader = write_script("reader.rexx",
                                            "parse arg f\n"
                                            "do 20\n"
                                            "  call getalltextcollection f, 'c'\n"
                                            "  if c.0 < 2 | c.1 <> 'first' then say 'PARTIAL' c.0\n"
                                            "end\n");
    // A wait without operands returns 0 whatever the children returned, so the exit code cannot
    // show a failed call; the FAIL and PARTIAL lines do.
    const std::string command = "for i in $(seq 1 50); do /usr/bin/regina '" + writer + "' '" + file +
                                "' $i & done; for i in $(seq 1 10); do /usr/bin/regina '" + reader +
                                "' '" + file + "' & done; wait";
    const auto r = run_process({"/bin/sh", "-c", command}, writer_env());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");

    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string content = s.str();
    // Must stop the test on a mismatch, because the parse below starts at original.size().
    ASSERT_EQ(content.compare(0, original.size(), original), 0) << content.substr(0, 200);

    // The scripts append in no fixed order, so the entries are compared as sets.
    std::set<std::string> expected, found;
    for (int n = 1; n <= 50; ++n)
        for (int k = 1; k <= 4; ++k)
            expected.insert("E" + std::to_string(n) + "_" + std::to_string(k) + ": from " + std::to_string(n) +
                            " " + std::to_string(k));
    std::size_t pos = original.size(), lines = 0;
    while (pos < content.size()) {
        const std::size_t end = content.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        found.insert(content.substr(pos, end - pos));
        ++lines;
        pos = end + 2;
    }
    // A set hides an entry written twice, so the lines are counted as well: 50 scripts times 4
    // entries.
    EXPECT_EQ(lines, 200u);
    EXPECT_EQ(found, expected);
}
