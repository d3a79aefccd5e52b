// Only src/platform/ talks to the operating system: no other source file
// includes the system's file, socket or name-service headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The header named by an #include <...> line, or nullopt for any other line.
std::optional<std::string> system_include(std::string_view line) {
    // The lambda captures the view by reference, so each call moves the start of the line itself
    // past spaces and tabs. Blanks are legal before and after the "#" and before the "<", hence
    // the three calls.
    auto skip_blanks = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    // A commented-out include starts with "/" and ends here.
    if (!line.starts_with('#')) return std::nullopt;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with("include")) return std::nullopt;
    // Seven is the length of "include".
    line.remove_prefix(7);
    skip_blanks();
    // Quoted includes name the project's own headers and are not of interest.
    if (!line.starts_with('<')) return std::nullopt;
    const auto end = line.find('>');
    if (end == std::string_view::npos) return std::nullopt;
    // The "<" sits at index 0, so the name starts at 1 and is end - 1 long: in "<poll.h>" the ">"
    // is at 7, which gives the six characters "poll.h".
    return std::string(line.substr(1, end - 1));
}

bool reserved_for_platform(std::string_view header) {
    static constexpr std::string_view exact[] = {"unistd.h", "fcntl.h", "netdb.h", "poll.h", "arpa/inet.h"};
    for (const auto h : exact)
        if (header == h) return true;
    // The slash belongs to the prefix, so only headers inside those two folders match, not names
    // that merely begin with the same letters.
    return header.starts_with("sys/") || header.starts_with("netinet/");
}

}  // namespace

TEST(PlatformBoundary, IncludeLinesAreRecognised) {
    struct Case {
        std::string_view line;
        bool reserved;
    };
    const Case cases[] = {
        {"#include <unistd.h>", true},
        {"  #  include <sys/socket.h>  // for send", true},
        {"#\tinclude\t<netinet/in.h>", true},
        {"#include <arpa/inet.h>", true},
        {"#include <sys/mman.h>", true},
        {"#include <poll.h>", true},
        {"#include <cstdio>", false},
        {"#include \"platform/files.h\"", false},
        {"// #include <unistd.h>", false},
        {"#include <unistd.hpp>", false},
    };
    for (const auto& c : cases) {
        const auto header = system_include(c.line);
        // The "&&" keeps an empty optional from being dereferenced: lines that name no system
        // header count as not reserved.
        EXPECT_EQ(header && reserved_for_platform(*header), c.reserved) << c.line;
    }
}

TEST(PlatformBoundary, OnlyPlatformIncludesSystemHeaders) {
    const fs::path src = fs::path(TAVIMOR_SOURCE_DIR) / "src";
    const fs::path platform = src / "platform";
    bool saw_frame_call = false;
    std::vector<std::string> offenders;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
        // One file known to exist serves as proof that the walk reached the real tree. With no
        // files scanned, the list of offenders would be empty and the test would pass.
        if (path.parent_path() == src / "frame" && path.filename() == "call.h") saw_frame_call = true;
        // The comparison is by path text alone. Seen from src/platform, src/frame/call.h is
        // "../frame/call.h" and gets scanned, while src/platform/files.h is plain "files.h" and is
        // skipped.
        if (path.lexically_relative(platform).begin()->string() != "..") continue;
        std::ifstream in(path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const auto header = system_include(line);
            if (header && reserved_for_platform(*header))
                offenders.push_back(path.lexically_relative(src).string() + ":" + std::to_string(number) + " <" +
                                    *header + ">");
        }
    }
    // A wrong source folder must not pass for a clean one.
    EXPECT_TRUE(saw_frame_call) << src;
    // ADD_FAILURE does not stop the test, so one run lists every offending line.
    for (const auto& o : offenders) ADD_FAILURE() << o << " belongs in src/platform/";
}
