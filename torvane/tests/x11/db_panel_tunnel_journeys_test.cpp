// Journeys in the torvane program, driven through the X server, over the test servers: a CSV
// file as a spreadsheet saves it (a UTF-8 byte-order mark before its header) imported into
// PostgreSQL and MariaDB from the transfer menu, with the Structure panel open beside the
// table; the "sessions" entry's console beside that panel; and a PostgreSQL connection through
// an SSH host whose session the server kills while edits are pending. What happened is judged
// with psql, the mariadb client, pg_stat_activity, ss and the sshd log. Skipped without
// TEST_DISPLAY.

#include "testing/own_sshd.hpp"

#include "torvane/tests/x11/db_window.hpp"

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

// The tab's right-hand panel switch; the tree toolbar's transfer menu and its import entry; the
// import dialog's Table field; the tree's "sessions" row; the table's inner tab.
constexpr int PANEL_X = 1257, PANEL_Y = 100, TRANSFER_X = 133, TRANSFER_Y = 103, IMPORT_X = 250,
              IMPORT_Y = 139, TABLE_FIELD_X = 692, TABLE_FIELD_Y = 289, SESSIONS_X = 72,
              SESSIONS_Y = 354, TABLE_TAB_X = 357, TABLE_TAB_Y = 100;
// The grid's first row, its name column, the new row's place below the two rows; the
// toolbar's add-row button and Submit (while no strip stands over the tab).
constexpr int NAME_X = 540, ROW1_Y = 244, ID_X = 400, NEW_ROW_Y = 304, ADD_ROW_X = 334,
              SUBMIT_X = 627, TOOLBAR_Y = 140;
// The danger ground of the strip that says the connection is lost, and its Reconnect button.
constexpr int RECONNECT_X = 1224, RECONNECT_Y = 98;
constexpr std::uint32_t DANGER_GROUND = 0x2a1518;
// The status bar's Activity switch and the panel's Problems tab.
constexpr int ACTIVITY_X = 790, ACTIVITY_Y = 786, PROBLEMS_X = 318, PROBLEMS_Y = 556;

class DbPanelTunnelJourney : public DbTabWindow {
protected:
    /// Writes a CSV file with the byte-order mark and header before its rows.
    fs::path marked_csv(const std::string& name, const std::string& header, int rows,
        const std::function<std::string(int)>& row)
    {
        fs::create_directories(dir_ / "Downloads");
        const auto path = dir_ / "Downloads" / name;
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF" << header << "\r\n";
        for (int i = 1; i <= rows; ++i)
            out << row(i) << "\r\n";
        return path;
    }
    /// The transfer menu's "Import data from file…", the file typed into the focused field and
    /// Enter, which starts the import.
    void import_file(const std::string& window, const std::string& file, const std::string& shot)
    {
        click(window, TRANSFER_X, TRANSFER_Y);
        std::this_thread::sleep_for(300ms);
        click(window, IMPORT_X, IMPORT_Y);
        std::this_thread::sleep_for(400ms);
        type_text(window, file);
        std::this_thread::sleep_for(800ms);
        screenshot(shot);
        key(window, "Return");
    }
    bool lost_strip() { return lost_strip_of(DANGER_GROUND); }
    /// The TCP ports the program listens on.
    std::size_t listeners()
    {
        auto [status, out]
            = sh("ss -Htlnp | grep -c 'pid=" + std::to_string(instance_->pid()) + ",'");
        return out.empty() ? 0 : std::stoul(out);
    }
};

