// The text-string store: line parsing, lookups, rewrites, locked file
// access and the eight functions scripts call.
#include "text/text_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"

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

// --- file access -------------------------------------------------------

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool lock(int fd, int how) {
    while (::flock(fd, how) != 0)
        if (errno != EINTR) return false;
    return true;
}

// A rename by a writer replaces the file under the name while others may
// wait for the lock on the old one; whoever gets a lock must check that it
// still holds the file the name leads to, or try again.
bool still_current(int fd, const std::string& path) {
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool read_all(int fd, std::string& out) {
    struct stat st {};
    // A store is a plain file: a device such as /dev/zero or /dev/full would
    // never end, and reading it would take all memory.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Read straight into the result; the size is only a first guess, since
    // the file could still grow.
    std::size_t used = 0;
    out.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536);
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        const ssize_t got = ::read(fd, out.data() + used, out.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    out.resize(used);
    return true;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Writes content beside target and moves it over target, with the mode
// and owner of the file it replaces.  Sets *no_temp when no temporary file
// could be made in target's folder.
bool replace_file(const std::string& target, const struct stat& old, std::string_view content,
                  bool* no_temp) {
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        *no_temp = errno == EACCES || errno == EPERM;
        return false;
    }
    bool ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    if (ok && ::geteuid() == 0) (void)!::fchown(fd.get(), old.st_uid, old.st_gid);
    ok = ok && write_all(fd.get(), content) && ::fdatasync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// For a writable file in a folder this process may not write to.  The
// space is reserved first, so a full disk stops the rewrite before any
// byte of the old content is overwritten.
bool rewrite_in_place(int fd, std::string_view content) {
    if (!content.empty()) {
        const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(content.size()));
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) return false;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    return write_all(fd, content) && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 &&
           ::fdatasync(fd) == 0;
}

// The name a rewrite must replace: a symbolic link keeps leading to the
// store instead of being replaced by a plain file.
std::string rename_target(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string target(real);
            std::free(real);
            return target;
        }
    }
    return path;
}

constexpr int max_attempts = 1000;

}  // namespace

bool StoreLineReader::next(std::string_view& line) {
    constexpr std::size_t npos = std::string_view::npos;
    if (pos_ >= text_.size()) return false;
    if (!cr_known_ || (cr_ != npos && cr_ < pos_)) {
        cr_ = text_.find('\r', pos_);
        cr_known_ = true;
    }
    if (!lf_known_ || (lf_ != npos && lf_ < pos_)) {
        lf_ = text_.find('\n', pos_);
        lf_known_ = true;
    }
    const std::size_t stop = std::min(cr_, lf_);
    if (stop == npos) {
        line = text_.substr(pos_);
        pos_ = text_.size();
        return true;
    }
    line = text_.substr(pos_, stop - pos_);
    pos_ = stop + 1;
    if (stop == cr_ && lf_ == pos_) ++pos_;
    return true;
}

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
    for (StoreLineReader r = lines.reader(); r.next(line);) {
        if (!belongs(line, name)) continue;
        f.found = true;
        f.text = entry_text(line, name);
        if (!f.text.empty()) break;
    }
    return f;
}

std::string_view lookup_name(const Lines& lines, std::string_view text) {
    std::string_view line;
    for (StoreLineReader r = lines.reader(); r.next(line);) {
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
    for (StoreLineReader r = lines.reader(); r.next(line);)
        if (belongs(line, name)) items.push_back(entry_text(line, name));
    return items;
}

std::vector<std::pair<std::string_view, std::string_view>> all_entries(const Lines& lines) {
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    std::string_view line;
    for (StoreLineReader r = lines.reader(); r.next(line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        entries.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return entries;
}

std::vector<std::string_view> all_texts(const Lines& lines) {
    std::vector<std::string_view> texts;
    std::string_view line;
    for (StoreLineReader r = lines.reader(); r.next(line);) {
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) texts.push_back(trim(line.substr(colon + 1)));
    }
    return texts;
}

std::string with_string(const Lines& lines, std::string_view name, std::string_view value) {
    std::string out;
    out.reserve(rewrite_size(lines) + name.size() + value.size());
    bool replaced = false;
    std::string_view line;
    for (StoreLineReader r = lines.reader(); r.next(line);) {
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
    for (StoreLineReader r = lines.reader(); r.next(line);) {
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
    for (StoreLineReader r = lines.reader(); r.next(line);) append_line(out, line);
    append_entry(out, name, value);
    return out;
}

bool fits_in_line(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos;
}

std::optional<std::string> read_store(const std::string& path) {
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) return std::nullopt;
        if (!lock(fd.get(), LOCK_SH)) return std::nullopt;
        if (!still_current(fd.get(), path)) continue;
        std::string content;
        if (!read_all(fd.get(), content)) return std::nullopt;
        return content;
    }
    return std::nullopt;
}

bool update_store(const std::string& path,
                  const std::function<std::optional<std::string>(std::string_view)>& change) {
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        bool created = false;
        Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (fd.get() < 0 && errno == ENOENT) {
            fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd.get() < 0 && errno == EEXIST) continue;
            created = true;
        }
        if (fd.get() < 0) return false;
        if (!lock(fd.get(), LOCK_EX)) return false;
        if (!still_current(fd.get(), path)) continue;

        struct stat st {};
        std::string content;
        // Root may open any file read-write; a file without write permission
        // for its owner is read-only all the same.
        bool ok = ::fstat(fd.get(), &st) == 0 && (st.st_mode & S_IWUSR) != 0 &&
                  read_all(fd.get(), content);
        std::optional<std::string> next;
        if (ok) next = change(content);
        if (ok && next) {
            bool no_temp = false;
            ok = replace_file(rename_target(path), st, *next, &no_temp) ||
                 (no_temp && rewrite_in_place(fd.get(), *next));
        } else {
            ok = false;
        }
        // A file this call created and could not fill must not stay behind
        // as an empty store.
        if (!ok && created) ::unlink(path.c_str());
        return ok;
    }
    return false;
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

std::string read_or_empty(const std::string& path, bool* opened = nullptr) {
    auto content = read_store(path);
    if (opened) *opened = content.has_value();
    return content ? std::move(*content) : std::string();
}

// STEM.1 .. STEM.n and then STEM.0, in setstem's order, but set straight
// from the views into the file's text, and only the count's set decides
// (setstem's answer counts every item too).
bool store_items(const std::string& stem, const std::vector<std::string_view>& items) {
    std::string name = stem + ".";
    const std::size_t base = name.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        name.resize(base);
        name += std::to_string(i + 1);
        setvariable(name, items[i]);
    }
    name.resize(base);
    name += '0';
    return setvariable(name, std::to_string(items.size()));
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
// argument names (the entry's name when there is none) goes into the file
// as rewrite places it.
std::string write_entry(const Call& call,
                        std::string (*rewrite)(const Lines&, std::string_view, std::string_view)) {
    const std::string& name = call.arg(1);
    const std::string& variable = third_applies(call) && !call.arg(2).empty() ? call.arg(2) : name;
    const std::string value = getvariable(variable);
    if (!fits_in_line(name) || !fits_in_line(value)) return not_done;
    return status(update_store(call.arg(0), [&](std::string_view content) {
        return std::optional<std::string>(rewrite(Lines(content), name, value));
    }));
}

}  // namespace

