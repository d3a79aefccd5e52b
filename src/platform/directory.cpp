// Folder walks through descriptors: openat2 with no link anywhere on the
// way and never above the top (openat one name at a time with O_NOFOLLOW
// where the kernel lacks openat2), then fdopendir, fstatat, unlinkat and
// mkdirat relative to the folder held.
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/retry.h"
#include "platform/stat_entry.h"

namespace tavimor::platform {

namespace {

// Folder::open yields the descriptor that the rest depends on; below derives further Folders from
// it, each with a descriptor of its own, and the entry methods act on names inside the folder
// held. Each of them checks fd_ first, so the empty Folder a failed open returns can be used
// without a check and simply answers false or an empty object. make_link stands apart: it works on
// plain paths and needs no Folder.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// closedir also closes the descriptor given to fdopendir, so list must not close it again once a
// DirCloser holds the stream.
struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir != nullptr) closedir(dir);
    }
};

}  // namespace

// O_NOFOLLOW judges the last name of path alone; links in earlier parts are followed either way.
Folder Folder::open(const std::string& path, bool follow_link) {
    if (path.empty() || names_drive(path)) return {};
    const int flags = follow_link ? (folder_flags & ~O_NOFOLLOW) : folder_flags;
    return Folder(File(retry_on_eintr([&] { return ::open(path.c_str(), flags); })));
}

Folder Folder::below(std::string_view relative) const {
    if (!fd_) return {};
    // The kernel rejects an empty path, so "." stands for this folder itself.
    const std::string rel = relative.empty() ? std::string(".") : std::string(relative);
    open_how how{};
    how.flags = static_cast<std::uint64_t>(folder_flags);
    // O_NOFOLLOW alone would check just the last name; these flags make the kernel refuse a link
    // in any part, as well as an absolute path or a ".." that leads above fd_.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = retry_on_eintr([&] { return ::syscall(SYS_openat2, fd_.fd(), rel.c_str(), &how, sizeof how); });
    if (fd >= 0) return Folder(File(static_cast<int>(fd)));
    // Any other error is the kernel's answer about this path, such as ELOOP for a link, and must
    // not be tried again by the fallback.
    if (errno != ENOSYS) return {};
    // Without openat2: one name at a time, none of them a link.
    File at(retry_on_eintr([&] { return ::openat(fd_.fd(), ".", folder_flags); }));
    std::string_view rest = relative;
    // "a//b" comes apart as "a", "" and "b", and the empty name is skipped. Any ".." is refused
    // here, even one that would stay below the top, since a step by single names cannot tell how
    // far up it leads.
    while (at && !rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty() || name == ".") continue;
        if (name == "..") return {};
        // The child is opened before the assignment closes its parent. A failed open leaves at
        // empty, which ends the loop and gives an empty Folder.
        at = File(retry_on_eintr([&] { return ::openat(at.fd(), name.c_str(), folder_flags); }));
    }
    return Folder(std::move(at));
}

// The walk opens "." anew instead of duplicating fd_: a duplicate would share the read position,
// and a second list would start where the first one ended.
bool Folder::list(const std::function<bool(std::string_view name, const Entry& entry)>& visit) const {
    if (!fd_) return false;
    // fdopendir takes the descriptor over; this folder keeps its own.
    const int own = retry_on_eintr([&] { return ::openat(fd_.fd(), ".", folder_flags); });
    if (own < 0) return false;
    DirCloser d{fdopendir(own)};
    if (d.dir == nullptr) {
        ::close(own);
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and errno alone tells them apart.
        // It is cleared on every round because fstatat or visit may have set it.
        errno = 0;
        const dirent* de = readdir(d.dir);
        if (de == nullptr) return errno == 0;
        const char* name = de->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // An entry that vanished between readdir and fstatat is simply gone.
        struct stat st{};
        if (fstatat(own, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A stop asked for by visit counts as success; false is kept for a folder that could not
        // be read.
        if (!visit(name, entry_from(st))) return true;
    }
}

// Without AT_REMOVEDIR a directory is refused. The copy supplies the terminating NUL that a
// string_view need not have.
bool Folder::remove_file(std::string_view name) const {
    return fd_ && ::unlinkat(fd_.fd(), std::string(name).c_str(), 0) == 0;
}

bool Folder::remove_folder(std::string_view name) const {
    return fd_ && ::unlinkat(fd_.fd(), std::string(name).c_str(), AT_REMOVEDIR) == 0;
}

bool Folder::make_folder(std::string_view name) const {
    return fd_ && ::mkdirat(fd_.fd(), std::string(name).c_str(), 0777) == 0;
}

bool Folder::set_writable(std::string_view name) const {
    if (!fd_) return false;
    const std::string n(name);
    struct stat st{};
    if (::fstatat(fd_.fd(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;  // links carry no permissions of their own
    // Leaving early spares a chmod that only the owner or a privileged process may do. Otherwise
    // 0444 becomes 0644, and the 07777 mask drops the file type bits but keeps set-id and sticky.
    if ((st.st_mode & S_IWUSR) != 0) return true;
    // No link followed, even one swapped in since the fstatat.
    return ::fchmodat(fd_.fd(), n.c_str(), (st.st_mode | S_IWUSR) & 07777, AT_SYMLINK_NOFOLLOW) == 0;
}

// O_NONBLOCK keeps the open of a pipe without a writer from hanging, as the type is checked only
// afterwards, on the descriptor itself. A conflicting lock gives an empty File at once; a lock
// obtained lasts as long as the returned File stays open.
File Folder::open_for_reading(std::string_view name, Sharing sharing) const {
    if (!fd_) return {};
    const std::string n(name);
    File f(retry_on_eintr(
        [&] { return ::openat(fd_.fd(), n.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW); }));
    if (!f) return {};
    struct stat st{};
    if (::fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const int how = sharing == Sharing::deny_all ? LOCK_EX : LOCK_SH;
    if (sharing != Sharing::deny_none && retry_on_eintr([&] { return ::flock(f.fd(), how | LOCK_NB); }) != 0)
        return {};
    return f;
}

bool Folder::read_link(std::string_view name, std::string& text) const {
    if (!fd_) return false;
    const std::string n(name);
    text.assign(256, '\0');
    for (;;) {
        const ssize_t got = ::readlinkat(fd_.fd(), n.c_str(), text.data(), text.size());
        if (got < 0) return false;
        // readlinkat cuts a long text without saying so, so a full buffer proves nothing: a text
        // of 256 bytes fills the first buffer and is read again into 512.
        if (static_cast<std::size_t>(got) < text.size()) {
            text.resize(static_cast<std::size_t>(got));
            return true;
        }
        text.resize(text.size() * 2);
    }
}

bool make_link(const std::string& text, const std::string& target) {
    struct stat old{};
    if (::lstat(target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode) || ::unlink(target.c_str()) != 0) return false;
    }
    return ::symlink(text.c_str(), target.c_str()) == 0;
}

}  // namespace tavimor::platform
