// The daytime client's arithmetic, shared with its tests.
#pragma once

#include <string>
#include <string_view>

namespace tavimor::net {

// "local-date local-time utc-date utc-time" for a daytime answer line
// ("JJJJJ yy-mm-dd hh:mm:ss ..."), dates in the layout form ('I', 'A' or
// 'S'), local time from the TZ offset; "" when the answer holds no date and
// time at the expected places.
std::string daytime_result(std::string_view answer, char form);

}  // namespace tavimor::net
