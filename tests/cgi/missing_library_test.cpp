// A script whose library cannot be found says so: the README's first
// script and every page of the example site answer a plain-text 500 page,
// write one line naming the library and the library path to standard error,
// and exit 1; with the library they work as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rexx/rexx_harness.h"

using tavimor::test::read_file;
using tavimor::test::run_process;
using tavimor::test::temp_dir;
using tavimor::test::write_file;

namespace fs = std::filesystem;

namespace {

const std::string source = TAVIMOR_SOURCE_DIR;

// The first REXX block of the README, as a script file of its own.
std::string readme_script() {
    const std::string readme = read_file(source + "/README.md");
    const auto start = readme.find("```rexx\n");
    const auto end = readme.find("```\n", start + 8);
    const std::string path = temp_dir() + "/hello.rexx";
    write_file(path, readme.substr(start + 8, end - start - 8));
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

struct ScriptRun {
    tavimor::test::ProcessResult result;
    std::string errors;
};

// The script run as a web server would, with or without the library on the
// library path (the sanitizer run-times stay preloaded in their build).
ScriptRun run(const std::string& script, bool with_library) {
    const std::string errors = temp_dir() + "/errors.txt";
    auto env = tavimor::test::child_env({{"PATH", "/usr/bin:/bin"}, {"REQUEST_METHOD", "GET"},
                                         {"QUERY_STRING", "name=Ann"}});
    if (with_library) env["LD_LIBRARY_PATH"] = fs::path(TAVIMOR_LIBRARY).parent_path();
    else env.erase("LD_LIBRARY_PATH");
    ScriptRun r;
    r.result = run_process({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", script, errors}, env);
    r.errors = read_file(errors);
    return r;
}

}  // namespace

TEST(MissingLibrary, ScriptsAnswerAPlainErrorPage) {
    // An installed copy (make install, the Debian package) would be found
    // along the system's folders; the point here is a library that is not.
    const auto listed = run_process({"/bin/sh", "-c", "/sbin/ldconfig -p | grep -c 'libtavimor\\.so '"},
                                    {{"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(listed.out, "0\n") << "an installed libtavimor.so would be found: remove it to run this test";

    std::vector<std::string> scripts{readme_script()};
    for (const auto& e : fs::directory_iterator(source + "/examples/site"))
        if (e.path().extension() == ".rexx") scripts.push_back(e.path());
    ASSERT_GE(scripts.size(), 7u);
    for (const std::string& script : scripts) {
        const ScriptRun r = run(script, false);
        EXPECT_EQ(r.result.exit_code, 1) << script;
        EXPECT_EQ(r.result.out.rfind("Status: 500 Internal Server Error\nContent-Type: text/plain\n\n", 0), 0u)
            << script << "\n" << r.result.out;
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << script << "\n" << r.errors;
        EXPECT_NE(r.errors.find("libtavimor.so"), std::string::npos) << script;
        EXPECT_NE(r.errors.find("LD_LIBRARY_PATH="), std::string::npos) << script;
    }
}

TEST(MissingLibrary, ReadmeScriptWorksWithTheLibrary) {
    const ScriptRun r = run(readme_script(), true);
    EXPECT_EQ(r.result.exit_code, 0) << r.errors;
    EXPECT_EQ(r.result.out, "Content-Type: text/html\n\n<p>Hello, Ann!</p>\n");
    EXPECT_EQ(r.errors, "");
}
