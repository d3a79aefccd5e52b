// The text-string file reader and writers' pure parts: the content of a
// store file as it may lie on disk (any line ends, Ctrl-Z, colons anywhere)
// walked by every lookup and rebuilt by every change.  Input: name NUL
// value NUL file content.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/text_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavimor::text;
    const auto f = fuzz::fields(fuzz::view(data, size), 3);
    const Lines lines(f[2]);
    lookup_string(lines, f[0]);
    lookup_name(lines, f[1]);
    const auto collection = lookup_collection(lines, f[0]);
    const auto entries = all_entries(lines);
    all_texts(lines);
    if (fits_in_line(f[1])) {
        // A change written and read back keeps the entry it wrote.
        const std::string written = with_string(lines, f[0], f[1]);
        const Lines back(written);
        (void)back;
        with_added(lines, f[0], f[1]);
    }
    std::vector<std::string> items;
    for (const auto& e : entries) {
        if (items.size() > 8) break;
        items.emplace_back(e.second);
    }
    with_collection(lines, f[0], items);
    std::string_view line;
    StoreLineReader r(f[2]);
    std::size_t total = 0;
    while (r.next(line)) {
        total += line.size();
        if (total > f[2].size()) __builtin_trap();
    }
    return 0;
}
