// Two web servers on one database store, as a site on two machines: lighttpd
// instances on loopback run CGI scripts that write one PostgreSQL store at
// once.  Afterwards every accepted write is there exactly once, and the
// example site's registrations, made on both servers, have numbers of
// their own.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "interop/lighttpd_fixture.h"
#include "interop/postgres_fixture.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

// The store's entries as "NAME: text" lines, read through the library.
std::vector<std::string> entries_of(const std::string& store) {
    const std::string all = rexx_value(
        "parse arg s; getalltextcollection_names = 'n.'; call getalltextcollection s, 't.'; out = '';"
        "do i = 1 to t.0; out = out || n.i': 't.i || '0a'x; end; return out",
        {store});
    std::vector<std::string> lines;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A lighttpd that hands the scripts extra environment variables.
std::string environment_conf(const std::map<std::string, std::string>& env) {
    std::string conf;
    for (const auto& [k, v] : env) conf += "setenv.add-environment += (\"" + k + "\" => \"" + v + "\")\n";
    return conf;
}

}  // namespace

TEST(StoreCluster, FiftyWritersOnTwoServersLoseNothing) {
    ASSERT_TRUE(postgres().running());
    const std::string store = postgres().uri("cluster");
    Lighttpd one, two;
    ASSERT_TRUE(one.running() && two.running());
    const std::string script =
        "parse value value('QUERY_STRING', , 'ENVIRONMENT') with 'n=' n\n"
        "v = 'from' n\n"
        "say 'Content-Type: text/plain'\nsay ''\n"
        "say 'E'n addtextstring('" + store + "', 'E'n, 'v')\n";
    one.script("add.rexx", script);
    two.script("add.rexx", script);
    std::vector<std::string> args = {"-Z", "--parallel-max", "50"};
    for (int n = 1; n <= 50; ++n) args.push_back((n % 2 ? one : two).url("add.rexx?n=" + std::to_string(n)));
    const std::string answers = one.curl(args);

    std::set<std::string> accepted, expected;
    std::istringstream in(answers);
    for (std::string line; std::getline(in, line);) {
        const auto blank = line.find(' ');
        if (blank != std::string::npos && line.substr(blank + 1) == "0") accepted.insert(line.substr(0, blank));
    }
    EXPECT_EQ(accepted.size(), 50u) << answers;
    for (const std::string& n : accepted) expected.insert(n + ": from " + n.substr(1));
    const std::vector<std::string> entries = entries_of(store);
    EXPECT_EQ(entries.size(), accepted.size());
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected);
}

TEST(StoreCluster, ExampleRegistrationsOnTwoServersHaveNumbersOfTheirOwn) {
    ASSERT_TRUE(postgres().running());
    // The example site on both servers: its scripts find their templates and
    // texts beside their folder, and their store and data in the environment.
    const std::string store = postgres().uri("registrations");
    const std::string shared = temp_dir();
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    const std::string settings = shared + "/settings.txt";
    write_file(settings, "SMTP_RELAY:\r\n");
    const std::string conf = environment_conf({{"EXAMPLE_STORE", store},
                                               {"EXAMPLE_SESSIONS", postgres().uri("sessions")},
                                               {"EXAMPLE_DATA", shared},
                                               {"EXAMPLE_SETTINGS", settings},
                                               {"TAVIMOR_SETCLOCK", "refuse"},
                                               {"TAVIMOR_RESTART_COMMAND", ""}});
    Lighttpd one("index-file.names = (\"index.rexx\")\n" + conf), two("index-file.names = (\"index.rexx\")\n" + conf);
    const std::filesystem::path examples = std::filesystem::path(TAVIMOR_SOURCE_DIR) / "examples";
    for (const Lighttpd* server : {&one, &two}) {
        const auto options = std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy(examples / "site", server->folder() + "/htdocs", options);
        std::filesystem::copy(examples / "templates", server->folder() + "/templates", options);
        std::filesystem::copy(examples / "texts.txt", server->folder() + "/texts.txt", options);
        std::filesystem::copy(examples / "settings.txt", server->folder() + "/settings.txt", options);
    }
    ASSERT_TRUE(one.running() && two.running());
    // The load test's clients, a few seconds on both servers.
    const auto r = run_process({"/usr/bin/python3", std::string(TAVIMOR_SOURCE_DIR) + "/tests/load/clients.py",
                                std::to_string(one.port()) + "," + std::to_string(two.port()), "16", "4", "0"},
                               tool_env());
    std::map<std::string, std::string> figures;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) figures[line.substr(0, eq)] = line.substr(eq + 1);
    EXPECT_EQ(figures["failed"], "0") << r.out;
    EXPECT_EQ(figures["accepted"], figures["posts"]) << r.out;
    ASSERT_GT(std::stoi(figures["accepted"]), 16) << r.out;

    std::set<std::string> numbers;
    std::size_t registrations = 0;
    for (const std::string& e : entries_of(store)) {
        if (!e.starts_with("REGISTRATION: ")) continue;
        ++registrations;
        numbers.insert(e.substr(14, e.find('|') - 14));
    }
    EXPECT_EQ(std::to_string(registrations), figures["accepted"]);
    EXPECT_EQ(numbers.size(), registrations);
    // A registration made on one server (client 0 visits the first) is in
    // the other's list of the day, which the clients book 30 days ahead.
    const std::time_t ahead = std::time(nullptr) + 30 * 86400;
    char day[16];
    std::strftime(day, sizeof day, "%d-%m-%Y", std::localtime(&ahead));
    const std::string page = two.curl({two.url(std::string("day.rexx?date=") + day)});
    EXPECT_NE(page.find("Client 0 visit 1,"), std::string::npos) << page.substr(0, 2000);
}
