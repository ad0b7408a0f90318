// Journeys of writes from the database tab in the torvane program, as a new user makes them: a
// fresh data folder, the vault created in the window, the connection typed into the Databases
// page's form with blank fields left blank. A Redis SET typed in the console after browsing other
// databases in the tree lands in db0 (the index was left blank), as redis-cli reads; keys written
// in the console are counted in the tree once the run ends; a PostgreSQL row with a boolean, a
// double precision and a timestamptz column edited in the grid reads back in psql with the typed
// values; ClickHouse and MariaDB rows keyed by a DateTime and a FLOAT are edited and deleted; a
// ClickHouse page copied as SQL inserts replays into a twin; a page of json and jsonb is copied,
// saved and edited as the server's text. Each journey
// runs in the dark and the light theme. Skipped without TEST_DISPLAY.

#include "testing/private_maria.hpp"
#include "testing/server_env.hpp"

#include "torvane/tests/x11/db_journey.hpp"

namespace {

using namespace torvane_x11_db;

// The Redis tree's database rows (db0 first), one row apart.
constexpr int TREE_X = 90, TREE_DB0_Y = 267, TREE_ROW_H = 29;
// The grid: the column after the key, the first row's middle, a row's height, and Submit.
constexpr int OK_X = 530, ROW1_Y = 244, ROW_H = 30, SUBMIT_X = 628, TOOLBAR_Y = 140;
// The toolbar's export button and the export dialog's Save.
constexpr int EXPORT_X = 919, EXPORT_SAVE_X = 1111, EXPORT_SAVE_Y = 671;

class DbWriteJourney : public DbJourneyWindow { };

TEST_P(DbWriteJourney, ARedisSetWithTheIndexBlankLandsInDb0AfterBrowsingOthers)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "redis";
    auto cli = [&](int db, const std::string& args) {
        return sh("redis-cli --no-auth-warning -h 127.0.0.1 -p " + port + " -a "
            + torvane_x11_db::quoted(password) + " -n " + std::to_string(db) + " " + args)
            .second;
    };
    // Keys of this run alone: other tests write into the same server.
    const std::string mark = "jkey:" + std::string(GetParam()) + ":" + std::to_string(::getpid());
    struct Clean {
        std::function<std::string(int, const std::string&)> cli;
        std::string mark;
        ~Clean()
        {
            for (int db = 0; db < 16; ++db)
                cli(db, "DEL " + mark + ":1 " + mark + ":2");
        }
    } clean { cli, mark };

