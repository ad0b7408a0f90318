#pragma once

// The dump and restore programs of the engines (pg_dump and psql, mysqldump and mysql): the
// command a terminal tab runs for the tool dialog, its preview and its texts.
// Threading: pure functions; any thread.

#include "tarvo-core/model/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_state::db_admin {

using tarvo_core::model::DbEngine;

struct EnvVar {
    std::string name;
    std::string value;
};

struct ToolCommand {
    std::string program;
    std::vector<std::string> args;
    std::vector<EnvVar> env; // never part of the shown line
    /// The program and its arguments; arguments holding white space in double quotes.
    std::string line() const;
};

// ---- dump and restore with the engines' programs ----

enum class ToolMode : std::uint8_t { Dump = 0, Restore = 1, Ddl = 2 };
/// Where the program connects: the tab's live endpoint or the saved host, the saved login and
/// TLS mode, and the trimmed database name.
struct ToolTarget {
    std::string host;
    std::string user;
    std::string password;
    std::string database;
    std::uint16_t port = 0;
    tarvo_core::model::DbSsl ssl = tarvo_core::model::DbSsl::Prefer;
};
/// "pg_dump"/"psql" or "mysqldump"/"mysql" for the engines that have them.
std::optional<std::string> tool_program(DbEngine engine, ToolMode mode);
/// What the preview shows where the password file's path goes: the file is made on Run.
inline constexpr std::string_view PASSWORD_FILE_SHOWN = "<password-file>";
/// The text of the file the engine's programs read the password from: libpq's password file
/// (one line matching every server) for pg_dump and psql, an option file for mysqldump and
/// mysql. None for an empty password, and for one holding a line break or a NUL, which no such
/// file can carry: the program then asks for it in its terminal.
std::optional<std::string> tool_password_file(DbEngine engine, std::string_view password);
/// The command of a dump or a restore. The password is never in its arguments nor in its
/// environment: `password_file` (a path, empty for none) names the file that holds it,
/// through PGPASSFILE for pg_dump and psql and as the first option of mysqldump and mysql;
/// without one a password that is not empty is asked for by the program. Refused (the text
/// says why) for a restore path that holds ";" or a line break on MySQL and MariaDB, whose
/// client reads it inside a command.
std::variant<ToolCommand, std::string> tool_command(DbEngine engine, ToolMode mode,
    const ToolTarget& target, std::string_view path, std::string_view password_file);
/// The command as a terminal tab runs it: the program with its arguments (handed on as they
/// are, never parsed by the shell), then the password file removed (`password_file`, when
/// not empty; its reading has removed it already unless the program never read it), then its
/// exit status, and the tab stays open until Enter.
ToolCommand kept_open(const ToolCommand& command, std::string_view password_file);
/// The file the dialog offers first: "{base}.{ext}" (spaces and "/" of the base name as "_"),
/// in "~/Desktop" when `home` has that folder and in "~" otherwise.
std::string default_tool_path(
    std::string_view base, ToolMode mode, const std::optional<std::string>& home);

/// "Dump DDL to file", "Export with {program}" or "Restore with {program}".
std::string tool_title(ToolMode mode, std::string_view program);
/// The line under the tool dialog's preview: what the DDL file holds, or where the program
/// runs.
std::string tool_hint(ToolMode mode, std::string_view program);
/// The DDL mode's preview: "create table … for {n} table(s)".
std::string ddl_preview(std::size_t tables);

} // namespace tarvo_state::db_admin
