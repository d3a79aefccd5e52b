// The two homes of a text-string store for the tests that run one table of
// cases on both: a file, and a store in the test program's own PostgreSQL
// server (interop/postgres_fixture.h).  A database holds lines, not line
// ends, so its content is compared line for line.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "frame/line_reader.h"
#include "interop/postgres_fixture.h"
#include "rexx/rexx_harness.h"
#include "text/database_store.h"
#include "text/text_store.h"

namespace tavimor::test {

enum class Backend { file, database };

inline std::string backend_label(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::file ? "File" : "Database";
}

// The lines of content (up to a Ctrl-Z), each followed by LF: what a store
// holding that content reads as on either backend.
inline std::string as_lines(std::string_view content) {
    std::string out;
    std::string_view line;
    for (LineReader r = text::Lines(content).reader(); r.next(line);) {
        out.append(line);
        out += '\n';
    }
    return out;
}

// A fresh store holding content (nullopt: none at all, a name never used),
// named as the functions take it.
inline std::string make_store(Backend backend, const std::optional<std::string>& content,
                              const std::string& file_name = "store.txt") {
    static int made = 0;
    ++made;
    if (backend == Backend::file) {
        const std::string path = temp_dir() + "/" + file_name;
        if (content) write_file(path, *content);
        return path;
    }
    EXPECT_TRUE(postgres().running()) << "the test's PostgreSQL server did not start";
    const std::string uri = postgres().uri("case" + std::to_string(made));
    if (content) {
        const std::string bytes = *content;
        EXPECT_TRUE(text::DatabaseStore(uri).update([&](std::string_view) { return std::optional<std::string>(bytes); }));
    }
    return uri;
}

// What the store holds now, line for line (nullopt: no store).
inline std::optional<std::string> store_lines(Backend backend, const std::string& name) {
    if (backend == Backend::file) {
        if (!std::filesystem::exists(name)) return std::nullopt;
        return as_lines(read_file(name));
    }
    return text::DatabaseStore(name).read();
}

}  // namespace tavimor::test