    auto window = create_vault();
    // Name, host, port, then the DB index and the user left blank, then the password.
    add_connection(window, "redis", { "Cache", "127.0.0.1", port, "", "", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    open_tables_folder(window);
    shot("2_connected");

    for (const auto& [round, browsed] :
        std::vector<std::pair<int, std::vector<int>>> { { 1, { 2, 3 } }, { 2, { 5, 4 } } }) {
        // Other databases browsed from the tree (a row picked, Enter opens its keys), then the
        // console typed into.
        for (int db : browsed) {
            click(window, TREE_X, TREE_DB0_Y + db * TREE_ROW_H);
            key(window, "Return");
            std::this_thread::sleep_for(800ms);
        }
        shot("3_browsed_" + std::to_string(round));
        key(window, "ctrl+shift+l");
        std::this_thread::sleep_for(500ms);
        const std::string k = mark + ":" + std::to_string(round);
        console_text(window, "SET " + k + " jval");
        key(window, "ctrl+Return");
        EXPECT_TRUE(eventually([&] { return cli(0, "GET " + k) == "jval"; }))
            << "round " << round << ": " << instance_->err();
        shot("4_set_" + std::to_string(round));
        for (int db = 1; db < 16; ++db)
            EXPECT_EQ(cli(db, "EXISTS " + k), "0") << "db" << db << " holds " << k;
    }
    expect_exit_by(window, "ctrl+shift+q");
}

// The count at the right end of a tree row: its pixels, compared between rows and over time.
std::string count_cell(const Screen& screen, int row_y)
{
    std::string out;
    for (int y = row_y - 8; y <= row_y + 8; ++y)
        for (int x = 205; x < 268; ++x)
            out += std::to_string(screen.at(x, y)) + ",";
    return out;
}

// Keys written in the console show in the tree's counts once the run ends: db9, empty when the
// tab opens, then counts the two keys the console made, as the database three below it (two keys
// from the start) does.
TEST_P(DbWriteJourney, KeysWrittenInTheConsoleAreCountedInTheTree)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "redis_counts";
    // Two databases of this test alone per theme, so that the counts are known exactly.
    const int target = GetParam() == std::string("dark") ? 9 : 10;
    const int reference = target + 3;
    auto cli = [&](int db, const std::string& args) {
        return sh("redis-cli --no-auth-warning -h 127.0.0.1 -p " + port + " -a "
            + torvane_x11_db::quoted(password) + " -n " + std::to_string(db) + " " + args)
            .second;
    };
    struct Clean {
        std::function<std::string(int, const std::string&)> cli;
        int a, b;
        ~Clean()
        {
            cli(a, "FLUSHDB");
            cli(b, "FLUSHDB");
        }
    } clean { cli, target, reference };
    cli(target, "FLUSHDB");
    cli(reference, "FLUSHDB");
    cli(reference, "MSET r1 1 r2 2");

    auto window = create_vault();
    add_connection(
        window, "redis", { "Cache", "127.0.0.1", port, std::to_string(target), "", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    open_tables_folder(window);
    const int target_y = TREE_DB0_Y + target * TREE_ROW_H;
    const int reference_y = TREE_DB0_Y + reference * TREE_ROW_H;
    const Screen before = grab_screen();
    ASSERT_NE(count_cell(before, target_y), count_cell(before, reference_y))
        << "db" << target << " starts empty, db" << reference << " with two keys";
    shot("2_connected");

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "SET a 1");
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually([&] { return cli(target, "GET a") == "1"; })) << instance_->err();
    console_text(window, "HSET h f v");
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually([&] { return cli(target, "DBSIZE") == "2"; })) << instance_->err();
    EXPECT_EQ(cli(target, "HGET h f"), "v");
    EXPECT_TRUE(eventually([&] {
        const Screen now = grab_screen();
        return count_cell(now, target_y) == count_cell(now, reference_y);
    })) << "the tree counts db"
        << target << "'s two keys";
    shot("3_counted");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(DbWriteJourney, APostgresRowOfTypedValuesIsWrittenAsPsqlReadsThem)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "pg_types";
    // A database of this test alone whose only table the tab opens.
    const OwnPgDatabase db(port, std::string("types_") + GetParam());
    db.sql("create table readings(id serial primary key, ok boolean, x double precision,"
           " at timestamptz);"
           "insert into readings(ok, x, at) values (false, 0, '2020-01-01 00:00:00+00'),"
           " (true, 0, '2020-01-01 00:00:00+00')");

    auto window = create_vault();
    add_connection(window, "postg", { "Readings", "127.0.0.1", port, db.name, "app", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("readings")) << "the tab browses the table";
    std::this_thread::sleep_for(800ms);
    shot("2_browsed");

    // From the keyboard, the row's cells from ok on: a click on the row gives the grid the
    // keyboard (past the last click's double-click reach), Home and Right go to the cell, Enter
    // edits, Enter commits; the first row's ok, x and at, then the second row's ok and x.
    auto edit_cells = [&](int row_y, const std::vector<std::string>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::this_thread::sleep_for(600ms);
            click(window, OK_X, row_y);
            key(window, "Home");
            for (std::size_t r = 0; r <= i; ++r)
                key(window, "Right");
            std::this_thread::sleep_for(150ms);
            key(window, "Return");
            std::this_thread::sleep_for(150ms);
            type_text(window, texts[i]);
            key(window, "Return");
            std::this_thread::sleep_for(150ms);
        }
    };
    edit_cells(ROW1_Y, { "yes", "1.5", "2024-05-06 07:08:09+02" });
    edit_cells(ROW1_Y + ROW_H, { "no", "1e3" });
    shot("3_typed");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("grid: 2 changes written", 10s)) << instance_->err();
    const std::string rows = "select id, ok, x, extract(epoch from at)::bigint from readings"
                             " order by id";
    EXPECT_EQ(db.sql(rows), "1|t|1.5|1714972089\n2|f|1000|1577836800");
    std::this_thread::sleep_for(500ms);
    shot("4_written");
    expect_exit_by(window, "ctrl+shift+q");
}

