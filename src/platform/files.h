// Files as the library's functions see them on Linux: names split at '/'
// (and '\' for names written for drive-letter systems), file attributes
// mapped onto mode bits and names, and sharing modes mapped onto advisory
// flock locks.  Everything here works on plain paths and file descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_buffer.h"

namespace tavimor::platform {

// Attribute bits in the classic layout scripts and callers know.
enum attribute : unsigned {
    attr_readonly = 0x01,   // no write permission for the owner
    attr_hidden = 0x02,     // the name starts with '.'
    attr_system = 0x04,     // never set on this platform
    attr_directory = 0x10,
    attr_archive = 0x20,    // never set on this platform
};

inline bool is_separator(char c) { return c == '/' || c == '\\'; }

// A name whose second character is ':' names a drive; there are none here.
inline bool names_drive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

// Position where the file-name part starts: after the last separator or colon.
std::size_t name_start(std::string_view path);
inline std::string_view file_name_part(std::string_view path) { return path.substr(name_start(path)); }

// path, then '/' unless path already ends with a separator, then name.
std::string join(std::string_view path, std::string_view name);

// The absolute name with every link, "." and ".." resolved; empty when the
// path does not lead to an existing entry.
std::string resolved_path(const std::string& path);

// What stat (or lstat, when links are not followed) says about an entry,
// in the library's own terms so that callers need no system header.
struct Entry {
    enum class Kind { regular, directory, link, other };
    Kind kind = Kind::other;
    unsigned permissions = 0;  // the nine rwx bits and the set-id and sticky bits
    std::uint64_t bytes = 0;
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified_seconds = 0;
    long modified_nanoseconds = 0;

    bool is_directory() const { return kind == Kind::directory; }
    bool is_regular() const { return kind == Kind::regular; }
    bool is_link() const { return kind == Kind::link; }
    bool readonly() const { return !is_link() && (permissions & 0200) == 0; }
    std::uint64_t size() const { return bytes; }
    // The same file, reached under another name or through a descriptor.
    bool same_as(const Entry& o) const { return device == o.device && inode == o.inode; }
};

// nullopt when no entry of that name exists (drive names never exist).
std::optional<Entry> query(const std::string& path, bool follow_links = true);
inline bool exists(const std::string& path) { return query(path).has_value(); }

// True when path leads (through links) to a regular file.  Unlike query,
// a name with a drive letter is looked up as it stands.
bool is_regular_file(const std::string& path);

// Attribute bits of an entry found under name.
unsigned attributes_of(const Entry& e, std::string_view name);

// Clears or sets the read-only attribute (owner write permission); never
// follows a symbolic link.  False on failure.
bool set_readonly(const std::string& path, bool readonly);

// An owned file descriptor, closed when it goes out of scope.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; false when the close reported an error (a lost write).
    bool close();

private:
    int fd_ = -1;
};

// What fstat says about an open file.
std::optional<Entry> entry_of(const File& f);

// How a file is shared with other openers while it is open.
enum class Sharing {
    deny_none,    // no lock
    deny_write,   // shared lock: other readers welcome, writers refused
    deny_all,     // exclusive lock
};

// Opens an existing regular file for reading and takes the lock; a file
// that is missing, not a regular file, or locked against the sharing asked
// for gives an empty File.  Never blocks (FIFOs and held locks included).
File open_for_reading(const std::string& path, Sharing sharing);

// The same under a shared lock, but a writer's exclusive lock is waited
// for (bounded, see lock_wait.h) instead of failing the read: a writer that
// replaces the file by rename holds it only while it writes the new copy,
// and one that rewrites it in place must not be read half done.
File open_for_reading_waiting(const std::string& path);

// Reads the whole file, appending it to out: the size says how much to
// expect, the end of the file says when it is done.  False on a read error.
// This is the one whole-file read; the forms below only wrap it.
bool read_all(int fd, ByteBuffer& out);
bool read_all(int fd, std::string& out);
// The same for a regular file only: a device such as /dev/zero would never
// end, and reading it would take all memory.
bool read_regular(int fd, std::string& out);
// Opens path (any kind of file, no lock; a FIFO waits for its writer) and
// reads all of it; false when it cannot be opened or read.
bool read_file(const std::string& path, std::string& out);

// One read of up to n bytes into to: the count read, 0 at the end of the
// file, -1 on an error.
long read_some(const File& f, char* to, std::size_t n);

// Up to n bytes from the current position, fewer only at the end of the
// file; nullopt on a read error.
std::optional<std::string> read_up_to(int fd, std::size_t n);

// Writes every byte; false on an error (disk full, I/O error).
bool write_all(int fd, std::string_view data);

// Creates (or opens and then truncates) path for writing.  With deny_all the
// exclusive lock is taken before truncating, so a file another opener holds
// is never emptied.  An empty File on failure.
File create_for_writing(const std::string& path, Sharing sharing);

// True when both descriptors refer to the same file.
bool same_file(int a, int b);

// Copies from's remaining contents to to; false on a read or write error.
bool copy_contents(int from, int to);

// Gives fd the last-write time of source (other times left as they are).
bool set_write_time(int fd, const Entry& source);

// Gives fd the permission bits of source (set-id bits are never copied).
bool set_permissions(int fd, const Entry& source);

// Makes target a symbolic link with the same contents as the link source,
// replacing a non-directory entry already there.
bool copy_link(const std::string& source, const std::string& target);

bool remove_file(const std::string& path);
bool make_directory(const std::string& path);
bool remove_directory(const std::string& path);

// Creates and deletes a probe file in directory to learn whether it may be
// written: 0, or the errno value of the failure.  An existing file of the
// probe's name is never touched.
int probe_directory(const std::string& directory);

// Renames old_name to new_name, refusing to replace an existing entry.
bool rename_no_replace(const std::string& old_name, const std::string& new_name);

// Replaces the contents of path by data as one step: a temporary file beside
// the target is written and renamed over it, so a failed write leaves the old
// file whole.  A read-only target, a directory, or a target locked by another
// opener is refused.  Where no file can be made beside the target (a folder
// without write permission) an existing writable file is rewritten in place.
// The new file is synced before the rename, and takes the old one's owner
// (where this process may give it away) and permissions.  The in-place
// rewrite reserves the space first, so a full disk stops it before any old
// byte is overwritten.
bool replace_file(const std::string& path, std::string_view data);

// Reads path under a shared lock (waiting for writers to finish, bounded as
// lock_wait.h says); nullopt when it cannot be opened, is no regular file,
// cannot be read, or the wait ran out.  A file
// renamed over while waiting is opened again.
std::optional<std::string> read_locked(const std::string& path);

// A locked read-modify-write: path is opened (created when missing, so it
// reads as empty) and locked exclusively, change is asked for the new
// content, and unless it gives nullopt the content replaces the file as
// replace_file does (through a symbolic link, mode and owner kept), all
// before the lock is released.  False when the file cannot be opened, is
// read-only or no regular file, cannot be read or written (the old content
// then stays), or when change declined; a file this call created is then
// removed again.
bool update_locked(const std::string& path,
                   const std::function<std::optional<std::string>(std::string_view)>& change);

}  // namespace tavimor::platform
