// Whole-directory functions for scripts: create a path, delete a tree, copy
// a tree, add up sizes.  The walks keep a breadth-first list of folders with
// a fixed capacity, filled while it is walked; links are entries like files,
// so no walk ever leaves its tree through one.
#include <cstdint>
#include <cstdlib>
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

// A tree's name as given, trimmed, less one final separator; the root stays "/".
std::string tree_name(std::string_view given) {
    std::string_view path = trim(given);
    if (path.size() > 1 && platform::is_separator(path.back())) path.remove_suffix(1);
    return std::string(path);
}

std::string resolved(const std::string& path) {
    std::string out;
    if (char* r = ::realpath(path.c_str(), nullptr)) {
        out = r;
        std::free(r);
    }
    return out;
}

// The part of path below root, without a leading separator.
std::string_view below(std::string_view path, std::string_view root) {
    std::string_view rest = path.substr(root.size());
    while (!rest.empty() && platform::is_separator(rest.front())) rest.remove_prefix(1);
    return rest;
}

struct Listed {
    std::string name;
    bool link;
    bool regular;
};

// Walks the tree below start: list grows with every subdirectory found
// while there is room; visit sees every entry.  False when some listed
// folder could not be read.
template <typename Visit>
bool walk(std::vector<std::string>& list, std::size_t capacity, Visit&& visit) {
    bool all_read = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string folder = list[i];
        all_read &= platform::list_directory(folder, [&](std::string_view name, const platform::Entry& e) {
            if (e.is_directory() && list.size() < capacity) list.push_back(platform::join(folder, name));
            return visit(folder, name, e);
        });
    }
    return all_read;
}

}  // namespace
}  // namespace tavimor::files

using namespace tavimor;
using namespace tavimor::files;

TAVIMOR_FUNCTION(createdirectory) {
    const std::string& path = call.arg(0);
    if (path.empty() || platform::names_drive(path)) return "1";
    std::string full = path;
    if (full.empty() || full.back() != '/') full += '/';
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (full[i] != '/' || i == 0) continue;  // a leading '/' is the root
        const std::string part = full.substr(0, i);
        if (!platform::query(part, false) && !platform::make_directory(part)) return "1";
    }
    // A file where the last directory should be is no success.
    const auto made = platform::query(full.size() > 1 ? full.substr(0, full.size() - 1) : full);
    return made && made->is_directory() ? "0" : "1";
}

TAVIMOR_FUNCTION(deletedirectory) {
    const std::string path = tree_name(call.arg(0));
    const bool force = upper(trim(call.arg(1))) == "FORCE";
    const auto start = platform::query(path, false);
    if (!start) return "1";
    // A link names a tree elsewhere: only the link itself goes.
    if (start->is_link()) return platform::remove_file(path) ? "0" : "16";
    // The whole file system is never removed from a script.
    if (resolved(path) == "/") return "16";
    if (const int error = platform::probe_directory(path)) return std::to_string(error);

    int result = 0;
    std::vector<std::string> list{path};
    walk(list, tree_capacity, [&](const std::string& folder, std::string_view name, const platform::Entry& e) {
        if (!e.readonly()) return true;
        if (!force)
            result = 5;
        else if (!platform::set_readonly(platform::join(folder, name), false))
            result = 3;
        return true;
    });
    if (result != 0) return std::to_string(result);

    list.assign(1, path);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string folder = list[i];
        files.clear();
        platform::list_directory(folder, [&](std::string_view name, const platform::Entry& e) {
            if (!e.is_directory())
                files.push_back(platform::join(folder, name));
            else if (list.size() < tree_capacity)
                list.push_back(platform::join(folder, name));
            return true;
        });
        for (const std::string& f : files)
            if (!platform::remove_file(f)) return "4";
    }
    for (std::size_t i = list.size(); i > 0; --i)
        if (!platform::remove_directory(list[i - 1])) return "16";
    return "0";
}

TAVIMOR_FUNCTION(copydirectory) {
    const std::string source = tree_name(call.arg(0));
    const std::string target = tree_name(call.arg(1));
    const auto src = platform::query(source);
    if (!src || !src->is_directory()) return "3";
    if (const int error = platform::probe_directory(target)) return std::to_string(error);
    // A tree copied into itself would grow with every folder it copies.
    const std::string from = resolved(source), to = resolved(target);
    if (from == "/" || to == from || (to.size() > from.size() && to.compare(0, from.size(), from) == 0 &&
                                      to[from.size()] == '/'))
        return "1";

    auto mirror = [&](std::string_view path) {
        const std::string_view rest = below(path, source);
        return rest.empty() ? target : platform::join(target, rest);
    };

    int result = 0;
    std::vector<std::string> list{source};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string folder = list[i];
        const bool read = platform::list_directory(folder, [&](std::string_view name, const platform::Entry& e) {
            if (!e.is_directory() || list.size() >= tree_capacity) return true;
            list.push_back(platform::join(folder, name));
            const std::string made = mirror(list.back());
            if (!platform::query(made, false) && !platform::make_directory(made)) result = 1;
            return true;
        });
        if (!read) result = 1;
    }
    if (result != 0) return "1";

    for (const std::string& folder : list) {
        const std::string into = mirror(folder);
        bool failed = false;
        std::vector<Listed> entries;
        const bool read = platform::list_directory(folder, [&](std::string_view name, const platform::Entry& e) {
            if (!e.is_directory()) entries.push_back({std::string(name), e.is_link(), e.is_regular()});
            return true;
        });
        if (!read) return "1";
        for (const Listed& l : entries) {
            const std::string from_path = platform::join(folder, l.name);
            const std::string to_path = platform::join(into, l.name);
            if (l.link)
                failed = !platform::copy_link(from_path, to_path);
            else if (l.regular)
                failed = copy_one(from_path, to_path) == CopyOutcome::failed;
            // Pipes, sockets and devices are not files to copy.
            if (failed) return "1";
        }
    }
    return "0";
}

TAVIMOR_FUNCTION(getdirectoryusage) {
    const std::string& path = call.arg(0);
    const std::string options = upper(call.arg(1));
    const bool subdirectories = options.find('S') != std::string::npos;
    const bool bytes = options.find('B') != std::string::npos;
    if (!platform::query(path)) return "";

    // 64 bits: trees of several gigabytes are common.
    std::uint64_t sum = 0;
    std::vector<std::string> list{path};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string folder = list[i];
        platform::list_directory(folder, [&](std::string_view name, const platform::Entry& e) {
            if (!e.is_directory())
                sum += e.size();
            else if (subdirectories && list.size() < usage_capacity &&
                     platform::attributes_of(e, name) == platform::attr_directory)
                list.push_back(platform::join(folder, name));
            return true;
        });
    }
    return std::to_string(bytes ? sum : sum / 1024);
}
