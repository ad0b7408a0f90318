#pragma once

// The metadata pipeline of the key browser: PTTL, MEMORY USAGE and OBJECT ENCODING per key,
// and their replies read back by position.
// Threading: pure functions.

#include "db/core/core/key_value.hpp"
#include "db/redis/driver/routines.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_redis::driver {

/// PTTL key, then MEMORY USAGE key when `memory`, then OBJECT ENCODING key when `encoding`,
/// key after key.
std::vector<Command> metadata_commands(
    const std::vector<std::string>& keys, bool memory, bool encoding);
/// One record per key from groups of 1, 2 or 3 replies; a reply count that does not match
/// is an error, replies of an unexpected kind only leave fields absent.
DbResult<std::vector<core::KeyMetadata>> key_metadata_from_replies(
    const std::vector<std::string>& keys, const std::vector<Value>& replies, bool memory,
    bool encoding);
/// The whole seconds left to live from a PTTL reply, rounded up; absent for a key without
/// expiry, a missing key or a refused lookup.
std::optional<std::int64_t> ttl_from_pttl(const Value& reply);
/// The bytes from a MEMORY USAGE reply; absent for a missing key or a refused lookup.
std::optional<std::uint64_t> memory_bytes_from(const Value& reply);

} // namespace tarvo_db_redis::driver
