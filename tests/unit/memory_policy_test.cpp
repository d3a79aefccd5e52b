// The heap kept for large copies: after prepare_for_copies, a block of that
// size placed on the heap lies in memory advised for large pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/memory.h"

namespace {

// The VmFlags line of the mapping that holds address.
std::string mapping_flags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') inside = from <= at && at < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}

bool large_pages_possible() {
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(f, modes);
    return !modes.empty() && modes.find("[never]") == std::string::npos;
}

}  // namespace

TEST(MemoryPolicy, LargeCopiesLandInLargePages) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
    if (!large_pages_possible()) GTEST_SKIP() << "no transparent huge pages here";
    constexpr std::size_t size = 64u << 20;
    tavimor::platform::prepare_for_copies(size);
    char* block = static_cast<char*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    EXPECT_NE(mapping_flags(block + size / 2).find(" hg"), std::string::npos) << mapping_flags(block + size / 2);
    std::free(block);
}
