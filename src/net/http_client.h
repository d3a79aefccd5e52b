// The HTTP client behind gethttpdocument: one request per connection,
// "Connection: close", the answer read until the server closes.
#pragma once

#include <string>
#include <string_view>

#include "platform/byte_buffer.h"

namespace tavimor::net {

struct HttpFetch {
    int status = 3;               // the function's status: 0 document, 1 not modified, ...
    platform::ByteBuffer answer;  // the final answer, as received
    std::size_t body = 0;         // where its document starts (status 0 only)
    std::string request;          // the last request sent

    // The body of the final answer; empty unless the status is 0.
    std::string_view document() const { return status == 0 ? answer.view().substr(body) : std::string_view(); }
};

// Fetches address ("http://" optional, "host[:port]/path"), following up to
// ten redirections.  formdata: "POST:..." posts the rest, "GET:..." or plain
// text becomes the query.  changedsince: a date "dd-mm-yyyy" for
// If-Modified-Since on the first request, anything else for none.
HttpFetch httpfetch(std::string_view address, std::string_view formdata, std::string_view changedsince,
                    std::string_view useragent);

}  // namespace tavimor::net
