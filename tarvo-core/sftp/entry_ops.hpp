#pragma once

// Operations on one remote entry: rename (making a missing destination folder chain),
// removing a file, setting permission bits, and reading a change stamp.
// Threading: coroutines of the core runtime; the session outlives the call.

#include "tarvo-base/result.hpp"
#include "tarvo-core/sftp/session.hpp"
#include "tarvo-core/ssh/error.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_core::sftp {

/// A remote file's change stamp: size and modification time as the server reports them.
struct Stamp {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> modified;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

/// The plain rename; when it fails and the destination's parent is missing, the parent
/// chain is made from the root and the rename tried once more.
asio::awaitable<tarvo_base::Result<void, ssh::error::Error>> rename_entry(
    SftpSession& session, const std::string& from, const std::string& to);

/// The mode sent as it is: no masking, no type bits added.
asio::awaitable<tarvo_base::Result<void, ssh::error::Error>> set_permissions(
    SftpSession& session, const std::string& path, std::uint32_t mode);

asio::awaitable<tarvo_base::Result<Stamp, ssh::error::Error>> file_stamp(
    SftpSession& session, const std::string& path);

/// The parent of a rename target as text with "\" as "/"; none for a bare name.
std::optional<std::string> rename_parent(const std::string& to);

} // namespace tarvo_core::sftp