// A number typed with two signs into a double precision cell is no number: the grid sends it as
// the text it is, the server refuses it, and psql reads the row unchanged (it was written as -5).
TEST_P(DbWriteJourney, APostgresNumberWithTwoSignsIsRefusedNotWrittenAsAnother)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "pg_signs";
    const OwnPgDatabase db(port, std::string("signs_") + GetParam());
    db.sql("create table readings(id serial primary key, ok boolean, x double precision);"
           "insert into readings(ok, x) values (false, 7)");

    auto window = create_vault();
    add_connection(window, "postg", { "Readings", "127.0.0.1", port, db.name, "app", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("readings")) << "the tab browses the table";
    std::this_thread::sleep_for(800ms);
    // The x cell, one to the right of ok.
    click(window, OK_X, ROW1_Y);
    key(window, "Right");
    key(window, "Return");
    std::this_thread::sleep_for(150ms);
    type_text(window, "+-5");
    key(window, "Return");
    std::this_thread::sleep_for(150ms);
    shot("3_typed");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("grid: the database refused the changes", 10s))
        << instance_->err();
    EXPECT_EQ(db.sql("select x from readings"), "7");
    shot("4_refused");
    expect_exit_by(window, "ctrl+shift+q");
}

// A ClickHouse table keyed by a DateTime, the ordinary one: a cell edited in the grid and a row
// marked for delete are submitted and clickhouse-client reads both; the key goes back as the
// instant the grid shows, not as its display text.
TEST_P(DbWriteJourney, AClickhouseRowKeyedByADateTimeIsEditedAndDeleted)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(tcp, "TEST_CLICKHOUSE_TCP_PORT");
    display_ = display;
    name_ = "ch_datetime_key";
    // The toolbar's row delete; Submit stands where it does on every engine.
    constexpr int DELETE_ROW_X = 366;
    const std::string db = std::string("journey_ch_") + GetParam();
    auto cli = [&](const std::string& sql) {
        return sh("clickhouse-client --port " + tcp + " --query " + quoted(sql)).second;
    };
    cli("DROP DATABASE IF EXISTS " + db);
    cli("CREATE DATABASE " + db);
    cli("CREATE TABLE " + db
        + ".m (k String, n UInt64, ts DateTime) ENGINE = MergeTree ORDER BY (k, ts)");
    cli("INSERT INTO " + db
        + ".m VALUES ('a', 1, '2024-02-03 12:00:00'), ('b', 2, '2024-02-03 12:00:00'), "
          "('c', 3, '2024-02-04 00:00:00')");
    struct Drop {
        std::function<std::string(const std::string&)> cli;
        std::string db;
        ~Drop() { cli("DROP DATABASE IF EXISTS " + db); }
    } drop { cli, db };

    auto window = create_vault();
    add_connection(window, "clickh", { "Events", "127.0.0.1", port, db, "default", "" });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    shot("2_browsed");
    // The first row's n retyped, then the second row marked for delete.
    click(window, OK_X, ROW1_Y);
    key(window, "Return");
    std::this_thread::sleep_for(150ms);
    type_text(window, "100");
    key(window, "Return");
    std::this_thread::sleep_for(150ms);
    click(window, OK_X, ROW1_Y + ROW_H);
    click(window, DELETE_ROW_X, TOOLBAR_Y);
    shot("3_marked");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("grid: 2 changes written", 20s)) << instance_->err();
    EXPECT_EQ(cli("SELECT k, n, ts FROM " + db + ".m ORDER BY k"),
        "a\t100\t2024-02-03 12:00:00\nc\t3\t2024-02-04 00:00:00");
    std::this_thread::sleep_for(500ms);
    shot("4_written");
    expect_exit_by(window, "ctrl+shift+q");
}

