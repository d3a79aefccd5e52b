// Names that hold a NUL byte, seen from REXX programs: the library reads an
// argument only up to its first NUL, so a name the script checked as
// "up/shell.rexx\0.gif" would reach the file system as "up/shell.rexx".  Every
// function refuses such a file, folder, variable or stem name with its
// failure status and leaves both the folder tree and the variables alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "rexx/rexx_harness.h"

using tavimor::test::child_env;
using tavimor::test::read_file;
using tavimor::test::rexx_value;
using tavimor::test::run_process;
using tavimor::test::temp_dir;
using tavimor::test::write_file;
using tavimor::test::write_script;

namespace {

namespace fs = std::filesystem;

// Every file (with its bytes) and folder below dir, to show that a refused
// call created, changed or removed nothing.
std::map<std::string, std::string> tree_of(const std::string& dir) {
    // The keys are full paths, dir included, so two trees can be compared only when both were
    // taken of the same dir.
    std::map<std::string, std::string> t;
    // A folder is stored as a marker in place of bytes, so even an empty folder that appears or
    // vanishes shows up, and a path that turns from file into folder counts as changed. The
    // iterator throws when dir does not exist.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        t[e.path().string()] = e.is_directory() ? std::string("<folder>") : read_file(e.path().string());
    return t;
}

// The paths that were added, removed or changed between two trees.
std::string changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
    // The list stays empty when the trees are equal, which is what the tests compare with. Moving
    // data.txt to moved.txt would give " added .../moved.txt removed .../data.txt", since removals
    // are listed last.
    std::string list;
    for (const auto& [path, content] : after) {
        const auto old = before.find(path);
        if (old == before.end()) list += " added " + path;
        else if (old->second != content) list += " changed " + path;
    }
    // A second pass is needed because the first walks only the paths in after, where a removed
    // path no longer occurs.
    for (const auto& [path, content] : before)
        if (!after.count(path)) list += " removed " + path;
    return list;
}

// What the functions below may touch.
void make_fixture(const std::string& dir) {
    // The folders come first, as the files below are written into them.
    fs::create_directories(dir + "/up");
    fs::create_directories(dir + "/docs");
    fs::create_directories(dir + "/tree");
    // The mirror folder stays empty: it is the target of the copy calls, so anything copied shows
    // up as an added path.
    fs::create_directories(dir + "/mirror");
    write_file(dir + "/up/shell.rexx", "say 'owned'");
    write_file(dir + "/docs/.htpasswd", "admin:secret");
    write_file(dir + "/data.txt", "data");
    // Tests look up TITLE and CHOICE here. A read that went through would set a variable, and a
    // write that went through would change these bytes.
    write_file(dir + "/texts.txt", "TITLE: Hello\r\nCHOICE: A\r\n");
    write_file(dir + "/page.html", "#TITLE#\n");
    write_file(dir + "/tree/a.txt", "a");
    // The length 10 (six bytes of GIF89a and four more) is given because the literal holds NUL
    // bytes: without it the string would end at the first one, after seven bytes. With the 20 NULs
    // added the file has 30 bytes.
    write_file(dir + "/logo.gif", std::string("GIF89a\x78\x00\x3C\x00", 10) + std::string(20, '\0'));
    write_file(dir + "/mail.eml", "To: a@example.org\r\nSubject: s\r\n\r\nbody\r\n");
    // Running this program leaves ran.txt in the current folder, so a call that ran it shows in
    // the tree even if its status says otherwise. The second charout, which has no text, closes
    // the file, and 'done' is the result for the caller.
    write_file(dir + "/mark.rexx", "call charout 'ran.txt', 'ran'; call charout 'ran.txt'; return 'done'");
}

