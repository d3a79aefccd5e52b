// The HTTP client behind gethttpdocument: one request per connection,
// "Connection: close", the answer read until the server closes.
#pragma once

#include <string>
#include <string_view>

#include "platform/byte_buffer.h"

namespace tavimor::net {

struct HttpFetch {
    // The answers of gethttpdocument, as docs/clients.md lists them.
    static constexpr int received = 0;       // HTTP 200: the document
    static constexpr int not_modified = 1;   // 304
    static constexpr int not_found = 2;      // 404
    static constexpr int refused = 3;        // another answer of 400 or above, or one that is not HTTP
    static constexpr int no_connection = 4;  // the connection or the request failed
    static constexpr int host_unknown = 5;
    static constexpr int not_stored = 6;     // set by the function: the document variable refused it
    static constexpr int redirected = 99;    // the tenth request was still redirected

    int status = refused;         // one of the answers above
    platform::ByteBuffer answer;  // the final answer, as received
    std::size_t body = 0;         // where its document starts (status 0 only)
    std::string request;          // the last request sent

    // The body of the final answer; empty unless the status is 0.
    std::string_view document() const {
        return status == received ? answer.view().substr(body) : std::string_view();
    }
};

// Fetches address ("http://" optional, "host[:port]/path"), following up to
// ten redirections.  formdata: "POST:..." posts the rest, "GET:..." or plain
// text becomes the query.  changedsince: a date "dd-mm-yyyy" for
// If-Modified-Since on the first request, anything else for none.
HttpFetch http_fetch(std::string_view address, std::string_view formdata, std::string_view changedsince,
                    std::string_view useragent);

}  // namespace tavimor::net
