#pragma once

// The source row of a console, apart from drawing. CloudWatch Logs: which listed log groups its
// picker shows for a search, the choice after a group is ticked or unticked, and what the row
// says of the chosen groups. InfluxDB: the time window its two typed ends give.
// Threading: pure functions.

#include "tarvo-base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::db_source {

/// The listed log groups whose names hold the search, letter case aside, in listing order.
std::vector<std::string> matching(const std::vector<std::string>& listed, std::string_view search);

/// The chosen groups with `group` added, or taken out when it was chosen: in listing order, and
/// those no longer listed after them in their own order.
std::vector<std::string> toggled(const std::vector<std::string>& chosen, const std::string& group,
    const std::vector<std::string>& listed);

/// What the source row says of the chosen log groups in a mode: the text, and whether more are
/// chosen than one query reads.
struct GroupsLine {
    std::string text;
    bool too_many = false;
};
GroupsLine groups_line(
    const std::vector<std::string>& chosen, std::string_view mode, std::size_t most);

/// A time window's ends in milliseconds since the Unix epoch; both absent when both texts are
/// blank. An end is a date and time in UTC ("2024-05-01 08:00[:00[.f]]", "2024-05-01") or in
/// RFC 3339 with its offset. A text that is none of these fails, naming the end by its label,
/// and so does one end without the other.
struct Window {
    std::optional<std::int64_t> start_ms;
    std::optional<std::int64_t> end_ms;
};
tarvo_base::Result<Window, std::string> window_of(std::string_view start, std::string_view end,
    std::string_view start_label, std::string_view end_label);

} // namespace tarvo_state::db_source