// A MariaDB table keyed by a FLOAT: a cell edited in the grid and a row marked for delete are
// submitted and the mariadb client reads both; the key the grid read as 0.1 finds the FLOAT the
// column holds (a double 0.1 is no FLOAT).
TEST_P(DbWriteJourney, AMariadbRowKeyedByAFloatIsEditedAndDeleted)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    name_ = "maria_float_key";
    constexpr int DELETE_ROW_X = 366;
    torvane_testing::PrivateMaria maria;
    maria.start();
    ASSERT_TRUE(maria.up) << "the private server did not start";
    auto sql = [&](const std::string& q) { return maria.sql("use appdb; " + q); };
    sql("create table m (k float primary key, n int); insert into m values (0.1, 1), (2.5, 2), "
        "(7.7, 3);");
    auto window = create_vault();
    add_connection(window, "maria",
        { "Readings", "127.0.0.1", std::to_string(maria.port), "appdb", "app",
            torvane_testing::PrivateMaria::PASSWORD });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    shot("2_browsed");
    // The first row's n retyped, then the second row marked for delete.
    click(window, OK_X, ROW1_Y);
    key(window, "Return");
    std::this_thread::sleep_for(150ms);
    type_text(window, "100");
    key(window, "Return");
    std::this_thread::sleep_for(150ms);
    click(window, OK_X, ROW1_Y + ROW_H);
    click(window, DELETE_ROW_X, TOOLBAR_Y);
    shot("3_marked");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("grid: 2 changes written", 20s)) << instance_->err();
    EXPECT_EQ(sql("select k, n from m order by k"), "0.1\t100\n7.7\t3");
    std::this_thread::sleep_for(500ms);
    shot("4_written");
    expect_exit_by(window, "ctrl+shift+q");
}

// A ClickHouse page copied as SQL Insert Multirow from the toolbar, run by clickhouse-client
// into a twin table (its database renamed in the copy), holds the same values: a String with a NUL,
// a quote, a backslash and a line break, a negative zero, a Decimal and an array of strings
// (compared by the hex of each text).
TEST_P(DbWriteJourney, AClickhousePageCopiedAsInsertsReplaysIntoATwin)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(tcp, "TEST_CLICKHOUSE_TCP_PORT");
    display_ = display;
    name_ = "ch_inserts";
    constexpr int COPY_X = 951, FORMAT_X = 871;
    const std::string db = std::string("journey_chi_") + GetParam();
    auto cli = [&](const std::string& sql) {
        return sh("clickhouse-client --port " + tcp + " -d " + db + " -n --query " + quoted(sql))
            .second;
    };
    sh("clickhouse-client --port " + tcp + " --query " + quoted("DROP DATABASE IF EXISTS " + db));
    sh("clickhouse-client --port " + tcp + " --query " + quoted("CREATE DATABASE " + db));
    const std::string columns = " (id UInt32, s String, f Float64, d Decimal(20, 4), "
                                "a Array(String)) ENGINE = MergeTree ORDER BY id";
    cli("CREATE TABLE m" + columns);
    cli("INSERT INTO m VALUES (1, 'it\\'s \\\\ a\\0b\\nc', -0., -12.5, ['x', 'y\\'z']), "
        "(2, '', 0.1, 0, [])");
    struct Drop {
        std::string tcp, db, twin = db;
        ~Drop()
        {
            for (const auto& d : { db, twin })
                sh("clickhouse-client --port " + tcp + " --query "
                    + quoted("DROP DATABASE IF EXISTS " + d));
        }
    } drop { tcp, db };

    auto window = create_vault();
    add_connection(window, "clickh", { "Events", "127.0.0.1", port, db, "default", "" });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    shot("2_browsed");
    click(window, FORMAT_X, TOOLBAR_Y);
    std::this_thread::sleep_for(400ms);
    shot("3_formats");
    click(window, 1059, 623); // SQL Insert Multirow
    std::this_thread::sleep_for(400ms);
    shot("4_chosen");
    click(window, COPY_X, TOOLBAR_Y);
    const fs::path copied = dir_ / "inserts.sql";
    ASSERT_TRUE(eventually([&] {
        sh(x("xclip -o -selection clipboard > " + quoted(copied.string())));
        return read_file(copied).starts_with("INSERT INTO `" + db + "`.`m`");
    })) << read_file(copied);
    shot("5_copied");
    // The copy names its table with its database; renamed, it runs into a table of the same
    // name in a second database.
    const std::string twin = db + "_twin";
    drop.twin = twin;
    std::string inserts = read_file(copied);
    inserts.replace(0, ("INSERT INTO `" + db + "`").size(), "INSERT INTO `" + twin + "`");
    std::ofstream(copied, std::ios::binary | std::ios::trunc) << inserts;
    sh("clickhouse-client --port " + tcp + " -n --query "
        + quoted("DROP DATABASE IF EXISTS " + twin + "; CREATE DATABASE " + twin + "; CREATE TABLE "
            + twin + ".m" + columns));
    EXPECT_EQ(sh("clickhouse-client --port " + tcp + " -d " + twin + " -n < "
                  + quoted(copied.string()) + " 2>&1")
                  .second,
        "")
        << read_file(copied);
    const std::string select = "SELECT id, hex(s), toString(f), toString(d), hex(toString(a)) "
                               "FROM ";
    EXPECT_EQ(cli(select + twin + ".m ORDER BY id"), cli(select + db + ".m ORDER BY id"));
    EXPECT_EQ(cli("SELECT toString(f) FROM " + twin + ".m WHERE id = 1"), "-0");
    expect_exit_by(window, "ctrl+shift+q");
}

