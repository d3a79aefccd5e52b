// The pieces of the message parser (parsesmtpmsg): the header of a
// message (fields unfolded), field values and their parameters, the file
// name a part gives, and the split of an address list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavimor::net {

// The header at the start of text, its fields apart by CR LF, each on one
// line: a line break followed by a blank or tab is removed (the blank
// stays), and so is one after a field line ending with ";" or "," when the
// next line does not start a field (senders that fold without the blank).
// The header ends at an empty line or at the first line that is neither a
// field, a continuation nor an mbox "From " line: that line is content.
std::string read_header(std::string_view text);

// The trimmed value of the field name (compared without regard to case)
// in a header as read_header gives it; "" when the header has none.
std::string get_header_field(std::string_view header, std::string_view name);

// How a parameter's plain (not extended) value is given.
enum class Words { keep, decode };

// The parameter name of a field value ("type; name=value; ..."), names
// compared without regard to case: its extended form when there is one
// (name*=charset'language'%XX, or the sections name*0, name*1*, ... joined
// in order), in UTF-8; else its plain value, quoted or not, with its
// encoded words decoded when words says so.  nullopt when neither is
// there.  An unquoted value ends at ";" or a double quote; a quote that
// is never closed runs to the end.
std::optional<std::string> header_parameter(std::string_view value, std::string_view name,
                                            Words words = Words::keep);

// The file name of a message or part: Content-Disposition's filename,
// else Content-Type's name (each in its extended form first), decoded and
// trimmed; "" when there is none.
std::string file_name(std::string_view header);

// An address list split at the commas outside double quotes, comments and
// angle brackets; a group ("name: a, b;") gives its members.  Each address
// is trimmed and given as written, empty ones left out.
std::vector<std::string> split_addresses(std::string_view value);

// One address of such a list with its encoded words decoded.  A display
// name that decodes to a comma, a dot or another character with a meaning
// in addresses is put in double quotes, so that the address stays one
// address (a script may hand it on to sendsmtp).
std::string decode_address(std::string_view address);

}  // namespace tavimor::net
