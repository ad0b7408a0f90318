#pragma once

// The pieces of the write-privilege probe that do not need a whole connection.
// Threading: pure apart from the commands sent on the caller's channel.

#include "db/core/core/traits.hpp"
#include "db/redis/driver/routines.hpp"

#include <string>
#include <string_view>

namespace tarvo_db_redis::driver {

/// True when an ACL command's error is a real answer (reported as unknown); false when it
/// only says that ACL is unavailable to this user, so that the write fallback decides.
bool classify_acl_command_error(std::string_view text);
/// An INFO replication text of a replica that refuses writes.
bool read_only_replica(std::string_view info);
/// SET key 1 PX 1000 NX, then DEL key: writable when the SET succeeds; read-only when it is
/// refused with NOPERM or READONLY; unknown otherwise.
tarvo_db_core::core::WritePrivilege probe_write_privilege_fallback(
    CommandChannel& channel, const std::string& key);

} // namespace tarvo_db_redis::driver
