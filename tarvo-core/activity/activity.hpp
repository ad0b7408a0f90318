#pragma once

// The lines the core writes to the user's activity log (log records at info level with the
// target "activity") about SSH sessions and port forwards.
// Threading: thread-safe; called from the core runtime's workers.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/tunnel/records.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo_core::activity {

inline constexpr const char* TARGET = "activity";

using TunnelKind = tunnel::TunnelKind;

/// First 8 characters of the identifier's 32-digit form.
template <typename Tag> std::string short_id(const model::Id<Tag>& id)
{
    return id.uuid.row_text().substr(0, 8);
}

void connected(const model::SessionId& session, std::string_view host, std::uint16_t port);
void disconnected(const model::SessionId& session, std::string_view reason);
void forward_started(TunnelKind kind, std::string_view listen, std::string_view target);
void forward_stopped(TunnelKind kind, std::string_view listen, std::string_view target,
    std::uint32_t connections, std::uint64_t bytes);

/// "{verb} {name} ({amount}, session {short id})" for a finished SFTP transfer.
void transfer_done(std::string_view verb, std::string_view name, std::string_view amount,
    const model::SessionId& session);

/// "42s", "5m 07s", "1h 02m 03s".
std::string format_elapsed(std::uint64_t seconds);
/// "999 B", "1.0 KB", "1.5 MB" (powers of 1000, up to TB).
std::string format_bytes(std::uint64_t bytes);

} // namespace tarvo_core::activity
