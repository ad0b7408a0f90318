#pragma once

// Database connections as the sibling app sends them: the engines, TLS modes and colours it may
// name, the conversion into a vault record, and the reply to a test.
// Threading: pure functions; any thread.

#include "tarvo-link/db.hpp"
#include "tarvo-state/app/app_state.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_state::link_databases {

namespace model = tarvo_core::model;

/// The engine a link spelling names ("postgres", "mysql", ...), compared exactly after trimming;
/// none for an unknown spelling and for the engines a linked app cannot add.
std::optional<model::DbEngine> engine_from_link(std::string_view text);

/// The record for a connection: the engine's blank record with the sent fields over it. Its
/// group and SSH host are left for the caller. Fails with the refusal's text for a TLS mode or
/// colour that is not one of the link's spellings.
tarvo_base::Result<model::Database, std::string> connection_to_database(
    const tarvo_link::db::NewConnection& connection, model::DbEngine engine);

/// "“text”" as a refusal quotes a value.
std::string in_quotes(std::string_view text);

/// The reply to a test: its report or its error, with the host it went through.
tarvo_link::db::DbTested tested(const std::optional<std::string>& error, std::uint64_t elapsed_ms,
    const std::string& server_version, const std::optional<std::string>& through);

} // namespace tarvo_state::link_databases