// A ClickHouse String holding bytes that are not UTF-8 (inserted with unhex('ff00c3')) reaches
// the program as U+FFFD: Copy is refused naming its row and column (the clipboard keeps what it
// held) while clickhouse-client still reads the bytes; with that row filtered out the page copies.
TEST_P(DbWriteJourney, AClickhouseStringThatIsNotUtf8IsNotCopiedAsU_FFFD)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(tcp, "TEST_CLICKHOUSE_TCP_PORT");
    display_ = display;
    name_ = "ch_not_utf8";
    constexpr int COPY_X = 951, WHERE_X = 450, WHERE_Y = 179;
    const std::string db = std::string("journey_chu_") + GetParam();
    auto cli = [&](const std::string& sql) {
        return sh("clickhouse-client --port " + tcp + " -n --query " + quoted(sql)).second;
    };
    auto clipboard = [&] {
        const fs::path out = dir_ / "clipboard.out";
        sh(x("xclip -o -selection clipboard > " + quoted(out.string()) + " 2>/dev/null"));
        return read_file(out);
    };
    cli("DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db + "; CREATE TABLE " + db
        + ".m (id UInt32, s String) ENGINE = MergeTree ORDER BY id; INSERT INTO " + db
        + ".m SELECT 1, 'plain'; INSERT INTO " + db + ".m SELECT 2, unhex('ff00c3')");
    struct Drop {
        std::function<std::string(const std::string&)> cli;
        std::string db;
        ~Drop() { cli("DROP DATABASE IF EXISTS " + db); }
    } drop { cli, db };

    auto window = create_vault();
    add_connection(window, "clickh", { "Events", "127.0.0.1", port, db, "default", "" });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    shot("2_browsed");
    const fs::path held = dir_ / "held.txt";
    std::ofstream(held) << "held before";
    ASSERT_EQ(
        sh(x("xclip -selection clipboard -i " + quoted(held.string()) + " >/dev/null 2>&1")).first,
        0);
    click(window, COPY_X, TOOLBAR_Y);
    std::this_thread::sleep_for(1500ms);
    shot("3_refused");
    EXPECT_EQ(clipboard(), "held before");
    EXPECT_EQ(cli("SELECT hex(s) FROM " + db + ".m ORDER BY id"), "706C61696E\nFF00C3");

    click(window, WHERE_X, WHERE_Y);
    type_text(window, "id = 1");
    key(window, "Return");
    std::this_thread::sleep_for(1200ms);
    click(window, COPY_X, TOOLBAR_Y);
    std::string copied;
    EXPECT_TRUE(eventually([&] {
        copied = clipboard();
        return copied.find("1,plain") != std::string::npos;
    })) << copied;
    shot("4_copied");
    expect_exit_by(window, "ctrl+shift+q");
}

