#pragma once

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/known_host.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Accepted host keys as rows of `known_hosts`. Writes save unless a batch is open.
// Threading: any thread; the connection lock orders the calls.
namespace tarvo_core::model {

/// Every known host, ordered by host (byte order), port, then insertion.
Result<std::vector<KnownHost>> known_hosts(vault::Vault& vault);
/// Replaces the row of the same host, port and key type (ASCII case ignored, absent = empty),
/// or adds one. An absent `first_seen` is stamped with the current time.
Result<void> insert_known_host(vault::Vault& vault, const KnownHost& known);
/// How a long write tells how far it is and learns that it is to stop: `progress(done, total)`
/// after each part, on the writing thread (it must not block); `cancelled()` between parts.
struct BulkControl {
    std::function<void(std::size_t done, std::size_t total)> progress;
    std::function<bool()> cancelled;
};
enum class BulkEnd { Done, Cancelled };

/// Stores the records as `insert_known_host` would one after the other (a later record
/// replaces an earlier one of the same host, port and key type, each replaces the vault's row
/// of its host, port and key type, an absent `first_seen` is stamped now), in one save. They
/// are staged outside the vault's image, a part at a time with the connection let go between
/// parts, and go in with one statement at the end: the file takes them all or none, edits
/// made meanwhile are saved as always, and a cancel or a failure leaves the vault as it was.
/// Records that would take the vault past what a vault file holds are refused whole. Takes a
/// while for a large file: never on the UI thread.
Result<BulkEnd> insert_known_hosts(
    vault::Vault& vault, std::span<const KnownHost> records, const BulkControl& control = {});

/// Removes every row of the host and port; `NotFound` ("no known host with id host:port")
/// when there was none.
Result<void> delete_known_host(vault::Vault& vault, const std::string& host, std::uint16_t port);

} // namespace tarvo_core::model
