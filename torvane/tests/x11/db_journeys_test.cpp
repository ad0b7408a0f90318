// Journeys of the database tab in the torvane program, as a new user makes them: a fresh data
// folder, the vault created in the window, the connection typed into the Databases page's form
// (Tab reaching each field with its text selected); a PostgreSQL connection saved with its
// Database field blank by a login without a database of its own, which passes Test connection
// and opens on the server's own database; then New → Table in the object tree making a
// table that the server's own client (psql, sqlite3) sees, and a console of 5,000 pasted lines
// whose numbers stay beside their lines as it scrolls, where a press beside the text places the
// caret and Ctrl+End reaches the end; an S3 connection typed into the form with its keys lists
// its buckets through a front that checks every signature and takes an upload by F5 that the
// AWS command line client reads back; texts typed into the tab's fields stay readable when the
// window theme is switched in Settings while the tab is open. Clicks go to points of the 1280 by
// 800 window the screenshots show; each journey runs in the dark and the light theme. Skipped
// without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/db_journey.hpp"

namespace {

using namespace torvane_x11_db;

// The object tree's New button and its "Table" row; the structure editor's add button, the
// "text" type chip of a PostgreSQL and of a SQLite column, and OK.
constexpr int TREE_NEW_X = 28, TREE_NEW_Y = 104, NEW_TABLE_X = 60, NEW_TABLE_Y = 198;
constexpr int ADD_COLUMN_X = 133, ADD_COLUMN_Y = 105;
constexpr int PG_TEXT_CHIP_X = 988, SQLITE_TEXT_CHIP_X = 746, TYPE_CHIP_Y = 247;
constexpr int OK_X = 1131, OK_Y = 731;
// A point of the console's editor right of the text of its lines.
constexpr int EDITOR_X = 700, EDITOR_Y = 274;
// The WHERE field and the tree's filter; the title strip's appearance button and the first
// tab's entry; the Appearance page's Dark and Light segments.
constexpr int WHERE_X = 450, FIELDS_Y = 179, TREE_FILTER_X = 140, TREE_FILTER_Y = 140;
constexpr int APPEARANCE_X = 1018, TAB_X = 195, STRIP_Y = 21, DARK_X = 917, LIGHT_X = 962,
              THEME_Y = 565;

class DbJourney : public DbJourneyWindow {
protected:
    /// A fresh vault with the test PostgreSQL typed into the form, and its tab opened; empty
    /// when the tab did not connect.
    std::string open_postgres(const std::string& port, const std::string& password)
    {
        auto window = create_vault();
        add_connection(window, "postg", { "Shop PG", "127.0.0.1", port, "appdb", "app", password });
        open_connection(window, 1);
        if (!tab_connected()) {
            ADD_FAILURE() << "the tab did not connect: " << instance_->err();
            return {};
        }
        std::this_thread::sleep_for(800ms);
        return window;
    }
    /// New → Table in the tree: names the table, adds a text column "label", and runs OK.
    void new_table(const std::string& window, const std::string& name, int text_chip_x)
    {
        click(window, TREE_NEW_X, TREE_NEW_Y);
        shot("3_new_menu");
        click(window, NEW_TABLE_X, NEW_TABLE_Y);
        std::this_thread::sleep_for(400ms);
        // The name's input has the keyboard with "table_name" selected: typing replaces it.
        type_text(window, name);
        click(window, ADD_COLUMN_X, ADD_COLUMN_Y);
        key(window, "ctrl+a"); // the new column's name input has the keys
        type_text(window, "label");
        click(window, text_chip_x, TYPE_CHIP_Y);
        shot("4_create_table");
        click(window, OK_X, OK_Y);
        std::this_thread::sleep_for(1200ms);
        shot("5_created");
    }
};

TEST_P(DbJourney, NewTableMakesAPostgresTableThatPsqlSees)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "pg";
    const std::string table
        = "journey_" + std::string(GetParam()) + "_" + std::to_string(::getpid());
    psql(port, "drop table if exists " + table);
    struct Drop {
        std::string port, table;
        ~Drop() { psql(port, "drop table if exists " + table); }
    } drop { port, table };

