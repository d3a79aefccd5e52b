// Version banner, nested scripts, paths and the restart, called from REXX.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/process.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

// Runs while the program's globals are initialised, before main. LD_PRELOAD acts only when a
// program starts, so this process stays as it is and the programs it starts later inherit the
// setting. With no sanitizer libraries the environment is left alone.
const bool preload_set = [] {
    const std::string libs = sanitizer_preload();
    return libs.empty() || setenv("LD_PRELOAD", libs.c_str(), 1) == 0;
}();

// No test of this program may restart the machine: the restart is replaced
// before any test runs.
const bool restart_replaced = setenv(tavimor::platform::restart_setting, "", 1) == 0;

// dir comes without a trailing slash. The stream is a temporary, so the file is flushed and closed
// before the path is returned and a script can be run at once.
std::string write_plain(const std::string& dir, const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << body << "\n";
    return path;
}

// Makes a REXX literal without doubling quotes inside it, so text must not hold a single quote.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

TEST(TavimorVersion, BannerWithAnyArguments) {
    const std::string banner = rexx_value("return tavimorversion()");
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(banner.rfind("TAVIMor v1.0 build 51 ", 0), 0u) << banner;
    // The notice carries the build date; the year of the build is in it.
    EXPECT_NE(banner.find(std::string(__DATE__).substr(7)), std::string::npos) << banner;
    // The omitted middle argument is deliberate: arguments given or left out must not change the
    // banner.
    EXPECT_EQ(rexx_value("return tavimorversion('x', , 'y')"), banner);
}

TEST(CallRexx, RunsScriptsAndStoresResults) {
    const std::string dir = temp_dir();
    // Answers the argument count, then each argument in hexadecimal, or a dash where it was
    // omitted. One argument 'a' gives "1 61", so cut, converted or dropped arguments show in the
    // result.
    const std::string echo = write_plain(dir, "echo.rexx",
                                         "r = arg();"
                                         "do i = 1 to arg(); if arg(i, 'E') then r = r c2x(arg(i)); else r = r '-'; end;"
                                         "return r");
    write_plain(dir, "answer.rexx", "return 42");
    // The open parenthesis is never closed, which REXX reports as error 36; the table expects it
    // back as -36.
    const std::string syntax = write_plain(dir, "syntax.rexx", "x = (1\nreturn 1");
    const std::string silent = write_plain(dir, "silent.rexx", "return");
    // A nested script can use the library too, and has variables of its own.
    const std::string nested = write_plain(
        dir, "nested.rexx",
        "call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'; call TavimorLoadFuncs;"
        "return symbol('OUTER') httpcookie('set', 'd.tld', '/', 'e', 'c')");

    // In the row with 21 arguments, word 1 of the echo is the count, so word 20 is argument 19:
    // the text 19, which is 3139 in hexadecimal. Status 3 for a refused variable name takes
    // precedence over status 1 for a missing script.
    struct Case {
        const char* what;
        std::string program;
        // Null marks the one row whose expected text is too long to write out; the loop puts
        // long_arg in its place.
        const char* expected;
    } cases[] = {
        {"default result variable, relative name",
         "call directory " + quoted(dir) + "; returnvar = 'old'; r = callrexx(' answer.rexx ', ''); return r returnvar",
         "0 42"},
        {"named result variable, arguments unconverted",
         "r = callrexx(" + quoted(echo) + ", ' out ', copies('a', 300), , 'x' || '00'x || 'y'); return r out",
         nullptr},
        {"trailing omitted arguments are dropped",
         "r = callrexx(" + quoted(echo) + ", 'out', 'a', ,); return r out", "0 1 61"},
        {"more than 19 arguments: the first 19",
         "r = callrexx(" + quoted(echo) + ", 'out', 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21); "
         "return r word(out, 1) word(out, 20)", "0 19 3139"},
        {"missing script", "returnvar = 'old'; r = callrexx(" + quoted(dir + "/none.rexx") + ", ''); return r '<'returnvar'>'",
         "1 <>"},
        {"a directory is not a script", "v = 'old'; r = callrexx(" + quoted(dir) + ", 'v'); return r '<'v'>'", "1 <>"},
        {"syntax error gives the negative error number",
         "v = 'old'; r = callrexx(" + quoted(syntax) + ", 'v'); return r '<'v'>'", "-36 <>"},
        {"script that returns nothing", "v = 'old'; r = callrexx(" + quoted(silent) + ", 'v'); return r '<'v'>'",
         "0 <>"},
        {"result variable refused", "r = callrexx(" + quoted(echo) + ", 'a b'); return r", "3"},
        {"missing script and refused variable", "r = callrexx(" + quoted(dir + "/none") + ", '.x'); return r", "3"},
        {"nested script uses the library", "outer = 1; c = 'v'; r = callrexx(" + quoted(nested) + ", 'v'); return r v",
         "0 LIT Set-Cookie: C=/;expires=e;domain=.d.tld;path=/"},
    };
    // The first case calls directory, which moves the working directory of the whole process, so
    // it is saved here and put back after the loop.
    const auto cwd = std::filesystem::current_path();
    // Status 0 and three arguments: 300 times 61 shows that nothing was cut at 255, the dash
    // stands for the omitted one, and 780079 shows that a NUL does not end an argument.
    const std::string long_arg = [] {
        std::string hex;
        for (int i = 0; i < 300; ++i) hex += "61";
        return "0 3 " + hex + " - 780079";
    }();
    for (const auto& c : cases)
        EXPECT_EQ(rexx_value(c.program), c.expected ? c.expected : long_arg) << c.what;
    std::filesystem::current_path(cwd);
}

