// The reading functions of the text-string store, called from REXX on one
// fixture that mixes line ends, near-miss entry lines and a Ctrl-Z, held
// in a file and in a database store alike.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "rexx/rexx_harness.h"
#include "rexx/store_backends.h"

using tavimor::test::Backend;
using tavimor::test::make_store;
using tavimor::test::rexx_value;
using tavimor::test::temp_dir;

namespace {

const std::string fixture =
    "TITLE: Welcome\r\n"
    "title:Hello\n"
    " TITLE: x\r"
    "TITLE : y\r\n"
    "EMPTY:\r\n"
    "EMPTY: \t \r\n"
    "EMPTY: later\r\n"
    "NONE:   \r\n"
    "OTHER: see TITLE: x\r\n"
    "no colon here\r\n"
    "\r\n"
    ":lead\r\n"
    "  Spaced  :   WELCOME  \t\r\n"
    "Mixed:Case Kept\x1a"
    "AFTER: hidden\r\n";

// The fixture's store on one backend, made once.
std::string store_of(Backend backend) {
    static std::map<Backend, std::string> made;
    auto& name = made[backend];
    if (name.empty()) name = make_store(backend, fixture, "strings.txt");
    return name;
}

class TextStoreRead : public testing::TestWithParam<Backend> {
protected:
    // Runs body with the fixture's store name in F; body returns the text checked.
    std::string on_fixture(const std::string& body) const {
        return rexx_value("parse arg f;" + body, {store_of(GetParam())});
    }
};

const char* const trap = "signal on syntax name t;";
const char* const trapped = "\nt: return 'SYNTAX' rc";

}  // namespace