// A new user's first table: a cell edited in the grid and submitted (psql reads it), the page
// exported to CSV with the dialog's defaults (python's csv reads it), and a query run in a
// console.
TEST_P(DbWriteJourney, ACellEditedThePageExportedAndAQueryRunOnAPostgresTable)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "pg_walk";
    fs::create_directories(dir_ / "Downloads");
    const OwnPgDatabase db(port, std::string("walk_") + GetParam());
    db.sql("create table items(id serial primary key, name text, qty integer);"
           "insert into items(name, qty) values ('cup', 2), ('lid', 5)");

    auto window = create_vault();
    add_connection(window, "postg", { "Shop", "127.0.0.1", port, db.name, "app", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("items")) << "the tab browses the table";
    std::this_thread::sleep_for(800ms);
    shot("2_browsed");

    click(window, OK_X, ROW1_Y);
    key(window, "Return");
    std::this_thread::sleep_for(150ms);
    type_text(window, "pen");
    key(window, "Return");
    shot("3_typed");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("grid: 1 change written", 10s)) << instance_->err();
    EXPECT_EQ(db.sql("select name from items order by id"), "pen\nlid");
    std::this_thread::sleep_for(500ms);
    shot("4_written");

    // The export dialog saves the page to Downloads under the table's name.
    click(window, EXPORT_X, TOOLBAR_Y);
    std::this_thread::sleep_for(500ms);
    shot("5_export");
    click(window, EXPORT_SAVE_X, EXPORT_SAVE_Y);
    const fs::path csv = dir_ / "Downloads" / "items_page1.csv";
    ASSERT_TRUE(eventually([&] { return fs::exists(csv); })) << instance_->err();
    // The page keeps the server's order (the edited row may come last), so the rows are sorted.
    EXPECT_EQ(sh("python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1])));"
                 " print(r[0], sorted(r[1:]))' "
                  + torvane_x11_db::quoted(csv.string()))
                  .second,
        "['id', 'name', 'qty'] [['1', 'pen', '2'], ['2', 'lid', '5']]");
    std::this_thread::sleep_for(300ms);
    shot("6_exported");

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "select name, qty * 10 as tens from items order by id");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1200ms);
    shot("7_query");
    expect_exit_by(window, "ctrl+shift+q");
}