    auto window = open_postgres(port, password);
    ASSERT_FALSE(window.empty());
    shot("2_connected");
    new_table(window, table, PG_TEXT_CHIP_X);
    EXPECT_TRUE(eventually([&] {
        return psql(port,
                   "select string_agg(column_name || ' ' || data_type, ', ' order by "
                   "ordinal_position) from information_schema.columns where table_name = '"
                       + table + "'")
            == "id bigint, label text";
    })) << psql(port, "\\d " + table);
    EXPECT_EQ(psql(port,
                  "select count(*) from information_schema.table_constraints where table_name = '"
                      + table + "' and constraint_type = 'PRIMARY KEY'"),
        "1");
    // The tree lists the new table at once: it opened in a tab of its own, named after it.
    EXPECT_TRUE(instance_->wait_for_err("table structure applied: 1 statements", 5s))
        << instance_->err();
    expect_exit_by(window, "ctrl+shift+q");
}

// A login without a database of its own name, the Database field left blank: Test connection
// passes and the tab opens on the server's "postgres" database, where psql finds its session.
TEST_P(DbJourney, ABlankDatabaseFieldOpensThePostgresDatabase)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "blank_database";
    ASSERT_EQ(psql(port, "select count(*) from pg_database where datname = 'app'"), "0");
    auto window = create_vault();
    add_connection(window, "postg", { "No database", "127.0.0.1", port, "", "app", password }, [&] {
        click(window, TEST_CONNECTION_X, FOOTER_Y);
        EXPECT_TRUE(eventually([&] { return form_says(true); }, 15s)) << instance_->err();
        shot("1_tested");
    });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    shot("2_connected");
    EXPECT_TRUE(eventually([&] {
        return psql(port,
                   "select count(*) > 0 from pg_stat_activity where usename = 'app' and "
                   "datname = 'postgres' and application_name like 'torvane/%'")
            == "t";
    }));
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(DbJourney, NewTableMakesASqliteTableThatSqlite3Sees)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    name_ = "sqlite";
    const auto file = dir_ / "shop.db";
    sqlite(file, "create table seed(id integer primary key);");
    auto window = create_vault();
    add_connection(window, "sqlite", { "Shop file", file.string() });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);
    shot("2_connected");
    new_table(window, "gadgets", SQLITE_TEXT_CHIP_X);
    EXPECT_TRUE(eventually([&] {
        return sqlite(file,
                   "select group_concat(name || ' ' || lower(type) || ' ' || pk, ', ') from "
                   "pragma_table_info('gadgets')")
            == "id integer 1, label text 0";
    })) << sqlite(file, ".schema");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(DbJourney, AConsoleOfFiveThousandLinesKeepsItsNumbersOnTheirLines)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "console";
    auto window = open_postgres(port, password);
    ASSERT_FALSE(window.empty());

    // 5,000 lines pasted into a new console, as a user pastes a script.
    const std::string marker = std::to_string(::getpid()) + GetParam();
    std::string script;
    for (int i = 1; i <= 5000; ++i)
        script += "select " + std::to_string(i) + " as n" + std::to_string(i) + ";\n";
    const fs::path pasted = dir_ / "script.sql";
    std::ofstream(pasted) << script;
    ASSERT_EQ(
        sh(x("xclip -selection clipboard -i " + quoted(pasted.string()) + " >/dev/null")).first, 0);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    key(window, "ctrl+a");
    key(window, "ctrl+v");
    std::this_thread::sleep_for(1500ms);
    shot("2_pasted_end");
    ASSERT_EQ(
        sh(x("xdotool mousemove --window " + window + " 600 288 click --repeat 40 --delay 20 4"))
            .first,
        0);
    shot("3_scrolled_up");
    ASSERT_EQ(
        sh(x("xdotool mousemove --window " + window + " 600 288 click --repeat 15 --delay 20 5"))
            .first,
        0);
    shot("4_scrolled_down");

    // Ctrl+Home, then a press right of the first line's end: the caret goes there, and the
    // statement typed after the line's own runs alone (the run and its outline cover the
    // statement at the caret, not its neighbour on the line).
    const std::string top = "journey_top_" + marker, end = "journey_end_" + marker;
    struct Drop {
        std::string port, top, end;
        ~Drop() { psql(port, "drop table if exists " + top + "; drop table if exists " + end); }
    } drop { port, top, end };
    key(window, "ctrl+Home");
    std::this_thread::sleep_for(300ms);
    shot("5_home");
    click(window, EDITOR_X, 172);
    type_text(window, " create table " + top + " (x int);");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    shot("6_ran_beside_the_first_line");
    auto exists = [&](const std::string& name) {
        return psql(port, "select count(*) from pg_tables where tablename = '" + name + "'") == "1";
    };
    EXPECT_TRUE(eventually([&] { return exists(top); }))
        << "the press beside the first line put the caret there";
    // Ctrl+End reaches the end of the text; a statement typed there runs alone.
    key(window, "ctrl+End");
    type_text(window, "create table " + end + " (x int);");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    shot("7_ran_at_the_end");
    EXPECT_TRUE(eventually([&] { return exists(end); })) << "the statement after Ctrl+End ran";
    expect_exit_by(window, "ctrl+shift+q");
}

