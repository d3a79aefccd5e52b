// The database store against a real PostgreSQL server: how a store is named
// in the address, what a script pays when it never uses one, and the
// refusals (no server, a server that never answers, a wrong password, no
// libpq), each with the failure status, one line on standard error, no
// wait beyond the network time-out and no password anywhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "interop/postgres_fixture.h"
#include "rexx/rexx_harness.h"
#include "platform/postgres.h"
#include "text/database_store.h"

using namespace tavimor::test;

namespace {

struct ScriptRun {
    std::string out;  // standard output and standard error together
    double seconds = 0;
};

// Runs body (a REXX script after the loader lines) with the store's name
// as its argument, in a child interpreter.
ScriptRun run_script(const std::string& body, const std::string& store, const std::map<std::string, std::string>& env = {}) {
    const std::string script = write_script("store.rexx", body);
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_process({"/bin/sh", "-c", "exec /usr/bin/regina \"$0\" \"$1\" 2>&1", script, store},
                               child_env(env));
    ScriptRun run{r.out, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    return run;
}

// Every function once; each answer on its own line.
const char* const every_function =
    "parse arg s\n"
    "v = 'x'; s.0 = 1; s.1 = 'y'\n"
    "say gettextstring(s, 'A') '<'gettextstringname(s, 'x')'>' getalltextstrings(s)\n"
    "say gettextcollection(s, 'A') getalltextcollection(s, 'c')\n"
    "say settextstring(s, 'A', 'v') addtextstring(s, 'A', 'v') settextcollection(s, 'A', 's')\n";

// The output without the error lines.
std::string answers(const std::string& out) {
    std::string kept;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        end = end == std::string::npos ? out.size() : end + 1;
        if (out.compare(start, 11, "text store ") != 0) kept += out.substr(start, end - start);
        start = end;
    }
    return kept;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(DatabaseStoreAddress, StoreParameterIsTakenOut) {
    struct Case {
        const char* uri;
        const char* conninfo;
        const char* store;
        bool refused;
    } cases[] = {
        {"postgresql://h/db?store=site", "postgresql://h/db", "site", false},
        {"postgres://u@h:5433/db?sslmode=require&store=a%20b&connect_timeout=3",
         "postgres://u@h:5433/db?sslmode=require&connect_timeout=3", "a b", false},
        {"postgresql:///db?host=/run/pg&store=x", "postgresql:///db?host=/run/pg", "x", false},
        // Without a store name, or with an empty one, the address names no store.
        {"postgresql://h/db", "postgresql://h/db", "", true},
        {"postgresql://h/db?store=", "postgresql://h/db", "", true},
        // Its name is a text column: invalid UTF-8 is refused.
        {"postgresql://h/db?store=%ff", "postgresql://h/db", "\xff", true},
    };
    for (const auto& c : cases) {
        const auto a = tavimor::text::parse_database_address(c.uri);
        EXPECT_EQ(a.conninfo, c.conninfo) << c.uri;
        EXPECT_EQ(a.store, c.store) << c.uri;
        EXPECT_EQ(!a.refusal.empty(), c.refused) << c.uri;
    }
}

TEST(DatabaseStoreAddress, ShownWithoutPassword) {
    struct Case {
        const char* uri;
        const char* shown;
    } cases[] = {
        {"postgresql://ann:s3cret@db.test:5432/site?store=x", "postgresql://ann@db.test:5432/site?store=x"},
        {"postgresql://ann@db.test/site?password=s3cret&store=x", "postgresql://ann@db.test/site?password=***&store=x"},
        {"postgres://db.test/site?store=x", "postgres://db.test/site?store=x"},
    };
    for (const auto& c : cases) EXPECT_EQ(tavimor::platform::pg_display(c.uri), c.shown) << c.uri;
}

TEST(DatabaseStore, TwoStoresInOneDatabaseAndTheTableLayout) {
    ASSERT_TRUE(postgres().running());
    const std::string a = postgres().uri("first"), b = postgres().uri("second");
    const auto r = rexx_value(
        "parse arg a, b; v = 'one'; call addtextstring a, 'K', 'v'; v = 'two'; call addtextstring b, 'k', 'v';"
        "call gettextcollection a, 'K', 'x.'; call gettextcollection b, 'K', 'y.'; return x.0 x.1 y.0 y.1",
        {a, b});
    EXPECT_EQ(r, "1 one 1 two");
    // One row per line, keyed by store and position; values never in SQL text.
    EXPECT_EQ(postgres().psql("SELECT store, pos, convert_from(line, 'UTF8'), convert_from(name_key, 'UTF8') "
                              "FROM tavimor_store_lines WHERE store IN ('first', 'second') ORDER BY store"),
              "first|1|K: one|K\nsecond|1|k: two|K\n");
    // A value that would end an SQL literal is only a value.
    EXPECT_EQ(rexx_value("parse arg a; v = \"x'); DROP TABLE tavimor_stores; --\"; call settextstring a, 'Q', 'v';"
                         "call gettextstring a, 'Q', 'w'; return w",
                         {a}),
              "x'); DROP TABLE tavimor_stores; --");
    EXPECT_EQ(postgres().psql("SELECT count(*) FROM tavimor_stores WHERE store = 'first'"), "1\n");
}

TEST(DatabaseStore, LibpqIsLoadedOnlyForADatabaseStore) {
    ASSERT_TRUE(postgres().running());
    const std::string dir = temp_dir();
    const ScriptRun r = run_script(
        "parse arg s\n"
        "call maps 'file'; v = 1; call addtextstring '" + dir + "/f.txt', 'A', 'v'; call gettextstring '" + dir +
            "/f.txt', 'A'\n"
            "call maps 'file'; call addtextstring s, 'A', 'v'; call maps 'database'; exit\n"
            "maps: f = '/proc/self/maps'; seen = 0\n"
            "  do forever; l = linein(f); if stream(f, 's') <> 'READY' then leave; seen = seen | pos('libpq', l) > 0; end\n"
            "  call stream f, 'c', 'close'; say arg(1) seen; return\n",
        postgres().uri("lazy"));
    EXPECT_EQ(r.out, "file 0\nfile 0\ndatabase 1\n");
}

TEST(DatabaseStore, RefusedWithStatusAndOneLine) {
    ASSERT_TRUE(postgres().running());
    const std::string port = std::to_string(postgres().port());
    const std::string failing = "1 <> 1\n0 0\n1 1 1\n";
    struct Case {
        const char* what;
        std::string store;
        std::map<std::string, std::string> env;
        const char* says;  // part of the error line
    } cases[] = {
        {"nothing listens", "postgresql://tavimor@127.0.0.1:" + std::to_string(free_port()) + "/postgres?store=x",
         {}, "Connection refused"},
        {"a wrong password", "postgresql://secured:Wrong-Guess-0815@127.0.0.1:" + port + "/postgres?store=x", {},
         "password authentication failed"},
        {"a wrong password from the environment", "postgresql://secured@127.0.0.1:" + port + "/secured?store=x",
         {{"PGPASSWORD", "Wrong-Guess-0815"}}, "password authentication failed"},
        {"no libpq", postgres().uri("x"), {{"TAVIMOR_PQ_LIBRARY", "/nonexistent/libpq.so.5"}},
         "needs /nonexistent/libpq.so.5, which cannot be loaded"},
        {"no store named", "postgresql://tavimor@127.0.0.1:" + port + "/postgres", {}, "names no store"},
        {"a parameter libpq does not know", postgres().uri("x") + "&colour=blue", {}, "colour"},
    };
    for (const auto& c : cases) {
        const ScriptRun r = run_script(every_function, c.store, c.env);
        // Standard error holds one line per failing call, each naming the
        // store without its password; the answers are the failure's.
        EXPECT_EQ(answers(r.out), failing) << c.what << "\n" << r.out;
        EXPECT_EQ(count_of(r.out, "text store postgres"), 8u) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_EQ(r.out.find("Wrong-Guess"), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_LT(r.seconds, 10) << c.what;
    }
    // The right password lets the same role in.
    const ScriptRun right = run_script(every_function, "postgresql://secured:" + std::string(secured_password) +
                                                     "@127.0.0.1:" + port + "/secured?store=secured");
    EXPECT_EQ(right.out, "1 <> 1\n0 0\n0 0 0\n");
}

TEST(DatabaseStore, ServerThatNeverAnswersEndsAtTheNetworkTimeout) {
    // A listener that takes the connection and says nothing: the wait for
    // the server's greeting ends at TAVIMOR_NET_TIMEOUT.
    int port = 0;
    const int listener = loopback_listener(port);
    ASSERT_GE(listener, 0);
    const ScriptRun r = run_script("parse arg s\nsay gettextstring(s, 'A')\n",
                             "postgresql://tavimor@127.0.0.1:" + std::to_string(port) + "/postgres?store=x",
                             {{"TAVIMOR_NET_TIMEOUT", "2"}});
    ::close(listener);
    EXPECT_NE(r.out.find("1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("time-out"), std::string::npos) << r.out;
    EXPECT_GE(r.seconds, 1.5);
    EXPECT_LT(r.seconds, 6);
}
