#pragma once

// Dates of session logs and known hosts. Threading: plain function; any thread.

#include <cstdint>
#include <string>

namespace tarvo_state::logs {

/// "Mar 05, 2024" for an instant in milliseconds since the epoch, placed in the zone given
/// by its offset from UTC in seconds (what the zone's rules give for that instant); the
/// empty text outside the range the date rules represent.
std::string short_date(std::int64_t ms, std::int32_t utc_offset_seconds);

/// The offset from UTC of the system's local zone at that instant (0 when unknown).
std::int32_t local_offset_at(std::int64_t ms);

} // namespace tarvo_state::logs
