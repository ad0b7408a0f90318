#pragma once

// The records of a link snapshot, derived from the front window's vault snapshot and the live
// state gathered over every window: which hosts have a live tab, which forwarding rules run or
// are starting, and the database tabs of each connection.
// Threading: plain values and pure functions; any thread.

#include "tarvo-link/protocol.hpp"
#include "tarvo-state/app/app_state.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvo_state::link_snapshot {

namespace model = tarvo_core::model;
namespace proto = tarvo_link::protocol;

/// What the database tabs of one connection show, over all windows.
struct DatabaseTabs {
    std::vector<std::uint64_t> tabs;
    bool connected = false;
    std::optional<std::int64_t> connected_since_ms;
    std::optional<std::string> server_version;
};

/// The live state gathered in one pass over every tab of every window.
struct Live {
    std::set<model::HostId> connected_hosts;
    std::set<model::ForwardId> running;
    std::set<model::ForwardId> starting;
    std::map<model::DatabaseId, DatabaseTabs> databases;

    /// Adds one database tab, in window and tab order.
    void add_database_tab(const model::DatabaseId& database, std::uint64_t tab, bool connected,
        std::optional<std::int64_t> connected_ms, const std::string& server_version);
};

/// The id as the link writes it: 32 lower-case hexadecimal digits.
template <class Tag> std::string id_text(const model::Id<Tag>& id)
{
    return id.uuid.row_text();
}

/// "ed25519", "ecdsa", "rsa", "key" (a key of unknown type), or none.
std::optional<std::string> key_hint(const model::Host& host, const app_state::VaultData& data);
/// "red", "yellow", "green", "blue", "purple", or "" without an environment tag.
std::string color_name(model::ConnColor color);
std::string tls_word(model::DbSsl ssl);

proto::Group group_record(const model::Group& group);
proto::Host host_record(
    const model::Host& host, const app_state::VaultData& data, const Live& live);
proto::Forward forward_record(const model::ForwardRule& rule, const Live& live);
proto::Database database_record(const model::Database& db, const Live& live);

/// Fills groups, hosts, forwards and databases from the vault, in the vault's order.
void fill(proto::Snapshot& out, const app_state::VaultData& data, const Live& live);

/// A local tab's folder as text: invalid bytes become U+FFFD, so one odd folder name cannot
/// keep the whole snapshot from being written.
std::string folder_text(const std::string& bytes);

} // namespace tarvo_state::link_snapshot
