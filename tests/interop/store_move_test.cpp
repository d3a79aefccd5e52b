// examples/move-store.rexx: a file store copied into a database store and
// back, entry for entry, by the library's own functions; and the refusal to
// copy into a store that already holds entries.
#include <gtest/gtest.h>

#include <string>

#include "interop/postgres_fixture.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

ProcessResult move(const std::string& from, const std::string& to) {
    return run_process({"/usr/bin/regina", std::string(TAVIMOR_SOURCE_DIR) + "/examples/move-store.rexx", from, to},
                       child_env());
}

}  // namespace

TEST(MoveStore, FileToDatabaseAndBack) {
    ASSERT_TRUE(postgres().running());
    const std::string dir = temp_dir();
    // Two names share a text, a name comes back after another, a comment
    // and an empty line are no entries, a line starts with its colon, and
    // texts are UTF-8 and Latin-1 bytes.
    write_file(dir + "/site.txt",
               "TITLE: Spring meeting\r\n"
               "# organisers only\r\n"
               "GUEST: Ann\n"
               "HOST: Ann\r\n"
               "\r\n"
               "GUEST: Bj\xc3\xb6rn\r\n"
               ":lead\r\n"
               "room :  Hall \xe9  \r\n"
               "TITLE: Autumn meeting\r\n");
    const std::string db = postgres().uri("moved");
    auto r = move(dir + "/site.txt", db);
    EXPECT_EQ(r.out, "copied 7 entries\n");
    EXPECT_EQ(r.exit_code, 0);
    r = move(db, dir + "/back.txt");
    EXPECT_EQ(r.out, "copied 7 entries\n");
    EXPECT_EQ(r.exit_code, 0);
    // Every entry in its place; names and texts as the scanning functions
    // read them (trimmed), which the stores then answer alike.
    EXPECT_EQ(read_file(dir + "/back.txt"),
              "TITLE: Spring meeting\r\n"
              "GUEST: Ann\r\n"
              "HOST: Ann\r\n"
              "GUEST: Bj\xc3\xb6rn\r\n"
              ": lead\r\n"
              "room: Hall \xe9\r\n"
              "TITLE: Autumn meeting\r\n");
    const char* const probe =
        "parse arg s; call gettextcollection s, 'guest', 'g.'; call gettextstring s, 'title', 't';"
        "return g.0 g.2 '/' t '/' gettextstringname(s, 'ann')";
    EXPECT_EQ(rexx_value(probe, {db}), "2 Bj\xc3\xb6rn / Spring meeting / GUEST");
    EXPECT_EQ(rexx_value(probe, {dir + "/back.txt"}), rexx_value(probe, {db}));
}

TEST(MoveStore, RefusesAStoreThatHoldsEntries) {
    ASSERT_TRUE(postgres().running());
    const std::string dir = temp_dir();
    write_file(dir + "/from.txt", "A: 1\r\n");
    write_file(dir + "/to.txt", "B: 2\r\n");
    auto r = move(dir + "/from.txt", dir + "/to.txt");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("already holds 1 entries"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir + "/to.txt"), "B: 2\r\n");
    // A database store that holds entries is refused too; a store whose
    // server does not answer receives nothing, and neither does a copy of
    // a store that holds nothing.
    const std::string db = postgres().uri("occupied");
    ASSERT_EQ(move(dir + "/to.txt", db).exit_code, 0);
    EXPECT_EQ(move(dir + "/from.txt", db).exit_code, 1);
    const std::string nowhere =
        "postgresql://tavimor@127.0.0.1:" + std::to_string(free_port()) + "/postgres?store=x";
    r = move(dir + "/from.txt", nowhere);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("entry 1 of 1 (A) could not be written"), std::string::npos) << r.out;
    r = move(dir + "/missing.txt", dir + "/new.txt");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "move-store: " + dir + "/missing.txt holds no entries or cannot be read\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/new.txt"));
    EXPECT_EQ(rexx_value("parse arg s; call getalltextcollection s, 'c'; return c.0 c.1", {db}), "1 2");
}
