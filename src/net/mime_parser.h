// The pieces of the message parser (parsesmtpmsg): a line reader over a
// message held in memory, read_block (a header, a multipart part or the
// rest of the message, lines re-joined with CR LF), get_header_field (a
// field's value or one of its parameters) and the split of an address
// list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frame/line_reader.h"

namespace tavimor::net {

enum class BlockKind {
    header,  // trimmed lines up to an empty line (not included), no final CR LF
    rest,    // every remaining line
    part,    // lines up to "--" + boundary or "--" + boundary + "--"
};

// Reads the next block into out (each line followed by CR LF, apart from
// the trims of the header and part kinds).  finished is set when the input
// has no line left or a closing boundary line ended a part.
//
// A part loses the line break of its last line, which belongs to the
// boundary line after it, and an empty line just before the boundary line
// (the one a message of our own mail sender writes there).  Only that
// empty line is taken: a part whose last line holds text keeps it whole.
void read_block(LineReader& in, BlockKind kind, std::string_view boundary, std::string& out, bool& finished);

enum class FieldMode { value, exists };

// The trimmed value of the header field name (compared without regard to
// case; it must begin a line and be followed directly by ":"), continued
// over the next line while a line ends with ";" or ",".  With a parameter:
// in value mode its text (quoted, or up to the next double quote or ";"),
// in exists mode the parameter itself when the value holds it.  "" for a
// missing field or parameter.
std::string get_header_field(std::string_view header, std::string_view name, std::string_view parameter = {},
                           FieldMode mode = FieldMode::value);

// An address list split at every comma outside double quotes, each piece
// trimmed; an empty value gives none.
std::vector<std::string> split_addresses(std::string_view value);

}  // namespace tavimor::net
