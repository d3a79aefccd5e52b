// The example application behind real web servers: examples/serve.sh starts
// lighttpd, Apache httpd (mod_cgi) or nginx (fcgiwrap) on a free loopback
// port with its own configuration and run folder, and curl walks through the
// site as a visitor would: calendar, form refused and accepted, cookie, PDF,
// day list, uploads page.  A scripted SMTP peer takes the confirmation mail
// when the site's settings name a relay.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/scripted_peer.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {


// The servers run as ordinary tools; the sanitizer run-times go to the
// scripts alone, through serve.sh.
std::map<std::string, std::string> server_env(const std::map<std::string, std::string>& extra) {
    // Values are laid down in order and later ones win: the tool environment with the caller's
    // extras first, then four names taken from the child environment. A name the child environment
    // lacks is left as it was, not cleared.
    auto env = tool_env(extra);
    const auto child = child_env();
    for (const char* k : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TAVIMOR_RESTART_COMMAND", "TAVIMOR_SETCLOCK"})
        if (const auto it = child.find(k); it != child.end()) env[k] = it->second;
    // The preload list travels under a name that the dynamic loader does not know, so neither the
    // shell nor the server loads it. An empty list leaves the variable unset.
    if (const std::string preload = sanitizer_preload(); !preload.empty()) env["TAVIMOR_CGI_PRELOAD"] = preload;
    return env;
}

// examples/serve.sh in a session of its own, stopped with that session.
class Site {
public:
    // Makes up to three attempts, each on a newly chosen port, since another process may take a
    // free port before the server binds it. pid_ stays 0 until the port accepts a connection, and
    // that ends the loop. The run folder is shared by the attempts.
    Site(const std::string& server, const std::map<std::string, std::string>& extra = {}) : run_(temp_dir()) {
        const std::string build = std::filesystem::path(TAVIMOR_LIBRARY).parent_path().string();
        for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
            port_ = free_port();
            auto env = server_env(extra);
            env["TAVIMOR_DEMO_SERVER"] = server;
            env["TAVIMOR_DEMO_PORT"] = std::to_string(port_);
            env["TAVIMOR_DEMO_RUN"] = run_;
            const pid_t pid = fork();
            if (pid == 0) {
                // The child becomes leader of a new session and process group whose id is its own
                // pid. That is what lets kill(-pid) reach the script together with the processes
                // it starts.
                setsid();
                // The strings own the text and envp only points into them, so the vector is filled
                // completely before the first pointer is taken: a later push_back could move the
                // strings and leave pointers dangling.
                std::vector<std::string> text;
                for (const auto& [k, v] : env) text.push_back(k + "=" + v);
                std::vector<char*> envp;
                for (auto& e : text) envp.push_back(e.data());
                envp.push_back(nullptr);
                std::string script = std::string(TAVIMOR_SOURCE_DIR) + "/examples/serve.sh";
                char sh[] = "/bin/sh";
                char* argv[] = {sh, script.data(), const_cast<char*>(build.c_str()), nullptr};
                // Standard input and output go to /dev/null, while standard error stays that of
                // the test, so complaints from the script can still be seen there.
                const int null = ::open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                execve(sh, argv, envp.data());
                // Reached only when execve fails. _exit leaves without running the exit handlers
                // or flushing the stdio buffers that the fork copied from the test process.
                _exit(127);
            }
            // At most 200 pauses of 25 ms, so about five seconds per attempt. A child that has
            // already ended cuts the wait short, and a server that comes up early is noticed
            // within one pause.
            for (int i = 0; i < 200 && !port_accepts(port_); ++i) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            if (port_accepts(port_)) {
                pid_ = pid;
            } else {
                // The negative pid signals the whole group, and waitpid then collects the child so
                // that a failed attempt leaves no zombie behind.
                kill(-pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    ~Site() {
        // The test on pid_ matters: after a failed start it is 0, and kill(0, SIGTERM) would
        // signal the test's own process group.
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Tells whether the constructor saw the server accept a connection. It does not look again, so
    // a server that dies later still counts as running here.
    bool running() const { return pid_ > 0; }
    std::string log() const { return read_file(run_ + "/error.log"); }
    // The slash is added here, so paths are given without a leading one; an empty path asks for
    // the root of the site.
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
    const std::string& run() const { return run_; }

private:
    std::string run_;
    int port_ = 0;
    pid_t pid_ = 0;
};

struct Reply {
    std::string headers;  // as curl received them, status line first
    std::string body;
    bool has(const std::string& text) const { return body.find(text) != std::string::npos; }
};

// A visitor: curl with a cookie jar that lasts across its requests.
class Visitor {
public:
    // Only a reference to the site is kept, so the Site must outlive its visitors. Each visitor
    // has a folder and therefore a cookie jar of its own.
    explicit Visitor(const Site& site) : site_(site), dir_(temp_dir()) {}
    Reply get(const std::string& path) { return curl({site_.url(path)}); }
    Reply post(const std::string& path, const std::string& urlencoded) {
        // curl sends the text as it stands, so the caller does the encoding: "open+sesame" arrives
        // as "open sesame".
        return curl({"--data", urlencoded, site_.url(path)});
    }
    // Fields as literal strings; files as name=@path.
    Reply post_form(const std::string& path, const std::vector<std::string>& fields,
                    const std::vector<std::string>& files = {}) {
        // --form-string takes a value literally even when it begins with @ or <, which -F would
        // read as a file reference. Either option makes curl send multipart/form-data.
        std::vector<std::string> args;
        for (const auto& f : fields) args.insert(args.end(), {"--form-string", f});
        for (const auto& f : files) args.insert(args.end(), {"-F", f});
        args.push_back(site_.url(path));
        return curl(args);
    }
    // Tests put their upload files here too. The names jar, headers and body are taken by curl and
    // would be overwritten by the next request.
    const std::string& folder() const { return dir_; }

private:
    Reply curl(std::vector<std::string> args) {
        // The same jar is read before the request and written after it, which carries cookies from
        // one call to the next. Redirects are not followed and error statuses are not treated as
        // failures, so a 403 or 413 comes back with its page. The exit code is not looked at; a
        // failed request shows up in the checks on the reply.
        std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--noproxy", "*", "-b", dir_ + "/jar", "-c",
                                         dir_ + "/jar", "-D", dir_ + "/headers", "-o", dir_ + "/body"};
        argv.insert(argv.end(), args.begin(), args.end());
        run_process(argv, tool_env());
        return {read_file(dir_ + "/headers"), read_file(dir_ + "/body")};
    }
    const Site& site_;
    std::string dir_;
};

// Pads to two digits for values from 0 to 99: 7 gives "07" and 12 gives "12".
std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The 15th of next month: always ahead, always within the year the site takes.
struct Day {
    // The month has two digits and the date reads dd-mm-yyyy, the form the site's links use; the
    // form field shows the same day with slashes.
    std::string month, year, date;
};
Day next_month_fifteenth() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // tm_mon counts from 0, so adding 2 gives next month counted from 1: June is 5 and yields 7.
    // December is 11 and wraps to month 1, and the next line then moves the year on, so any day in
    // December 2030 gives 15-01-2031.
    const int month = t.tm_mon + 1 == 12 ? 1 : t.tm_mon + 2;
    const int year = t.tm_year + 1900 + (t.tm_mon + 1 == 12 ? 1 : 0);
    return {two(month), std::to_string(year), "15-" + two(month) + "-" + std::to_string(year)};
}

// A GIF header of 120 by 60 pixels with a one-colour image after it.
std::string gif_120_by_60() {
    std::string g = "GIF89a";
    // The lengths are given explicitly because the data holds zero bytes, at which a plain C
    // string would end. The whole image comes to 6 + 7 + 6 + 16 = 35 bytes, the size the uploads
    // page has to report.
    g += std::string("\x78\x00\x3c\x00\x80\x00\x00", 7);
    g += std::string("\x1f\x3a\x68\xff\xff\xff", 6);
    g += std::string("\x2c\x00\x00\x00\x00\x78\x00\x3c\x00\x00\x02\x02\x44\x01\x00\x3b", 16);
    return g;
}

class Walk : public ::testing::TestWithParam<const char*> {};

}  // namespace

// One visit in a fixed order: the later steps use the registration, the cookies and the photo left
// by the earlier ones. A fresh run folder for each server is what makes the first accepted
// registration number 1.
TEST_P(Walk, RegisterDownloadAndLook) {
    const std::string settings = temp_dir() + "/organiser.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the server starts.
    std::ofstream(settings) << "ORGANISER_PASSWORD: open sesame\n";
    Site site(GetParam(), {{"EXAMPLE_SETTINGS", settings}});
    ASSERT_TRUE(site.running()) << GetParam() << " did not start:\n" << site.log();
    Visitor ann(site);
    const Day day = next_month_fifteenth();
    const std::string shown = day.month + "-" + day.year;

    const Reply home = ann.get("");
    EXPECT_NE(home.headers.find("Content-Type: text/html; charset=UTF-8"), std::string::npos) << home.headers;
    EXPECT_TRUE(home.has("<h2>Welcome</h2>")) << home.body;
    EXPECT_TRUE(home.has("id=\"nobookings\"")) << home.body;
    EXPECT_TRUE(home.has("<ul type=Disc><li>Morning<ul type=Disc><li>Forms and field checks")) << home.body;

    // The picker's arrow posts the first day of next month: that month's calendar.
    EXPECT_TRUE(ann.get("register.rexx").has("function returndate(selecteddate)"));
    // The month on show is sent as 00-0000, which can never match the month of the date, so the
    // site must answer with a calendar and not with the form. The request further down sends
    // matching months and gets the form.
    const Reply other = ann.post("register.rexx", "event_date=01-" + shown + "&shown=00-0000");
    // The calendar's name carries the month without a leading zero, hence the trip through stoi:
    // "07" and "2030" give calendar72030.
    EXPECT_TRUE(other.has("<form name=\"calendar" + std::to_string(std::stoi(day.month)) + day.year + "\""))
        << other.body;
    EXPECT_TRUE(other.has("returndate('15-" + shown + "')")) << other.body;

    // A day of the month on show opens the form for it.
    const Reply form = ann.post("register.rexx", "event_date=" + day.date + "&shown=" + shown);
    EXPECT_TRUE(form.has("value=\"15/" + day.month + "/" + day.year + "\"")) << form.body;
    EXPECT_TRUE(form.has("enctype=\"multipart/form-data\"")) << form.body;

    // Refused values: every type's own message, the values shown again.
    const std::string photo = ann.folder() + "/badge.gif";
    std::ofstream(photo, std::ios::binary) << gif_120_by_60();
    // The name ends in .gif but the content is plain text, so the refusal expected below has to
    // come from looking at the content.
    const std::string text_file = ann.folder() + "/notes.gif";
    std::ofstream(text_file) << "not a picture\n";
    // Nearly every field is wrong in its own way, and all the messages must stand on one page: the
    // site may not stop at the first error. 31/02 is no date in any year. The lunch choice is
    // valid and must come back checked.
    const Reply refused = ann.post_form(
        "register.rexx",
        {"event_date=31/02/" + day.year, "fullname=", "organisation=Acme <Ltd>", "email=ann@example", "phone=(123) 456-7890",
         "mobile=+44 20", "seats=12", "distance=-3", "donation=1,23.45", "lunch=VEGETARIAN"},
        {"photo=@" + text_file});
    for (const char* message :
         {"The field &quot;Workshop day&quot; contains an invalid date. Use format: dd&#47;mm&#47;yyyy.",
          "The field &quot;Your name&quot; is mandatory.",
          "The field &quot;Organisation&quot; contains invalid characters.",
          "The field &quot;E-mail&quot; contains an invalid e-mail address.",
          "The field &quot;Phone&quot; contains an invalid phone number. Use format (area-code) number.",
          "The field &quot;Mobile&quot; contains an invalid phone number. Use format +country-code area-code number.",
          "The field &quot;Seats&quot; must be between 1 and 10.",
          "The field &quot;Distance&quot; contains an invalid number.",
          "The field &quot;Donation&quot; contains an invalid currency value.",
          "The field &quot;Badge photo&quot; must be a GIF, JPEG or BMP image."})
        EXPECT_TRUE(refused.has("<li>" + std::string(message) + "</li>")) << message << "\n" << refused.body;
    // The refused value returns inside an attribute, so its angle brackets must be escaped.
    EXPECT_TRUE(refused.has("value=\"Acme &lt;Ltd&gt;\"")) << refused.body;
    EXPECT_TRUE(refused.has("value=\"VEGETARIAN\" checked")) << refused.body;
    const std::string big = ann.folder() + "/big.gif";
    // A photo of 2 MB is the site's to refuse, not the server's; a body
    // beyond the server's own limit gets the site's page for it.
    std::ofstream(big, std::ios::binary) << gif_120_by_60() << std::string(2 << 20, '\0');
    const Reply too_big = ann.post_form(
        "register.rexx", {"event_date=" + day.date, "fullname=Ann", "email=ann@example.org", "seats=1"}, {"photo=@" + big});
    EXPECT_TRUE(too_big.has("<li>The field &quot;Badge photo&quot; holds more than 512000 bytes.</li>")) << too_big.headers;
    const std::string huge = ann.folder() + "/huge.gif";
    std::ofstream(huge, std::ios::binary) << gif_120_by_60() << std::string(9 << 20, '\0');
    const Reply refused_by_server = ann.post_form("register.rexx", {"fullname=Ann"}, {"photo=@" + huge});
    // rfind with position 0 can match only at the very start, so this asks whether the headers
    // begin with that status. The same idiom is used for the 403 replies and the PDF signature.
    EXPECT_EQ(refused_by_server.headers.rfind("HTTP/1.1 413", 0), 0u) << refused_by_server.headers;
    EXPECT_TRUE(refused_by_server.has("id=\"toolarge\"")) << refused_by_server.body;

    // Accepted values, normalised by their types; the name goes into a cookie.
    const Reply done = ann.post_form(
        "register.rexx",
        {"event_date=15/" + day.month + "/" + day.year, "fullname=Ann O'Brien", "organisation=Acme Ltd.",
         "email=ann@example.org", "phone=[123] 456 7890", "mobile=44 20 7946 0000", "seats=2", "distance=.5",
         "donation=$1,234.50", "lunch=VEGETARIAN", "newsletter=YES"},
        {"photo=@" + photo});
    // Number 1 also shows that none of the refused posts above used up a registration number. The
    // rest of the walk needs this registration, so a failure ends the test here.
    ASSERT_TRUE(done.has("Your registration number is <b id=\"regid\">1</b>")) << done.body << site.log();
    EXPECT_TRUE(done.has("<td>1234.50</td>")) << done.body;
    EXPECT_TRUE(done.has("badge.gif (GIF, 120 x 60 pixels)")) << done.body;
    EXPECT_NE(done.headers.find("Set-Cookie: VISITOR="), std::string::npos) << done.headers;
    const auto link = done.body.find("confirm.rexx?id=1&amp;key=");
    ASSERT_NE(link, std::string::npos) << done.body;
    // The link runs up to the closing quote of its attribute. In the page its ampersand is written
    // as &amp;, five characters that must become a plain & before curl can use the link as a URL.
    std::string pdf_path = done.body.substr(link, done.body.find('"', link) - link);
    pdf_path.replace(pdf_path.find("&amp;"), 5, "&");

    const Reply pdf = ann.get(pdf_path);
    EXPECT_NE(pdf.headers.find("Content-Disposition: attachment; filename=\"registration-1.pdf\""), std::string::npos)
        << pdf.headers;
    ASSERT_EQ(pdf.body.rfind("%PDF-", 0), 0u) << pdf.body.substr(0, 200);
    const std::string pdf_file = ann.folder() + "/confirmation.pdf";
    std::ofstream(pdf_file, std::ios::binary) << pdf.body;
    EXPECT_EQ(run_process({"/usr/bin/qpdf", "--check", pdf_file}, tool_env()).exit_code, 0);
    const std::string text = run_process({"/usr/bin/pdftotext", "-layout", pdf_file, "-"}, tool_env()).out;
    // The phone was entered as [123] 456 7890 and the mobile without its plus sign; the document
    // must show both in normalised form.
    EXPECT_NE(text.find("(123) 456 7890"), std::string::npos) << text;
    EXPECT_NE(text.find("+44 20 7946 0000"), std::string::npos) << text;
    EXPECT_NE(text.find(day.date), std::string::npos) << text;
    EXPECT_NE(text.find("Please bring this page on"), std::string::npos) << text;
    EXPECT_NE(text.find(", page 1"), std::string::npos) << text;
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
    // The right number with a wrong key must not yield a PDF.
    EXPECT_FALSE(ann.get("confirm.rexx?id=1&key=0000000000000000").body.rfind("%PDF-", 0) == 0);

    // Back home: greeted by name, the day in the graph and in its month's calendar.
    const Reply again = ann.get("index.rexx?month=" + day.month + "&year=" + day.year);
    EXPECT_TRUE(again.has("Welcome back, Ann O&#39;Brien!")) << again.body;
    // One registration for two seats gives the value 2, so the graph counts seats and not
    // registrations.
    EXPECT_TRUE(again.has("alt=\"Value=2\"")) << again.body;
    EXPECT_TRUE(again.has("<a href=\"day.rexx?date=" + day.date + "\" target=\"_self\">15</a>")) << again.body;
    const Reply list = ann.get("day.rexx?date=" + day.date);
    EXPECT_TRUE(list.has("<ol><li>Ann O&#39;Brien, Acme Ltd. (2 seats)</ol>")) << list.body;

    // The photos are the organiser's: a password opens a session for them.
    const Reply asked = ann.get("admin.rexx");
    EXPECT_TRUE(asked.has("type=\"password\"")) << asked.body;
    EXPECT_FALSE(asked.has("1-badge.gif")) << asked.body;
    EXPECT_EQ(ann.get("photo.rexx?id=1").headers.rfind("HTTP/1.1 403", 0), 0u);
    // One letter short of the password in the settings file. The reply must be a 403 and must not
    // list the upload.
    const Reply wrong = ann.post("admin.rexx", "password=open+sesam");
    EXPECT_EQ(wrong.headers.rfind("HTTP/1.1 403", 0), 0u) << wrong.headers;
    EXPECT_FALSE(wrong.has("1-badge.gif")) << wrong.body;
    // The plus sign decodes to a space, which matches the settings. The session reaches the later
    // requests through the cookie jar: they fetch the photo and the list without sending the
    // password again.
    const Reply uploads = ann.post("admin.rexx", "password=open+sesame");
    EXPECT_TRUE(uploads.has("<td>1-badge.gif</td><td>Ann O&#39;Brien</td><td>" + day.date + "</td><td>GIF</td><td>120 x 60</td>"
                            "<td>" + std::to_string(gif_120_by_60().size()) + " B</td>"))
        << uploads.body;
    // The 120 by 60 picture is shown at two thirds of its size, keeping its proportions.
    EXPECT_TRUE(uploads.has("width=\"80\" height=\"40\"")) << uploads.body;
    EXPECT_TRUE(uploads.has("The uploads take " + std::to_string(gif_120_by_60().size()) + " B;")) << uploads.body;
    EXPECT_FALSE(uploads.has("sesame") || uploads.headers.find("sesame") != std::string::npos) << uploads.headers;
    EXPECT_EQ(ann.get("photo.rexx?id=1").body, gif_120_by_60());
    EXPECT_TRUE(ann.get("admin.rexx").has("id=\"uploads\""));

    // Everything the site stored is in the run folder.
    EXPECT_NE(read_file(site.run() + "/data/registrations.txt").find("REGISTRATION: 1|" + day.date + "|"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, Walk, ::testing::Values("lighttpd", "apache", "nginx"),
                         [](const auto& info) { return std::string(info.param); });

TEST(WalkWithMail, ConfirmationGoesToTheRelay) {
    ScriptedPeer relay;
    relay.send("220 relay.test ready\r\n")
        .skip_line()  // EHLO with the machine's name
        .send("250 hello\r\n")
        .expect("MAIL FROM:<workshops@example.invalid>")
        .send("250 ok\r\n")
        .expect("RCPT TO:<bea@example.org>")
        .send("250 ok\r\n")
        .expect("DATA")
        .send("354 go on\r\n")
        .take_until()
        .send("250 queued\r\n")
        .expect("QUIT");
    // The relay has to be started before the site is used, and the settings file can be written
    // only once its port is known.
    relay.start();
    const std::string settings = temp_dir() + "/settings.txt";
    // This file ends its line with CR LF where the walk above used a bare LF; the site has to read
    // both.
    std::ofstream(settings) << "SMTP_RELAY: 127.0.0.1:" << relay.port() << "\r\n";
    Site site("lighttpd", {{"EXAMPLE_SETTINGS", settings}});
    ASSERT_TRUE(site.running()) << site.log();
    Visitor bea(site);
    const Day day = next_month_fifteenth();
    const Reply done = bea.post_form("register.rexx", {"event_date=" + day.date, "fullname=Bea", "email=bea@example.org",
                                                       "seats=1"});
    EXPECT_TRUE(done.has("<p class=\"notice\" id=\"mailnote\">A confirmation was mailed to bea@example.org.</p>"))
        << done.body;
    const std::string& seen = relay.finish();
    // A failure message is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(relay.errors().empty()) << relay.errors().front();
    EXPECT_NE(seen.find("Subject: Your Open Workshop Days registration\r\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("To: bea@example.org\r\n"), std::string::npos) << seen;
}

namespace {

// The settings lines of docs/getting-started.md, in each server's syntax.
const char* const lighttpd_settings = R"(setenv.add-environment = (
    "TZ" => "CET-1CEST",
    "TAVIMOR_SETCLOCK" => "refuse",
    "TAVIMOR_RESTART_COMMAND" => "",
    "TAVIMOR_LOCK_TIMEOUT" => "30",
)
)";
// The quoted empty string makes Apache set the variable with an empty value, so the script finds
// it present but empty.
const char* const apache_settings = R"(SetEnv TZ CET-1CEST
SetEnv TAVIMOR_SETCLOCK refuse
SetEnv TAVIMOR_RESTART_COMMAND ""
SetEnv TAVIMOR_LOCK_TIMEOUT 30
)";
// These lines are pasted into the location block. nginx sends them as FastCGI parameters, and
// fcgiwrap turns them into the script's environment.
const char* const nginx_settings = R"(fastcgi_param TZ CET-1CEST;
        fastcgi_param TAVIMOR_SETCLOCK refuse;
        fastcgi_param TAVIMOR_RESTART_COMMAND "";
        fastcgi_param TAVIMOR_LOCK_TIMEOUT 30;
)";

// A bare server of each kind on a free loopback port, serving one folder
// of .rexx scripts with the settings above and nothing of its own
// environment that the docs do not name.
class BareServer {
public:
    // extra: more configuration lines (Apache only).
    BareServer(const std::string& kind, const std::string& docroot, const std::string& extra = {}) : run_(temp_dir()) {
        ::chmod(run_.c_str(), 0755);
        port_ = free_port();
        // Started as root, Apache and nginx are told to serve under an unprivileged account;
        // otherwise the user lines are left out because a normal user cannot switch.
        const bool root = ::geteuid() == 0;
        const std::string port = std::to_string(port_);
        std::string conf;
        std::vector<std::string> argv;
        if (kind == "lighttpd") {
            conf = "server.modules += (\"mod_cgi\", \"mod_setenv\")\nserver.document-root = \"" + docroot +
                   "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " + port + "\nserver.errorlog = \"" + run_ +
                   "/error.log\"\ncgi.assign = (\".rexx\" => \"/usr/bin/regina\")\n" + lighttpd_settings;
            // The server stays in the foreground, so the pid from spawn is the server itself and
            // the destructor can stop it and wait for it. The Apache and nginx branches do the
            // same in their own syntax.
            argv = {"/usr/sbin/lighttpd", "-D", "-f", run_ + "/server.conf"};
        } else if (kind == "apache") {
            conf = "ServerRoot \"" + run_ + "\"\nServerName 127.0.0.1\nListen 127.0.0.1:" + port + "\nPidFile \"" + run_ +
                   "/apache.pid\"\nErrorLog \"" + run_ + "/error.log\"\nMutex file:" + run_ + " default\nDefaultRuntimeDir \"" +
                   run_ + "\"\n";
            for (const char* m : {"mpm_prefork", "authz_core", "mime", "env", "cgi"})
                conf += std::string("LoadModule ") + m + "_module /usr/lib/apache2/modules/mod_" + m + ".so\n";
            // mod_mime would otherwise look for its default types file under ServerRoot, which is
            // the nearly empty run folder, and Apache would not start.
            conf += "TypesConfig /dev/null\n";
            if (root) conf += "User www-data\nGroup www-data\n";
            conf += "DocumentRoot \"" + docroot + "\"\n<Directory \"" + docroot +
                    "\">\n    Options +ExecCGI\n    AddHandler cgi-script .rexx\n    Require all granted\n</Directory>\n" +
                    apache_settings + extra;
            argv = {"/usr/sbin/apache2", "-f", run_ + "/server.conf", "-DFOREGROUND"};
        } else {
            // Any kind other than lighttpd and apache ends up here. The temporary paths are moved
            // into the run folder so that an ordinary user's nginx does not need the system's own
            // directories.
            conf = std::string("daemon off;\npid ") + run_ + "/nginx.pid;\nerror_log " + run_ + "/error.log;\n" +
                   (root ? "user nobody nogroup;\n" : "") + "events { worker_connections 16; }\nhttp {\n    access_log off;\n" +
                   "    client_body_temp_path " + run_ + "/body;\n    fastcgi_temp_path " + run_ + "/fastcgi;\n" +
                   "    proxy_temp_path " + run_ + "/proxy;\n    uwsgi_temp_path " + run_ + "/uwsgi;\n    scgi_temp_path " +
                   run_ + "/scgi;\n    server {\n    listen 127.0.0.1:" + port + ";\n    root " + docroot +
                   ";\n    location ~ \\.rexx$ {\n        include /etc/nginx/fastcgi_params;\n" +
                   "        fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;\n        " + nginx_settings +
                   "        fastcgi_pass unix:" + run_ + "/fcgiwrap.sock;\n    }\n    }\n}\n";
            argv = {"/usr/sbin/nginx", "-p", run_, "-c", run_ + "/server.conf", "-e", run_ + "/error.log"};
            // nginx cannot run CGI scripts itself, so fcgiwrap does it behind a Unix socket. The
            // true argument clears the umask, which lets an nginx worker under another account
            // connect to that socket.
            wrapper_ = spawn({"/usr/sbin/fcgiwrap", "-c", "2", "-s", "unix:" + run_ + "/fcgiwrap.sock"}, true);
        }
        std::ofstream(run_ + "/server.conf") << conf;
        pid_ = spawn(argv, false);
        // Waits up to about five seconds and then returns either way, with a single attempt and no
        // second port. Callers must check running() before sending requests.
        for (int i = 0; i < 200 && !port_accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ~BareServer() {
        // wrapper_ stays 0 except under nginx. Such a pid must be skipped, since kill with 0 would
        // signal the test's own group.
        for (const pid_t pid : {pid_, wrapper_})
            if (pid > 0) {
                kill(-pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
    }
    bool running() const { return port_accepts(port_); }
    std::string log() const { return read_file(run_ + "/error.log"); }
    // Given this header, curl sends the body in chunks and leaves out Content-Length. Only the
    // reply's body is returned.
    std::string post_chunked(const std::string& path, const std::string& body) const {
        return run_process({"/usr/bin/curl", "-s", "--noproxy", "*", "-H", "Transfer-Encoding: chunked", "--data-binary",
                            body, "http://127.0.0.1:" + std::to_string(port_) + "/" + path},
                           tool_env())
            .out;
    }
    std::string get(const std::string& path) const {
        return run_process({"/usr/bin/curl", "-s", "--noproxy", "*", "http://127.0.0.1:" + std::to_string(port_) + "/" + path},
                           tool_env())
            .out;
    }

private:
    // A server in a process group of its own, with the environment of the
    // tools: none of the settings come from there.
    static pid_t spawn(std::vector<std::string> argv, bool open_socket) {
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            if (open_socket) umask(0);
            std::vector<std::string> text;
            for (const auto& [k, v] : tool_env()) text.push_back(k + "=" + v);
            // Pointers are taken only after the environment strings are complete. argv is passed
            // by value, so its strings can be handed to execve as writable text.
            std::vector<char*> envp, args;
            for (auto& e : text) envp.push_back(e.data());
            envp.push_back(nullptr);
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            const int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            // execve does not search PATH, so the first argument must be the full path of the
            // program.
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        return pid;
    }
    std::string run_;
    int port_ = 0;
    pid_t pid_ = 0, wrapper_ = 0;
};

class Settings : public ::testing::TestWithParam<const char*> {};

}  // namespace

// A script sees TZ and the TAVIMOR_* settings, empty ones too, when the
// server is configured as the docs say, under every server.
TEST_P(Settings, ReachTheScript) {
    const std::string docroot = temp_dir();
    ::chmod(docroot.c_str(), 0755);
    const std::string script = docroot + "/env.rexx";
    // The script lists its environment through the env tool, which prints a variable set to
    // nothing as NAME= and omits one that is not set. Reading the value inside the script could
    // not tell the two apart as plainly.
    std::ofstream(script) << "#!/usr/bin/regina\n"
                             "address system '/usr/bin/env' with output stem e.\n"
                             "say 'Content-Type: text/plain'\nsay ''\n"
                             "do i = 1 to e.0\n"
                             "  if abbrev(e.i, 'TZ=') | abbrev(e.i, 'TAVIMOR_') then say e.i\n"
                             "end\n";
    ::chmod(script.c_str(), 0755);
    BareServer server(GetParam(), docroot);
    ASSERT_TRUE(server.running()) << GetParam() << " did not start:\n" << server.log();
    const std::string seen = server.get("env.rexx");
    // The newline belongs to the match: "TAVIMOR_RESTART_COMMAND=" followed directly by the line
    // end proves that the value is empty.
    for (const char* line :
         {"TZ=CET-1CEST\n", "TAVIMOR_SETCLOCK=refuse\n", "TAVIMOR_RESTART_COMMAND=\n", "TAVIMOR_LOCK_TIMEOUT=30\n"})
        EXPECT_NE(seen.find(line), std::string::npos) << line << "in:\n" << seen << server.log();
}

INSTANTIATE_TEST_SUITE_P(Servers, Settings, ::testing::Values("lighttpd", "apache", "nginx"),
                         [](const auto& info) { return std::string(info.param); });

// Apache hands a chunked request body to a CGI script without a
// CONTENT_LENGTH: getformdata reads standard input to its end, and the
// fields are there.
TEST(ChunkedRequest, ApacheBodyWithoutLengthIsReadWhole) {
    const std::string docroot = temp_dir();
    ::chmod(docroot.c_str(), 0755);
    const std::string script = docroot + "/form.rexx";
    // Prints the result of getformdata, CONTENT_LENGTH in brackets, the length of the data
    // received and the name field, so that one line of output answers every question of this test.
    std::ofstream(script) << "#!/usr/bin/regina\n"
                             "call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'; call TavimorLoadFuncs\n"
                             "r = getformdata(); call getfielddata 'name', 0, 'T'\n"
                             "say 'Content-Type: text/plain'; say ''\n"
                             "say r '['value('CONTENT_LENGTH', , 'ENVIRONMENT')']' length(wwwformdata) name\n";
    ::chmod(script.c_str(), 0755);
    // The interpreter loads the library by name at run time, so the folder holding it goes to the
    // script through LD_LIBRARY_PATH.
    const std::string library = std::filesystem::path(tavimor::test::readable_library()).parent_path();
    // The sanitizer build's run-times go along (an uninstrumented interpreter loads the library).
    std::string extra = "SetEnv LD_LIBRARY_PATH " + library + "\n";
    // SetEnv passes these to the script alone and leaves Apache's own process without them. The
    // quotes keep a value with spaces in one piece.
    for (const auto& [k, v] : tavimor::test::child_env())
        if (k == "ASAN_OPTIONS" || k == "UBSAN_OPTIONS" || k == "LD_PRELOAD") extra += "SetEnv " + k + " \"" + v + "\"\n";
    BareServer server("apache", docroot, extra);
    ASSERT_TRUE(server.running()) << server.log();
    // 15 + 100000 = 100015 bytes, more than a Linux pipe normally holds at once, so one read
    // cannot fetch it all. The expected line is "0 [] 100015 Ann", where the empty brackets show
    // that no length was given.
    const std::string body = "name=Ann&notes=" + std::string(100000, 'x');
    EXPECT_EQ(server.post_chunked("form.rexx", body), "0 [] " + std::to_string(body.size()) + " Ann\n") << server.log();
}
