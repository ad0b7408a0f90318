#pragma once

#include "tarvo-core/ssh/libssh.hpp"
#include "tarvo-core/ssh/session_handle.hpp"

#include <memory>

namespace tarvo_core::ssh {

/// Carries one server-opened agent channel to the local agent at SSH_AUTH_SOCK; the
/// channel is closed when the agent cannot be reached.
std::unique_ptr<ChannelJob> make_agent_bridge(ChannelPtr channel);

} // namespace tarvo_core::ssh
