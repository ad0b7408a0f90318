/*
 * Turns an engine, a mode and a connection target into the command line of a dump or restore
 * program, plus the password file's text and the dialog's wording. tool_program decides first
 * whether the engine has a program for the mode, and tool_command refuses when it has none.
 * kept_open then wraps the finished command in a shell script. Nothing here starts a program or
 * writes a file, so the path given to tool_command and to kept_open must be the same one: the file
 * that is read is then the file that is removed.
 */
#include "tarvo-state/db_tab/db_tools.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-state/databases/databases.hpp"

#include <algorithm>
#include <filesystem>

namespace tarvo_state::db_admin {

using E = DbEngine;

namespace {

    bool has_white_space(std::string_view s)
    {
        std::size_t i = 0;
        while (i < s.size()) {
            // Stepping by the decoded length judges a multi-byte character as one code point, so
            // wide Unicode spaces count too.
            auto [cp, len] = tarvo_base::utf8::decode(s, i);
            if (tarvo_base::text::is_white_space(cp))
                return true;
            i += len;
        }
        return false;
    }

    bool pg_family(DbEngine e)
    {
        return e == E::Postgres || e == E::Redshift;
    }

    /// `text` with each of `special` (and the backslash) behind a backslash.
    std::string escaped(std::string_view text, std::string_view special)
    {
        std::string out;
        for (char c : text) {
            // The backslash is escaped whatever `special` holds, since it is the escape sign
            // itself: with ":" as special, a:b\c becomes a\:b\\c.
            if (c == '\\' || special.find(c) != std::string_view::npos)
                out += '\\';
            out += c;
        }
        return out;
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
    // Ddl has no program on any engine, so tool_command refuses that mode as well.
    if (mode == ToolMode::Ddl || (!pg && !my))
        return std::nullopt;
    if (mode == ToolMode::Dump)
        return pg ? "pg_dump" : "mysqldump";
    return pg ? "psql" : "mysql";
}

std::optional<std::string> tool_password_file(DbEngine e, std::string_view password)
{
    // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
    // view would end before it.
    if (password.empty()
        || password.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
        return std::nullopt;
    // libpq: host:port:database:user:password, "*" for any; ":" and "\\" escaped.
    if (pg_family(e))
        return "*:*:*:*:" + escaped(password, ":") + "\n";
    // A double-quoted option value keeps "#", ";", quotes and spaces at either end.
    return "[client]\npassword=\"" + escaped(password, "\"") + "\"\n";
}

std::variant<ToolCommand, std::string> tool_command(DbEngine e, ToolMode mode, const ToolTarget& t,
    std::string_view path, std::string_view password_file)
{
    using tarvo_core::model::DbSsl;
    auto program = tool_program(e, mode);
    if (!program)
        return std::string("This engine has no such program");
    ToolCommand c;
    c.program = *program;
    const std::string p(path);
    if (pg_family(e)) {
        // A name holding "=" would be read as a connection string: give it as one.
        std::string db = t.database;
        // A database called a=b'c is passed as dbname='a=b\'c'. Inside the quotes, backslash and
        // single quote need the backslash, or the value would end early.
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
        // Without a file the program asks for the password when the server wants one.
        if (!password_file.empty())
            c.env.push_back({ "PGPASSFILE", std::string(password_file) });
        const char* mode_text = t.ssl == DbSsl::Disable ? "disable"
            : t.ssl == DbSsl::Prefer                    ? "prefer"
            : t.ssl == DbSsl::Require                   ? "require"
                                                        : "verify-full";
        c.env.push_back({ "PGSSLMODE", mode_text });
        return c;
    }
    // Only a restore puts the path inside client command text ("source ..."); a dump passes it as
    // a plain option value, so it skips this check. The Postgres family has returned before this
    // point.
    if (mode == ToolMode::Restore
        && (p.find(';') != std::string::npos || p.find('\n') != std::string::npos
            || p.find('\r') != std::string::npos))
        return std::string("The file's path may not hold \";\" or a line break");
    // The option file must come first, before every other option.
    if (!password_file.empty())
        c.args.push_back("--defaults-extra-file=" + std::string(password_file));
    c.args.insert(c.args.end(),
        { "--host=" + t.host, "--port=" + std::to_string(t.port), "--protocol=TCP",
            "--user=" + t.user });
    if (password_file.empty() && !t.password.empty())
        c.args.push_back("--password"); // no value: the program asks for it on its terminal
    // Prefer adds no option here, which leaves the choice to the client's own default; Verify adds
    // both options.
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
    return c;
}

ToolCommand kept_open(const ToolCommand& command, std::string_view password_file)
{
    // The arguments after the script become $0 ("sh"), $1 (the password file, perhaps empty) and
    // the command. The shift drops the file from the list, so "$@" is exactly the command and the
    // later $1 is its program name. The status is saved before rm runs, because rm would overwrite
    // $?.
    ToolCommand out;
    out.program = "/bin/sh";
    out.args = { "-c",
        "secret=$1; shift; \"$@\"; status=$?; [ -z \"$secret\" ] || rm -f -- \"$secret\"; "
        "printf '\\n[%s exited with status %d. Press Enter to close the tab.]\\n' \"$1\" "
        "\"$status\"; read -r _",
        "sh", std::string(password_file), command.program };
    out.args.insert(out.args.end(), command.args.begin(), command.args.end());
    out.env = command.env;
    return out;
}

std::string default_tool_path(
    std::string_view base, ToolMode mode, const std::optional<std::string>& home)
{
    std::string name(base);
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), '/', '_');
    // With an error code the check returns false instead of throwing, so an unreadable home simply
    // means "~". `home` is used for the check alone: the result keeps a literal "~", as in
    // "~/Desktop/my_db.sql" for a dump of "my db".
    std::error_code ec;
    const bool desktop = home && std::filesystem::is_directory(*home + "/Desktop", ec);
    return std::string(desktop ? "~/Desktop/" : "~/") + name
        + (mode == ToolMode::Ddl ? ".ddl.sql" : ".sql");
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
    // Reached only by a value outside the enumerators.
    return {};
}

std::string tool_hint(ToolMode mode, std::string_view program)
{
    if (mode == ToolMode::Ddl)
        return "The tables' structure is read from the server and written as CREATE statements";
    return std::string(program)
        + " must be on your PATH. It runs in a new local terminal tab and reads the password "
          "from a private file, removed once read";
}

std::string ddl_preview(std::size_t tables)
{
    return "create table \u2026 for " + std::to_string(tables)
        + (tables == 1 ? " table" : " tables");
}

} // namespace tarvo_state::db_admin
