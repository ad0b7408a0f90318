// Database tabs in the torvane program, driven through the X server as a user would: the vault
// holds saved connections before the program starts; it is unlocked by typing, the Databases
// page opens the selected connection with Enter, a console is opened and typed into, and its
// statements run with Ctrl+Enter. What the statements did is read back with the engine's own
// client (sqlite3, psql). Screenshots of the steps are saved for inspection. Skipped without
// TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

namespace {

using namespace torvane_x11;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

constexpr const char* PASSWORD = "correct horse";

std::string quoted(const std::string& s)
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
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        EXPECT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        {
            auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
            EXPECT_TRUE(vault.has_value());
            for (const auto& d : saved)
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

    static std::string sqlite(const fs::path& file, const std::string& sql)
    {
        return sh("sqlite3 " + quoted(file.string()) + " " + quoted(sql)).second;
    }

    static std::string psql(const std::string& port, const std::string& sql)
    {
        const char* pw = std::getenv("TEST_PASSWORD");
        return sh("PGPASSWORD=" + quoted(pw ? pw : "") + " psql "
            + quoted("host=127.0.0.1 port=" + port + " user=app dbname=appdb sslmode=require")
            + " -qAtX -c " + quoted(sql))
            .second;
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
};

TEST_F(DbTabWindow, ASqliteFileOpensFromTheDatabasesPageAndAConsoleWritesToIt)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto file = dir_ / "shop.db";
    sqlite(file,
        "create table users(id integer primary key, name text);"
        "insert into users(name) values ('ann'), ('bo');");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    screenshot("db_tab_sqlite_1_unlocked.png");

    open_connection(window, 1);
    std::this_thread::sleep_for(1500ms);
    screenshot("db_tab_sqlite_2_opened.png");

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_sqlite_3_console.png");
    console_text(window, "insert into users(name) values ('cy');");
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] { return sqlite(file, "select count(*) from users") == "3"; }))
        << "the console's statement reached the file";
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_sqlite_4_ran.png");

    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
