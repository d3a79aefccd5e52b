// The MIME type of a file name, chosen by its extension from a fixed table.
#pragma once

#include <array>
#include <string_view>

#include "frame/fixed_text.h"

namespace tavimor::net {

struct MimeRow {
    frame::FixedText<33> type;
    frame::FixedText<24> extensions;  // dotted extensions separated by single blanks
};

extern const std::array<MimeRow, 37> mime_list;

// Type for a file name: its extension (last dot to the end, none when no dot
// follows the last directory separator or colon) matched without regard to
// case against whole entries, rows in order; "application/octet-stream"
// when nothing matches.
std::string_view mime_type(std::string_view filename);

}  // namespace tavimor::net