TEST_P(TextStoreRead, GetTextStringLooksUpByName) {
    struct Case {
        const char* body;
        const char* expected;
    } cases[] = {
        // Names ignore case, texts keep it; the first line of the name wins.
        {"r = gettextstring(f, 'Title'); return r'|'title", "0|Welcome"},
        // Empty texts do not stop the search, but still count as found.
        {"r = gettextstring(f, 'empty'); return r'|'empty", "0|later"},
        {"r = gettextstring(f, 'NONE'); return r'|'none'|'", "0||"},
        // A name with no line stores the empty text and answers 1.
        {"r = gettextstring(f, 'MISSING'); return r'|'missing'|'", "1||"},
        // Text behind a Ctrl-Z is not part of the file.
        {"r = gettextstring(f, 'AFTER'); return r'|'after'|'", "1||"},
        {"r = gettextstring(f, 'MIXED'); return r'|'mixed", "0|Case Kept"},
        // Leading blanks and blanks before the colon are not the name.
        {"r = gettextstring(f, 'Spaced'); return r", "1"},
        // The third argument names the variable; a blank one means STRING;
        // with a fourth argument the entry name is used again.
        {"r = gettextstring(f, 'title', 'v'); return r'|'v", "0|Welcome"},
        {"r = gettextstring(f, 'title', '  '); return r'|'string", "0|Welcome"},
        {"r = gettextstring(f, 'title', 'v', 'w'); return r'|'title'|'v", "0|Welcome|V"},
        // A variable name the interpreter refuses answers 1.
        {"r = gettextstring(f, 'title', 'a b'); return r", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(on_fixture(c.body), c.expected) << c.body;
}

TEST_P(TextStoreRead, GetTextStringNameScansTexts) {
    struct Case {
        const char* body;
        const char* expected;
    } cases[] = {
        {"return gettextstringname(f, ' welcome ')", "TITLE"},
        {"return gettextstringname(f, 'HELLO')", "title"},
        // Scanning trims the name, so the near-miss lines are found.
        {"return gettextstringname(f, 'x')", "TITLE"},
        {"return gettextstringname(f, 'case kept')", "Mixed"},
        // A colon at the start has no name; nothing else carries "lead".
        {"return '<'gettextstringname(f, 'lead')'>'", "<>"},
        {"return '<'gettextstringname(f, 'nowhere')'>'", "<>"},
        // An entry without text answers only a search for the empty text.
        {"return gettextstringname(f, '')", "EMPTY"},
        {"return gettextstringname(f, 'see title: x')", "OTHER"},
    };
    for (const auto& c : cases) EXPECT_EQ(on_fixture(c.body), c.expected) << c.body;
}

TEST_P(TextStoreRead, GetAllTextStringsStoresEveryEntry) {
    // Later lines overwrite earlier ones of the same name.
    EXPECT_EQ(on_fixture("r = getalltextstrings(f);"
                         "return r'|'title'|'empty'|'other'|'spaced'|'mixed'|'none'|'after"),
              "0|y|later|see TITLE: x|WELCOME|Case Kept||AFTER");
    // A name the interpreter refuses answers 1, and the others are still stored.
    const std::string store = make_store(GetParam(), "GOOD: 1\r\nA B: 2\r\nLATE: 3\r\n", "badname.txt");
    EXPECT_EQ(rexx_value("parse arg f; r = getalltextstrings(f); return r good late", {store}), "1 1 3");
}

TEST_P(TextStoreRead, CollectionsIntoStems) {
    struct Case {
        const char* body;
        const char* expected;
    } cases[] = {
        {"r = gettextcollection(f, 'TITLE'); return r title.0 title.1 title.2", "0 2 Welcome Hello"},
        {"r = gettextcollection(f, 'title', 'list.'); return r list.0 list.2", "0 2 Hello"},
        // Empty texts are items too; a blank stem argument means COLLECTION.
        {"r = gettextcollection(f, 'EMPTY', ' ');"
         "return r collection.0 '<'collection.1'><'collection.2'>' collection.3",
         "0 3 <><> later"},
        {"r = gettextcollection(f, 'EMPTY', '');  return r collection.0", "0 3"},
        {"r = gettextcollection(f, 'nothing'); return r nothing.0", "0 0"},
        // Every line with a colon, also at its start; names are dropped.
        {"r = getalltextcollection(f, 'all.');"
         "return r all.0 all.1 all.4 all.9 all.10 all.11",
         "0 12 Welcome y see TITLE: x lead WELCOME"},
        {"r = getalltextcollection(f, ''); return r collection.0 collection.12", "0 12 Case Kept"},
        // The names beside the texts, as the scanning functions read them.
        {"getalltextcollection_names = 'n.'; r = getalltextcollection(f, 'all');"
         "return r n.0 n.1 n.2 n.3 '<'n.10'>' n.11 n.12 all.12",
         "0 12 TITLE title TITLE <> Spaced Mixed Case Kept"},
        // A stem the interpreter refuses answers 1.
        {"r = gettextcollection(f, 'TITLE', '.x'); return r", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(on_fixture(c.body), c.expected) << c.body;
}

TEST_P(TextStoreRead, UnreadableStoresReadAsEmpty) {
    // A missing file or folder in its place; a store the database never held.
    const std::string dir = temp_dir();
    std::vector<std::string> stores = {make_store(GetParam(), std::nullopt, "missing.txt")};
    if (GetParam() == Backend::file) stores.push_back(dir);
    for (const std::string& f : stores) {
        EXPECT_EQ(rexx_value("parse arg f; r = gettextstring(f, 'A'); return r'|'a'|'", {f}), "1||") << f;
        EXPECT_EQ(rexx_value("parse arg f; return '<'gettextstringname(f, 'x')'>'", {f}), "<>") << f;
        EXPECT_EQ(rexx_value("parse arg f; return getalltextstrings(f)", {f}), "1") << f;
        EXPECT_EQ(rexx_value("parse arg f; r = gettextcollection(f, 'A'); return r a.0", {f}), "0 0") << f;
        EXPECT_EQ(rexx_value("parse arg f; r = getalltextcollection(f, 'c'); return r c.0", {f}), "0 0") << f;
    }
}

TEST_P(TextStoreRead, ArgumentCounts) {
    struct Case {
        const char* call;
        const char* expected;
    } cases[] = {
        {"gettextstringname(f)", "SYNTAX 40"},  {"gettextstring(f)", "SYNTAX 40"},
        {"getalltextstrings()", "SYNTAX 40"},   {"getalltextstrings(f, 'x')", "SYNTAX 40"},
        {"gettextcollection(f)", "SYNTAX 40"},  {"getalltextcollection(f)", "SYNTAX 40"},
        {"settextstring(f)", "SYNTAX 40"},      {"settextcollection(f)", "SYNTAX 40"},
        {"addtextstring(f)", "SYNTAX 40"},      {"getalltextstrings(f)", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(on_fixture(std::string(trap) + "return " + c.call + trapped), c.expected) << c.call;
}

INSTANTIATE_TEST_SUITE_P(Stores, TextStoreRead, testing::Values(Backend::file, Backend::database),
                         tavimor::test::backend_label);
