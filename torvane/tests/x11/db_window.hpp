#pragma once

// The database tab fixture of the window tests: a vault holding saved connections made before
// the program starts, unlocked by typing; opening a connection from the Databases page; typing,
// clicks and drags through the X server; and the engines' own clients (sqlite3, psql) to read back
// what the window wrote. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/tests/db_tab_network.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <functional>
#include <unistd.h>

namespace torvane_x11_db {

using namespace torvane_x11;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

inline constexpr const char* PASSWORD = "correct horse";
// A database tab under the tab strip: its header row (38 high) from y 44, its client from 82.
// The tree's tables folder, the third row of the tree.
inline constexpr int TABLES_FOLDER_Y = 237;

inline std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class DbTabWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1280, "window_height": 800, "last_profile": "Personal"})";
    }

    /// Makes the vault with the connections in it, starts the program and unlocks it by typing.
    std::string start_with(const std::vector<Database>& saved)
    {
        return start_filled([&](tarvo_core::vault::Vault&) { return saved; });
    }
    /// The same with what `fill` saves first (hosts) and the connections it gives.
    std::string start_filled(
        const std::function<std::vector<Database>(tarvo_core::vault::Vault&)>& fill)
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        EXPECT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        {
            auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
            EXPECT_TRUE(vault.has_value());
            for (const auto& d : fill(**vault))
                EXPECT_TRUE(tarvo_core::model::insert_database(**vault, d).has_value());
        }
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        std::this_thread::sleep_for(500ms);
        type(window, PASSWORD);
        key(window, "Return");
        // The vault frame shows once the key is derived; the sidebar's first page is Hosts.
        std::this_thread::sleep_for(2500ms);
        return window;
    }

    /// Shows the Databases page and opens its n-th connection (from 1) with the keyboard.
    void open_connection(const std::string& window, int n)
    {
        key(window, "ctrl+2");
        std::this_thread::sleep_for(200ms);
        for (int i = 0; i < n; ++i)
            key(window, "Down");
        key(window, "Return");
    }
    /// Opens the Databases page's first connection again after a tab closed: the closed tab left
    /// the keys in the page's search field, so the card is opened by its double click.
    void reopen_first_connection(const std::string& window)
    {
        key(window, "ctrl+2");
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(
            sh(x("xdotool mousemove --window " + window + " 396 289 click --repeat 2 --delay 80 1"))
                .first,
            0);
    }
    /// Waits until the program's log says the count-th database tab connected.
    bool tab_connected(int count = 1)
    {
        return eventually(
            [&] {
                instance_->wait_for_err("\x01", 50ms);
                std::size_t at = 0;
                int seen = 0;
                const std::string& err = instance_->err();
                while ((at = err.find("database tab connected", at)) != std::string::npos) {
                    ++seen;
                    ++at;
                }
                return seen >= count;
            },
            20s);
    }

    /// A new tab shows its tree's folders closed: a click on the tables folder (the tree's third
    /// row, under the connection and the database) opens it.
    void open_tables_folder(const std::string& window)
    {
        click(window, 96, TABLES_FOLDER_Y);
        std::this_thread::sleep_for(300ms);
    }

    /// Replaces the focused console's text by typing it.
    void console_text(const std::string& window, const std::string& text)
    {
        key(window, "ctrl+a");
        key(window, "BackSpace");
        type_text(window, text);
    }

    /// Text typed through the X server a character at a time, quoted for the shell.
    void type_text(const std::string& window, const std::string& text)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool type --delay 15 -- " + quoted(text))).first, 0);
    }

    /// Types into the grid's cell at the point: a click selects it, Enter opens its editor,
    /// the text replaces what it holds and Enter ends the edit.
    void type_into_cell(const std::string& window, int x0, int y0, const std::string& text)
    {
        click(window, x0, y0);
        key(window, "Return");
        std::this_thread::sleep_for(150ms);
        key(window, "ctrl+a");
        type_text(window, text);
        key(window, "Return");
    }

    /// Whether the strip that says the connection is lost stands over the tab: its rows (82 to
    /// 116, under the tab's header) hold a strip's worth of its danger ground.
    bool lost_strip_of(std::uint32_t danger_ground)
    {
        return screen_box_of(danger_ground, 20000, 82, 116).has_value();
    }

    /// A left click at a point of the window (the window fills the test display).
    void click(const std::string& window, int x0, int y0, const std::string& modifiers = {})
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        const std::string xy = std::to_string(x0) + " " + std::to_string(y0);
        if (modifiers.empty())
            ASSERT_EQ(
                sh(x("xdotool mousemove --window " + window + " " + xy + " click 1")).first, 0);
        else
            ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + xy + " keydown "
                             + modifiers + " click 1 keyup " + modifiers))
                          .first,
                0);
        std::this_thread::sleep_for(150ms);
    }

    /// A right click at a point of the window, then `settle` for the menu to show.
    void right_click(
        const std::string& window, int x0, int y0, std::chrono::milliseconds settle = 300ms)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x0) + " "
                         + std::to_string(y0) + " click 3"))
                      .first,
            0);
        std::this_thread::sleep_for(settle);
    }

    /// A left-button drag from one point of the window to another.
    void drag(const std::string& window, int x0, int y0, int x1, int y1)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        const std::string w = " --window " + window + " ";
        ASSERT_EQ(sh(x("xdotool mousemove" + w + std::to_string(x0) + " " + std::to_string(y0)
                         + " mousedown 1 mousemove" + w + std::to_string((x0 + x1) / 2) + " "
                         + std::to_string(y1) + " mousemove" + w + std::to_string(x1) + " "
                         + std::to_string(y1) + " mouseup 1"))
                      .first,
            0);
    }

    static std::string sqlite(const fs::path& file, const std::string& sql)
    {
        return sh("sqlite3 " + quoted(file.string()) + " " + quoted(sql)).second;
    }

    static std::string psql(
        const std::string& port, const std::string& sql, const std::string& dbname = "appdb")
    {
        const char* pw = std::getenv("TEST_PASSWORD");
        return sh("PGPASSWORD=" + quoted(pw ? pw : "") + " psql "
            + quoted(
                "host=127.0.0.1 port=" + port + " user=app dbname=" + dbname + " sslmode=require")
            + " -qAtX -c " + quoted(sql))
            .second;
    }

    /// A PostgreSQL database of this test alone, owned by the app user and dropped at the end:
    /// the tab's object list then holds only what the test made, whatever the tests running
    /// beside it make in appdb.
    struct OwnPgDatabase {
        std::string port, name;
        /// `options` follow the owner in CREATE DATABASE (an encoding and its template).
        OwnPgDatabase(std::string p, const std::string& tag, const std::string& options = "")
            : port(std::move(p))
            , name("t_" + tag + "_" + std::to_string(::getpid()))
        {
            as_postgres("drop database if exists " + name + " with (force)");
            as_postgres("create database " + name + " owner app " + options);
        }
        ~OwnPgDatabase() { as_postgres("drop database if exists " + name + " with (force)"); }
        OwnPgDatabase(const OwnPgDatabase&) = delete;
        OwnPgDatabase& operator=(const OwnPgDatabase&) = delete;
        std::string sql(const std::string& statements) const
        {
            return psql(port, statements, name);
        }
        /// The server logs every statement of the sessions that connect to it from now on.
        void log_every_statement() const
        {
            as_postgres("alter database " + name + " set log_statement = 'all'");
        }
        /// The app's saved connection to it.
        Database connection() const
        {
            auto d = postgres_connection(port);
            d.database = name;
            return d;
        }
        /// Waits until the table `relname` of this database has been read (the server's own
        /// statistics count a scan of it; the test itself reads none): the window has browsed
        /// what it shows. At most 20 seconds.
        bool read_by_window(const std::string& relname) const
        {
            std::string literal;
            for (char c : relname)
                literal += c == '\'' ? std::string("''") : std::string(1, c);
            return eventually(
                [&] {
                    const auto scans = sql("select coalesce(seq_scan, 0) + coalesce(idx_scan, 0)"
                                           " from pg_stat_user_tables where relname = '"
                        + literal + "'");
                    return !scans.empty() && scans != "0";
                },
                20s);
        }

    private:
        void as_postgres(const std::string& statement) const
        {
            const char* pw = std::getenv("TEST_PASSWORD");
            sh("PGPASSWORD=" + quoted(pw ? pw : "") + " psql "
                + quoted("host=127.0.0.1 port=" + port
                    + " user=postgres dbname=postgres"
                      " sslmode=require")
                + " -qAtX -c " + quoted(statement));
        }
    };

    /// A query counting the other sessions that hold a lock on `table`: a statement the
    /// console reads through a cursor shows on the server as a FETCH, so a sleep over the table
    /// is told by its lock.
    static std::string statements_holding(const std::string& table)
    {
        return "select count(*) from pg_locks l join pg_class c on c.oid = l.relation where "
               "c.relname = '"
            + table + "' and l.pid <> pg_backend_pid()";
    }

    /// What the mariadb client prints for `sql` in appdb as the app user, tab-separated.
    static std::string mariadb(const std::string& port, const std::string& sql)
    {
        const char* pw = std::getenv("TEST_PASSWORD");
        return sh("mariadb --no-defaults -h127.0.0.1 -P" + port + " -uapp -p" + quoted(pw ? pw : "")
            + " --skip-ssl appdb -B -N -e " + quoted(sql))
            .second;
    }

    /// The test MariaDB's appdb as the app user, without TLS.
    static Database mariadb_connection(const std::string& port)
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "Shop Maria";
        d.engine = DbEngine::Mariadb;
        d.host = "127.0.0.1";
        d.port = static_cast<std::uint16_t>(std::stoi(port));
        d.user = "app";
        d.database = "appdb";
        d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        d.ssl = tarvo_core::model::DbSsl::Disable;
        return d;
    }

    static Database sqlite_connection(const fs::path& file)
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "Shop file";
        d.engine = DbEngine::Sqlite;
        d.file = file.string();
        return d;
    }

    static Database postgres_connection(const std::string& port)
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "Shop PG";
        d.engine = DbEngine::Postgres;
        d.host = "127.0.0.1";
        d.port = static_cast<std::uint16_t>(std::stoi(port));
        d.user = "app";
        d.database = "appdb";
        d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        d.ssl = tarvo_core::model::DbSsl::Require;
        d.color = tarvo_core::model::ConnColor::Production;
        return d;
    }

    void TearDown() override
    {
        if (!peer_pid_.empty())
            sh("kill " + peer_pid_);
        WindowTest::TearDown();
    }

    /// Starts a scripted stand-in server of the tests (`script`, told to record into `log`), killed
    /// when the test ends; its port, once it prints "ready <port>".
    std::string start_scripted_peer(const std::string& script, const fs::path& log)
    {
        const auto out = dir_ / "fake.txt";
        peer_pid_ = sh("/usr/bin/python3 " + script + " " + log.string() + " > " + out.string()
            + " 2>&1 & echo $!")
                        .second;
        std::string port;
        EXPECT_TRUE(eventually([&] {
            std::istringstream words(read_file(out));
            std::string ready;
            return words >> ready >> port && ready == "ready";
        }));
        return port;
    }

private:
    std::string peer_pid_;
};

} // namespace torvane_x11_db
