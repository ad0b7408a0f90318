// A SQL Server connection in the real torvane window, driven through the X server. No SQL
// Server runs on this machine: the server is the TDS fake of db/mssql/tests, which answers the
// window's catalogue reads and the console's statements from its script and records every
// batch. The fake serves TLS with a certificate of a test CA; the connection is saved as
// "required (validate cert)" and torvane trusts that CA through SSL_CERT_FILE. The journey
// opens the saved connection from the Databases page, shows the server's version, the tables with
// their row counts and one table's rows, edits a cell and submits it as the UPDATE the fake
// expects, runs a console statement with Ctrl+Enter, and cancels a WAITFOR that would block for 30
// s. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"
#include "testing/test_ca.hpp"

#include "db/mssql/driver/catalogue.hpp"
#include "db/mssql/tests/tds_fake.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/db_journey.hpp"
#include "torvane/tests/x11/x11_session.hpp"

namespace {

using namespace torvane_x11;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
namespace f = tds_fake;

constexpr const char* PASSWORD = "correct horse";
// The name cell of the first row of the customers page, and the grid's Submit button.
constexpr int NAME_X = 560, ROW1_Y = 244, SUBMIT_X = 628, TOOLBAR_Y = 140;

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The fake's script: the catalogue reads of the window, one table's page, the grid's write of
// the first name (which `renamed` then shows) and the console's statements.
void serve_shop(f::TdsFake& fake, std::atomic<bool>& renamed)
{
    using namespace f;
    fake.on("SELECT @@SPID, DB_NAME()", [](Session& s) {
        return result({ { col::intn("", 2), col::nvarchar("", 256) },
            { val::intn(s.spid, 2) + val::nvarchar(s.database) } });
    });
    fake.on("SELECT 1", result({ { col::intn("", 4) }, { val::intn(1, 4) } }));
    fake.on("SELECT @@TRANCOUNT", result({ { col::intn("", 4) }, { val::intn(0, 4) } }));
    fake.on("SELECT CAST(SERVERPROPERTY('ProductVersion') AS NVARCHAR(64))",
        result({ { col::nvarchar("", 256) }, { val::nvarchar("16.0.4135.4") } }));
    fake.on("SELECT name FROM sys.databases WHERE name NOT IN "
            "('master','tempdb','model','msdb') ORDER BY name",
        result({ { col::nvarchar("name", 256) }, { val::nvarchar("shop") } }));
    fake.on_prefix("SELECT s.name, t.name, SUM(p.rows)",
        result({ { col::nvarchar("", 256), col::nvarchar("", 256), col::intn("", 8) },
            { val::nvarchar("dbo") + val::nvarchar("customers") + val::intn(3, 8),
                val::nvarchar("sales") + val::nvarchar("orders") + val::intn(1200, 8) } }));
    fake.on_prefix("SELECT s.name AS schema_name, t.name AS table_name",
        result({ { col::nvarchar("", 256), col::nvarchar("", 256) },
            { val::nvarchar("dbo") + val::nvarchar("customers"),
                val::nvarchar("sales") + val::nvarchar("orders") } }));
    fake.on_prefix("SELECT s.name AS schema_name, v.name AS view_name",
        result({ { col::nvarchar("", 256), col::nvarchar("", 256) }, {} }));
    // The tables' details: their columns, the key on id, no other index, key or constraint.
    auto column = [](const char* name, const char* type, int nullable, int pk, int length) {
        return val::nvarchar(name) + val::nvarchar(type) + val::intn(nullable, 1) + val::plp_null()
            + val::intn(pk, 4) + val::intn(length, 2) + val::intn(0, 1) + val::intn(0, 1);
    };
    const std::vector<Column> columns
        = { col::nvarchar("", 256), col::nvarchar("", 256), col::bitn(""), col::nvarchar_max(""),
              col::intn("", 4), col::intn("", 2), col::intn("", 1), col::intn("", 1) };
    const std::pair<const char*, std::vector<std::string>> tables[] = {
        { "customers", { column("id", "int", 0, 1, 4), column("name", "nvarchar", 1, 0, 200) } },
        { "orders", { column("id", "int", 0, 1, 4) } },
    };
    for (const auto& [table, rows] : tables) {
        const auto details = tarvo_db_mssql::driver::catalogue::table_details_statements(
            "master", table == std::string("orders") ? "sales" : "dbo", table);
        fake.on(details[0], result({ columns, rows }));
        for (std::size_t i = 1; i < details.size(); ++i)
            fake.on(details[i], result({ { col::nvarchar("", 256) }, {} }));
    }
    // The customers' indexes, as the structure panel lists them: the key's and one on name.
    const auto index = [](const char* name, const char* key, int unique, int primary) {
        return val::nvarchar(name) + val::nvarchar(key) + val::intn(unique, 1)
            + val::intn(primary, 1) + val::intn(1, 1);
    };
    fake.on(tarvo_db_mssql::driver::catalogue::table_details_statements(
                "master", "dbo", "customers")[1],
        result({ { col::nvarchar("", 256), col::nvarchar("", 256), col::bitn(""), col::bitn(""),
                     col::intn("", 1) },
            { index("PK_customers", "id", 1, 1), index("ix_customers_name", "name", 0, 0) } }));
    // The page shows the first name as the grid's edit wrote it once the UPDATE came.
    fake.on_prefix("SELECT * FROM [dbo].[customers] ORDER BY (SELECT NULL) OFFSET 0 ROWS "
                   "FETCH NEXT ",
        [&renamed](Session&) {
            return result({ { col::intn("id", 4), col::nvarchar("name", 100) },
                { val::intn(1, 4) + val::nvarchar(renamed ? "Ann's" : "Ann"),
                    val::intn(2, 4) + val::nvarchar("Bo"),
                    val::intn(3, 4) + val::nvarchar("Zo\u00eb \U0001F600") } });
        });
    // The grid writes its edit in a transaction of its own; the UPDATE is the only text of
    // it the fake accepts, so a change of quoting, key or table fails the test.
    fake.on("BEGIN TRANSACTION", done(0, 0));
    // The row's key is checked to match one row before the row is written.
    fake.on("SELECT COUNT(*) FROM [dbo].[customers] WHERE [id] = 1",
        result({ { col::intn("", 4) }, { val::intn(1, 4) } }));
    // The edit asks for the row as stored back.
    fake.on("UPDATE [dbo].[customers] SET [name] = N'Ann''s' OUTPUT INSERTED.* WHERE [id] = 1",
        [&renamed](Session&) {
            renamed = true;
            return result({ { col::intn("id", 4), col::nvarchar("name", 100) },
                { val::intn(1, 4) + val::nvarchar("Ann's") } });
        });
    fake.on("COMMIT TRANSACTION", done(0, 0));
    // The count names the database the tab works in.
    fake.on("SELECT COUNT(*) FROM [master].[dbo].[customers]",
        result({ { col::intn("", 4) }, { val::intn(3, 4) } }));
    fake.on(
        "SELECT 40 + 2 AS answer;", result({ { col::intn("answer", 4) }, { val::intn(42, 4) } }));
    fake.on("WAITFOR DELAY '00:00:30';", [](Session& s) {
        s.wait_interrupt(std::chrono::seconds(30));
        return done(0, 0);
    });
    // The session that replaces a cancelled one goes back into the tab's database.
    fake.on("USE [master]", env_database("master", "master") + done(0, 0));
}

class MssqlWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(ca_.ok()) << ca_.log();
        ASSERT_TRUE(fake_.set_tls(ca_.chain_file(), ca_.key_file()));
        extra_env_["SSL_CERT_FILE"] = ca_.ca_file();
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1280, "window_height": 800, "last_profile": "Personal"})";
        serve_shop(fake_, renamed_);
    }

    Database saved() const
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "Shop SQL";
        d.engine = DbEngine::Mssql;
        d.host = "127.0.0.1";
        d.port = fake_.port();
        d.user = "sa";
        d.password = "Secret1!";
        // "required (validate cert)"
        d.ssl = tarvo_core::model::DbSsl::Verify;
        return d;
    }

    std::string start_with(const Database& d)
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        EXPECT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        {
            auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
            EXPECT_TRUE(vault.has_value());
            EXPECT_TRUE(tarvo_core::model::insert_database(**vault, d).has_value());
        }
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        std::this_thread::sleep_for(500ms);
        type(window, PASSWORD);
        key(window, "Return");
        std::this_thread::sleep_for(2500ms);
        return window;
    }

    void type_text(const std::string& window, const std::string& text)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool type --delay 15 -- " + quoted(text))).first, 0);
    }
    void console_text(const std::string& window, const std::string& text)
    {
        key(window, "ctrl+a");
        key(window, "BackSpace");
        type_text(window, text);
    }
    void click(const std::string& window, int x0, int y0)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x0) + " "
                         + std::to_string(y0) + " click 1"))
                      .first,
            0);
        std::this_thread::sleep_for(150ms);
    }
    bool sent(const std::string& text)
    {
        return eventually([&] {
            auto b = fake_.batches();
            return std::find(b.begin(), b.end(), text) != b.end();
        });
    }

    void double_click(const std::string& window, int x0, int y0)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x0) + " "
                         + std::to_string(y0) + " click --repeat 2 --delay 80 1"))
                      .first,
            0);
        std::this_thread::sleep_for(250ms);
    }

    torvane_testing::TestCa ca_ { {} };
    f::TdsFake fake_;
    std::atomic<bool> renamed_ { false };
};

