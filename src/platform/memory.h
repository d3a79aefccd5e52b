// The process's memory policy for large values (see memory.cpp).
#pragma once

#include <cstddef>

namespace tavimor::platform {

// Before the interpreter or the library makes copies of a value of this
// many bytes: the heap where they will be placed is backed by large pages,
// so that each copy costs a fault per 2 MB instead of one per 4 KB.  Does
// nothing for small values, when the host asked for glibc's own memory
// policy, or where the system has no large pages.
void prepare_for_copies(std::size_t bytes);

// Whether the process keeps the memory it frees (the default for a CGI
// process), rather than the host's asking for it back.
bool freed_memory_kept();

}  // namespace tavimor::platform
