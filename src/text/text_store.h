// The text-string store: plain text files of "name: text" lines that scripts
// read and change through eight functions.  The pure operations below work
// on the lines of a file already read, so that they can be tested and timed
// without an interpreter; the file access keeps concurrent scripts from
// losing each other's changes and never leaves a half-written file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/line_reader.h"

namespace tavimor::text {

// The lines of a store's content, read as they are needed: a Ctrl-Z (26)
// ends the content.
class Lines {
public:
    explicit Lines(std::string_view content);
    std::string_view text() const { return text_; }
    LineReader reader() const { return LineReader(text_); }

private:
    std::string_view text_;
};

// Lookup by name: the line begins with name (ASCII case ignored) directly
// followed by a colon.
bool belongs(std::string_view line, std::string_view name);
// The trimmed text behind the name's colon of a line that belongs to name.
std::string_view entry_text(std::string_view line, std::string_view name);

// The string of name: the first line of the name with a non-empty text.
// found is true when any line belongs to the name.
struct Found {
    bool found = false;
    std::string_view text;
};
Found lookup_string(const Lines& lines, std::string_view name);

// The name (trimmed, case as stored) of the first entry whose trimmed text
// equals text, ASCII letter case ignored; empty when none.
std::string_view lookup_name(const Lines& lines, std::string_view text);

// The texts of every line of the name, in file order.
std::vector<std::string_view> lookup_collection(const Lines& lines, std::string_view name);

// Scanning: every line with a colon at position 2 or later, split at its
// first colon into (trimmed name, trimmed text).
std::vector<std::pair<std::string_view, std::string_view>> all_entries(const Lines& lines);
// The trimmed texts behind the first colon of every line that has one.
std::vector<std::string_view> all_texts(const Lines& lines);
// The trimmed names before the first colon of the same lines, in the same
// order (empty for a line that starts with its colon).
std::vector<std::string_view> all_names(const Lines& lines);

// New file contents (CR LF after every line).
// The first line of name replaced by "name: value", or the entry appended.
std::string with_string(const Lines& lines, std::string_view name, std::string_view value);
// The lines of name receive items in order, surplus lines and every empty
// line are dropped, surplus items are appended.
std::string with_collection(const Lines& lines, std::string_view name,
                            const std::vector<std::string>& items);
// Every line kept and "name: value" appended.
std::string with_added(const Lines& lines, std::string_view name, std::string_view value);

// True when text can stand in one entry line: a line end would split the
// entry and a Ctrl-Z would cut off the rest of the file.
bool fits_in_line(std::string_view text);
// True when name can stand as an entry's name: it fits in one line and holds
// no colon, since the first colon of a line ends the name that the scanning
// functions read back.
bool fits_as_name(std::string_view name);

// Reads a store under a shared lock; nullopt when it cannot be opened or read.
std::optional<std::string> read_store(const std::string& path);

// Reads the store under an exclusive lock (a missing file reads as empty),
// asks change for the new content and, unless it gives nullopt, writes that
// content to a temporary file beside the store which then replaces it, all
// before the lock is released.  Where the folder admits no new file but the
// store itself is writable, the store is rewritten in place.  False when the
// file cannot be opened, read or written (the old content then stays), or
// when change declined.
bool update_store(const std::string& path,
                  const std::function<std::optional<std::string>(std::string_view)>& change);

}  // namespace tavimor::text