// gettextstringname(file, text) -> name of the first entry with that text, or ""
TAVIMOR_FUNCTION(gettextstringname) {
    const std::string wanted = call.upper_trimmed(1);
    const std::string content = read_or_empty(call.arg(0));
    return std::string(lookup_name(Lines(content), wanted));
}

// gettextstring(file, name [, variable]) -> "0" the name exists, "1" it does not
TAVIMOR_FUNCTION(gettextstring) {
    const std::string name = call.upper(1);
    std::string variable = name;
    if (third_applies(call)) {
        variable = call.upper(2);
        if (trim_blanks(variable).empty()) variable = "STRING";
    }
    const std::string content = read_or_empty(call.arg(0));
    const Found f = lookup_string(Lines(content), name);
    const bool stored = setvariable(variable, f.text);
    return status(f.found && stored);
}

// getalltextstrings(file) -> "0" every entry stored, "1" not
TAVIMOR_FUNCTION(getalltextstrings) {
    bool opened = false;
    const std::string content = read_or_empty(call.arg(0), &opened);
    bool ok = opened;
    for (const auto& [name, text] : all_entries(Lines(content)))
        if (!setvariable(name, text)) ok = false;
    return status(ok);
}

// gettextcollection(file, name [, stem]) -> "0" the count stored, "1" not
TAVIMOR_FUNCTION(gettextcollection) {
    const std::string& name = call.arg(1);
    const std::string stem = collection_stem(third_applies(call) ? call.arg(2) : name);
    const std::string content = read_or_empty(call.arg(0));
    return status(store_items(stem, lookup_collection(Lines(content), name)));
}

// getalltextcollection(file, stem) -> "0" the count stored, "1" not
TAVIMOR_FUNCTION(getalltextcollection) {
    const std::string stem = collection_stem(call.arg(1));
    const std::string content = read_or_empty(call.arg(0));
    return status(store_items(stem, all_texts(Lines(content))));
}

// settextstring(file, name [, variable]) -> "0" written, "1" not
TAVIMOR_FUNCTION(settextstring) { return write_entry(call, with_string); }

// settextcollection(file, name [, stem]) -> "0" written, "1" not
TAVIMOR_FUNCTION(settextcollection) {
    const std::string name = drop_one_dot(call.arg(1));
    std::string stem = name;
    if (third_applies(call) && !call.arg(2).empty()) stem = drop_one_dot(call.arg(2));
    // Without a name every line that starts with a colon would be taken
    // for the collection and rewritten.
    if (name.empty() || !fits_in_line(name)) return not_done;
    const auto n = item_count(getvariable(stem + ".0"));
    if (!n) return not_done;
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(std::min<long long>(*n, 4096)));
    for (long long i = 1; i <= *n; ++i) {
        items.push_back(getvariable(stem + "." + std::to_string(i)));
        if (!fits_in_line(items.back())) return not_done;
    }
    return status(update_store(call.arg(0), [&](std::string_view content) {
        return std::optional<std::string>(with_collection(Lines(content), name, items));
    }));
}

// addtextstring(file, name [, variable]) -> "0" written, "1" not
TAVIMOR_FUNCTION(addtextstring) { return write_entry(call, with_added); }
