// replace_all with condition lists: the input is split at NUL bytes into
// text, replacement, search, before-list and after-list.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "frame/text_helpers.h"

// Drives replace_all and then word_at from one input and discards both results, so only a crash or
// a sanitizer report fails a run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    // Stops after four cuts, so the fifth part keeps any further NUL bytes.
    while (parts.size() < 4) {
        const auto nul = all.find('\0');
        if (nul == std::string_view::npos) break;
        parts.push_back(all.substr(0, nul));
        all.remove_prefix(nul + 1);
    }
    parts.push_back(all);
    while (parts.size() < 5) parts.emplace_back();
    // 'a' (0x61, odd) gives MIXED; 'b' (0x62) or an empty text gives EXACT.
    const bool mixed = !parts[0].empty() && (parts[0][0] & 1);
    tavimor::replace_all(parts[0], parts[1].substr(0, 255), parts[2].substr(0, 255),
                        mixed ? "MIXED" : "EXACT", parts[3].substr(0, 255), parts[4].substr(0, 255));
    // The replacement's uncut length is the number here, so it can be 0 or exceed the text's size.
    tavimor::word_at(parts[0], static_cast<long long>(parts[1].size()));
    return 0;
}
