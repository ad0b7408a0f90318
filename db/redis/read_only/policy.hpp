#pragma once

// The read-only gate of console commands. Before anything of a read-only request's command is
// sent, the server's own description of the command (COMMAND INFO) decides, with fixed tables
// of commands refused whatever the server says, random-member commands whose negative count
// is refused, container commands judged by their subcommand, commands that need no readonly
// flag, and the flags that count as harmless. Nothing is cached: every gated command asks the
// server again, on the same connection that will run it.
// Threading: pure apart from the COMMAND INFO requests, which run under the caller's lock.

#include "db/core/core/error.hpp"
#include "db/redis/driver/routines.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_redis::read_only {

namespace core = tarvo_db_core::core;
using driver::CommandChannel;

struct CommandInfo {
    /// In reply order, ASCII lower case.
    std::vector<std::string> flags;
    bool has_subcommands = false;
};

/// COMMAND INFO of `name`: absent when the server does not know it; an error when the server
/// refuses COMMAND INFO or answers in another shape (the user's command is then refused too).
core::DbResult<std::optional<CommandInfo>> describe_command(
    CommandChannel& channel, std::string_view name);
/// The one entry of a COMMAND INFO reply; absent for nil; nothing for another shape.
std::optional<std::optional<CommandInfo>> parse_command_info(const client::Value& reply);
/// Allowed (nothing) or the refusal.
std::optional<core::DbError> judge_flags(
    std::string_view display_name, const std::vector<std::string>& flags, bool readonly_exempt);
/// "Redis: `NAME` is refused in a read-only request because REASON; nothing was sent to the
/// server".
core::DbError refusal(std::string_view display_name, std::string_view reason);

/// Nothing when the command may run on a read-only request; otherwise the refusal, or the
/// error of a failed description. The arguments are not changed.
std::optional<core::DbError> gate(CommandChannel& channel, const std::vector<std::string>& args);

} // namespace tarvo_db_redis::read_only
