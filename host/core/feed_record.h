// Recorded feeds: every datagram of a UDP feed with the time it arrived, written as
// text and read back as a feed that gives each line at its time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "feed.h"

// Recorded feeds: a header line, then one datagram a line after its arrival time.
inline constexpr std::string_view feed_record_header = "# panelhost feed record 1";
// "12.345678 set 65=1\\n" for a datagram that arrived 12.345678 s in; backslash, line
// ends and other control bytes escaped (\\, \n, \r, \xHH).
std::string feed_record_line(double seconds, std::string_view datagram);
// The time and datagram of one record line, or why it is none.
Result<std::pair<double, std::string>> parse_feed_record_line(std::string_view line);

// A recorded feed read back: its datagrams' lines, with their times.
Result<std::unique_ptr<Feed>> open_replay(const std::string& path);

