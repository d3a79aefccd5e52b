// gzip decoding for documents a server compressed without being asked
// (nginx's gzip_static always, say): zlib is loaded with dlopen when the
// first such document arrives, so nothing else pays for it.
#pragma once

#include <string>
#include <string_view>

namespace tavimor::platform {

// The bytes of a gzip stream (one member or several), decoded into out;
// false, with error holding one line that says why, when zlib cannot be
// loaded, the data is not gzip or it ends before its end, or the decoded
// document would pass limit bytes.
bool gunzip(std::string_view data, std::string& out, unsigned long long limit, std::string& error);

}  // namespace tavimor::platform
