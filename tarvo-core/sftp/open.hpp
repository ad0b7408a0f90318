#pragma once

// Starting an SFTP client session on a live SSH session, in the normal mode (the "sftp"
// subsystem) or the elevated one (sftp-server through sudo on an exec channel).
// Threading: coroutines of the core runtime.

#include "tarvo-base/result.hpp"
#include "tarvo-core/sftp/elevated.hpp"
#include "tarvo-core/sftp/session.hpp"
#include "tarvo-core/ssh/error.hpp"
#include "tarvo-core/ssh/session_handle.hpp"

#include <asio/awaitable.hpp>

#include <memory>

namespace tarvo_core::sftp {

using SessionResult = tarvo_base::Result<std::shared_ptr<SftpSession>, ssh::error::Error>;

/// The "sftp" subsystem. "This server doesn't offer SFTP." when it is refused or not
/// answered within 5 s; a client failure is Error::Message with the client's text.
asio::awaitable<SessionResult> open_normal_sftp(
    const std::shared_ptr<ssh::SessionHandle>& handle, const ClientSettings& settings);

/// sftp-server through sudo. Every failure of the start is Error::Sudo (Other) with its
/// text, an unsafe server path among them ("unusual sftp-server path", nothing sent);
/// channel failures are Error::Message.
asio::awaitable<SessionResult> open_elevated_sftp(const std::shared_ptr<ssh::SessionHandle>& handle,
    const elevated::SftpElevation& elevation, const ClientSettings& settings);

} // namespace tarvo_core::sftp
