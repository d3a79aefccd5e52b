// The HTTP client behind gethttpdocument: one request per connection,
// "Connection: close", the answer read until the server closes.
#pragma once

#include <string>
#include <string_view>

namespace tavimor::net {

struct HttpFetch {
    int status = 3;        // the function's status: 0 document, 1 not modified, ...
    std::string document;  // the body of the final answer (status 0 only)
    std::string request;   // the last request sent (for the tests and benchmarks)
};

// Fetches address ("http://" optional, "host[:port]/path"), following up to
// ten redirections.  formdata: "POST:..." posts the rest, "GET:..." or plain
// text becomes the query.  changedsince: a date "dd-mm-yyyy" for
// If-Modified-Since on the first request, anything else for none.
HttpFetch httpfetch(std::string_view address, std::string_view formdata, std::string_view changedsince,
                    std::string_view useragent);

}  // namespace tavimor::net
