// File primitives on Linux: attributes from mode bits, sharing through
// non-blocking flock, the one file owner and the one whole-file read.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/lock_wait.h"
#include "platform/retry.h"
#include "platform/stat_entry.h"

namespace tavimor::platform {

namespace {

// Opens files as File owners and moves bytes between descriptors and buffers. The opening
// functions check the file type and take the lock on the descriptor just opened, not on the path,
// and give an empty File when either step fails; the lock ends with the File. take_lock never
// waits, so a conflicting lock is a failure at once, while open_for_reading_waiting goes through
// wait_for_lock instead. The read_all overloads and read_regular share read_to_end, which asks a
// sink for room, and copy_contents falls back on write_all when the kernel cannot copy.
bool take_lock(int fd, Sharing sharing) {
    switch (sharing) {
    case Sharing::deny_none: return true;
    case Sharing::deny_write: return retry_on_eintr([&] { return ::flock(fd, LOCK_SH | LOCK_NB); }) == 0;
    case Sharing::deny_all: return retry_on_eintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
    }
    return false;
}

// Where read_to_end puts what it reads: a ByteBuffer grows by remapping,
// a string doubles (only when full, so a file that keeps its size is read
// into exactly the room its size asked for).
struct BufferSink {
    ByteBuffer& out;
    // room is asked for after tail, which may have enlarged the buffer.
    char* room_for(std::size_t want, std::size_t& room) {
        char* at = out.tail(want);
        room = out.room();
        return at;
    }
    void took(std::size_t n) { out.grow(n); }
};

// While reading, the string's size is the room available and used counts the real bytes, so the
// string must be cut to used afterwards, as read_into does.
struct StringSink {
    std::string& out;
    std::size_t used = 0;
    char* room_for(std::size_t want, std::size_t& room) {
        if (used == out.size()) out.resize(used == 0 ? want : used * 2);
        room = out.size() - used;
        return out.data() + used;
    }
    void took(std::size_t n) { used += n; }
};

// The size is a hint only: the file may have grown, or (proc-like file
// systems) report nothing; the end of the file decides.
template <class Sink>
bool read_to_end(int fd, const struct stat& st, Sink& sink) {
    // The extra byte leaves room for the read that finds the end: a file of 100 bytes gets 101,
    // the first read takes 100 and the second returns 0 without growing a string. The room must
    // never be 0, or read would return 0 and pass for the end.
    std::size_t want = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
    for (;;) {
        std::size_t room = 0;
        char* at = sink.room_for(want, room);
        const ssize_t n = retry_on_eintr([&] { return ::read(fd, at, room); });
        if (n < 0) return false;
        if (n == 0) return true;
        sink.took(static_cast<std::size_t>(n));
        want = 65536;
    }
}

}  // namespace

// The index where the last name begins: 4 for "dir/a.txt", 2 for "c:x", 0 without a separator or
// colon, and the full length when the path ends in one.
std::size_t name_start(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (is_separator(path[i - 1]) || path[i - 1] == ':') return i;
    return 0;
}

// Given a null buffer, realpath allocates the result, which must be freed here. A path that does
// not resolve gives an empty string.
std::string resolved_path(const std::string& path) {
    std::string out;
    if (char* r = ::realpath(path.c_str(), nullptr)) {
        out = r;
        std::free(r);
    }
    return out;
}

// An empty path still gets the slash: join("", "a") is "/a".
std::string join(std::string_view path, std::string_view name) {
    std::string out(path);
    if (out.empty() || !is_separator(out.back())) out += '/';
    out += name;
    return out;
}

// For a dangling link, follow_links gives nullopt, while without it the link itself is described.
std::optional<Entry> query(const std::string& path, bool follow_links) {
    if (path.empty() || names_drive(path)) return std::nullopt;
    struct stat st{};
    const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return std::nullopt;
    return entry_from(st);
}

// Describes the open file itself, even if its name has since been renamed or removed.
std::optional<Entry> entry_of(const File& f) {
    struct stat st{};
    if (!f || ::fstat(f.fd(), &st) != 0) return std::nullopt;
    return entry_from(st);
}

// The system reads a name only up to a NUL byte: a name with one inside
// (taken from a variable's value, such as a stem item) would open another
// file than the one it spells, so it names none.
namespace {
bool names_no_file(const std::string& path) { return path.empty() || path.find('\0') != std::string::npos; }
}  // namespace

// stat follows links, so a link to a regular file counts as one.
bool is_regular_file(const std::string& path) {
    struct stat st{};
    return !names_no_file(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

unsigned attributes_of(const Entry& e, std::string_view name) {
    unsigned a = 0;
    if (e.readonly()) a |= attr_readonly;
    if (!name.empty() && name[0] == '.') a |= attr_hidden;
    if (e.is_directory()) a |= attr_directory;
    return a;
}

// The two directions are not inverses: 0664 made read-only is 0444, and made writable again it is
// 0644, since only the owner's bit is given back.
bool set_readonly(const std::string& path, bool readonly) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;  // links carry no permissions of their own
    const mode_t mode = readonly ? (st.st_mode & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH})
                                 : (st.st_mode | S_IWUSR);
    if ((mode & 07777) == (st.st_mode & 07777)) return true;
    return ::chmod(path.c_str(), mode & 07777) == 0;
}

// Exactly one File owns a descriptor: the old one is closed and the source is left with -1, so its
// destructor closes nothing. The self check keeps an object from closing what it is about to keep.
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

// A write error may surface only at close, and the destructor drops it, so a writer that must know
// calls this. fd_ is cleared even on failure, because Linux has released the number by then and a
// second close could hit a descriptor opened since.
bool File::close() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

// O_NONBLOCK lets the open of a pipe return so that the type check can refuse it.
File open_for_reading(const std::string& path, Sharing sharing) {
    if (names_no_file(path)) return {};
    File f(retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); }));
    if (!f) return {};
    struct stat st{};
    if (fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (!take_lock(f.fd(), sharing)) return {};
    return f;
}