TEST_F(MssqlWindow, OpensBrowsesRunsAndCancels)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = start_with(saved());
    ASSERT_FALSE(window.empty());
    key(window, "ctrl+2");
    std::this_thread::sleep_for(200ms);
    key(window, "Down");
    key(window, "Return");
    ASSERT_TRUE(eventually(
        [&] {
            instance_->wait_for_err("\x01", 50ms);
            return instance_->err().find("database tab connected") != std::string::npos;
        },
        20s))
        << instance_->err();
    std::this_thread::sleep_for(1000ms);
    screenshot("mssql_1_opened.png");
    EXPECT_NE(instance_->err().find("database tab connected: SQL Server 16.0.4135.4\n"),
        std::string::npos)
        << instance_->err();
    ASSERT_FALSE(fake_.logins().empty());
    for (const auto& login : fake_.logins()) {
        EXPECT_EQ(login.app, "torvane/1.1.1");
        // Asked for encryption and got the whole session over TLS, the certificate checked.
        EXPECT_EQ(login.encryption, 1u);
        EXPECT_TRUE(login.tls);
    }

    // The first table browses.
    click(window, 450, 179);
    std::this_thread::sleep_for(1000ms);
    screenshot("mssql_2_table.png");

    // A cell edit, submitted: the UPDATE reaches the server and the page shows the new name.
    double_click(window, NAME_X, ROW1_Y);
    type_text(window, "Ann's");
    key(window, "Return");
    std::this_thread::sleep_for(300ms);
    screenshot("mssql_2_edit_pending.png");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(
        sent("UPDATE [dbo].[customers] SET [name] = N'Ann''s' OUTPUT INSERTED.* WHERE [id] = 1"));
    EXPECT_TRUE(sent("COMMIT TRANSACTION"));
    EXPECT_TRUE(instance_->wait_for_err("grid: 1 change written", 5s)) << instance_->err();
    std::this_thread::sleep_for(800ms);
    screenshot("mssql_2_edit_written.png");

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "SELECT 40 + 2 AS answer;");
    key(window, "ctrl+Return");
    EXPECT_TRUE(sent("SELECT 40 + 2 AS answer;"));
    std::this_thread::sleep_for(800ms);
    screenshot("mssql_3_console.png");

    console_text(window, "WAITFOR DELAY '00:00:30';");
    key(window, "ctrl+Return");
    ASSERT_TRUE(sent("WAITFOR DELAY '00:00:30';"));
    const int running = fake_.last_spid();
    std::this_thread::sleep_for(300ms);
    screenshot("mssql_4_running.png");
    click(window, 463, 140);
    EXPECT_TRUE(sent("KILL " + std::to_string(running)));
    std::this_thread::sleep_for(800ms);
    screenshot("mssql_5_cancelled.png");

    // The next statement logs in again.
    console_text(window, "SELECT 40 + 2 AS answer;");
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] { return fake_.last_spid() > running + 1; }));
    std::this_thread::sleep_for(800ms);
    screenshot("mssql_6_after.png");
    // The cancel's KILL session and the new session after it went over TLS too.
    for (const auto& login : fake_.logins())
        EXPECT_TRUE(login.tls) << "a login in clear as " << login.user;
    for (const auto& b : fake_.unexpected())
        ADD_FAILURE() << "unexpected batch: " << b;
    expect_exit_by(window, "ctrl+shift+q");
}

