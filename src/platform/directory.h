// Directory walks on Linux: every entry but "." and "..", hidden ones
// included, each with what lstat says about it.  A walk holds its top
// folder open and reaches every folder below it by a name relative to it
// that may hold no symbolic link anywhere, so a folder swapped for a link
// while the walk runs leads nowhere, never out of the tree.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tavimor::platform {

class Folder {
public:
    Folder() = default;
    // The top of a walk.  With follow_link false a link named as the top is
    // refused; otherwise the name is followed as given.
    static Folder open(const std::string& path, bool follow_link);
    // The folder at relative ("a/b", "" for this one) below this one.
    Folder below(std::string_view relative) const;
    explicit operator bool() const { return static_cast<bool>(fd_); }

    // Calls visit for each entry; visit returns false to stop.  False when
    // the folder cannot be read.
    bool list(const std::function<bool(std::string_view name, const Entry& entry)>& visit) const;

    // Entries of this folder, by name; a link is never followed.
    bool remove_file(std::string_view name) const;
    bool remove_folder(std::string_view name) const;
    bool make_folder(std::string_view name) const;
    // Gives the owner write permission (a link is left as it is).
    bool set_writable(std::string_view name) const;
    // A regular file of this folder opened for reading with the lock
    // open_for_reading takes; an empty File otherwise.
    File open_for_reading(std::string_view name, Sharing sharing) const;
    // The text of a symbolic link of this folder; false when it is none.
    bool read_link(std::string_view name, std::string& text) const;

private:
    explicit Folder(File fd) : fd_(std::move(fd)) {}
    File fd_;
};

// Makes target a symbolic link holding text, replacing a non-directory
// entry already there.
bool make_link(const std::string& text, const std::string& target);

}  // namespace tavimor::platform