// One argument breaks the count rule, which raises a SYNTAX condition instead of giving a status,
// so the program has to trap it.
TEST(CallRexx, NeedsTwoArguments) {
    EXPECT_EQ(rexx_value("signal on syntax name t; x = callrexx('a'); return x; t: return 'SYNTAX' rc"), "SYNTAX 40");
}

TEST(GetPath, ExecutableDirectoryByDefault) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // Keeps everything up to and including the last slash, because getpath answers folders with
    // their separator.
    const std::string here = exe.substr(0, exe.rfind('/') + 1);
    EXPECT_EQ(rexx_value("return getpath('')"), here);
    // A blank base counts as no base: the folder name is then ignored, while the suffix is still
    // appended.
    EXPECT_EQ(rexx_value("return getpath(' ', 'nowhere', 'x/')"), here + "x/");

    // Under the interpreter's own program, its folder.
    const std::string script = write_script("path.rexx", "say getpath('')");
    // This needs a process of its own, since the executable is then /usr/bin/regina and no longer
    // the test program. The newline comes from say.
    EXPECT_EQ(run_process({"/usr/bin/regina", script}, child_env()).out, "/usr/bin/\n");
}

TEST(GetPath, BaseFolderAndSuffix) {
    // The folder name is matched against whole path parts without regard to case, and the path is
    // cut after the first match: /a/x/b/x/c with x gives /a/x/. A partial name such as htdoc
    // matches nothing and leaves the base whole. A separator already in the path is kept; a
    // missing one at the end is added as a slash.
    struct Case {
        const char* args;
        const char* expected;
    } cases[] = {
        {"'/www/htdocs'", "/www/htdocs/"},
        {"'/www/htdocs/'", "/www/htdocs/"},
        {"' /www/htdocs/cgi-bin ', ' htdocs ', ' images/ '", "/www/htdocs/images/"},
        {"'/WWW/HtDocs/cgi-bin', 'htdocs'", "/WWW/HtDocs/"},
        {"'/www/htdocs/cgi-bin', 'htdoc'", "/www/htdocs/cgi-bin/"},
        {"'/www/htdocs/cgi-bin', 'cgi-bin'", "/www/htdocs/cgi-bin/"},
        {"'/a/x/b/x/c', 'x'", "/a/x/"},
        {"'www', 'www'", "www/"},
        {"'D:\\WWW\\HTDOCS\\CGI-BIN', 'htdocs', 'images\\'", "D:\\WWW\\HTDOCS\\images\\"},
        {"'D:\\WWW\\HTDOCS'", "D:\\WWW\\HTDOCS/"},
        {"'D:'", "D:/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rexx_value(std::string("return getpath(") + c.args + ")"), c.expected) << c.args;
    // The result keeps 255 characters.
    EXPECT_EQ(rexx_value("return getpath(copies('a', 250), , copies('b', 10))"),
              std::string(250, 'a') + "/bbbb");
}

TEST(RebootPc, RunsTheReplacedRestartAndAnswers1) {
    // Ends the test before the first call of rebootpc if the replacement could not be set.
    ASSERT_TRUE(restart_replaced);
    EXPECT_EQ(rexx_value("return rebootpc('any', 'arguments')"), "1");

    const std::string dir = temp_dir();
    const std::string mark = dir + "/restarted";
    const std::string action = dir + "/restart.sh";
    // The script appends, so a second run would leave a second line and fail the comparison below.
    std::ofstream(action) << "#!/bin/sh\necho called >> '" << mark << "'\n";
    std::filesystem::permissions(action, std::filesystem::perms::owner_all);
    // The script is set only now, after it has been written, closed and made executable.
    setenv(tavimor::platform::restart_setting, action.c_str(), 1);
    const std::string answer = rexx_value("return rebootpc()");
    // Put back before the checks, so that no later call in this process runs the script.
    setenv(tavimor::platform::restart_setting, "", 1);
    EXPECT_EQ(answer, "1");
    // Read as soon as the call has returned, so the script must have finished by then. A file that
    // was never made reads as empty text and fails the check.
    std::ifstream f(mark);
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(text, "called\n");
}

TEST(HostFunctions, Exported) {
    const std::set<std::string> mine = {"tavimorversion", "callrexx", "getpath", "rebootpc", "cgiscripterror",
                                        "urlredirect", "returnbyhttp", "httpcookie"};
    // Joining with a blank to an empty r puts a blank before every answer, hence the leading one
    // in the expected text. A name added to the set needs one more 0 there.
    std::string program = "r = '';";
    for (const auto& n : mine) program += "r = r rxfuncquery('" + n + "');";
    EXPECT_EQ(rexx_value(program + "return r"), " 0 0 0 0 0 0 0 0");
}
