#pragma once

// Reading one remote folder for the remote pane: the resolved folder, its entries with
// links to folders behaving as folders, in listing order.
// Threading: a coroutine of the core runtime.

#include "tarvo-base/result.hpp"
#include "tarvo-core/sftp/entry.hpp"
#include "tarvo-core/sftp/session.hpp"
#include "tarvo-core/ssh/error.hpp"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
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

/// One running listing as its owner sees it: the names read so far, and a stop that ends it
/// at once and closes its folder handle on the server.
// Threading: thread-safe.
class ListingWatch {
public:
    void stop() { cancel_->cancel(); }
    bool stopped() const { return cancel_->cancelled(); }
    std::size_t names() const { return names_.load(std::memory_order_relaxed); }
    std::atomic<std::size_t>& counter() { return names_; }
    const std::shared_ptr<CancelWatch>& cancel_watch() const { return cancel_; }

private:
    std::shared_ptr<CancelWatch> cancel_ = std::make_shared<CancelWatch>();
    std::atomic<std::size_t> names_ { 0 };
};

/// Resolves `path` ("" is "."), reads the folder and follows its links. Errors of the
/// resolve or the folder read are Error::Message with the client's text, and Error::Cancelled
/// once `watch` was stopped; failing link checks only mark links broken or leave them as they
/// are. With a watch, `session` is the view of SftpSession::watched over its cancel watch.
asio::awaitable<tarvo_base::Result<Listing, ssh::error::Error>> list_dir(
    SftpSession& session, const std::string& path, ListingWatch* watch = nullptr);

/// The last component after trailing "/" are removed, or `fallback` when that is empty.
std::string remote_basename(std::string_view path, std::string_view fallback);

/// An entry of a remote folder from its listed name and attributes.
SftpFileEntry entry_from_name(const std::string& folder, const NameEntry& name);

} // namespace tarvo_core::sftp