// A loopback server that accepts and closes every connection, counting
// them: a refused network call must not even connect.
class Listener {
public:
    // The socket and its port are set before the thread starts, so the loop can read fd_ without a
    // lock; nothing changes either of them afterwards.
    Listener() {
        fd_ = tavimor::test::loopback_listener(port_);
        thread_ = std::thread([this] {
            while (!stop_) {
                // Waiting in poll for at most 50 ms, rather than in accept, lets the loop look at
                // stop_ again when nobody connects. This bounds how long the destructor has to
                // wait.
                pollfd p{fd_, POLLIN, 0};
                // Both a timeout (0) and an error (-1) lead back to the check of stop_.
                if (::poll(&p, 1, 50) <= 0) continue;
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) continue;
                // The count goes up before the connection is closed, so a client that has seen the
                // close finds itself already counted.
                ++accepted_;
                ::close(c);
            }
        });
    }
    ~Listener() {
        // The order matters: the flag ends the loop, join waits for it, and only then is the
        // socket closed, so the thread never polls a closed or reused descriptor. Destroying a
        // thread that was not joined would end the process.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    // This is a running total since the listener started, so a caller takes it before and after a
    // call and compares.
    int accepted() const { return accepted_; }

private:
    int fd_ = -1, port_ = 0;
    // The flag is set by the test's thread and read by the listener's, hence atomic; accepted_
    // goes the other way.
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace

// In each program 'X'n'Y' is one string: X, a NUL, Y. SYMBOL answers LIT for a name that has no
// value and VAR for one that has. So getfile('data.txt', 'X'n'Y') must give "1 LIT": status 1 and
// X still unset, where a call that used the cut name would have set X and given VAR. Failure
// differs by function: some answer another number, an empty string, or raise a syntax error.
TEST(NulInNames, EveryNameArgumentIsRefusedWithItsFailureStatus) {
    // Each program holds n = '00'x and host (the listener); it answers the
    // status and what became of the variable that the cut name would name.
    struct Case {
        // Function and argument only label the failure messages; the call that is really made
        // stands in program.
        const char* function;
        int argument;  // 1-based, as the reference counts
        const char* program;
        // This is compared with the whole returned text, so status, blanks and variable contents
        // must match exactly.
        const char* expected;
    } cases[] = {
        {"url2ascii", 1, "x = 'a%2Eb'; r = url2ascii('X'n'Y'); return r x", "1 a%2Eb"},
        {"ascii2html", 1, "x = '<b>'; r = ascii2html('X'n'Y'); return r x", "1 <b>"},
        {"ascii2url", 1, "x = 'a b'; r = ascii2url('X'n'Y'); return r x", "1 a b"},
        {"doublequoted", 1, "x = 'a''b'; r = doublequoted('X'n'Y'); return r x", "1 a'b"},
        {"getfieldnames", 1, "wwwformdata = 'a=1'; r = getfieldnames('S'n'T'); return r symbol('S.0')", "2 LIT"},
        {"getfielddata", 1, "wwwformdata = 'a=1'; r = getfielddata('a'n'b', 0, 'T'); return r symbol('A')",
         "5 LIT"},
        {"getfielddata", 5,
         "wwwformdata = 'a=1'; r = getfielddata('a', 0, 'T', '', 'V'n'W'); return r symbol('V') symbol('A')",
         "5 LIT LIT"},
        {"buildhtmlgraph", 1, "o.0 = 0; d.0 = 1; d.1 = 'a|1'; r = buildhtmlgraph('O'n'X', 'D', 'G'); return r symbol('G')",
         "1 LIT"},
        {"buildhtmlgraph", 2, "o.0 = 0; d.0 = 1; d.1 = 'a|1'; r = buildhtmlgraph('O', 'D'n'X', 'G'); return r symbol('G')",
         "1 LIT"},
        {"buildhtmlgraph", 3, "o.0 = 0; d.0 = 1; d.1 = 'a|1'; r = buildhtmlgraph('O', 'D', 'G'n'X'); return r symbol('G')",
         "1 LIT"},
        {"buildhtmlcalendar", 3, "r = buildhtmlcalendar(2, 2009, 'C'n'X'); return r symbol('C')", "1 LIT"},
        {"buildhtmlcalendar", 4, "o.0 = 0; r = buildhtmlcalendar(2, 2009, 'C', 'O'n'X'); return r symbol('C')", "1 LIT"},
        {"buildhtmlcalendar", 5, "r = buildhtmlcalendar(2, 2009, 'C', '', 'L'n'X'); return r symbol('C')", "1 LIT"},
        {"buildhtmlcsscalendar", 3, "r = buildhtmlcsscalendar(2, 2009, 'C'n'X'); return r symbol('C')", "1 LIT"},
        {"buildhtmlcsscalendar", 4, "o.0 = 0; r = buildhtmlcsscalendar(2, 2009, 'C', 'O'n'X'); return r symbol('C')",
         "1 LIT"},
        {"buildhtmlcsscalendar", 5, "r = buildhtmlcsscalendar(2, 2009, 'C', '', 'L'n'X'); return r symbol('C')",
         "1 LIT"},
        {"validate", 1, "x = 'abc'; return validate('X'n'Y')", "1"},
        {"gettextstringname", 1, "return '['gettextstringname('texts.txt'n'.x', 'Hello')']'", "[]"},
        {"gettextstring", 1, "r = gettextstring('texts.txt'n'.x', 'title'); return r symbol('TITLE')", "1 LIT"},
        {"gettextstring", 2, "r = gettextstring('texts.txt', 'title'n'x'); return r symbol('TITLE')", "1 LIT"},
        {"gettextstring", 3, "r = gettextstring('texts.txt', 'title', 'V'n'W'); return r symbol('V')", "1 LIT"},
        {"getalltextstrings", 1, "r = getalltextstrings('texts.txt'n'.x'); return r symbol('TITLE')", "1 LIT"},
        {"gettextcollection", 1, "r = gettextcollection('texts.txt'n'x', 'choice'); return r symbol('CHOICE.0')",
         "1 LIT"},
        {"gettextcollection", 2, "r = gettextcollection('texts.txt', 'choice'n'x'); return r symbol('CHOICE.0')",
         "1 LIT"},
        {"gettextcollection", 3, "r = gettextcollection('texts.txt', 'choice', 'S'n'T'); return r symbol('S.0')",
         "1 LIT"},
        {"getalltextcollection", 1, "r = getalltextcollection('texts.txt'n'x', 'S'); return r symbol('S.0')", "1 LIT"},
        {"getalltextcollection", 2, "r = getalltextcollection('texts.txt', 'S'n'T'); return r symbol('S.0')", "1 LIT"},
        {"settextstring", 1, "title = 'Evil'; return settextstring('texts.txt'n'.x', 'TITLE')", "1"},
        {"settextstring", 2, "title = 'Evil'; return settextstring('texts.txt', 'TITLE'n'x')", "1"},
        {"settextstring", 3, "v = 'Evil'; return settextstring('texts.txt', 'TITLE', 'V'n'W')", "1"},
        {"addtextstring", 1, "title = 'Evil'; return addtextstring('texts.txt'n'.x', 'TITLE')", "1"},
        {"addtextstring", 2, "title = 'Evil'; return addtextstring('texts.txt', 'TITLE'n'x')", "1"},
        {"addtextstring", 3, "v = 'Evil'; return addtextstring('texts.txt', 'TITLE', 'V'n'W')", "1"},
        {"settextcollection", 1, "choice.0 = 1; choice.1 = 'Z'; return settextcollection('texts.txt'n'x', 'CHOICE')",
         "1"},
        {"settextcollection", 2, "choice.0 = 1; choice.1 = 'Z'; return settextcollection('texts.txt', 'CHOICE'n'x')",
         "1"},
        {"settextcollection", 3, "s.0 = 1; s.1 = 'Z'; return settextcollection('texts.txt', 'CHOICE', 'S'n'T')", "1"},
        {"gettextfile", 1, "title = 'T'; r = gettextfile('page.html'n'.txt', 'P'); return r symbol('P')", "1 LIT"},
        {"gettextfile", 2, "title = 'T'; r = gettextfile('page.html', 'P'n'Q'); return r symbol('P')", "1 LIT"},
        {"gettextfile", 5, "title = 'T'; r = gettextfile('page.html', 'P', '', '', 'PUB_'n'x'); return r symbol('P')",
         "1 LIT"},
        {"getfile", 1, "x = 'keep'; r = getfile('up/shell.rexx'n'.gif', 'x'); return r x", "1 keep"},
        {"getfile", 2, "r = getfile('data.txt', 'X'n'Y'); return r symbol('X')", "1 LIT"},
        {"writetofile", 1, "v = 'evil'; return writetofile('up/shell.rexx'n'.gif', 'v')", "1"},
        {"writetofile", 2, "x = 'evil'; return writetofile('new.txt', 'X'n'Y')", "1"},
        {"sendsmtp", 3, "t = 'hi'; l.0 = 1; l.1 = 'a@b'; r = sendsmtp(host, 's@b', 'L.'n'x', 's', 'T'); return r l.0",
         "2 1"},
        {"sendsmtp", 5, "t = 'hi'; return sendsmtp(host, 's@b', 'a@b', 's', 'T'n'X')", "4"},
        {"sendsmtp", 6, "t = 'hi'; return sendsmtp(host, 's@b', 'a@b', 's', 'T', 'data.txt'n'.gif')", "4"},
        {"pop3mail", 5, "r = pop3mail(host, 'u', 'p', 'QUERY', 'C'n'X'); return r symbol('C')", "1 LIT"},
        {"pop3mail", 5, "r = pop3mail(host, 'u', 'p', 'READ', 'M'n'X'); return r symbol('M.0')", "2 LIT"},
        {"parsesmtpmsg", 1, "r = parsesmtpmsg('mail.eml'n'.txt', 'M', '', ''); return r symbol('M.0')", "1 LIT"},
        {"parsesmtpmsg", 2, "r = parsesmtpmsg('mail.eml', 'M'n'X', '', ''); return r symbol('M.0')", "2 LIT"},
        {"gethttpdocument", 1, "u = 'http://'host'/x'; d = 'old'; r = gethttpdocument('U'n'V', 'D'); return r '['d']'",
         "4 []"},
        {"gethttpdocument", 2, "u = 'http://'host'/x'; r = gethttpdocument('U', 'D'n'X'); return r symbol('D')",
         "6 LIT"},
        {"gethttpdocument", 5,
         "u = 'http://'host'/x'; f = 'POST:a=1'; r = gethttpdocument('U', 'D', '', 'a', 'F'n'G'); return r '['d']'",
         "4 []"},
        {"returnbyhttp", 1, "return returnbyhttp('docs/.htpasswd'n'.pdf')", "1"},
        {"returnbyhttp", 1, "secret = 'x'; return returnbyhttp('VAR:SECRET'n'.pdf')", "1"},
        {"returnbyhttp", 2, "return returnbyhttp('data.txt', 'data.exe'n'.txt')", "1"},
        {"renamefile", 1, "return renamefile('data.txt'n'.gif', 'moved.txt')", "1"},
        {"renamefile", 2, "return renamefile('data.txt', 'up/moved.rexx'n'.gif')", "1"},
        {"copyfile", 1, "return copyfile('docs/.htpasswd'n'.gif', 'copy.txt')", "1"},
        {"copyfile", 2, "return copyfile('data.txt', 'up/copy.rexx'n'.gif')", "1"},
        {"deletefile", 1, "return deletefile('data.txt'n'.gif')", "1"},
        {"createdirectory", 1, "return createdirectory('made'n'x')", "1"},
        {"deletedirectory", 1, "return deletedirectory('tree'n'x')", "1"},
        {"copydirectory", 1, "return copydirectory('tree'n'x', 'mirror')", "3"},
        {"copydirectory", 2, "return copydirectory('tree', 'mirror'n'x')", "2"},
        {"getdirectoryusage", 1, "return '['getdirectoryusage('tree'n'x', 'B')']'", "[]"},
        {"getimagesize", 1, "return '['getimagesize('logo.gif'n'.jpg')']'", "[]"},
        {"replacestring", 1, "x = 'cat'; r = replacestring('X'n'Y', 'dog', 'cat'); return r x", "1 cat"},
        {"stemsearch", 2, "l.0 = 1; l.1 = 'blue'; return stemsearch('blue', 'L'n'X')", "0"},
        {"stemsearch", 4, "l.0 = 1; l.1 = 'blue'; r = stemsearch('blue', 'L', , 'F'n'X'); return r symbol('F.0')",
         "0 LIT"},
        {"capitalisestring", 1, "x = 'ab'; r = capitalisestring('X'n'Y'); return r x", "1 ab"},
        {"stringcase", 1, "x = 'ab'; r = stringcase('X'n'Y', 'U'); return r x", "1 ab"},
        {"charcount", 1, "x = 'aaa'; return charcount('X'n'Y', 'a')", "0"},
        {"buildhtmllist", 1, "x = 'a'; r = buildhtmllist('X'n'Y'); return r x", "1 a"},
        {"buildpdf", 1, "x = 'a'; r = buildpdf('X'n'Y'); return r x", "1 a"},
        {"httpcookie", 5, "user = 'ann'; return httpcookie('set', 'example.org', '', '', 'USER'n'x')", "SYNTAX 40"},
        {"callrexx", 1, "s = callrexx('mark.rexx'n'.txt', 'R'); return s '['r']'", "1 []"},
        {"callrexx", 2, "s = callrexx('mark.rexx', 'R'n'S'); return s symbol('R')", "3 LIT"},
        {"getpath", 1, "return getpath('/srv/www'n'/x')", "SYNTAX 40"},
        {"getpath", 2, "return getpath('/srv/www/cgi', 'WWW'n'x')", "SYNTAX 40"},
        {"getpath", 3, "return getpath('/srv', '', 'img/'n'x')", "SYNTAX 40"},
    };
    // One listener serves all the cases, so its port stays the same and its count grows across
    // them.
    Listener server;
    // The current folder belongs to the whole process, so it is saved here and put back after each
    // case.
    const fs::path home = fs::current_path();
    for (const auto& c : cases) {
        const std::string what = std::string(c.function) + " argument " + std::to_string(c.argument);
        const std::string dir = temp_dir();
        make_fixture(dir);
        // The snapshot has to be taken after the fixture is complete, or the fixture's own files
        // would count as added.
        const auto before = tree_of(dir);
        const int connections = server.accepted();
        // The programs use relative names such as data.txt, which must lead into this case's
        // fixture.
        fs::current_path(dir);
        // The trap is set before anything else, so a syntax error in the case jumps to the label
        // and gives its number: a refusal by error 40 reads "SYNTAX 40". A program that gets
        // through returns before it reaches the label, which starts a line of its own.
        const std::string program = "signal on syntax name trapped; n = '00'x; host = '127.0.0.1:" +
                                    std::to_string(server.port()) + "';" + c.program +
                                    "\ntrapped: return 'SYNTAX' rc";
        // EXPECT rather than ASSERT, so that after a mismatch the folder is still restored and the
        // remaining cases still run.
        EXPECT_EQ(rexx_value(program), c.expected) << what << ": " << c.program;
        fs::current_path(home);
        // The status alone would not do: a call could report failure after it had already written,
        // moved or deleted something.
        EXPECT_EQ(changes(before, tree_of(dir)), "") << what;
        EXPECT_EQ(server.accepted(), connections) << what << " connected";
    }
}

// This is the counterpart to the table above: it shows that the fixture and the calls are good, so
// that the refusals there come from the NUL and not from a missing file or a misspelt name.
TEST(NulInNames, NamesWithoutNulStillWork) {
    // The same calls with the NUL-free names the script meant do their work.
    const std::string dir = temp_dir();
    make_fixture(dir);
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    // The status 0 is followed by the file's bytes, which replace 'keep'; with the NUL in the name
    // the same call gives "1 keep".
    EXPECT_EQ(rexx_value("x = 'keep'; r = getfile('up/shell.rexx', 'x'); return r x"), "0 say 'owned'");
    EXPECT_EQ(rexx_value("s = callrexx('mark.rexx', 'R'); return s r"), "0 done");
    // The third argument names the variable that receives the text, so the value lands in V rather
    // than in TITLE.
    EXPECT_EQ(rexx_value("r = gettextstring('texts.txt', 'title', 'V'); return r v"), "0 Hello");
    fs::current_path(home);
    // The relative name in mark.rexx led into dir, which proves that a run of it does leave the
    // trace the table test relies on.
    EXPECT_TRUE(fs::exists(dir + "/ran.txt"));
}

TEST(NulInNames, FileNamesFromStemItemsHoldingNulNameNoFile) {
    // Stem items are values, not arguments: a NUL in one reaches the file
    // layer, which must not open the file named by the part before it.
    const std::string dir = temp_dir();
    make_fixture(dir);
    const auto before = tree_of(dir);
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    // The argument 'l.' itself holds no NUL, so the check of names lets it pass. The call answers
    // 0 here, so the status does not tell whether a file was copied; only the tree comparison
    // does, where a copy made by the cut name would appear as an added file in mirror.
    EXPECT_EQ(rexx_value("l.0 = 1; l.1 = 'docs/.htpasswd'||'00'x||'.gif'; return copyfile('l.', 'mirror')"), "0");
    fs::current_path(home);
    EXPECT_EQ(changes(before, tree_of(dir)), "");
}

TEST(NulInNames, UploadNamedWithNulIsNotWrittenUnderTheCutName) {
    // The script's own check passes: the upload's name ends in .GIF and has
    // no slash; only the bytes before the NUL would have named the file.
    const std::string dir = temp_dir();
    // The folder starts empty, which the count of its entries at the end depends on.
    fs::create_directories(dir + "/up");
    using namespace std::string_literals;
    // The s suffix makes a std::string of the full literal length; converted from a plain literal,
    // the body would stop at the NUL in the file name. The lines that start with --XyZ must match
    // the boundary given in CONTENT_TYPE.
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"shell.rexx\0.gif\"\r\n"
                             "Content-Type: image/gif\r\n\r\nsay 'owned'\r\n--XyZ--\r\n"s;
    // getfielddata puts the upload's content in FILE and its name in FILE_NAME. The check
    // upper-cases the last four characters, so .gif passes as .GIF, and the script then prints the
    // status of writetofile.
    const std::string script = write_script("upload.rexx",
                                            "call getformdata\n"
                                            "call getfielddata 'upload', 0, 'F', '', 'file'\n"
                                            "if translate(right(file_name, 4)) \\= '.GIF' | pos('/', file_name) > 0 "
                                            "then do; say 'refused by the script'; exit; end\n"
                                            "say writetofile('" + dir + "/up/'file_name, 'file')\n");
    const auto run = run_process({"/usr/bin/regina", script},
                                 child_env({{"REQUEST_METHOD", "POST"},
                                            {"CONTENT_TYPE", "multipart/form-data; boundary=XyZ"},
                                            {"CONTENT_LENGTH", std::to_string(body.size())}}),
                                 body);
    // The stored upload name has lost its NUL (control bytes leave upload
    // names), so the file is written under the name the script checked.
    EXPECT_EQ(run.out, "0\n");
    EXPECT_FALSE(fs::exists(dir + "/up/shell.rexx"));
    EXPECT_TRUE(fs::exists(dir + "/up/shell.rexx.gif"));
    // Exactly one entry means that nothing was written under some third name either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/up"), fs::directory_iterator()), 1);
}

TEST(NulInNames, DecodedNulDoesNotServeAnotherFile) {
    // returnbyhttp('docs/'doc'.pdf') with doc = '.htpasswd%00x', decoded by
    // url2ascii: the name ends in .pdf, but the cut one is docs/.htpasswd.
    const std::string dir = temp_dir();
    fs::create_directories(dir + "/docs");
    write_file(dir + "/docs/.htpasswd", "admin:secret");
    // PARSE takes the text between doc= and the next &, or to the end if there is none. url2ascii
    // gets the variable's name and decodes it in place, turning %00 into a NUL, so the slash check
    // sees the decoded value and passes it.
    const std::string script = write_script("serve.rexx",
                                            "call getformdata\n"
                                            "parse var wwwformdata 'doc=' doc '&'\n"
                                            "call url2ascii 'doc'\n"
                                            "if pos('/', doc) > 0 then exit\n"
                                            "say returnbyhttp('" + dir + "/docs/'doc'.pdf')\n");
    // The NUL has to travel as %00, since an environment variable cannot hold the byte itself.
    const auto run = run_process({"/usr/bin/regina", script},
                                 child_env({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "doc=.htpasswd%00x"}}));
    // This is the whole output: the failure status printed by SAY, with no header and no byte of
    // the password file before it.
    EXPECT_EQ(run.out, "1\n");
}
