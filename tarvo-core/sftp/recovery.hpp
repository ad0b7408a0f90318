#pragma once

#include "tarvo-core/ssh/error.hpp"

namespace tarvo_core::sftp {

/// Whether an engine error means the SSH connection, or the SFTP channel on it, is gone:
/// Error::NotConnected, and messages that (lower-cased) are "timeout", end in ": timeout" or
/// speak of a closed session or channel, a send error, a broken pipe, a reset, a
/// disconnect, an unexpected or early end of stream, or a reconnect during an open.
bool is_connection_lost(const ssh::error::Error& error);

} // namespace tarvo_core::sftp