// A new user's SQL Server connection typed into the form and saved as TLS "Verify": while the
// fake's certificate comes from a CA the system does not trust, the tab is refused before any
// statement reaches the fake and says why; once the system trusts the fake's CA, the same saved
// connection logs in over TLS.
class MssqlVerifyJourney : public torvane_x11_db::DbJourneyWindow {
protected:
    void SetUp() override
    {
        torvane_x11_db::DbJourneyWindow::SetUp();
        ASSERT_TRUE(ca_.ok() && foreign_.ok()) << ca_.log() << foreign_.log();
        ASSERT_TRUE(fake_.set_tls(ca_.chain_file(), ca_.key_file()));
        serve_shop(fake_, renamed_);
    }
    torvane_testing::TestCa ca_ { {} }, foreign_ { {} };
    f::TdsFake fake_;
    std::atomic<bool> renamed_ { false };
};

TEST_P(MssqlVerifyJourney, AnUnknownCaIsRefusedAndTheTrustedOneConnects)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    name_ = "mssql_verify";
    extra_env_["SSL_CERT_FILE"] = foreign_.ca_file();
    auto window = create_vault();
    // The database is left blank.
    add_connection(window, "server",
        { "Shop SQL", "127.0.0.1", std::to_string(fake_.port()), "", "sa", "Secret1!" },
        [&] { click(window, torvane_x11_db::TLS_VERIFY_X, torvane_x11_db::TLS_Y); });
    open_connection(window, 1);
    ASSERT_TRUE(eventually([&] { return !fake_.logins().empty(); })) << instance_->err();
    ASSERT_TRUE(instance_->wait_for_err("database tab did not connect", 20s)) << instance_->err();
    std::this_thread::sleep_for(500ms);
    shot("2_refused");
    for (const auto& login : fake_.logins()) {
        EXPECT_EQ(login.encryption, 1u) << "asked for encryption";
        EXPECT_FALSE(login.tls) << "a session over a certificate of an unknown CA";
    }
    EXPECT_TRUE(fake_.batches().empty()) << fake_.batches().front();
    EXPECT_EQ(instance_->err().find("database tab connected"), std::string::npos);
    expect_exit_by(window, "ctrl+shift+q");

    // The same vault, the system now trusting the fake's CA.
    extra_env_["SSL_CERT_FILE"] = ca_.ca_file();
    start();
    window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    std::this_thread::sleep_for(600ms);
    type_text(window, torvane_x11_db::PASSWORD);
    key(window, "Return");
    std::this_thread::sleep_for(2500ms);
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);
    shot("3_trusted");
    ASSERT_FALSE(fake_.logins().empty());
    EXPECT_TRUE(fake_.logins().back().tls);
    expect_exit_by(window, "ctrl+shift+q");
}