// A page of json and jsonb documents whose numbers no double holds and whose keys repeat or come
// out of order: the grid, the page copied as CSV (read with xclip) and the page saved as JSON are
// the server's text byte for byte (psql's \copy, json_agg read with exact decimals); one key of a
// jsonb cell changed in the editor and a json cell retyped are written as typed, and nothing else
// of the rows changes.
TEST_P(DbWriteJourney, APostgresPageOfJsonIsCopiedSavedAndEditedAsTheServersText)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "pg_json";
    fs::create_directories(dir_ / "Downloads");
    const OwnPgDatabase db(port, std::string("json_") + GetParam());
    db.sql(R"(create table docs (id int primary key, j json, b jsonb);
        insert into docs values (1, '{"b": 1, "a": 1.10, "big": 12345678901234567890123, "b": 2}',
        '{"b": 1, "a": 1.10, "pi": 3.14159265358979323846264, "x": 123456789012345678901234567890.5}'),
        (2, '[1.0,   {"z": 1e-30}]', '{"n": 12345678901234567890123, "k": [0.10, true, null]}'))");
    constexpr int COPY_X = 951, J_X = 640, B_X = 900;

    auto window = create_vault();
    add_connection(window, "postg", { "Docs", "127.0.0.1", port, db.name, "app", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("docs")) << "the tab browses the table";
    std::this_thread::sleep_for(800ms);
    shot("2_browsed");

    auto clipboard = [&] {
        const fs::path out = dir_ / "clipboard.out";
        sh(x("xclip -o -selection clipboard > " + torvane_x11_db::quoted(out.string())));
        return read_file(out);
    };
    click(window, COPY_X, TOOLBAR_Y);
    const std::string server_csv
        = db.sql(R"(\copy (select * from docs order by id) to stdout with (format csv, header))")
        + "\n";
    std::string copied;
    EXPECT_TRUE(eventually([&] { return (copied = clipboard()) == server_csv; }, 10s)) << copied;
    shot("3_copied");

    // Saved as JSON: json_agg's documents with their keys in order, repeated keys and every digit
    // (python's reader keeps them with exact decimals and the pairs as written).
    click(window, EXPORT_X, TOOLBAR_Y);
    std::this_thread::sleep_for(500ms);
    click(window, 250, 294);
    std::this_thread::sleep_for(200ms);
    click(window, 200, 581); // JSON
    std::this_thread::sleep_for(300ms);
    shot("4_export");
    click(window, EXPORT_SAVE_X, EXPORT_SAVE_Y);
    const fs::path saved = dir_ / "Downloads" / "docs_page1.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(saved); })) << instance_->err();
    const fs::path agg = dir_ / "agg.json";
    std::ofstream(agg) << db.sql("select json_agg(d order by id) from docs d");
    EXPECT_EQ(
        sh("python3 -c 'import json,sys,decimal; r=lambda f: json.load(open(f),"
           " parse_float=decimal.Decimal, object_pairs_hook=list);"
           " print(r(sys.argv[1]) == r(sys.argv[2]))' "
            + torvane_x11_db::quoted(saved.string()) + " " + torvane_x11_db::quoted(agg.string()))
            .second,
        "True");

    // The editor opens on the cell's text: one key of the jsonb document changed there, and the
    // json cell of the second row retyped.
    const std::string others = "select string_agg(md5(case id when 1 then j::text else b::text "
                               "end), ' ' order by id) from docs";
    const std::string untouched = db.sql(others);
    ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
    ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(B_X) + " "
                     + std::to_string(ROW1_Y) + " click --repeat 2 --delay 80 1"))
                  .first,
        0);
    std::this_thread::sleep_for(400ms);
    key(window, "Home");
    for (int i = 0; i < 17; ++i) // {"a": 1.10, "b": |1
        key(window, "Right");
    key(window, "Delete");
    type_text(window, "3");
    key(window, "Return");
    ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(J_X) + " "
                     + std::to_string(ROW1_Y + ROW_H) + " click --repeat 2 --delay 80 1"))
                  .first,
        0);
    std::this_thread::sleep_for(400ms);
    const std::string typed = R"({"b": 1,   "a": 1.10, "b": 2, "n": 1e400})";
    type_text(window, typed);
    key(window, "Return");
    shot("5_typed");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("grid: 2 changes written", 10s)) << instance_->err();
    EXPECT_EQ(db.sql("select b from docs where id = 1"),
        R"({"a": 1.10, "b": 3, "x": 123456789012345678901234567890.5, "pi": 3.14159265358979323846264})");
    EXPECT_EQ(db.sql("select j from docs where id = 2"), typed);
    EXPECT_EQ(db.sql(others), untouched) << "the other cells of the rows are as they were";
    std::this_thread::sleep_for(500ms);
    shot("6_written");
    expect_exit_by(window, "ctrl+shift+q");
}

