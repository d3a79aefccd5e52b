// Whole-directory functions for scripts: create a path, delete a tree, copy
// a tree, add up sizes.  The walks keep a breadth-first list of folders with
// a fixed capacity, filled while it is walked; links are entries like files,
// and every folder is opened through the walk's top without following a
// link, so no walk leaves its tree through one, even one swapped in while
// it runs.
#include <cstdint>
#include <string>
#include <vector>

#include "files/file_copy.h"
#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "platform/directory.h"
#include "platform/files.h"

namespace tavimor::files {
namespace {

constexpr std::size_t tree_capacity = 1000;
constexpr std::size_t usage_capacity = 500;

// What createdirectory answers.
constexpr char folder_there[] = "0";
constexpr char folder_not_made[] = "1";

// What deletedirectory answers; beside these, the errno of its probe.
enum class Deletion {
    deleted = 0,
    not_found = 1,
    not_made_writable = 3,  // with FORCE
    file_kept = 4,
    read_only_inside = 5,  // without FORCE: nothing was deleted
    folder_kept = 16,      // also for the root, and for a link that would not go
};
std::string to_text(Deletion d) { return std::to_string(static_cast<int>(d)); }

// What copydirectory answers; beside these, the errno of its probe.
constexpr char copied[] = "0";
constexpr char copy_failed[] = "1";
constexpr char no_source[] = "3";

// A tree's name as given, trimmed, less one final separator; the root stays "/".
std::string tree_name(std::string_view given) {
    std::string_view path = trim(given);
    if (path.size() > 1 && platform::is_separator(path.back())) path.remove_suffix(1);
    return std::string(path);
}

struct Listed {
    std::string name;
    bool link;
    bool regular;
};

// Folders of a walk are named relative to its top ("" for the top itself)
// and opened through it, so none is reached through a link.
std::string inside(std::string_view relative, std::string_view name) {
    std::string out(relative);
    if (!out.empty()) out += '/';
    out += name;
    return out;
}

// Walks the tree below top: list grows with every subdirectory found
// while there is room; visit sees every entry with the folder it is in.
// False when some listed folder could not be read.
template <typename Visit>
bool walk(const platform::Folder& top, std::vector<std::string>& list, std::size_t capacity, Visit&& visit) {
    bool all_read = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string relative = list[i];
        const platform::Folder folder = top.below(relative);
        all_read &= folder.list([&](std::string_view name, const platform::Entry& e) {
            if (e.is_directory() && list.size() < capacity) list.push_back(inside(relative, name));
            return visit(folder, name, e);
        });
    }
    return all_read;
}

}  // namespace
}  // namespace tavimor::files

using namespace tavimor;
using namespace tavimor::files;

// createdirectory(path) -> "0" the folder exists, "1" it could not be made
TAVIMOR_FUNCTION(createdirectory) {
    if (call.holds_nul(0)) return folder_not_made;
    const std::string& path = call.arg(0);
    if (path.empty() || platform::names_drive(path)) return folder_not_made;
    std::string full = path;
    if (full.empty() || full.back() != '/') full += '/';
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (full[i] != '/' || i == 0) continue;  // a leading '/' is the root
        const std::string part = full.substr(0, i);
        if (!platform::query(part, false) && !platform::make_directory(part)) return folder_not_made;
    }
    // A file where the last directory should be is no success.
    const auto made = platform::query(full.size() > 1 ? full.substr(0, full.size() - 1) : full);
    return made && made->is_directory() ? folder_there : folder_not_made;
}

// deletedirectory(path [, mode]) -> "0" gone, "1", "3", "4", "5", "16" or the probe's errno
TAVIMOR_FUNCTION(deletedirectory) {
    if (call.holds_nul(0)) return to_text(Deletion::not_found);
    const std::string path = tree_name(call.arg(0));
    const bool force = call.upper_trimmed(1) == "FORCE";
    const auto start = platform::query(path, false);
    if (!start) return to_text(Deletion::not_found);
    // A link names a tree elsewhere: only the link itself goes.
    if (start->is_link())
        return to_text(platform::remove_file(path) ? Deletion::deleted : Deletion::folder_kept);
    // The whole file system is never removed from a script.
    if (platform::resolved_path(path) == "/") return to_text(Deletion::folder_kept);
    if (const int error = platform::probe_directory(path)) return std::to_string(error);

    const platform::Folder top = platform::Folder::open(path, false);
    if (!top) return to_text(Deletion::folder_kept);
    Deletion result = Deletion::deleted;
    std::vector<std::string> list{""};
    walk(top, list, tree_capacity, [&](const platform::Folder& folder, std::string_view name, const platform::Entry& e) {
        if (!e.readonly()) return true;
        if (!force)
            result = Deletion::read_only_inside;
        else if (!folder.set_writable(name))
            result = Deletion::not_made_writable;
        return true;
    });
    if (result != Deletion::deleted) return to_text(result);

    list.assign(1, "");
    std::vector<std::string> files;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string relative = list[i];
        const platform::Folder folder = top.below(relative);
        files.clear();
        folder.list([&](std::string_view name, const platform::Entry& e) {
            if (!e.is_directory())
                files.emplace_back(name);
            else if (list.size() < tree_capacity)
                list.push_back(inside(relative, name));
            return true;
        });
        for (const std::string& f : files)
            if (!folder.remove_file(f)) return to_text(Deletion::file_kept);
    }
    for (std::size_t i = list.size(); i > 1; --i) {
        const std::string& relative = list[i - 1];
        const std::size_t slash = relative.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
        const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
        if (!top.below(parent).remove_folder(name)) return to_text(Deletion::folder_kept);
    }
    if (!platform::remove_directory(path)) return to_text(Deletion::folder_kept);
    return to_text(Deletion::deleted);
}

