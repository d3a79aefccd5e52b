// Copying one file the way copyfile and copydirectory both do: the source
// read while writers are kept out, a read-only target replaced, and the
// copy given the source's last-write time and permissions.
#pragma once

#include <string>

#include "platform/files.h"

namespace tavimor::files {

enum class CopyOutcome {
    copied,
    skipped,  // the source could not be opened (missing, locked, not a plain file)
    failed,   // the target could not be replaced, written or given its time stamp
};

CopyOutcome copy_one(const std::string& source, const std::string& target);
// The same for a source already open (an empty File is skipped).
CopyOutcome copy_one(platform::File in, const std::string& target);

}  // namespace tavimor::files