// A new user's connection saved as TLS "Prefer" to a server that offers no encryption, with
// "Password in clear text" turned on: Prefer asks SQL Server for encryption (with any
// certificate), as Require does, so the tab does not connect and no login goes in the clear.
// The form's "Password in clear text" switch, the form scrolled by five wheel steps.
constexpr int CLEARTEXT_SWITCH_X = 1232, CLEARTEXT_SWITCH_Y = 553;

class MssqlPreferJourney : public torvane_x11_db::DbJourneyWindow {
protected:
    void SetUp() override
    {
        torvane_x11_db::DbJourneyWindow::SetUp();
        serve_shop(fake_, renamed_);
    }
    f::TdsFake fake_;
    std::atomic<bool> renamed_ { false };
};

TEST_P(MssqlPreferJourney, PreferInsistsOnTlsAndDoesNotLogInToAServerWithoutIt)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    name_ = "mssql_prefer";
    auto window = create_vault();
    add_connection(window, "server",
        { "Shop SQL", "127.0.0.1", std::to_string(fake_.port()), "", "sa", "Secret1!" }, [&] {
            click(window, torvane_x11_db::TLS_PREFER_X, torvane_x11_db::TLS_Y);
            // The switch sits below the fold: the form scrolls to it.
            sh(x("xdotool mousemove --window " + window
                + " 1100 450 click 5 click 5 click 5 click 5 click 5"));
            std::this_thread::sleep_for(500ms);
            click(window, CLEARTEXT_SWITCH_X, CLEARTEXT_SWITCH_Y);
        });
    open_connection(window, 1);
    ASSERT_TRUE(instance_->wait_for_err("database tab did not connect", 20s)) << instance_->err();
    std::this_thread::sleep_for(500ms);
    shot("2_refused");
    EXPECT_TRUE(fake_.logins().empty()) << "a login in the clear";
    EXPECT_TRUE(fake_.batches().empty()) << fake_.batches().front();
    EXPECT_EQ(instance_->err().find("database tab connected"), std::string::npos);
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, MssqlPreferJourney, ::testing::Values("dark", "light"),
    [](const auto& theme) { return std::string(theme.param); });

INSTANTIATE_TEST_SUITE_P(Themes, MssqlVerifyJourney, ::testing::Values("dark", "light"),
    [](const auto& theme) { return std::string(theme.param); });

} // namespace
