// The attributes of a page as Python's own HTML parser reads them, for the
// tests that place hostile values into attributes: what a browser would
// take for an attribute is what this parser lists.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "rexx/rexx_harness.h"

namespace tavimor::test {

struct Attribute {
    std::string tag;
    std::string name;
    std::string value;  // character references resolved; "" for an attribute without a value
    bool operator==(const Attribute&) const = default;
};

inline void PrintTo(const Attribute& a, std::ostream* os) { *os << a.tag << ' ' << a.name << "=[" << a.value << ']'; }

// Every attribute of every start tag of page, in page order.  Each field
// goes out hex-encoded so that no byte of a value can confuse the reading.
inline std::vector<Attribute> attributes_of(const std::string& page) {
    static const char* const lister = R"PY(
import sys
from html.parser import HTMLParser
class Lister(HTMLParser):
    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            fields = (tag, name, value or '')
            print(' '.join(f.encode('latin-1').hex() or '-' for f in fields))
    handle_startendtag = handle_starttag
p = Lister(convert_charrefs=True)
p.feed(sys.stdin.buffer.read().decode('latin-1'))
p.close()
)PY";
    const auto r = run_process({"/usr/bin/python3", "-c", lister}, tool_env(), page);
    std::vector<Attribute> out;
    if (r.exit_code != 0) {
        out.push_back({"lister failed", r.out, ""});
        return out;
    }
    auto unhex = [](const std::string& h) {
        std::string s;
        if (h == "-") return s;
        for (std::size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        return s;
    };
    std::size_t at = 0;
    while (at < r.out.size()) {
        std::size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(at, end - at);
        at = end + 1;
        const std::size_t a = line.find(' '), b = line.find(' ', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        out.push_back({unhex(line.substr(0, a)), unhex(line.substr(a + 1, b - a - 1)), unhex(line.substr(b + 1))});
    }
    return out;
}

}  // namespace tavimor::test
