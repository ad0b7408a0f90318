#pragma once

// Short texts of the activity panel. Threading: plain functions; any thread.

#include <cstdint>
#include <string>

namespace tarvo_state::activity {

/// "just now", "5m", "1h 0m" or "3d 0h".
std::string format_elapsed(std::uint64_t seconds);
/// The local time of day as "HH:MM" (UTC when the zone cannot be determined).
std::string clock_now();

} // namespace tarvo_state::activity