// Differs from open_for_reading in waiting where a lock conflicts instead of giving up.
File open_for_reading_waiting(const std::string& path) {
    if (path.empty()) return {};
    File f(retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); }));
    if (!f) return {};
    struct stat st{};
    if (fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (!wait_for_lock(f.fd(), false)) return {};
    return f;
}

bool read_all(int fd, ByteBuffer& out) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return false;
    BufferSink sink{out};
    return read_to_end(fd, st, sink);
}

namespace {

// Appends after what out already holds. The final resize runs on failure too, so out then ends
// with the bytes read before the error.
bool read_into(int fd, const struct stat& st, std::string& out) {
    StringSink sink{out, out.size()};
    const bool ok = read_to_end(fd, st, sink);
    out.resize(sink.used);
    return ok;
}

}  // namespace

bool read_all(int fd, std::string& out) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && read_into(fd, st, out);
}

// Refuses pipes and devices, whose reads could block or never end.
bool read_regular(int fd, std::string& out) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read_into(fd, st, out);
}

bool read_file(const std::string& path, std::string& out) {
    File f(retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    return f && read_all(f.fd(), out);
}

// May return fewer than n bytes; 0 is the end of the file and -1 an error.
long read_some(const File& f, char* to, std::size_t n) {
    return static_cast<long>(retry_on_eintr([&] { return ::read(f.fd(), to, n); }));
}

// Loops because a pipe may hand over less than asked at a time. A result shorter than n therefore
// means that the end was reached; an error discards what was read.
std::optional<std::string> read_up_to(int fd, std::size_t n) {
    std::string bytes(n, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t r = retry_on_eintr([&] { return ::read(fd, bytes.data() + got, bytes.size() - got); });
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
}

// write may take only part of the data, so each round continues after the bytes done. On a
// non-blocking descriptor a full pipe counts as a failure.
bool write_all(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = retry_on_eintr([&] { return ::write(fd, data.data() + done, data.size() - done); });
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// O_TRUNC is left out on purpose: the file is emptied only once the lock is held, so a refused
// call leaves its contents alone.
File create_for_writing(const std::string& path, Sharing sharing) {
    if (path.empty()) return {};
    File f(retry_on_eintr([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666); }));
    if (!f) return {};
    struct stat st{};
    if (fstat(f.fd(), &st) != 0) return {};
    if (!take_lock(f.fd(), sharing)) return {};
    if (S_ISREG(st.st_mode) && ftruncate(f.fd(), 0) != 0) return {};
    // O_NONBLOCK was wanted for the open only; left on, it would make write_all fail on a pipe
    // that is full for the moment.
    const int flags = fcntl(f.fd(), F_GETFL);
    if (flags >= 0) fcntl(f.fd(), F_SETFL, flags & ~O_NONBLOCK);
    return f;
}

// Inode numbers are unique only within one device, so both must agree.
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
        // Null offsets make the kernel use and advance both descriptors' own positions, so the
        // read loop below carries on wherever this one stopped.
        const ssize_t n = retry_on_eintr([&] { return ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0); });
        if (n > 0) {
            copied_any = true;
            continue;
        }
        if (n == 0 && copied_any) return true;
        if (n == 0) break;
        // These errors say that the kernel cannot copy between this pair of files; others, such as
        // a full disk, are real failures.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
            errno == EBADF)
            break;
        return false;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = retry_on_eintr([&] { return ::read(from, buffer.data(), buffer.size()); });
        if (n < 0) return false;
        if (n == 0) return true;
        if (!write_all(to, {buffer.data(), static_cast<std::size_t>(n)})) return false;
    }
}

// Leaves the access time alone. Call it after the last write to fd, since a later write would set
// the time anew.
bool set_write_time(int fd, const Entry& source) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(source.modified_seconds);
    times[1].tv_nsec = source.modified_nanoseconds;
    return ::futimens(fd, times) == 0;
}

// The mask drops set-id and sticky bits, so 04755 gives 0755. Unlike the mode of a create, this
// one is not narrowed by the umask.
bool set_permissions(int fd, const Entry& source) {
    return ::fchmod(fd, static_cast<mode_t>(source.permissions & 0777)) == 0;
}

bool copy_link(const std::string& source, const std::string& target) {
    struct stat st{};
    if (::lstat(source.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    // With one byte more than the reported size, a complete text leaves the buffer short of full:
    // 10 bytes in 11. A full buffer may mean a cut text and is doubled. The text is read before
    // target is removed, so a failed read leaves target in place.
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

// Finds out by creating and removing a file whether the directory admits new ones: 0 if so, else
// the errno value.
int probe_directory(const std::string& directory) {
    if (names_drive(directory)) return ENOENT;
    std::string probe = join(directory, "$$$$$$$$.$$");
    int fd = retry_on_eintr(
        [&] { return ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666); });
    if (fd < 0 && errno == EEXIST) {
        // Someone's file has the probe's name: probe with a name of our own.
        probe += "XXXXXX";
        // mkostemp writes the name it chose over the X's, so probe then names the file to unlink.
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
    // EINVAL or ENOSYS means that the flag is not supported; any other error, such as EEXIST for a
    // taken name, is final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace flag: check first, then move.
    struct stat st{};
    // lstat makes a dangling link count as a taken name too.
    if (::lstat(new_name.c_str(), &st) == 0) return false;
    return ::rename(old_name.c_str(), new_name.c_str()) == 0;
}

}  // namespace tavimor::platform
