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
#include <malloc.h>

#include <climits>
#include <cstdlib>

namespace {

[[gnu::constructor]] void keep_freed_memory() {
    if (const char* release = std::getenv("TAVIMOR_RELEASE_MEMORY"); release != nullptr && *release != '\0') return;
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    mallopt(M_MMAP_MAX, 0);
}

}  // namespace
