// The writing functions of the text-string store: byte-exact file contents
// after each call (the same lines in a database store), refusals that leave
// the store alone, and what a rewrite keeps of the file it replaces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "rexx/rexx_harness.h"
#include "rexx/store_backends.h"

using tavimor::test::Backend;
using tavimor::test::make_store;
using tavimor::test::rexx_value;
using tavimor::test::temp_dir;
using tavimor::test::write_file;

namespace {

// Answers nullopt when the file cannot be opened, so that a file never created differs from an
// empty one and equals a case whose after is nullopt.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One call on one store: run_cases makes the store from before, runs body and compares the
// returned text with result and the store with after. Where before and after are both nullopt, the
// call must not have created anything.
struct Case {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file
    const char* body;                   // REXX, with the file name in F
    const char* result;
    std::optional<std::string> after;
};

class TextStoreWrite : public testing::TestWithParam<Backend> {
protected:
    // A file must hold the bytes after, a database store the same lines.
    void run_cases(const std::vector<Case>& cases) const {
        // The checks do not stop at a failure, so the remaining cases still run; what tells in the
        // message which one failed.
        for (const auto& c : cases) {
            const std::string store = make_store(GetParam(), c.before);
            EXPECT_EQ(rexx_value(std::string("parse arg f;") + c.body, {store}), c.result) << c.what;
            if (GetParam() == Backend::file) {
                EXPECT_EQ(read_file(store), c.after) << c.what;
            } else {
                // A missing store stays nullopt instead of becoming an empty list of lines, so the
                // database run also notices a store that should not exist.
                const auto lines = c.after ? std::optional(tavimor::test::as_lines(*c.after)) : std::nullopt;
                EXPECT_EQ(tavimor::test::store_lines(GetParam(), store), lines) << c.what;
            }
        }
    }
};

// Holds LF, CR LF and a lone CR as line ends, an empty line and a last line with no end, so one
// rewrite shows how each of them is treated. The name B occurs twice in different case.
const std::string mixed_ends = "A: 1\nb: 2\r\n\r\nB: 3\rC: 4";

}  // namespace

// The optional third argument is the name of a REXX variable, not the text itself; without it the
// entry name serves as the variable name too. With mixed_ends and 'b', the text comes from the
// variable B, "b: 2" is the first line that matches and becomes "b: new", and "B: 3" stays. Empty
// lines survive here, unlike in settextcollection.
TEST_P(TextStoreWrite, SetTextString) {
    run_cases({
        {"creates a missing file", std::nullopt, "v = 'hello'; return settextstring(f, 'Greeting', 'v')",
         "0", "Greeting: hello\r\n"},
        {"replaces only the first line of the name, CR LF everywhere", mixed_ends,
         "b = 'new'; return settextstring(f, 'b')", "0", "A: 1\r\nb: new\r\n\r\nB: 3\r\nC: 4\r\n"},
        {"name written as given, matched without case", "title: old\r\n",
         "v = 'New'; return settextstring(f, 'TITLE', 'v')", "0", "TITLE: New\r\n"},
        {"appends a name not yet present", "A: 1",
         "z = 'last'; return settextstring(f, 'Z')", "0", "A: 1\r\nZ: last\r\n"},
        {"an empty third argument means the name", "x: 1\r\n",
         "x = 'two'; y = 'no'; return settextstring(f, 'x', '')", "0", "x: two\r\n"},
        {"four arguments fall back to the name", "x: 1\r\n",
         "x = 'two'; y = 'no'; return settextstring(f, 'x', 'y', 'z')", "0", "x: two\r\n"},
        {"a variable never set writes the empty text", std::nullopt,
         "drop nothing; return settextstring(f, 'nothing')", "0", "nothing: \r\n"},
        {"lines that only mention the name are not it", " A: 1\r\nA : 2\r\nOTHER: A: 3\r\n",
         "a = 'x'; return settextstring(f, 'A')", "0", " A: 1\r\nA : 2\r\nOTHER: A: 3\r\nA: x\r\n"},
        {"what follows a Ctrl-Z is not part of the file", "A: 1\x1a" "B: 2\r\n",
         "b = 'new'; return settextstring(f, 'B')", "0", "A: 1\r\nB: new\r\n"},
    });
}

