// File primitives on Linux: attributes from mode bits, sharing through
// non-blocking flock, whole-file reads and writes, and the replace-by-rename
// that keeps a good file whole when a write fails.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace tavimor::platform {

namespace {

bool take_lock(int fd, Sharing sharing) {
    switch (sharing) {
    case Sharing::deny_none: return true;
    case Sharing::deny_write: return flock(fd, LOCK_SH | LOCK_NB) == 0;
    case Sharing::deny_all: return flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    return false;
}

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

bool write_in_place(const std::string& path, std::string_view data) {
    File f(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!f) return false;
    struct stat st{};
    if (fstat(f.fd(), &st) == 0 && S_ISREG(st.st_mode) && ftruncate(f.fd(), 0) != 0) return false;
    return write_all(f.fd(), data) && f.close();
}

}  // namespace

std::size_t name_start(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (is_separator(path[i - 1]) || path[i - 1] == ':') return i;
    return 0;
}

std::string join(std::string_view path, std::string_view name) {
    std::string out(path);
    if (out.empty() || !is_separator(out.back())) out += '/';
    out += name;
    return out;
}

std::optional<Entry> query(const std::string& path, bool follow_links) {
    if (path.empty() || names_drive(path)) return std::nullopt;
    Entry e;
    const int rc = follow_links ? ::stat(path.c_str(), &e.st) : ::lstat(path.c_str(), &e.st);
    if (rc != 0) return std::nullopt;
    return e;
}

unsigned attributes_of(const Entry& e, std::string_view name) {
    unsigned a = 0;
    if (e.readonly()) a |= attr_readonly;
    if (!name.empty() && name[0] == '.') a |= attr_hidden;
    if (e.is_directory()) a |= attr_directory;
    return a;
}

bool set_readonly(const std::string& path, bool readonly) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;  // links carry no permissions of their own
    const mode_t mode = readonly ? (st.st_mode & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH})
                                 : (st.st_mode | S_IWUSR);
    if ((mode & 07777) == (st.st_mode & 07777)) return true;
    return ::chmod(path.c_str(), mode & 07777) == 0;
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

bool File::close() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

File open_for_reading(const std::string& path, Sharing sharing) {
    if (path.empty()) return {};
    File f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!f) return {};
    struct stat st{};
    if (fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (!take_lock(f.fd(), sharing)) return {};
    return f;
}

bool read_all(int fd, ByteBuffer& out) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return false;
    // The size is a hint only: the file may have grown, or (proc-like file
    // systems) report nothing; the end of the file decides.
    std::size_t want = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
    for (;;) {
        char* at = out.tail(want);
        const ssize_t n = ::read(fd, at, out.room());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.grow(static_cast<std::size_t>(n));
        want = 65536;
    }
}

bool write_all(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

File create_for_writing(const std::string& path, Sharing sharing) {
    if (path.empty()) return {};
    File f(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!f) return {};
    struct stat st{};
    if (fstat(f.fd(), &st) != 0) return {};
    if (!take_lock(f.fd(), sharing)) return {};
    if (S_ISREG(st.st_mode) && ftruncate(f.fd(), 0) != 0) return {};
    const int flags = fcntl(f.fd(), F_GETFL);
    if (flags >= 0) fcntl(f.fd(), F_SETFL, flags & ~O_NONBLOCK);
    return f;
}

bool same_file(int a, int b) {
    struct stat sa{}, sb{};
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool copy_contents(int from, int to) {
    // The kernel copies without a round trip through user space where it can.
    // Files that claim to be empty but are not (proc-like file systems) end
    // the kernel's copy at once, so an empty result is checked by reading.
    bool copied_any = false;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n > 0) {
            copied_any = true;
            continue;
        }
        if (n == 0 && copied_any) return true;
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
            errno == EBADF)
            break;
        return false;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!write_all(to, {buffer.data(), static_cast<std::size_t>(n)})) return false;
    }
}

bool set_write_time(int fd, const struct stat& source) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = source.st_mtim;
    return ::futimens(fd, times) == 0;
}

bool set_permissions(int fd, const struct stat& source) {
    return ::fchmod(fd, source.st_mode & 0777) == 0;
}

bool copy_link(const std::string& source, const std::string& target) {
    struct stat st{};
    if (::lstat(source.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 64) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlink(source.c_str(), text.data(), text.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            break;
        }
        text.resize(text.size() * 2);
    }
    struct stat old{};
    if (::lstat(target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode) || ::unlink(target.c_str()) != 0) return false;
    }
    return ::symlink(text.c_str(), target.c_str()) == 0;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }
bool make_directory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }
bool remove_directory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

int probe_directory(const std::string& directory) {
    if (names_drive(directory)) return ENOENT;
    std::string probe = join(directory, "$$$$$$$$.$$");
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Someone's file has the probe's name: probe with a name of our own.
        probe += "XXXXXX";
        fd = ::mkostemp(probe.data(), O_CLOEXEC);
    }
    if (fd < 0) return errno;
    ::close(fd);
    ::unlink(probe.c_str());
    return 0;
}

bool rename_no_replace(const std::string& old_name, const std::string& new_name) {
    if (::renameat2(AT_FDCWD, old_name.c_str(), AT_FDCWD, new_name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace flag: check first, then move.
    struct stat st{};
    if (::lstat(new_name.c_str(), &st) == 0) return false;
    return ::rename(old_name.c_str(), new_name.c_str()) == 0;
}

bool replace_file(const std::string& path, std::string_view data) {
    if (path.empty()) return false;
    std::string target = path;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Write through a link as an open would, and keep the link itself.
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const bool existed = ::stat(target.c_str(), &st) == 0;
    File old;
    if (existed) {
        if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return false;
        // Devices and pipes are written, never replaced by a plain file.
        if (!S_ISREG(st.st_mode)) return write_in_place(target, data);
        old = File(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (old && flock(old.fd(), LOCK_EX | LOCK_NB) != 0) return false;
    }

    const std::string folder = os_directory(target);
    std::string temp;
    File out;
    int error = 0;
    for (int attempt = 0; attempt < 8 && !out; ++attempt) {
        temp = join(folder, ".tavimor-" + random_suffix() + ".tmp");
        out = File(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        error = out ? 0 : errno;
        if (!out && error != EEXIST) break;
    }
    if (!out) {
        if (existed && (error == EACCES || error == EPERM)) {
            // The lock held on the old file keeps other writers out meanwhile.
            return write_in_place(target, data);
        }
        return false;
    }
    if (existed) {
        // The new file takes the old one's owner and permissions before any
        // content goes in (owner first: a change of owner clears set-id bits).
        if (::fchown(out.fd(), st.st_uid, st.st_gid) != 0) {
            // Only a privileged caller may give a file away; the content matters more.
        }
        (void)::fchmod(out.fd(), st.st_mode & 07777);
    }
    if (!write_all(out.fd(), data) || !out.close() || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace tavimor::platform