/// The AWS command line client against the signature-checking S3 front, with its keys.
std::pair<int, std::string> aws_signed(const std::string& port, const std::string& access,
    const std::string& secret, const std::string& args)
{
    return sh("AWS_ACCESS_KEY_ID=" + access + " AWS_SECRET_ACCESS_KEY=" + secret
        + " AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE=/dev/null "
          "AWS_SHARED_CREDENTIALS_FILE=/dev/null aws --endpoint-url http://127.0.0.1:"
        + port + " " + args + " 2>&1");
}

// The S3 form's provider chip "MinIO" and its endpoint field; the Files view's tab, the right
// pane's first place card, and the left pane's rows.
constexpr int MINIO_X = 1067, PROVIDER_Y = 301, ENDPOINT_X = 1100, ENDPOINT_Y = 342;
constexpr int FILES_TAB_X = 105, FILES_TAB_Y = 21, PLACE_X = 900, FIRST_PLACE_Y = 233;
constexpr int LEFT_ROW_X = 60, FIRST_ROW_Y = 174, ROW_H = 28;

TEST_P(DbJourney, AnS3ConnectionTypedIntoTheFormSignsWithItsKeysAndTakesAnUpload)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_S3_SIGNED_PORT");
    TORVANE_SERVER_ENV(access, "TEST_S3_SIGNED_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_S3_SIGNED_SECRET_KEY");
    display_ = display;
    name_ = "s3";
    extra_env_["TORVANE_LOG"] = "info,tarvo_ui::view::vault::sftp=debug";
    const std::string bucket
        = "journey-" + std::string(GetParam()) + "-" + std::to_string(::getpid());
    const auto made = aws_signed(port, access, secret, "s3 mb s3://" + bucket);
    ASSERT_EQ(made.first, 0) << made.second;
    const auto work = dir_ / "work";
    fs::create_directories(work);
    const std::string body = "typed keys sign this upload (" + bucket + ")";
    std::ofstream(work / "upload-me.txt") << body;

    auto window = create_vault();
    key(window, "ctrl+2");
    click(window, NEW_DATABASE_X, NEW_DATABASE_Y);
    type_text(window, "s3");
    key(window, "Return");
    std::this_thread::sleep_for(300ms);
    key(window, "Tab");
    type_text(window, "Signed store");
    // The store is no AWS one: MinIO shows the endpoint field; the bucket is left blank.
    click(window, MINIO_X, PROVIDER_Y);
    click(window, ENDPOINT_X, ENDPOINT_Y);
    type_text(window, "http://127.0.0.1:" + port);
    key(window, "Tab");
    key(window, "Tab");
    type_text(window, access);
    key(window, "Tab");
    type_text(window, secret);
    click(window, TEST_CONNECTION_X, FOOTER_Y);
    std::this_thread::sleep_for(1500ms);
    shot("1_tested");
    click(window, SAVE_X, FOOTER_Y);
    std::this_thread::sleep_for(500ms);

    // The Files view's right pane offers the saved store; its buckets list through the front,
    // which answers only requests signed with the typed keys.
    click(window, FILES_TAB_X, FILES_TAB_Y);
    std::this_thread::sleep_for(800ms);
    shot("2_picker");
    click(window, PLACE_X, FIRST_PLACE_Y);
    ASSERT_TRUE(instance_->wait_for_err("s3 pane lists \"\" (", 20s)) << instance_->err();
    // The pane's filter finds the bucket among the store's others; Down and Enter open it.
    key(window, "ctrl+f");
    type_text(window, bucket);
    key(window, "Down");
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("s3 pane lists \"" + bucket + "/\" (0 entries", 20s))
        << instance_->err();
    // The left pane goes to the work folder by its path; its file is picked and F5 sends it up.
    click(window, LEFT_ROW_X, 600);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type_text(window, work.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + work.string(), 10s)) << instance_->err();
    click(window, LEFT_ROW_X, FIRST_ROW_Y + ROW_H);
    key(window, "F5");
    std::pair<int, std::string> back;
    EXPECT_TRUE(eventually([&] {
        back = aws_signed(port, access, secret, "s3 cp s3://" + bucket + "/upload-me.txt -");
        return back.first == 0;
    })) << back.second
        << instance_->err();
    EXPECT_EQ(back.second, body);
    shot("3_uploaded");
    expect_exit_by(window, "ctrl+shift+q");
}

