// Counts the bytes asked of the C allocator while a piece of a test runs:
// the work the interpreter does for a call shows there, whatever the speed
// of the machine.  Include it in one file of a test program only (it puts
// its own malloc before the C library's).  The sanitizers bring an
// allocator of their own; under them nothing is counted.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TAVIMOR_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVIMOR_OWN_ALLOCATOR 1
#endif
#endif

namespace tavimor::test {

#if defined(TAVIMOR_OWN_ALLOCATOR)
constexpr bool allocations_counted = false;
#else
constexpr bool allocations_counted = true;
#endif

inline std::atomic<bool> counting_allocations{false};
inline std::atomic<std::size_t> bytes_allocated{0};

// Runs work and answers the bytes asked of the allocator meanwhile.
template <class Work>
std::size_t bytes_asked_during(Work&& work) {
    bytes_allocated = 0;
    counting_allocations = true;
    work();
    counting_allocations = false;
    return bytes_allocated;
}

}  // namespace tavimor::test

#if !defined(TAVIMOR_OWN_ALLOCATOR)
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* malloc(std::size_t size) {
    if (tavimor::test::counting_allocations.load(std::memory_order_relaxed))
        tavimor::test::bytes_allocated.fetch_add(size, std::memory_order_relaxed);
    return __libc_malloc(size);
}
#endif
