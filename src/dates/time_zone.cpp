// Offsets between local time and GMT.  The zone rules are the C library's
// (the system's zone database, POSIX TZ strings with summer-time rules,
// /etc/localtime); only a TZ that is a bare fixed offset is still read by
// hand, so that every such setting answers exactly as it always has.
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dates/date_pattern.h"
#include "frame/text_helpers.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace tavimor::dates {
namespace {

bool is_offset_char(char c) { return c == '+' || c == '-' || (c >= '0' && c <= '9'); }

// A TZ that names a fixed offset and nothing more: a standard-time name (or
// none) and an offset ending the text, "EST5", "IST-5:30", "GMT0".  Names
// of the zone database hold a "/" or no digit at all; a POSIX form with
// summer time has a zone name after its offset.
bool is_fixed_offset(const std::string& tz) {
    if (tz.empty() || tz.find('/') != std::string::npos) return false;
    std::size_t start = 0;
    while (start < tz.size() && !is_offset_char(tz[start])) ++start;
    std::size_t end = start;
    bool digit = false;
    while (end < tz.size() && (is_offset_char(tz[end]) || tz[end] == ':')) {
        digit = digit || (tz[end] >= '0' && tz[end] <= '9');
        ++end;
    }
    return digit && end == tz.size();
}

// The hand reading of a fixed-offset TZ, unchanged.
std::string fixed_offset_text(const std::string& tz, std::string_view direction, std::string_view parts) {

    constexpr std::string_view none = "+000000";
    const auto is_offset = [](char c) { return c == '+' || c == '-' || (c >= '0' && c <= '9'); };
    std::size_t start = 0;
    while (start < tz.size() && !is_offset(tz[start])) ++start;
    if (start == tz.size()) return std::string(none);
    std::size_t end = start;
    while (end < tz.size() && (is_offset(tz[end]) || tz[end] == ':')) ++end;
    std::string_view offset = std::string_view(tz).substr(start, end - start);

    char sign = '+';
    if (offset.front() == '+' || offset.front() == '-') {
        sign = offset.front();
        offset.remove_prefix(1);
    }
    // Hours, minutes, seconds; each made two digits from its last two
    // characters ("5" gives 05, "" gives 00); components beyond three ignored.
    std::array<std::string, 3> comp{"00", "00", "00"};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t colon = offset.find(':');
        const std::string padded = "00" + std::string(offset.substr(0, colon));
        comp[k] = padded.substr(padded.size() - 2);
        if (colon == std::string_view::npos) break;
        offset.remove_prefix(colon + 1);
    }
    if (equal_nocase(direction, "FROMUTC")) sign = sign == '-' ? '+' : '-';

    std::string out(1, sign);
    if (parts.find('H') != std::string_view::npos) out += comp[0];
    if (parts.find('M') != std::string_view::npos) out += comp[1];
    if (parts.find('S') != std::string_view::npos) out += comp[2];
    return out;
}
// Seconds east of UTC as text in the convention asked for.
std::string offset_text(long east, std::string_view direction, std::string_view parts) {
    // FROMUTC is the offset itself; FROMLOCAL its negation (TZ's convention).
    long value = equal_nocase(direction, "FROMUTC") ? east : -east;
    const char sign = value < 0 ? '-' : '+';
    if (value < 0) value = -value;
    const long comp[3] = {value / 3600 % 100, value / 60 % 60, value % 60};
    std::string out(1, sign);
    const char letters[3] = {'H', 'M', 'S'};
    for (int k = 0; k < 3; ++k) {
        if (parts.find(letters[k]) == std::string_view::npos) continue;
        out += static_cast<char>('0' + comp[k] / 10);
        out += static_cast<char>('0' + comp[k] % 10);
    }
    return out;
}

// Offsets change at most once in this window around any moment (the zone
// database has no two changes within two days of each other).
constexpr long long window = 86400;

// Seconds east of UTC for a wall-clock time: the offset in effect before
// the nearest change, unless the wall time lies at or past the later of the
// change's two wall times (so a skipped hour keeps the old offset and a
// repeated hour takes its first reading).
long offset_for_wall_time(long long local) {
    const long before = platform::utc_offset_at(local - window);
    const long after = platform::utc_offset_at(local + window);
    if (before == after) return before;
    // Find the moment of the change: the first UTC second with the new offset.
    long long lo = local - window, hi = local + window;
    while (hi - lo > 1) {
        const long long mid = lo + (hi - lo) / 2;
        (platform::utc_offset_at(mid) == before ? lo : hi) = mid;
    }
    const long later = before > after ? before : after;
    return local >= hi + later ? after : before;
}

std::string zone_tz() { return platform::environment("TZ").value_or(""); }

}  // namespace

std::string time_zone_offset_at_utc(std::string_view direction, std::string_view parts, long long utc_seconds) {
    const std::string tz = zone_tz();
    if (is_fixed_offset(tz)) return fixed_offset_text(tz, direction, parts);
    return offset_text(platform::utc_offset_at(utc_seconds), direction, parts);
}

std::string time_zone_offset_at_local(std::string_view direction, std::string_view parts, long long local_seconds) {
    const std::string tz = zone_tz();
    if (is_fixed_offset(tz)) return fixed_offset_text(tz, direction, parts);
    return offset_text(offset_for_wall_time(local_seconds), direction, parts);
}

std::string time_zone_offset(std::string_view direction, std::string_view parts) {
    return time_zone_offset_at_utc(direction, parts, platform::utc_seconds_now());
}

}  // namespace tavimor::dates
