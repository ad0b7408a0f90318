#pragma once

// Readers of the replies of stream consumer groups; malformed parts are skipped or read as 0,
// never errors.
// Threading: pure functions.

#include "db/core/core/key_value.hpp"
#include "db/redis/client/value.hpp"

#include <optional>
#include <vector>

namespace tarvo_db_redis::driver {

/// One element of XINFO GROUPS; nothing without a text "name".
std::optional<tarvo_db_core::core::StreamConsumerGroup> consumer_group_from_info(
    const client::Value& element);
/// The entries of an extended XPENDING reply; anything but an array gives none.
std::vector<tarvo_db_core::core::StreamPendingEntry> pending_entries_from_reply(
    const client::Value& reply);

} // namespace tarvo_db_redis::driver