TEST_F(DbPanelTunnelJourney, ASpreadsheetCsvImportsIntoPostgresAndThePanelReadsTheTableAgain)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    OwnPgDatabase db(port, "bom");
    db.sql("create table parent(id int primary key, label text);"
           "insert into parent select g, 'p' || g from generate_series(1, 10) g;"
           "create table imp(id int primary key, name text unique, parent_id int "
           "constraint imp_parent_fk references parent(id));");
    marked_csv("rows.csv", "id,name,parent_id", 50000, [](int i) {
        return std::to_string(i) + ",n" + std::to_string(i) + "," + std::to_string(i % 10 + 1);
    });
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("imp"));
    click(window, PANEL_X, PANEL_Y);
    std::this_thread::sleep_for(800ms);
    screenshot("db_bom_import_1_panel.png");

    import_file(window, "~/Downloads/rows.csv", "db_bom_import_2_dialog.png");
    EXPECT_TRUE(eventually([&] { return db.sql("select count(*) from imp") == "50000"; }, 60s))
        << instance_->err();
    EXPECT_EQ(db.sql("select min(id) || ' ' || max(name) || ' ' || count(distinct parent_id) "
                     "from imp where name = 'n1' or id = 9"),
        "1 n9 2");
    std::this_thread::sleep_for(1500ms);
    screenshot("db_bom_import_3_imported.png");
    EXPECT_EQ(instance_->err().find("table details not read"), std::string::npos);

    // The foreign key renamed from a console: back on the table, the panel lists the new name.
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "alter table imp rename constraint imp_parent_fk to imp_parent_ref");
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] {
        return db.sql("select string_agg(conname, ',') from pg_constraint where contype = 'f'")
            == "imp_parent_ref";
    }));
    std::this_thread::sleep_for(800ms);
    click(window, TABLE_TAB_X, TABLE_TAB_Y);
    std::this_thread::sleep_for(1000ms);
    screenshot("db_bom_import_3b_renamed_key.png");

    // The sessions console beside the panel: its long first line shows from its start.
    open_tables_folder(window);
    click(window, SESSIONS_X, SESSIONS_Y);
    std::this_thread::sleep_for(1500ms);
    screenshot("db_bom_import_4_sessions.png");
    key(window, "ctrl+Home");
    std::this_thread::sleep_for(500ms);
    screenshot("db_bom_import_5_sessions_home.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// A CSV with one row of an extra field at line 40,000 is refused before a row is written: the
// dialog names the line and what is wrong, and the table stays empty (psql's count). The same
// file mended, one of its fields holding a line break inside quotes, imports whole.
TEST_F(DbPanelTunnelJourney, AMalformedCsvIsRefusedBeforeARowIsWritten)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    OwnPgDatabase db(port, "bad_csv");
    db.sql("create table imp(id int primary key, name text)");
    marked_csv("bad.csv", "id,name", 50000, [](int i) {
        return std::to_string(i) + ",n" + std::to_string(i) + (i == 39999 ? ",extra" : "");
    });
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("imp"));
    import_file(window, "~/Downloads/bad.csv", "db_bad_csv_1_dialog.png");
    std::this_thread::sleep_for(2000ms);
    screenshot("db_bad_csv_2_refused.png");
    EXPECT_EQ(db.sql("select count(*) from imp"), "0");

    marked_csv("good.csv", "id,name", 50000, [](int i) {
        return std::to_string(i) + (i == 39999 ? ",\"two\nlines\"" : ",n" + std::to_string(i));
    });
    key(window, "Escape");
    std::this_thread::sleep_for(300ms);
    import_file(window, "~/Downloads/good.csv", "db_bad_csv_3_mended.png");
    EXPECT_TRUE(eventually([&] { return db.sql("select count(*) from imp") == "50000"; }, 60s))
        << instance_->err();
    EXPECT_EQ(db.sql("select encode(convert_to(name, 'UTF8'), 'hex') from imp where id = 39999"),
        "74776f0a6c696e6573");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(DbPanelTunnelJourney, ASpreadsheetCsvImportsIntoMariadbWithItsFirstColumn)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    display_ = display;
    const std::string table = "bom_" + std::to_string(::getpid());
    mariadb(port,
        "drop table if exists " + table + "; create table " + table
            + " (id int primary key, name varchar(20))");
    struct Drop {
        std::string port, table;
        ~Drop() { mariadb(port, "drop table if exists " + table); }
    } drop { port, table };
    marked_csv("maria.csv", "id,name", 250,
        [](int i) { return std::to_string(i) + ",m" + std::to_string(i); });
    auto window = start_with({ mariadb_connection(port) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    // The table is named in the dialog's Table field, whatever the tab shows.
    click(window, TRANSFER_X, TRANSFER_Y);
    std::this_thread::sleep_for(300ms);
    click(window, IMPORT_X, IMPORT_Y);
    std::this_thread::sleep_for(400ms);
    click(window, TABLE_FIELD_X, TABLE_FIELD_Y);
    key(window, "ctrl+a");
    type_text(window, table);
    key(window, "Tab");
    type_text(window, "~/Downloads/maria.csv");
    std::this_thread::sleep_for(800ms);
    screenshot("db_bom_maria_1_dialog.png");
    key(window, "Return");
    EXPECT_TRUE(
        eventually([&] { return mariadb(port, "select count(*) from " + table) == "250"; }, 30s))
        << instance_->err();
    EXPECT_EQ(
        mariadb(port, "select concat(id, ' ', name) from " + table + " where id = 1"), "1 m1");
    std::this_thread::sleep_for(800ms);
    screenshot("db_bom_maria_2_imported.png");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(DbPanelTunnelJourney, AKilledTunnelShowsAtOnceAndReconnectWritesThePendingEditsOnce)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(key_path, "TEST_SSH_KEY");
    display_ = display;
    torvane_testing::OwnSshd sshd(key_path + ".pub");
    ASSERT_TRUE(sshd.listening());
    OwnPgDatabase db(port, "tunnel");
    // Every write to the table leaves a line in the audit table (listed after it, so the tab
    // opens on items): an edit that landed twice would leave two.
    db.sql("create table items (id int primary key, name text);"
           "insert into items values (1, 'cup'), (2, 'lid');"
           "create table zz_audit (op text, id int);"
           "create function note() returns trigger language plpgsql as $$ begin "
           "insert into zz_audit values (tg_op, new.id); return new; end $$;"
           "create trigger noted after insert or update on items for each row execute "
           "function note();");
    auto window = start_filled([&](tarvo_core::vault::Vault& vault) {
        torvane_testing::SshHostsVault hosts(vault);
        auto d = db.connection();
        d.name = "Shop via bastion";
        d.via = hosts.add_host_with_key("bastion", sshd.port(), sshd.fingerprint());
        return std::vector<Database> { d };
    });
    ASSERT_FALSE(window.empty());
    auto logins = [&] {
        const std::string log = read_file(fs::path(sshd.dir()) / "sshd.log");
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find("Accepted publickey", at)) != std::string::npos;
             ++at)
            ++n;
        return n;
    };
    auto backends = [&] {
        return db.sql("select count(*) from pg_stat_activity where datname = current_database() "
                      "and pid <> pg_backend_pid()");
    };
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("items"));
    EXPECT_EQ(logins(), 1U);
    EXPECT_EQ(listeners(), 1U) << "the tunnel's forward";
    EXPECT_EQ(backends(), "1");
    std::this_thread::sleep_for(500ms);
    screenshot("db_tunnel_lost_1_opened.png");
    type_into_cell(window, NAME_X, ROW1_Y, "pen");
    click(window, ADD_ROW_X, TOOLBAR_Y);
    type_into_cell(window, ID_X, NEW_ROW_Y, "3");
    type_into_cell(window, NAME_X, NEW_ROW_Y, "new");
    std::this_thread::sleep_for(300ms);
    screenshot("db_tunnel_lost_2_edited.png");

    // The server kills the SSH session: the tab says so within a few seconds, untouched.
    ASSERT_GE(sshd.kill_sessions(), 1U);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return lost_strip(); }, 10s)) << instance_->err();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 5s);
    EXPECT_TRUE(eventually([&] { return listeners() == 0; })) << "the dead forward is let go";
    EXPECT_TRUE(eventually([&] { return backends() == "0"; })) << "its backend ended with it";
    std::this_thread::sleep_for(300ms);
    screenshot("db_tunnel_lost_3_lost.png");
    // The activity panel lists the loss among the problems.
    click(window, ACTIVITY_X, ACTIVITY_Y);
    std::this_thread::sleep_for(500ms);
    click(window, PROBLEMS_X, PROBLEMS_Y);
    std::this_thread::sleep_for(400ms);
    screenshot("db_tunnel_lost_3b_problems.png");
    click(window, ACTIVITY_X, ACTIVITY_Y);
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(logins(), 1U) << "the dead session is not reconnected behind the tab's back";
    EXPECT_EQ(sshd.sessions(), 0U);

    click(window, RECONNECT_X, RECONNECT_Y);
    ASSERT_TRUE(tab_connected(2)) << instance_->err();
    EXPECT_TRUE(eventually([&] { return !lost_strip(); }));
    EXPECT_EQ(logins(), 2U) << "a new SSH session";
    EXPECT_EQ(listeners(), 1U) << "with a new forward";
    std::this_thread::sleep_for(800ms);
    screenshot("db_tunnel_lost_4_reconnected.png");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("grid: 2 changes written", 10s)) << instance_->err();
    std::this_thread::sleep_for(600ms);
    screenshot("db_tunnel_lost_5_written.png");
    EXPECT_EQ(db.sql("select id || ' ' || name from items order by id"), "1 pen\n2 lid\n3 new");
    EXPECT_EQ(db.sql("select string_agg(op || ' ' || id, ', ' order by op) from zz_audit"),
        "INSERT 3, UPDATE 1")
        << "each pending edit landed once";
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
