#pragma once

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the user did rather than configured: session logs, notes and command history.
// Threading: any thread; the connection lock orders the calls.
namespace tarvo_core::model {

/// One SSH session opened from a terminal tab while a vault was open.
struct SessionLog {
    Uuid id;
    std::int64_t started_at = 0;
    std::optional<std::int64_t> ended_at;
    std::optional<HostId> host_id;
    std::string origin;
    bool saved = false;

    friend bool operator==(const SessionLog&, const SessionLog&) = default;
};

struct Note {
    Uuid id;
    std::string title;
    std::string body;

    friend bool operator==(const Note&, const Note&) = default;
};

/// One recorded command line.
struct CommandHistory {
    std::int64_t id = 0;
    std::optional<HostId> host_id;
    std::optional<std::string> server_name;
    std::string command;
    std::int64_t ts = 0;
    std::optional<std::int32_t> exit_code;

    friend bool operator==(const CommandHistory&, const CommandHistory&) = default;
};

inline constexpr std::int64_t history_limit = 200;
inline constexpr std::int64_t history_keep = 1000;

/// Every session log, newest first.
Result<std::vector<SessionLog>> session_logs(vault::Vault& vault);
/// Rewrites the entry's row; `NotFound` ("no session log with id ...") when there is none.
Result<void> update_session_log(vault::Vault& vault, const SessionLog& log);
/// Adds the entry of a session that starts now, from this machine, and saves.
Result<Uuid> start_session_log(vault::Vault& vault, const std::optional<HostId>& host);
/// This machine's node name, or "this computer" when it has none.
std::string local_origin();
/// The clock a session's length is measured on: milliseconds of the boot clock, which counts
/// the time the machine sleeps and, unlike the wall clock, never steps.
std::int64_t session_clock_ms();
/// The end stamp of a session that started at `started_at` (wall clock, as stored) and at
/// `since` on the session clock, now at `now` on it: the start plus the time the session
/// lasted, so that a step of the wall clock in between shows in neither its end nor its
/// length. A `now` before `since` counts as no time.
std::int64_t session_end(std::int64_t started_at, std::int64_t since, std::int64_t now);

/// Every note, newest first.
Result<std::vector<Note>> notes(vault::Vault& vault);

/// The 200 most recent commands, optionally only those containing `search` (trimmed; `%`,
/// `_` and `\` match themselves; ASCII letters match in either case).
Result<std::vector<CommandHistory>> history(
    vault::Vault& vault, const std::optional<std::string>& search);
/// What `history(vault, search)` returns, answered from `cached`, the rows it returned for
/// `cached_search`, when those hold them all: the cached search (trimmed; empty for none) is
/// within this one, ASCII letters folded, and its rows were not cut at `history_limit`.
/// Otherwise (and for an empty or non-ASCII search) nullopt: the vault must be asked.
std::optional<std::vector<CommandHistory>> history_from_cached(std::string_view cached_search,
    const std::vector<CommandHistory>& cached, std::string_view search);
/// Records an entered line (trimmed; an empty one fails with "empty command"). A repeat of
/// the newest row for the same host only refreshes its time; the table keeps the newest 1000
/// rows. Does not save the file: the rows reach it with the next save.
Result<void> record_command(vault::Vault& vault, const std::optional<HostId>& host,
    const std::string& server_name, std::string_view line, std::int64_t now);

} // namespace tarvo_core::model
