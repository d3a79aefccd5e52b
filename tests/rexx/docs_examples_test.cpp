// Runs every REXX example of the user reference (docs/*.md) through the real
// interpreter and compares what it prints with the output block the page
// shows under it, so the reference cannot drift from the library.
//
// A page marks up its examples like this:
//
//     <!-- example
//     env QUERY_STRING=name=Ann      (environment of the run; TZ=UTC0, C locale otherwise)
//     stdin name=Ann\r\n             (standard input; \r \n \\ escapes)
//     file notes.txt TITLE: Hi\r\n   (a file in the example's working folder)
//     peer smtp                      (a scripted server; its address in SMTP_RELAY,
//                                     POP3_SERVER, WEB_SERVER or TIME_SERVER)
//     -->
//     ```rexx
//     ...
//     ```
//     ```text
//     what the example prints (CR LF shown as line ends)
//     ```
//
// The comment is optional; so is the output block (then only a clean exit
// with no interpreter error is checked).  Each example runs in a folder of
// its own.  An example that calls a function the library does not export
// yet is skipped and named in the test's output.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame/function_table.h"
#include "net/scripted_peer.h"
#include "rexx/rexx_harness.h"

namespace fs = std::filesystem;
using tavimor::test::ScriptedPeer;

namespace {

struct Example {
    std::string page;
    int line = 0;  // line of the ```rexx fence
    std::string source;
    bool has_output = false;
    std::string output;
    std::map<std::string, std::string> env;
    std::string stdin_text;
    std::vector<std::pair<std::string, std::string>> files;
    std::string peer;
};

std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> read_lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The fenced block opening at lines[i]; i is left on its closing fence.
std::string take_block(const std::vector<std::string>& lines, std::size_t& i) {
    std::string body;
    for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) body += lines[i] + "\n";
    return body;
}

std::vector<Example> parse_page(const fs::path& page) {
    const auto lines = read_lines(page);
    std::vector<Example> examples;
    std::vector<std::string> directives;  // from the last example comment
    std::size_t directives_end = 0;       // line after that comment
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind("<!-- example", 0) == 0) {
            directives.clear();
            for (++i; i < lines.size() && lines[i].rfind("-->", 0) != 0; ++i) directives.push_back(lines[i]);
            directives_end = i + 1;
            continue;
        }
        if (l.rfind("```", 0) != 0) continue;
        if (l != "```rexx") {
            take_block(lines, i);
            continue;
        }
        Example ex;
        ex.page = page.filename().string();
        ex.line = static_cast<int>(i + 1);
        bool own_comment = directives_end > 0;
        for (std::size_t k = directives_end; own_comment && k < i; ++k)
            if (!lines[k].empty()) own_comment = false;
        if (own_comment) {
            for (const std::string& d : directives) {
                const auto sp = d.find(' ');
                const std::string word = d.substr(0, sp);
                const std::string rest = sp == std::string::npos ? "" : d.substr(sp + 1);
                if (word == "env") {
                    const auto eq = rest.find('=');
                    ex.env[rest.substr(0, eq)] = eq == std::string::npos ? "" : rest.substr(eq + 1);
                } else if (word == "stdin") {
                    ex.stdin_text = unescape(rest);
                } else if (word == "file") {
                    const auto sp2 = rest.find(' ');
                    ex.files.emplace_back(rest.substr(0, sp2),
                                          sp2 == std::string::npos ? "" : unescape(rest.substr(sp2 + 1)));
                } else if (word == "peer") {
                    ex.peer = rest;
                }
            }
        }
        directives_end = 0;
        ex.source = take_block(lines, i);
        std::size_t j = i + 1;
        while (j < lines.size() && lines[j].empty()) ++j;
        if (j < lines.size() && lines[j] == "```text") {
            ex.has_output = true;
            ex.output = take_block(lines, j);
            i = j;
        }
        examples.push_back(std::move(ex));
    }
    return examples;
}

std::vector<std::string> pages() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(TAVIMOR_SOURCE_DIR) / "docs"))
        if (e.path().extension() == ".md") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Library functions the example calls that have no entry point in the
