#pragma once

// Reading one remote folder for the remote pane: the resolved folder, its entries with
// links to folders behaving as folders, in listing order.
// Threading: a coroutine of the core runtime.

#include "tarvo-base/result.hpp"
#include "tarvo-core/sftp/entry.hpp"
#include "tarvo-core/sftp/session.hpp"
#include "tarvo-core/ssh/error.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_core::sftp {

using Listing = std::pair<std::string, std::vector<SftpFileEntry>>;

/// Links are followed only when a folder holds 1 to this many.
inline constexpr std::size_t MAX_LINKS_FOLLOWED = 2000;
inline constexpr std::size_t LINK_CHECKS_IN_FLIGHT = 32;
inline constexpr std::chrono::seconds LINK_CHECK_LIMIT { 10 };

/// Resolves `path` ("" is "."), reads the folder and follows its links. Errors of the
/// resolve or the folder read are Error::Message with the client's text; failing link
/// checks only mark links broken or leave them as they are.
asio::awaitable<tarvo_base::Result<Listing, ssh::error::Error>> list_dir(
    SftpSession& session, const std::string& path);

/// The last component after trailing "/" are removed, or `fallback` when that is empty.
std::string remote_basename(std::string_view path, std::string_view fallback);

/// An entry of a remote folder from its listed name and attributes.
SftpFileEntry entry_from_name(const std::string& folder, const NameEntry& name);

} // namespace tarvo_core::sftp