// The session's encoding changed in the console (LATIN1) and a cell then retyped as "né" in the
// grid: the server stores the UTF-8 bytes of what was typed (psql's hex), and the grid shows it.
TEST_P(DbWriteJourney, APostgresEditAfterTheConsoleSetsLatin1WritesWhatWasTyped)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "pg_latin1";
    // The inner tab strip's first tab (the table) while a console is open.
    constexpr int FIRST_INNER_X = 370, INNER_Y = 100;
    const OwnPgDatabase db(port, std::string("latin1_") + GetParam());
    db.sql("create table words(id int primary key, t text); insert into words values (1, 'x')");

    auto window = create_vault();
    add_connection(window, "postg", { "Words", "127.0.0.1", port, db.name, "app", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("words")) << "the tab browses the table";
    std::this_thread::sleep_for(800ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "set client_encoding to 'LATIN1'");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1200ms);
    shot("2_set");
    click(window, FIRST_INNER_X, INNER_Y);
    std::this_thread::sleep_for(500ms);
    type_into_cell(window, OK_X, ROW1_Y, "n\xC3\xA9");
    shot("3_typed");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("grid: 1 change written", 10s)) << instance_->err();
    EXPECT_EQ(db.sql("select encode(convert_to(t, 'UTF8'), 'hex') from words"), "6ec3a9");
    std::this_thread::sleep_for(800ms);
    shot("4_written");
    expect_exit_by(window, "ctrl+shift+q");
}

// A SQL_ASCII database holding a text whose bytes are not UTF-8 (psql's hex 636166e9): the table
// browses, the grid shows that text as a value it could not read, and Copy is refused (the
// clipboard keeps what it held) instead of writing a placeholder; the other row's cell retyped as
// "né" is stored as its UTF-8 bytes; once psql mends the row, the page copies.
TEST_P(DbWriteJourney, APostgresSqlAsciiTextThatIsNotUtf8IsNotCopiedAsAPlaceholder)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "pg_sql_ascii";
    constexpr int COPY_X = 951, RELOAD_X = 302;
    auto clipboard = [&] {
        const fs::path out = dir_ / "clipboard.out";
        sh(x("xclip -o -selection clipboard > " + quoted(out.string()) + " 2>/dev/null"));
        return read_file(out);
    };
    const OwnPgDatabase db(port, std::string("ascii_") + GetParam(),
        "encoding 'SQL_ASCII' template template0 lc_collate 'C' lc_ctype 'C'");
    db.sql("create table notes(id int primary key, t text);"
           " insert into notes values (1, 'plain'), (2, E'caf\\xe9')");
    const std::string hex = "select encode(t::bytea, 'hex') from notes order by id";
    ASSERT_EQ(db.sql(hex), "706c61696e\n636166e9");

    auto window = create_vault();
    add_connection(window, "postg", { "Notes", "127.0.0.1", port, db.name, "app", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("notes")) << "the tab browses the table";
    std::this_thread::sleep_for(800ms);
    shot("2_browsed");
    const fs::path held = dir_ / "held.txt";
    std::ofstream(held) << "held before";
    ASSERT_EQ(
        sh(x("xclip -selection clipboard -i " + quoted(held.string()) + " >/dev/null 2>&1")).first,
        0);
    click(window, COPY_X, TOOLBAR_Y);
    std::this_thread::sleep_for(1500ms);
    shot("3_refused");
    EXPECT_EQ(clipboard(), "held before");

    type_into_cell(window, OK_X, ROW1_Y, "n\xC3\xA9");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("grid: 1 change written", 10s)) << instance_->err();
    EXPECT_EQ(db.sql(hex), "6ec3a9\n636166e9");
    shot("4_written");

    db.sql("update notes set t = 'cafe' where id = 2");
    click(window, RELOAD_X, TOOLBAR_Y);
    std::this_thread::sleep_for(1200ms);
    click(window, COPY_X, TOOLBAR_Y);
    std::string copied;
    EXPECT_TRUE(eventually([&] {
        copied = clipboard();
        return copied.find("2,cafe") != std::string::npos;
    })) << copied;
    EXPECT_NE(copied.find("1,n\xC3\xA9"), std::string::npos) << copied;
    shot("5_copied");
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, DbWriteJourney, ::testing::Values("dark", "light"),
    [](const auto& theme) { return std::string(theme.param); });

} // namespace
