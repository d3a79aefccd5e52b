// Python's str.upper() and str.lower() of UTF-8 samples, as a second
// opinion on the case map: for the samples chosen (no sharp s, no final
// sigma, no dotted capital I), its full mappings and C.UTF-8's simple ones
// agree.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "rexx/rexx_harness.h"

namespace tavimor::test {

struct PythonCase {
    std::string upper, lower;
};

// One Python process for all samples, read back as hexadecimal lines.
inline std::vector<PythonCase> python_case(const std::vector<std::string>& samples) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", "-c",
        "import sys\n"
        "for s in sys.argv[1:]:\n"
        "    print(s.upper().encode().hex(), s.lower().encode().hex())\n"};
    argv.insert(argv.end(), samples.begin(), samples.end());
    const auto r = run_process(argv, tool_env({{"PYTHONUTF8", "1"}}));
    std::vector<PythonCase> out;
    std::istringstream lines(r.out);
    auto unhex = [](const std::string& h) {
        std::string s;
        for (std::size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        return s;
    };
    for (std::string u, l; lines >> u >> l;) out.push_back({unhex(u), unhex(l)});
    return out;
}

// Samples in several scripts whose case the two agree on.
inline const std::vector<std::string>& case_samples() {
    static const std::vector<std::string> samples = {
        "Zo\u00EB \u00D1u\u00F1ez",                          // Latin with accents
        "\u0141\u00F3d\u017A \u017B\u00F3\u0142\u0107",      // Polish
        "\u0395\u03BB\u03AD\u03BD\u03B7 \u03A3\u03BF\u03C6\u03AF\u03B1",  // Greek
        "\u0401\u043B\u043A\u0430 \u041C\u043E\u0441\u043A\u0432\u0430",  // Cyrillic
        "\u6771\u4EAC T\u014Dky\u014D",                      // CJK (no case) and macrons
        "\u01C6emal \u00FFves",                              // a digraph; y with diaeresis
    };
    return samples;
}

}  // namespace tavimor::test
