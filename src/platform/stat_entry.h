// Inside the platform layer only: an Entry filled from what the system's
// stat calls give.
#pragma once

#include <sys/stat.h>

#include "platform/files.h"

namespace tavimor::platform {

inline Entry entry_from(const struct stat& st) {
    Entry e;
    e.kind = S_ISREG(st.st_mode)   ? Entry::Kind::regular
             : S_ISDIR(st.st_mode) ? Entry::Kind::directory
             : S_ISLNK(st.st_mode) ? Entry::Kind::link
                                   : Entry::Kind::other;
    e.permissions = static_cast<unsigned>(st.st_mode & 07777);
    e.bytes = static_cast<std::uint64_t>(st.st_size);
    e.device = static_cast<std::uint64_t>(st.st_dev);
    e.inode = static_cast<std::uint64_t>(st.st_ino);
    e.modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    e.modified_nanoseconds = static_cast<long>(st.st_mtim.tv_nsec);
    return e;
}

}  // namespace tavimor::platform
