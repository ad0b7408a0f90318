#include "tarvo-state/db_tab/db_tools.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <algorithm>

namespace tarvo_state::db_admin {

using E = DbEngine;

namespace {

    bool has_white_space(std::string_view s)
    {
        std::size_t i = 0;
        while (i < s.size()) {
            auto [cp, len] = tarvo_base::utf8::decode(s, i);
            if (tarvo_base::text::is_white_space(cp))
                return true;
            i += len;
        }
        return false;
    }

} // namespace

std::string ToolCommand::line() const
{
    std::string out = program;
    for (const auto& a : args) {
        out += ' ';
        out += has_white_space(a) ? "\"" + a + "\"" : a;
    }
    return out;
}

std::optional<std::string> tool_program(DbEngine e, ToolMode mode)
{
    const bool pg = e == E::Postgres || e == E::Redshift;
    const bool my = e == E::Mysql || e == E::Mariadb;
    if (mode == ToolMode::Ddl || (!pg && !my))
        return std::nullopt;
    if (mode == ToolMode::Dump)
        return pg ? "pg_dump" : "mysqldump";
    return pg ? "psql" : "mysql";
}

std::variant<ToolCommand, std::string> tool_command(
    DbEngine e, ToolMode mode, const ToolTarget& t, std::string_view path)
{
    using tarvo_core::model::DbSsl;
    auto program = tool_program(e, mode);
    if (!program)
        return std::string("This engine has no such program");
    ToolCommand c;
    c.program = *program;
    const std::string p(path);
    if (e == E::Postgres || e == E::Redshift) {
        // A name holding "=" would be read as a connection string: give it as one.
        std::string db = t.database;
        if (db.find('=') != std::string::npos) {
            std::string quoted = "dbname='";
            for (char ch : t.database) {
                if (ch == '\\' || ch == '\'')
                    quoted += '\\';
                quoted += ch;
            }
            db = quoted + "'";
        }
        c.args = { "--host=" + t.host, "--port=" + std::to_string(t.port), "--username=" + t.user,
            "--file=" + p, "--dbname=" + db };
        c.env = { { "PGPASSWORD", t.password } };
        const char* mode_text = t.ssl == DbSsl::Disable ? "disable"
            : t.ssl == DbSsl::Prefer                    ? "prefer"
            : t.ssl == DbSsl::Require                   ? "require"
                                                        : "verify-full";
        c.env.push_back({ "PGSSLMODE", mode_text });
        return c;
    }
    if (mode == ToolMode::Restore
        && (p.find(';') != std::string::npos || p.find('\n') != std::string::npos
            || p.find('\r') != std::string::npos))
        return std::string("The file's path may not hold \";\" or a line break");
    c.args = { "--host=" + t.host, "--port=" + std::to_string(t.port), "--protocol=TCP",
        "--user=" + t.user };
    if (t.ssl == DbSsl::Require || t.ssl == DbSsl::Verify)
        c.args.push_back("--ssl");
    if (t.ssl == DbSsl::Verify)
        c.args.push_back("--ssl-verify-server-cert");
    if (t.ssl == DbSsl::Disable)
        c.args.push_back("--skip-ssl");
    c.args.push_back(mode == ToolMode::Dump ? "--result-file=" + p : "--execute=source " + p);
    // After "--" a database named like an option is still the database.
    c.args.push_back("--");
    c.args.push_back(t.database);
    c.env = { { "MYSQL_PWD", t.password } };
    return c;
}

ToolCommand kept_open(const ToolCommand& command)
{
    ToolCommand out;
    out.program = "/bin/sh";
    out.args = { "-c",
        "\"$0\" \"$@\"; status=$?; printf '\\n[%s exited with status %d. Press Enter to close the "
        "tab.]\\n' \"$0\" \"$status\"; read -r _",
        command.program };
    out.args.insert(out.args.end(), command.args.begin(), command.args.end());
    out.env = command.env;
    return out;
}

std::string default_tool_path(std::string_view base, ToolMode mode)
{
    std::string name(base);
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), '/', '_');
    return "~/Desktop/" + name + (mode == ToolMode::Ddl ? ".ddl.sql" : ".sql");
}

std::string tool_title(ToolMode mode, std::string_view program)
{
    switch (mode) {
    case ToolMode::Ddl:
        return "Dump DDL to file";
    case ToolMode::Dump:
        return "Export with " + std::string(program);
    case ToolMode::Restore:
        return "Restore with " + std::string(program);
    }
    return {};
}

std::string tool_hint(ToolMode mode, std::string_view program)
{
    if (mode == ToolMode::Ddl)
        return "The tables' structure is read from the server and written as CREATE statements";
    return std::string(program)
        + " must be on your PATH. It runs in a new local terminal tab, with the password in its "
          "environment";
}

std::string ddl_preview(std::size_t tables)
{
    return "create table \u2026 for " + std::to_string(tables)
        + (tables == 1 ? " table" : " tables");
}

} // namespace tarvo_state::db_admin
