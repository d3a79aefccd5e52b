// Replacing a file's contents as one step, and the locked read and
// read-modify-write that the text-string store builds on.  New contents go
// to a temporary file beside the target that is renamed over it,
// so a failed write (a full disk) leaves the old file whole.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/files.h"
#include "platform/lock_wait.h"
#include "platform/retry.h"

namespace tavimor::platform {

namespace {

// The folder part the operating system itself sees ('/' only).
std::string os_directory(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string random_suffix() {
    std::random_device rd;
    const std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// The name a replacement must rename over: through a symbolic link, as an
// open would write, so that the link itself stays and keeps leading to the
// file.
std::string rename_target(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (std::string real = resolved_path(path); !real.empty()) return real;
    }
    return path;
}

bool lock(int fd, int how) { return retry_on_eintr([&] { return ::flock(fd, how); }) == 0; }

// A rename by a writer replaces the file under the name while others may
// wait for the lock on the old one; whoever gets a lock must check that it
// still holds the file the name leads to, or try again.
bool still_current(int fd, const std::string& path) {
    struct stat held{}, named{};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

enum class Beside { replaced, failed, no_room };  // no_room: the folder admits no new file

// Whether the new content reaches the disk before the rename.  The store
// syncs: its read-modify-write must never leave a renamed file whose blocks
// are still missing after a crash.  writetofile leaves that to the system,
// as scripts that write large files one after another expect its speed.
enum class Sync { before_rename, left_to_system };

// Writes data to a new file beside target and renames it over target.  The
// new file takes old's owner (where this process may give it) and
// permissions before any content goes in; owner first, since a change of
// owner clears set-id bits.  Without old the new file has the permissions
// a plain create gives.
Beside write_beside(const std::string& target, const struct stat* old, std::string_view data, Sync sync) {
    const std::string folder = os_directory(target);
    std::string temp;
    File out;
    int error = 0;
    for (int attempt = 0; attempt < 8 && !out; ++attempt) {
        temp = join(folder, ".tavimor-" + random_suffix() + ".tmp");
        out = File(retry_on_eintr(
            [&] { return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666); }));
        error = out ? 0 : errno;
        if (!out && error != EEXIST) break;
    }
    if (!out) return error == EACCES || error == EPERM ? Beside::no_room : Beside::failed;
    bool ok = true;
    if (old) {
        if (::fchown(out.fd(), old->st_uid, old->st_gid) != 0) {
            // Only a privileged caller may give a file away; the content matters more.
        }
        ok = ::fchmod(out.fd(), old->st_mode & 07777) == 0;
    }
    ok = ok && write_all(out.fd(), data) && (sync == Sync::left_to_system || ::fdatasync(out.fd()) == 0);
    ok = out.close() && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok ? Beside::replaced : Beside::failed;
}

// For a writable file in a folder this process may not write to.  The
// space is reserved first, so a full disk stops the rewrite before any
// byte of the old content is overwritten; where nothing can be reserved
// the rewrite is refused rather than risked.  A reservation that failed
// part way may have made the file longer (ext4 keeps what it got), so the
// old length is put back.
bool rewrite_in_place(int fd, std::string_view data) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return false;
    if (!data.empty() && ::posix_fallocate(fd, 0, static_cast<off_t>(data.size())) != 0) {
        struct stat now{};
        if (::fstat(fd, &now) == 0 && now.st_size != st.st_size) {
            if (::ftruncate(fd, st.st_size) != 0) {
                // Only the reserved tail is lost; the old bytes are all there.
            }
        }
        return false;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    return write_all(fd, data) && ::ftruncate(fd, static_cast<off_t>(data.size())) == 0 &&
           ::fdatasync(fd) == 0;
}

// Devices and pipes are written, never replaced by a plain file.
bool write_through(const std::string& path, std::string_view data) {
    File f(retry_on_eintr([&] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); }));
    return f && write_all(f.fd(), data) && f.close();
}

// A store that is renamed over, or removed, between the open and the lock
// is opened again; this bounds how often.
constexpr int max_attempts = 1000;

}  // namespace

bool replace_file(const std::string& path, std::string_view data) {
    if (path.empty()) return false;
    const std::string target = rename_target(path);
    struct stat st{};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    File old;
    if (existed) {
        if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return false;
        if (!S_ISREG(st.st_mode)) return write_through(target, data);
        old = File(retry_on_eintr([&] { return ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
        if (old && !lock(old.fd(), LOCK_EX | LOCK_NB)) return false;
    }
    switch (write_beside(target, existed ? &st : nullptr, data, Sync::left_to_system)) {
    case Beside::replaced: return true;
    case Beside::failed: return false;
    case Beside::no_room: break;
    }
    if (!existed) return false;
    // The lock held on the old file keeps other writers out meanwhile; the
    // name must still lead to that file, or the rewrite would be unguarded.
    File f(retry_on_eintr([&] { return ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK); }));
    return f && (!old || same_file(f.fd(), old.fd())) && rewrite_in_place(f.fd(), data) && f.close();
}

std::optional<std::string> read_locked(const std::string& path) {
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        File f(retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
        if (!f || !wait_for_lock(f.fd(), false)) return std::nullopt;
        if (!still_current(f.fd(), path)) continue;
        std::string content;
        if (!read_regular(f.fd(), content)) return std::nullopt;
        return content;
    }
    return std::nullopt;
}

bool update_locked(const std::string& path,
                   const std::function<std::optional<std::string>(std::string_view)>& change) {
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        bool created = false;
        File f(retry_on_eintr([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }));
        if (!f && errno == ENOENT) {
            f = File(retry_on_eintr([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }));
            if (!f && errno == EEXIST) continue;
            created = true;
        }
        if (!f || !wait_for_lock(f.fd(), true)) return false;
        if (!still_current(f.fd(), path)) continue;

        struct stat st{};
        std::string content;
        // Root may open any file read-write; a file without write permission
        // for its owner is read-only all the same.
        bool ok = ::fstat(f.fd(), &st) == 0 && (st.st_mode & S_IWUSR) != 0 && read_regular(f.fd(), content);
        std::optional<std::string> next;
        if (ok) next = change(content);
        ok = ok && next;
        if (ok) {
            switch (write_beside(rename_target(path), &st, *next, Sync::before_rename)) {
            case Beside::replaced: break;
            case Beside::failed: ok = false; break;
            case Beside::no_room: ok = rewrite_in_place(f.fd(), *next); break;
            }
        }
        // A file this call created and could not fill must not stay behind
        // as an empty store.
        if (!ok && created) ::unlink(path.c_str());
        return ok;
    }
    return false;
}

}  // namespace tavimor::platform