// Texts typed into the tab's fields before the window theme is switched in Settings stay
// readable in the other theme when the user comes back to the tab.
TEST_P(DbJourney, TheTabsFieldsFollowAThemeSwitchedWhileItIsOpen)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    name_ = "switch";
    const auto file = dir_ / "shop.db";
    sqlite(file, "create table seed(id integer primary key); insert into seed values (1), (2);");
    auto window = create_vault();
    add_connection(window, "sqlite", { "Shop file", file.string() });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);
    click(window, WHERE_X, FIELDS_Y);
    type_text(window, "id > 0");
    click(window, TREE_FILTER_X, TREE_FILTER_Y);
    type_text(window, "se");
    shot("2_typed");
    // The title strip's appearance button opens Settings' Appearance page; its Theme segments
    // switch to the other theme; the tab's entry in the strip goes back to the tab.
    click(window, APPEARANCE_X, STRIP_Y);
    std::this_thread::sleep_for(600ms);
    shot("3_settings");
    click(window, GetParam() == std::string("dark") ? LIGHT_X : DARK_X, THEME_Y);
    std::this_thread::sleep_for(400ms);
    click(window, TAB_X, STRIP_Y);
    std::this_thread::sleep_for(600ms);
    shot("4_switched");
    // The typed texts stand out from their field's ground in the new theme: the WHERE field's
    // "id > 0" and the tree filter's "se".
    const Screen screen = grab_screen();
    auto luma = [](std::uint32_t c) {
        return (299 * int(c >> 16) + 587 * int((c >> 8) & 0xff) + 114 * int(c & 0xff)) / 1000;
    };
    auto contrast = [&](int x0, int x1, int y0, int y1, int ground_x, int ground_y) {
        const int ground = luma(screen.at(ground_x, ground_y));
        int most = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                most = std::max(most, std::abs(luma(screen.at(x, y)) - ground));
        return most;
    };
    EXPECT_GT(contrast(336, 380, 172, 186, 520, 179), 120) << "the WHERE text";
    EXPECT_GT(contrast(40, 60, 133, 147, 200, 140), 120) << "the tree filter's text";
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, DbJourney, ::testing::Values("dark", "light"),
    [](const auto& theme) { return std::string(theme.param); });

} // namespace
