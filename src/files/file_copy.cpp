// One file copied; the order of the steps decides what a failure leaves.
#include "files/file_copy.h"

#include "platform/files.h"

namespace tavimor::files {

CopyOutcome copy_one(const std::string& source, const std::string& target) {
    return copy_one(platform::open_for_reading(source, platform::Sharing::deny_write), target);
}

CopyOutcome copy_one(platform::File in, const std::string& target) {
    if (!in) return CopyOutcome::skipped;
    const auto src = platform::entry_of(in);
    if (!src) return CopyOutcome::skipped;

    if (auto t = platform::query(target); t && !t->is_directory()) {
        // A copy onto the source itself would empty it.
        if (t->same_as(*src)) return CopyOutcome::failed;
        if (!platform::set_readonly(target, false)) return CopyOutcome::failed;
    }
    // The exclusive lock is taken before truncating, and our own shared lock
    // on the source refuses it should the target have become the source.
    platform::File out = platform::create_for_writing(target, platform::Sharing::deny_all);
    if (!out || platform::same_file(in.fd(), out.fd())) return CopyOutcome::failed;
    if (!platform::copy_contents(in.fd(), out.fd())) return CopyOutcome::failed;
    if (!platform::set_write_time(out.fd(), *src)) return CopyOutcome::failed;
    if (!platform::set_permissions(out.fd(), *src)) return CopyOutcome::failed;
    in.close();
    return out.close() ? CopyOutcome::copied : CopyOutcome::failed;
}

}  // namespace tavimor::files
