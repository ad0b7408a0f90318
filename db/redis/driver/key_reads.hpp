#pragma once

// The metadata pipeline of the key browser: PTTL, MEMORY USAGE and OBJECT ENCODING per key,
// and their replies read back by position.
// Threading: pure functions.

#include "db/core/core/key_value.hpp"
#include "db/redis/driver/routines.hpp"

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

} // namespace tarvo_db_redis::driver
