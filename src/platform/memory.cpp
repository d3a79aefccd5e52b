// How the process keeps memory it has freed, set when the library is loaded.
//
// Every call on a large value copies it at least twice (the interpreter's
// fetch and the library's text, then the new value stored back), and a
// script calls many functions on the same form body or document.  glibc
// gives freed memory at the top of its heap back to the kernel once more
// than 128 KB is free, so each of those copies would fault in and zero fresh
// pages: a form of 2,000 fields read field by field spent most of its time
// in the kernel.  A CGI process lives for one request, so keeping freed
// memory for the next call costs nothing.  Blocks above 32 MB still get
// mappings of their own and go back to the kernel when freed.
#include <malloc.h>

namespace {

[[gnu::constructor]] void keep_freed_memory() {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

}  // namespace
