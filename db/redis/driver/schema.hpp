#pragma once

// What one line of INFO keyspace says about a numbered database.
// Threading: pure functions.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace tarvo_db_redis::driver {

struct KeyspaceStats {
    /// 0 when the field is missing or not a number.
    std::uint64_t keys = 0;
    /// "avg_ttl" (milliseconds) in whole seconds; absent when missing, not a number or 0.
    std::optional<std::uint64_t> avg_ttl_secs;
};

/// Database index to its stats; lines it cannot use are skipped, a later line of the same
/// index replaces an earlier one.
std::map<std::uint32_t, KeyspaceStats> parse_keyspace_info(std::string_view text);

} // namespace tarvo_db_redis::driver
