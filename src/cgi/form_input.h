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

// The multipart request body getformdata read and stored in WWWFORMDATA,
// kept for the rest of the request in the buffer it was read into (no copy
// of its own), so that getfielddata can read its parts without fetching the
// variable again.  Kept only while the process keeps the memory it frees
// (the default for a CGI process; a host that asks for freed memory back
// gets nothing kept); empty otherwise.  serial changes whenever another body
// is kept or the kept one is dropped, so that what was built on one body is
// never taken for the next.
struct KeptFormBody {
    platform::ByteBuffer bytes;
    unsigned long serial = 0;
    void drop() {
        bytes = platform::ByteBuffer();
        ++serial;
    }
};
KeptFormBody& kept_form_body();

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