// Items fill the matching lines in order, each in its place; surplus lines are removed and surplus
// items go to the end of the store. For two items over the three title lines, "TITLE: a" becomes
// "TITLE: one", "title: b" becomes "TITLE: two" and "TITLE: c" goes. Element 0 of the stem is the
// count, and a count that is unset, negative or no number acts as zero.
TEST_P(TextStoreWrite, SetTextCollection) {
    // The OTHER line mentions the name only inside its text, so it must not be taken for a
    // matching line.
    const std::string three = "TITLE: a\r\n\r\nOTHER: see TITLE: x\r\ntitle: b\nZ: z\r\n\nTITLE: c\r\n";
    run_cases({
        {"two items over three lines: the third and the empty lines go", three,
         "title.0 = 2; title.1 = 'one'; title.2 = 'two'; return settextcollection(f, 'TITLE')", "0",
         "TITLE: one\r\nOTHER: see TITLE: x\r\nTITLE: two\r\nZ: z\r\n"},
        {"four items over three lines: the fourth is appended", three,
         "s.0 = 4; s.1 = 1; s.2 = 2; s.3 = 3; s.4 = 4; return settextcollection(f, 'title', 's.')", "0",
         "title: 1\r\nOTHER: see TITLE: x\r\ntitle: 2\r\nZ: z\r\ntitle: 3\r\ntitle: 4\r\n"},
        {"a trailing dot names the stem and the entries", std::nullopt,
         "list.0 = 2; list.1 = 'x'; list.2 = 'y'; return settextcollection(f, 'LIST.')", "0",
         "LIST: x\r\nLIST: y\r\n"},
        {"a count that is no number removes the collection", three,
         "title.0 = 'many'; return settextcollection(f, 'TITLE')", "0", "OTHER: see TITLE: x\r\nZ: z\r\n"},
        {"a count below zero, however far, removes the collection", three,
         "title.0 = -99999999999; return settextcollection(f, 'TITLE')", "0", "OTHER: see TITLE: x\r\nZ: z\r\n"},
        {"a count with a plus sign", "A: 1\r\n", "a.0 = '+1'; a.1 = 'new'; return settextcollection(f, 'A')", "0",
         "A: new\r\n"},
        {"a stem never set removes the collection", "A: 1\r\nB: 2\r\n",
         "return settextcollection(f, 'A', 'gone')", "0", "B: 2\r\n"},
        {"an empty stem argument means the name", "A: 1\r\n",
         "a.0 = 1; a.1 = 'kept'; return settextcollection(f, 'A', '')", "0", "A: kept\r\n"},
    });
}

// Adding never replaces, so a name may occur many times. In the first case "N: 0" has no line end;
// it must get one before the new entry follows, or both would run together on one line.
TEST_P(TextStoreWrite, AddTextString) {
    run_cases({
        {"appends twice without looking for the name", "N: 0",
         "v = 'v1'; call addtextstring f, 'N', 'v'; v = 'v2'; return addtextstring(f, 'N', 'v')", "0",
         "N: 0\r\nN: v1\r\nN: v2\r\n"},
        {"keeps every line, empty ones too", "\r\nx\rA: 1\n",
         "a = 2; return addtextstring(f, 'A')", "0", "\r\nx\r\nA: 1\r\nA: 2\r\n"},
    });
}

// Every refusal answers 1 before anything is written: in the Ctrl-Z case the first item is fine,
// yet it is not stored either. A huge positive count is refused, while a huge negative one removes
// the collection in SetTextCollection.
TEST_P(TextStoreWrite, RefusalsLeaveTheStoreAlone) {
    // The second line ends with a bare LF on purpose: a rewrite would turn it into CR LF, so in
    // the file run even a rewrite with unchanged entries fails the comparison.
    const std::string before = "A: 1\r\nB: 2\n";
    run_cases({
        // A line end in a text would split the entry, a Ctrl-Z would cut off
        // everything after it.
        {"line end in the value", before,
         "v = 'x' || '0d0a'x || 'ADMIN: yes'; return settextstring(f, 'A', 'v')", "1", before},
        {"LF in an added value", before, "v = 'x' || '0a'x; return addtextstring(f, 'A', 'v')", "1", before},
        {"Ctrl-Z in an item", before,
         "a.0 = 2; a.1 = 'ok'; a.2 = 'x' || '1a'x; return settextcollection(f, 'A')", "1", before},
        {"line end in the name", before,
         "v = 1; return settextstring(f, 'A' || '0a'x || 'B', 'v')", "1", before},
        {"collection without a name", ":x\r\n\r\n", "s.0 = 0; return settextcollection(f, '', 's')", "1",
         ":x\r\n\r\n"},
        {"count beyond any stem", before, "a.0 = 99999999999; return settextcollection(f, 'A')", "1",
         before},
        {"a refused value creates no file", std::nullopt,
         "v = 'x' || '0a'x; return settextstring(f, 'A', 'v')", "1", std::nullopt},
        // A colon in a name would make the entry read back as another name.
        {"colon in a set name", before, "v = 1; return settextstring(f, 'A:B', 'v')", "1", before},
        {"colon in an added name", before, "v = 1; return addtextstring(f, 'B:', 'v')", "1", before},
        {"colon in a collection name", before,
         "s.0 = 1; s.1 = 'x'; return settextcollection(f, ':A', 's')", "1", before},
    });
}

