// The path check shared by the file functions and the message parser: does
// the place where a file of this name would live exist?  It checks the
// folder, not the file, and is no access control: a script may name any
// file its process may open.
#pragma once

#include <string_view>

namespace tavimor::files {

// False for an empty name and for a drive name ("X:...": there are no
// drives here).  A relative name is accepted as it stands.  An absolute name
// is accepted when its folder part (the text before the last '/' or '\') is
// the root or names an existing entry.
bool is_valid_path(std::string_view path);

}  // namespace tavimor::files
