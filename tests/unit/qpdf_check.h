// The structure check the PDF writer's unit tests share: qpdf reads a
// document from a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "rexx/rexx_harness.h"

namespace tavimor::test {

// qpdf reads the document without an error or a warning.
inline void expect_qpdf_clean(const std::string& doc) {
    static int count = 0;
    static const std::string dir = temp_dir();
    const std::string path = dir + "/doc" + std::to_string(++count) + ".pdf";
    std::ofstream(path, std::ios::binary) << doc;
    const auto r = run_process({"/usr/bin/qpdf", "--check", path}, tool_env());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
}

}  // namespace tavimor::test