// copydirectory(source, target [, ignored]) -> "0" copied, "1" failed, "3" no source, or the probe's errno
TAVIMOR_FUNCTION(copydirectory) {
    // Each name answers as if it were missing: the target as the probe's ENOENT.
    if (call.holds_nul(0)) return no_source;
    if (call.holds_nul(1)) return "2";
    const std::string source = tree_name(call.arg(0));
    const std::string target = tree_name(call.arg(1));
    const auto src = platform::query(source);
    if (!src || !src->is_directory()) return no_source;
    if (const int error = platform::probe_directory(target)) return std::to_string(error);
    // A tree copied into itself would grow with every folder it copies.
    const std::string from = platform::resolved_path(source), to = platform::resolved_path(target);
    if (from == "/" || to == from || (to.size() > from.size() && to.compare(0, from.size(), from) == 0 &&
                                      to[from.size()] == '/'))
        return copy_failed;

    auto mirror = [&](std::string_view relative) {
        return relative.empty() ? target : platform::join(target, relative);
    };

    const platform::Folder top = platform::Folder::open(source, true);
    bool all_made = true;
    std::vector<std::string> list{""};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string relative = list[i];
        const bool read = top.below(relative).list([&](std::string_view name, const platform::Entry& e) {
            if (!e.is_directory() || list.size() >= tree_capacity) return true;
            list.push_back(inside(relative, name));
            const std::string made = mirror(list.back());
            if (!platform::query(made, false) && !platform::make_directory(made)) all_made = false;
            return true;
        });
        if (!read) all_made = false;
    }
    if (!all_made) return copy_failed;

    for (const std::string& relative : list) {
        const std::string into = mirror(relative);
        const platform::Folder folder = top.below(relative);
        bool failed = false;
        std::vector<Listed> entries;
        const bool read = folder.list([&](std::string_view name, const platform::Entry& e) {
            if (!e.is_directory()) entries.push_back({std::string(name), e.is_link(), e.is_regular()});
            return true;
        });
        if (!read) return copy_failed;
        for (const Listed& l : entries) {
            const std::string to_path = platform::join(into, l.name);
            std::string text;
            if (l.link)
                failed = !folder.read_link(l.name, text) || !platform::make_link(text, to_path);
            else if (l.regular)
                failed = copy_one(folder.open_for_reading(l.name, platform::Sharing::deny_write), to_path) ==
                         CopyOutcome::failed;
            // Pipes, sockets and devices are not files to copy.
            if (failed) return copy_failed;
        }
    }
    return copied;
}

// getdirectoryusage(path [, options]) -> total size in kilobytes or bytes, or "" when the path is missing
TAVIMOR_FUNCTION(getdirectoryusage) {
    if (call.holds_nul(0)) return "";
    const std::string& path = call.arg(0);
    const std::string options = call.upper(1);
    const bool subdirectories = options.find('S') != std::string::npos;
    const bool bytes = options.find('B') != std::string::npos;
    if (!platform::query(path)) return "";

    // 64 bits: trees of several gigabytes are common.
    std::uint64_t sum = 0;
    const platform::Folder top = platform::Folder::open(path, true);
    std::vector<std::string> list{""};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string relative = list[i];
        top.below(relative).list([&](std::string_view name, const platform::Entry& e) {
            if (!e.is_directory())
                sum += e.size();
            else if (subdirectories && list.size() < usage_capacity &&
                     platform::attributes_of(e, name) == platform::attr_directory)
                list.push_back(inside(relative, name));
            return true;
        });
    }
    return std::to_string(bytes ? sum : sum / 1024);
}
