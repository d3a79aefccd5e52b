// Reading a CGI request's form data: the raw data of GET and POST requests
// and the names of the fields in URL-encoded data.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_buffer.h"

namespace tavimor::cgi {

// Reads the request body: at most length bytes of stream, fewer when it ends
// first, so the bytes after the announced length are never taken.  Memory
// grows with the bytes that arrive, in bounded chunks: the announced length
// is never trusted for an allocation.  A read error ends the reading and
// keeps what came before it.
platform::ByteBuffer read_body(std::FILE* stream, unsigned long long length);

// The pages getformdata read the request body into, kept for the rest of
// the request (unless the host asks for freed memory back): the form data
// fetched again into them lands in memory the process already has, where a
// fresh copy of a body of many megabytes costs more in page faults than in
// copying.  Empty before getformdata reads a body.
platform::ByteBuffer& form_data_pages();

// The content type upper-cased (ASCII) and, when it contains one of the form
// content types, replaced by that type's name ("MULTIPART/FORM-DATA",
// "TEXT/PLAIN" or "APPLICATION/X-WWW-FORM-URLENCODED"; a later one wins).
std::string content_type_class(std::string_view content_type);

// CONTENT_LENGTH as a number: 0 when missing or not a whole number;
// saturated at plus or minus the largest long long.
long long content_length(std::string_view text);

// The raw field names of URL-encoded form data (already trimmed), in order,
// duplicates kept: after each "&" of "&" + data, the text up to the next
// "=" (or the end); the scan for the next "&" resumes at that "=".
std::vector<std::string_view> field_names(std::string_view data);

}  // namespace tavimor::cgi