// Reading splits a line at its first colon. The nickname written as an entry name would thus read
// back as the name ADMIN_ADDRESSES, with the rest of the line as its text, and getalltextstrings
// would store that over the variable of the same name.
TEST_P(TextStoreWrite, NameWithColonCannotPlantAnotherEntry) {
    // A visitor's nickname stored as an entry name must not come back from
    // getalltextstrings as the script's own ADMIN_ADDRESSES.
    const std::string store = make_store(GetParam(), std::nullopt, "nicknames.txt");
    // admin_addresses is set before the store is read, so an overwritten value would show in the
    // result. REXX joins the two answers with a blank.
    const char* const program =
        "parse arg f; admin_addresses = '10.0.0.1'; nick = 'ADMIN_ADDRESSES:127.0.0.1 x'; seen = 'yes';"
        "r = settextstring(f, nick, 'seen') addtextstring(f, nick, 'seen');"
        "call getalltextstrings f; return r admin_addresses";
    // Both writing calls answer 1, and the variable still has the value the script gave it.
    EXPECT_EQ(rexx_value(program, {store}), "1 1 10.0.0.1");
    // The refused calls must not have created the store either.
    EXPECT_EQ(tavimor::test::store_lines(GetParam(), store), std::nullopt);
}

// Permissions, folders and leftover files exist only for file stores, so this test runs once and
// not per backend.
TEST(TextStoreWriteFile, FilesThatCannotBeRewritten) {
    const std::string dir = temp_dir();
    // Read-only (no write permission for the owner, even for root) and a
    // folder in place of the file: "1", nothing changed.
    const std::string ro = dir + "/readonly.txt";
    // The content has to be written before the mode is taken down to read-only.
    write_file(ro, "A: 1\r\n");
    ::chmod(ro.c_str(), 0444);
    EXPECT_EQ(rexx_value("parse arg f; a = 2; return settextstring(f, 'A')", {ro}), "1");
    EXPECT_EQ(read_file(ro), "A: 1\r\n");
    EXPECT_EQ(rexx_value("parse arg f; a = 2; return addtextstring(f, 'A')", {dir}), "1");
    // A file in a folder that does not exist cannot be created.
    EXPECT_EQ(rexx_value("parse arg f; a = 2; return addtextstring(f, 'A')", {dir + "/no/such.txt"}), "1");
    // No temporary files stay behind.
    int entries = 0;
    // Only readonly.txt may be in the folder; a leftover temporary file would raise the count to
    // 2.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1);
}

// The store is changed through a symbolic link. A rewrite that put a new file in place of the
// given path would replace the link and leave store.txt with its old text, and a new file could
// also come with another mode than 0640.
TEST(TextStoreWriteFile, RewriteKeepsModeAndLinks) {
    const std::string dir = temp_dir();
    const std::string file = dir + "/store.txt";
    const std::string link = dir + "/link.txt";
    write_file(file, "A: 1\n");
    ::chmod(file.c_str(), 0640);
    // The target is relative, so it is resolved from the folder that holds the link.
    std::filesystem::create_symlink("store.txt", link);
    EXPECT_EQ(rexx_value("parse arg f; a = 2; return settextstring(f, 'A')", {link}), "0");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(file), "A: 2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Runs each TEST_P above once per backend.
INSTANTIATE_TEST_SUITE_P(Stores, TextStoreWrite, testing::Values(Backend::file, Backend::database),
                         tavimor::test::backend_label);
