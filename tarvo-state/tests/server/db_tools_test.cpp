// The password files of the dump and restore programs, given to the real psql and mariadb
// client with a login whose password holds every character those files treat specially: the
// command the tool dialog runs logs in, and the file is gone once the program has read it.

#include "testing/server_env.hpp"

#include "tarvo-base/secret_file.hpp"
#include "tarvo-state/db_tab/db_tools.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace tarvo_state::db_admin;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Within single quotes a shell takes everything literally except the single quote itself, so that
// one is written by closing the quotes, adding an escaped quote and opening them again. An empty
// string still gives a pair of quotes, and so stays an argument.
std::string sh_quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Error output is mixed into the result and the exit status is dropped, so callers judge a command
// by its text. A failed popen gives an empty string.
std::string shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    ::pclose(p);
    return out;
}

/// The command as the terminal would start it: its variables, then the program and arguments.
std::string run(const ToolCommand& c)
{
    // env sets the variables for this one program and leaves the test's own environment alone.
    std::string line = "env";
    for (const auto& e : c.env)
        line += " " + sh_quoted(e.name + "=" + e.value);
    line += " " + sh_quoted(c.program);
    for (const auto& a : c.args)
        line += " " + sh_quoted(a);
    // A client that reads standard input meets its end at once instead of waiting for someone to
    // type.
    return shell(line + " </dev/null");
}

// The colon and backslash matter in a PostgreSQL password file; quotes, backslash, # and ; matter
// in a MariaDB option file.
const std::string HOSTILE = "a:b\\c\"d'e #f ;$(x) *";

struct Login {
    DbEngine engine;
    const char* port_variable;
    std::string script;
};

TEST(ToolPasswordFiles, TheRealClientsLogInWithAHostilePassword)
{
    TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(maria_port, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(socket, "TEST_MARIADB_SOCKET");
    TORVANE_SERVER_ENV(admin_password, "TEST_PASSWORD");
    // The process id keeps runs against the same servers from sharing a login.
    const std::string user = "tool_pw_" + std::to_string(::getpid());
    std::string sql_literal; // the password as a SQL literal (backslashes taken as they are)
    // Only the single quote is doubled, so the server must not treat backslashes as escapes; the
    // MariaDB command below sets NO_BACKSLASH_ESCAPES in the same session for that.
    for (char c : HOSTILE)
        sql_literal += c == '\'' ? std::string("''") : std::string(1, c);
    const std::string as_postgres = "PGPASSWORD=" + sh_quoted(admin_password) + " psql -qAtX "
        + sh_quoted(
            "host=127.0.0.1 port=" + pg_port + " user=postgres dbname=postgres sslmode=require")
        + " -c ";
    // --no-defaults has to be the first option, or the client rejects it.
    const std::string as_root = "mariadb --no-defaults -S " + sh_quoted(socket) + " -uroot -e ";
    shell(as_postgres + sh_quoted("create role " + user + " login password '" + sql_literal + "'"));
    shell(as_root
        + sh_quoted("set sql_mode = 'NO_BACKSLASH_ESCAPES'; create user " + user
            + "@'%' identified by '" + sql_literal + "'"));
    // The destructor removes both logins on every return from the test, including a failed ASSERT.
    struct Drop {
        std::string pg, maria;
        ~Drop()
        {
            shell(pg);
            shell(maria);
        }
    } drop { as_postgres + sh_quoted("drop role if exists " + user),
        as_root + sh_quoted("drop user if exists " + user + "@'%'") };

    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char templ[] = "/tmp/tool-pw-XXXXXX";
    const fs::path dir = ::mkdtemp(templ);
    const Login logins[] = {
        { DbEngine::Postgres, "TEST_PG_PORT", "select 'in as ' || current_user;\n" },
        { DbEngine::Mariadb, "TEST_MARIADB_PORT", "select concat('in as ', current_user());\n" },
    };
    for (const auto& login : logins) {
        const bool pg = login.engine == DbEngine::Postgres;
        const auto script = dir / (pg ? "pg.sql" : "maria.sql");
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before the client opens it.
        std::ofstream(script) << login.script;
        ToolTarget target { "127.0.0.1", user, HOSTILE, pg ? "postgres" : "information_schema",
            static_cast<std::uint16_t>(std::stoi(pg ? pg_port : maria_port)),
            pg ? tarvo_core::model::DbSsl::Require : tarvo_core::model::DbSsl::Disable };
        const auto text = tool_password_file(login.engine, HOSTILE);
        ASSERT_TRUE(text.has_value());
        // The steps build on each other: the text is written to a file, and the command receives
        // that file's path.
        auto file = tarvo_base::hand_over_secret(*text);
        ASSERT_TRUE(file.has_value()) << file.error();
        auto made = tool_command(
            login.engine, ToolMode::Restore, target, script.string(), file->string());
        ASSERT_TRUE(std::holds_alternative<ToolCommand>(made));
        const auto out = run(std::get<ToolCommand>(made));
        // The server joins "in as " and the user name, so this text proves that the script ran
        // under the new login; an echo of the script would not contain it.
        EXPECT_NE(out.find("in as " + user), std::string::npos)
            << login.port_variable << ": " << out;
        bool gone = false;
        // The removal may come slightly after the program ends, so it is awaited for about two
        // seconds (200 checks, 10 ms apart).
        for (int i = 0; i < 200 && !gone; ++i) {
            gone = !fs::exists(*file);
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(gone) << "the password file stayed after the program read it";
    }
    fs::remove_all(dir);
}

} // namespace
