// Directory listing through readdir and fstatat on the open directory, so
// each entry costs one system call and no path lookup from the root.
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/stat_entry.h"

namespace tavimor::platform {

namespace {

struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir != nullptr) closedir(dir);
    }
};

}  // namespace

bool list_directory(const std::string& directory,
                    const std::function<bool(std::string_view name, const Entry& entry)>& visit) {
    if (directory.empty() || names_drive(directory)) return false;
    DirCloser d{opendir(directory.c_str())};
    if (d.dir == nullptr) return false;
    const int fd = dirfd(d.dir);
    for (;;) {
        errno = 0;
        const dirent* de = readdir(d.dir);
        if (de == nullptr) return errno == 0;
        const char* name = de->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // An entry that vanished between readdir and fstatat is simply gone.
        struct stat st{};
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!visit(name, entry_from(st))) return true;
    }
}

}  // namespace tavimor::platform
