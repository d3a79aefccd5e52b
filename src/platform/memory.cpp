// How the process keeps memory it has freed, set when the library is loaded.
//
// Every call on a large value copies it at least twice (the interpreter's
// fetch and the library's text, then the new value stored back), and a
// script calls many functions on the same form body or document.  glibc
// serves large blocks with mappings of their own and gives freed memory at
// the top of its heap back to the kernel once more than 128 KB is free, so
// each of those copies would fault in and zero fresh pages: a form of 2,000
// fields read field by field spent most of its time in the kernel, and so
// did every field read from a request with a 50 MB upload.  A CGI process
// lives for one request, so keeping freed memory for the next call costs
// nothing: large blocks come from the heap too (glibc still maps memory
// when the heap cannot grow), and the heap does not shrink again, so the
// process holds at most what it held at its peak.  A long-running host that
// wants freed memory back sets TAVIMOR_RELEASE_MEMORY (to any non-empty
// text) before the library is loaded, and glibc's own policy stays.
//
// The copies of a value of many megabytes are new memory all the same, and
// at 4 KB a page the kernel's work of faulting it in cost more than the
// copying (a 50 MB upload: over 35,000 faults).  Before such copies are
// made, the free space at the top of the heap, where they will be placed,
// is asked to be backed by 2 MB pages (transparent huge pages, madvise):
// a block that large is taken from the heap and given back at once, and
// the range it spanned keeps the advice.  Only address space is asked for;
// pages are committed as the copies are written.
#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

bool heap_kept() {
    const char* release = std::getenv("TAVIMOR_RELEASE_MEMORY");
    return release == nullptr || *release == '\0';
}

[[gnu::constructor]] void keep_freed_memory() {
    if (!heap_kept()) return;
    mallopt(M_TRIM_THRESHOLD, -1);  // -1: never trimmed
    mallopt(M_MMAP_MAX, 0);
}

constexpr std::size_t large_page = std::size_t{2} << 20;
constexpr std::size_t worth_it = std::size_t{8} << 20;

}  // namespace

namespace tavimor::platform {

bool freed_memory_kept() { return heap_kept(); }

void prepare_for_copies(std::size_t bytes) {
    if (bytes < worth_it || !heap_kept() || bytes > (std::size_t{1} << 40)) return;
    // Room for the value, a copy of it and the slack of rounding to pages.
    const std::size_t span = 2 * bytes + 2 * large_page;
    void* block = std::malloc(span);
    if (block == nullptr) return;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (at + large_page - 1) & ~(large_page - 1);
    const std::uintptr_t last = (at + span) & ~(large_page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    std::free(block);
}

}  // namespace tavimor::platform