// library as built.
std::vector<std::string> missing_functions(const std::string& source) {
    static void* lib = dlopen(TAVIMOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    std::string lower;
    for (char c : source) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> missing;
    for (const auto& row : tavimor::frame::function_table) {
        const std::regex call("\\b" + std::string(row.name) + "\\s*\\(|\\bcall\\s+" + std::string(row.name) + "\\b");
        if (std::regex_search(lower, call) && (lib == nullptr || dlsym(lib, std::string(row.name).c_str()) == nullptr))
            missing.emplace_back(row.name);
    }
    return missing;
}

// A server that plays one ordinary session of its protocol.
std::unique_ptr<ScriptedPeer> start_peer(const std::string& kind, std::string& variable) {
    auto peer = std::make_unique<ScriptedPeer>();
    if (kind == "smtp") {
        variable = "SMTP_RELAY";
        peer->send("220 relay.example ready\r\n").skip_line().send("250 relay.example\r\n");
        peer->skip_line().send("250 sender ok\r\n").skip_line().send("250 recipient ok\r\n");
        peer->skip_line().send("354 go ahead\r\n").take_until().send("250 queued\r\n").skip_line().close();
    } else if (kind == "pop3") {
        variable = "POP3_SERVER";
        const std::string message =
            "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: Lunch\r\n\r\nAt noon?\r\n";
        peer->send("+OK ready\r\n").skip_line().send("-ERR no CAPA\r\n");
        peer->skip_line().send("+OK\r\n").skip_line().send("+OK logged in\r\n");
        peer->skip_line().send("+OK 1 " + std::to_string(message.size()) + "\r\n");
        peer->skip_line().send("+OK 1 " + std::to_string(message.size()) + "\r\n");
        peer->skip_line().send("+OK message follows\r\n" + message + ".\r\n");
        peer->skip_line().send("+OK bye\r\n").close();
    } else if (kind == "http") {
        variable = "WEB_SERVER";
        peer->take_until("\r\n\r\n")
            .send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nHello from the server\n")
            .close();
    } else if (kind == "daytime") {
        variable = "TIME_SERVER";
        peer->send("61234 26-12-22 10:15:00 00 0 0 50.0 UTC(NIST) *\r\n").close();
    }
    peer->start();
    return peer;
}

class DocsExamples : public ::testing::TestWithParam<std::string> {};

TEST_P(DocsExamples, PrintWhatThePageShows) {
    const auto examples = parse_page(fs::path(TAVIMOR_SOURCE_DIR) / "docs" / GetParam());
    const fs::path home = fs::current_path();
    for (const Example& ex : examples) {
        SCOPED_TRACE(ex.page + ":" + std::to_string(ex.line));
        if (const auto missing = missing_functions(ex.source); !missing.empty()) {
            std::string names;
            for (const auto& m : missing) names += " " + m;
            std::cout << "[ SKIPPED  ] " << ex.page << ":" << ex.line << " calls" << names
                      << ", which this build does not export\n";
            continue;
        }
        std::string source = ex.source;
        if (source.rfind("#!", 0) == 0) source.erase(0, source.find('\n') + 1);
        const std::string script = tavimor::test::write_script("example.rexx", source);
        const fs::path folder = fs::path(script).parent_path();
        for (const auto& [name, content] : ex.files) {
            fs::create_directories((folder / name).parent_path());
            std::ofstream(folder / name, std::ios::binary) << content;
        }
        std::map<std::string, std::string> env{{"TZ", "UTC0"}};
        for (const auto& [k, v] : ex.env) env[k] = v;
        std::unique_ptr<ScriptedPeer> peer;
        if (!ex.peer.empty()) {
            std::string variable;
            peer = start_peer(ex.peer, variable);
            env[variable] = "127.0.0.1:" + std::to_string(peer->port());
        }
        fs::current_path(folder);
        const auto run = tavimor::test::run_process({"/usr/bin/regina", script}, tavimor::test::child_env(env),
                                                    ex.stdin_text);
        fs::current_path(home);
        if (peer) {
            peer->finish();
            EXPECT_TRUE(peer->errors().empty()) << peer->errors().front();
        }
        std::string out;
        for (char c : run.out)
            if (c != '\r') out += c;
        EXPECT_EQ(run.exit_code, 0) << out;
        EXPECT_EQ(out.find("Error "), std::string::npos) << out;
        if (ex.has_output) {
            EXPECT_EQ(out, ex.output);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, DocsExamples, ::testing::ValuesIn(pages()),
                         [](const auto& info) {
                             std::string n = info.param.substr(0, info.param.size() - 3);
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
