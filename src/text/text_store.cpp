// The text-string store: line parsing, lookups, rewrites, locked file
// access and the eight functions scripts call, on whichever store
// (store_backend.h) the name leads to.
#include "text/text_store.h"

#include <algorithm>
#include <climits>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "platform/files.h"
#include "text/stores.h"

namespace tavimor::text {

namespace {

constexpr char ctrl_z = 26;

// Room for a rewrite: the old text plus some growth of its line ends.
std::size_t rewrite_size(const Lines& lines) { return lines.text().size() + lines.text().size() / 16 + 64; }

void append_entry(std::string& out, std::string_view name, std::string_view value) {
    out.append(name);
    out.append(": ");
    out.append(value);
    out.append("\r\n");
}

void append_line(std::string& out, std::string_view line) {
    out.append(line);
    out.append("\r\n");
}

}  // namespace

Lines::Lines(std::string_view content) : text_(content.substr(0, content.find(ctrl_z))) {}

bool belongs(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' && startswith_nocase(line, name);
}

std::string_view entry_text(std::string_view line, std::string_view name) {
    return trim(line.substr(name.size() + 1));
}

Found lookup_string(const Lines& lines, std::string_view name) {
    Found f;
    std::string_view line;
    for (LineReader r = lines.reader(); r.next(line);) {
        if (!belongs(line, name)) continue;
        f.found = true;
        f.text = entry_text(line, name);
        if (!f.text.empty()) break;
    }
    return f;
}

std::string_view lookup_name(const Lines& lines, std::string_view text) {
    std::string_view line;
    for (LineReader r = lines.reader(); r.next(line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        if (!equal_nocase(trim(line.substr(colon + 1)), text)) continue;
        const std::string_view name = trim(line.substr(0, colon));
        if (!name.empty()) return name;
    }
    return {};
}

std::vector<std::string_view> lookup_collection(const Lines& lines, std::string_view name) {
    std::vector<std::string_view> items;
    std::string_view line;
    for (LineReader r = lines.reader(); r.next(line);)
        if (belongs(line, name)) items.push_back(entry_text(line, name));
    return items;
}

std::vector<std::pair<std::string_view, std::string_view>> all_entries(const Lines& lines) {
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    std::string_view line;
    for (LineReader r = lines.reader(); r.next(line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        entries.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return entries;
}

std::vector<std::string_view> all_texts(const Lines& lines) {
    std::vector<std::string_view> texts;
    std::string_view line;
    for (LineReader r = lines.reader(); r.next(line);) {
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) texts.push_back(trim(line.substr(colon + 1)));
    }
    return texts;
}

std::vector<std::string_view> all_names(const Lines& lines) {
    std::vector<std::string_view> names;
    std::string_view line;
    for (LineReader r = lines.reader(); r.next(line);) {
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) names.push_back(trim(line.substr(0, colon)));
    }
    return names;
}

std::string with_string(const Lines& lines, std::string_view name, std::string_view value) {
    std::string out;
    out.reserve(rewrite_size(lines) + name.size() + value.size());
    bool replaced = false;
    std::string_view line;
    for (LineReader r = lines.reader(); r.next(line);) {
        if (!replaced && belongs(line, name)) {
            append_entry(out, name, value);
            replaced = true;
        } else {
            append_line(out, line);
        }
    }
    if (!replaced) append_entry(out, name, value);
    return out;
}

std::string with_collection(const Lines& lines, std::string_view name,
                            const std::vector<std::string>& items) {
    std::string out;
    std::size_t size = rewrite_size(lines);
    for (const auto& item : items) size += name.size() + item.size() + 4;
    out.reserve(size);
    std::size_t i = 0;
    std::string_view line;
    for (LineReader r = lines.reader(); r.next(line);) {
        if (belongs(line, name)) {
            if (i < items.size()) append_entry(out, name, items[i++]);
        } else if (!line.empty()) {
            append_line(out, line);
        }
    }
    for (; i < items.size(); ++i) append_entry(out, name, items[i]);
    return out;
}

std::string with_added(const Lines& lines, std::string_view name, std::string_view value) {
    std::string out;
    out.reserve(rewrite_size(lines) + name.size() + value.size());
    std::string_view line;
    for (LineReader r = lines.reader(); r.next(line);) append_line(out, line);
    append_entry(out, name, value);
    return out;
}

bool fits_in_line(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos;
}

bool fits_as_name(std::string_view name) {
    return name.find_first_of(std::string_view("\r\n\x1a:", 4)) == std::string_view::npos;
}

// The locking, the check that the locked file is still the one the name
// leads to, and the replace-by-rename all live in the platform layer.
std::optional<std::string> read_store(const std::string& path) { return platform::read_locked(path); }

bool update_store(const std::string& path,
                  const std::function<std::optional<std::string>(std::string_view)>& change) {
    return platform::update_locked(path, change);
}

}  // namespace tavimor::text

// --- the functions scripts call -------------------------------------------

namespace {

using namespace tavimor;
using namespace tavimor::text;

// The third argument counts only in a call of exactly three arguments.
bool third_applies(const Call& call) { return call.count() == 3; }

std::string drop_one_dot(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return std::string(name);
}

std::string read_or_empty(Store& store, bool* opened = nullptr) {
    auto content = store.read();
    if (opened) *opened = content.has_value();
    return content ? std::move(*content) : std::string();
}

// At least the lines of name: a database reads those alone, by the key of
// their name; a name that could not stand in an entry is looked for in
// the whole content, as a file is.
std::string read_of_name(Store& store, std::string_view name) {
    auto content = fits_as_name(name) ? store.read_name(name) : store.read();
    return content ? std::move(*content) : std::string();
}

std::string collection_stem(std::string_view given) {
    std::string stem = drop_one_dot(given);
    if (trim_blanks(stem).empty()) stem = "COLLECTION";
    return stem;
}

// The count of a stem read as the number of items to write: what is no
// whole number, and any negative count, means none; nullopt when it is too
// large to be a count of items.
std::optional<long long> item_count(std::string_view text) {
    const std::optional<long long> n = parse_whole(text);
    if (!n || *n < 0) return 0;
    if (*n > INT_MAX) return std::nullopt;
    return n;
}

// What every function but gettextstringname answers.
constexpr char done[] = "0";
constexpr char not_done[] = "1";

std::string status(bool ok) { return ok ? done : not_done; }

// settextstring and addtextstring: the value of the variable that the third
// argument names (the entry's name when there is none) goes into the store
// as write places it.
std::string write_entry(const Call& call, bool (Store::*write)(std::string_view, std::string_view)) {
    const std::string& name = call.arg(1);
    const std::string& variable = third_applies(call) && !call.arg(2).empty() ? call.arg(2) : name;
    const std::string value = getvariable(variable);
    if (!fits_as_name(name) || !fits_in_line(value)) return not_done;
    return with_store(call.arg(0), [&](Store& store) { return status((store.*write)(name, value)); });
}

}  // namespace

// gettextstringname(file, text) -> name of the first entry with that text, or ""
TAVIMOR_FUNCTION(gettextstringname) {
    if (call.holds_nul(0)) return "";
    const std::string wanted = call.upper_trimmed(1);
    return with_store(call.arg(0), [&](Store& store) {
        const std::string content = read_or_empty(store);
        return std::string(lookup_name(Lines(content), wanted));
    });
}

// gettextstring(file, name [, variable]) -> "0" the name exists, "1" it does not
TAVIMOR_FUNCTION(gettextstring) {
    if (call.any_nul({0, 1, 2})) return not_done;
    const std::string name = call.upper(1);
    std::string variable = name;
    if (third_applies(call)) {
        variable = call.upper(2);
        if (trim_blanks(variable).empty()) variable = "STRING";
    }
    return with_store(call.arg(0), [&](Store& store) {
        const std::string content = read_of_name(store, name);
        const Found f = lookup_string(Lines(content), name);
        const bool stored = setvariable(variable, f.text);
        return status(f.found && stored);
    });
}

// getalltextstrings(file) -> "0" every entry stored, "1" not
TAVIMOR_FUNCTION(getalltextstrings) {
    if (call.holds_nul(0)) return not_done;
    return with_store(call.arg(0), [&](Store& store) {
        bool opened = false;
        const std::string content = read_or_empty(store, &opened);
        bool ok = opened;
        for (const auto& [name, text] : all_entries(Lines(content)))
            if (!setvariable(name, text)) ok = false;
        return status(ok);
    });
}

// gettextcollection(file, name [, stem]) -> "0" the count stored, "1" not
TAVIMOR_FUNCTION(gettextcollection) {
    if (call.any_nul({0, 1, 2})) return not_done;
    const std::string& name = call.arg(1);
    const std::string stem = collection_stem(third_applies(call) ? call.arg(2) : name);
    return with_store(call.arg(0), [&](Store& store) {
        const std::string content = read_of_name(store, name);
        return status(setstem(stem + ".", lookup_collection(Lines(content), name), StemAnswer::count_set));
    });
}

// getalltextcollection(file, stem) -> "0" the count stored, "1" not
// With GETALLTEXTCOLLECTION_NAMES naming a stem, that stem receives the
// entries' names beside their texts: what a copy of a store needs.
TAVIMOR_FUNCTION(getalltextcollection) {
    if (call.any_nul({0, 1})) return not_done;
    const std::string stem = collection_stem(call.arg(1));
    const std::string names_stem = drop_one_dot(trim_blanks(getvariable("GETALLTEXTCOLLECTION_NAMES")));
    return with_store(call.arg(0), [&](Store& store) {
        const std::string content = read_or_empty(store);
        const Lines lines(content);
        if (!names_stem.empty() && !setstem(names_stem + ".", all_names(lines), StemAnswer::count_set))
            return status(false);
        return status(setstem(stem + ".", all_texts(lines), StemAnswer::count_set));
    });
}

// settextstring(file, name [, variable]) -> "0" written, "1" not
TAVIMOR_FUNCTION(settextstring) {
    if (call.any_nul({0, 1, 2})) return not_done;
    return write_entry(call, &Store::set_string);
}

// settextcollection(file, name [, stem]) -> "0" written, "1" not
TAVIMOR_FUNCTION(settextcollection) {
    if (call.any_nul({0, 1, 2})) return not_done;
    const std::string name = drop_one_dot(call.arg(1));
    std::string stem = name;
    if (third_applies(call) && !call.arg(2).empty()) stem = drop_one_dot(call.arg(2));
    // Without a name every line that starts with a colon would be taken
    // for the collection and rewritten.
    if (name.empty() || !fits_as_name(name)) return not_done;
    const auto n = item_count(getvariable(stem + ".0"));
    if (!n) return not_done;
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(std::min<long long>(*n, 4096)));
    for (long long i = 1; i <= *n; ++i) {
        items.push_back(getvariable(stem + "." + std::to_string(i)));
        if (!fits_in_line(items.back())) return not_done;
    }
    return with_store(call.arg(0), [&](Store& store) {
        return status(store.update([&](std::string_view content) {
            return std::optional<std::string>(with_collection(Lines(content), name, items));
        }));
    });
}

// addtextstring(file, name [, variable]) -> "0" written, "1" not
TAVIMOR_FUNCTION(addtextstring) {
    if (call.any_nul({0, 1, 2})) return not_done;
    return write_entry(call, &Store::add_string);
}
