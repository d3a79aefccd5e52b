// The text-string file reader and writers' pure parts: the content of a
// store file as it may lie on disk (any line ends, Ctrl-Z, colons anywhere)
// walked by every lookup and rebuilt by every change, and names as scripts
// may pass them (a colon among them is refused, never stored).  Input: name NUL
// value NUL file content.
#include <algorithm>
#include <string>
#include <vector>

#include "frame/text_helpers.h"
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
    // The functions refuse a name that holds a colon or does not fit in one
    // line, and a value that does not fit in one line; for those they take,
    // a change read back gives the entry it wrote.
    const bool name_fits = fits_as_name(f[0]);
    const std::string_view text = tavimor::trim(f[1]);
    if (fits_in_line(f[1])) {
        // The replaced line is the name's first; an empty text lets a
        // lookup go on to a later line of the name.
        const std::string written = with_string(lines, f[0], f[1]);
        const Found back = lookup_string(Lines(written), f[0]);
        if (name_fits && (!back.found || (!text.empty() && back.text != text))) __builtin_trap();
        // An added line is the name's last.
        const std::string appended = with_added(lines, f[0], f[1]);
        const auto added = lookup_collection(Lines(appended), f[0]);
        if (name_fits && (added.empty() || added.back() != text)) __builtin_trap();
        // Scanned as every entry is, the added line is the name's and no other.
        const auto scanned = all_entries(Lines(appended));
        if (name_fits && !f[0].empty() &&
            (scanned.empty() || scanned.back().first != tavimor::trim(f[0]) || scanned.back().second != text))
            __builtin_trap();
    }
    std::vector<std::string> items;
    for (const auto& e : entries) {
        if (items.size() > 8) break;
        items.emplace_back(e.second);
    }
    // Every line of the name receives its item: the name's texts read back
    // are the items themselves (trimmed already, as entries come).
    const std::string replaced = with_collection(lines, f[0], items);
    const auto rewritten = lookup_collection(Lines(replaced), f[0]);
    if (name_fits && !std::equal(rewritten.begin(), rewritten.end(), items.begin(), items.end())) __builtin_trap();
    std::string_view line;
    tavimor::LineReader r(f[2]);
    std::size_t total = 0;
    while (r.next(line)) {
        total += line.size();
        if (total > f[2].size()) __builtin_trap();
    }
    return 0;
}
