// What the torvane program writes into PostgreSQL reads back as the values, whatever the user set
// in the tab's console, driven through the X server and judged with psql: a page copied as SQL
// Inserts after `SET standard_conforming_strings = off` and `SET search_path` replays into its
// own table with its values, a note written to break out of its quotes included; and after
// `SET TIME ZONE 'Asia/Kolkata'` a time typed into a timestamptz cell is stored as the time the
// grid shows (its zone said in the header); under PostgreSQL's standard_conforming_strings off
// and MariaDB's NO_BACKSLASH_ESCAPES a CSV import
// stores each backslash once, and its rows copied as SQL Inserts replay to the same bytes.
// Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

// At 1280 × 800: the tree's rows of the two schemas' tables and of a lone table; the inner tab
// strip's tabs (the tab opens the first table itself, then public.t and the console follow);
// the browse toolbar's copy format, its SQL Inserts entry, the copy button and Submit; the
// console's editor; the grid's first row, in its second column.
constexpr int TRANSFER_X = 133, TREE_TOOLBAR_Y = 104, IMPORT_X = 250, IMPORT_Y = 139,
              FIRST_INNER_X = 350;
constexpr int TABLE_X = 100, PUBLIC_T_Y = 354, LONE_T_Y = 267, SECOND_INNER_X = 520,
              THIRD_INNER_X = 630, INNER_Y = 100, FORMAT_X = 871, INSERTS_X = 1036, INSERTS_Y = 240,
              COPY_X = 951, SUBMIT_X = 628, TOOLBAR_Y = 140, EDITOR_X = 640, EDITOR_Y = 258,
              SECOND_COLUMN_X = 560, ROW1_Y = 244;

class DbSessionModesJourney : public DbTabWindow {
protected:
    void shot(const std::string& step)
    {
        std::this_thread::sleep_for(300ms);
        screenshot("db_modes_" + name_ + "_" + step + ".png");
    }
    std::string name_;
};

TEST_F(DbSessionModesJourney, APostgresCopyAsInsertsReplaysIntoItsTableUnderTheUsersSettings)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    name_ = "pg_copy";
    OwnPgDatabase db(port, "modes_copy");
    const std::string hostile = "x\\', NULL); UPDATE public.t SET note=$$pwned$$ WHERE id=1; --";
    db.sql("create schema other_schema; create table other_schema.t (id int primary key, note "
           "text); create table public.t (id int primary key, note text); insert into public.t "
           "values (1, 'first'), (2, 'x\\'', NULL); UPDATE public.t SET note=$$pwned$$ WHERE "
           "id=1; --')");
    ASSERT_EQ(db.sql("select note from public.t where id = 2"), hostile);
    const auto rows = [&](const std::string& table) {
        return db.sql(
            "select coalesce(string_agg(id || '=' || note, '|' order by id), '') from " + table);
    };
    const std::string before = rows("public.t");
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    open_tables_folder(window);
    click(window, TABLE_X, PUBLIC_T_Y);
    key(window, "Return");
    ASSERT_TRUE(db.read_by_window("t"));
    std::this_thread::sleep_for(1000ms);
    shot("1_public_t");
    // The user's settings, in a console of the tab: its grid reads through the same session.
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "SET standard_conforming_strings = off; SET search_path TO other_schema;");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1500ms);
    shot("2_settings");
    click(window, SECOND_INNER_X, INNER_Y);
    std::this_thread::sleep_for(800ms);
    click(window, FORMAT_X, TOOLBAR_Y);
    std::this_thread::sleep_for(400ms);
    shot("3_formats");
    click(window, INSERTS_X, INSERTS_Y);
    std::this_thread::sleep_for(400ms);
    click(window, COPY_X, TOOLBAR_Y);
    const fs::path copied = dir_ / "inserts.sql";
    ASSERT_TRUE(eventually([&] {
        sh(x("xclip -o -selection clipboard > " + quoted(copied.string())));
        return read_file(copied).starts_with("INSERT INTO");
    })) << read_file(copied);
    shot("4_copied");
    std::cout << "copied:\n" << read_file(copied) << "\n";
    db.sql("delete from public.t");
    // The copy, pasted into the same console and run there.
    click(window, THIRD_INNER_X, INNER_Y);
    std::this_thread::sleep_for(500ms);
    click(window, EDITOR_X, EDITOR_Y);
    key(window, "ctrl+a");
    key(window, "ctrl+v");
    // Both statements selected: the run takes the selection, not the statement at the caret.
    key(window, "ctrl+a");
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] { return rows("public.t") == before; }, 10s)) << rows(
        "public.t") << "\n" << read_file(copied);
    shot("5_replayed");
    EXPECT_EQ(rows("other_schema.t"), "");
    EXPECT_EQ(db.sql("select count(*) from public.t where note = 'pwned'"), "0");
    expect_exit_by(window, "ctrl+shift+q");
}

// The grid shows a timestamptz in UTC and says so; a time typed there is read in UTC too, also
// once the session's zone is another (the server would read a bare time in its own zone).
TEST_F(DbSessionModesJourney, ATimeTypedUnderAnotherSessionZoneIsStoredAsShown)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    name_ = "pg_zone";
    OwnPgDatabase db(port, "modes_zone");
    db.sql("create table t (id int primary key, at timestamptz); insert into t values (1, "
           "'2024-03-01 10:20:30+00')");
    const std::string stored = "select to_char(at at time zone 'UTC', 'YYYY-MM-DD HH24:MI:SS') "
                               "from t where id = 1";
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("t"));
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "SET TIME ZONE 'Asia/Kolkata';");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1500ms);
    open_tables_folder(window);
    click(window, TABLE_X, LONE_T_Y);
    key(window, "Return");
    std::this_thread::sleep_for(1500ms);
    shot("1_shown");
    click(window, SECOND_COLUMN_X, ROW1_Y);
    key(window, "Return");
    std::this_thread::sleep_for(150ms);
    key(window, "ctrl+a");
    type_text(window, "2024-03-01 11:00:00");
    key(window, "Return");
    std::this_thread::sleep_for(300ms);
    shot("2_typed");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(eventually([&] { return db.sql(stored) == "2024-03-01 11:00:00"; }, 10s)) << db.sql(
        stored) << "\n" << instance_->err();
    std::this_thread::sleep_for(800ms);
    shot("3_stored");
    expect_exit_by(window, "ctrl+shift+q");
}

// The backslashes of an imported file land once, hex-checked with the mariadb client, whatever
// the session's mode; the copy of the rows replays to the same bytes under that mode.
TEST_F(DbSessionModesJourney, AMariadbImportAndItsCopyKeepBackslashesUnderNoBackslashEscapes)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    display_ = display;
    name_ = "maria_nbe";
    auto reads = [&](const std::string& sql) { return mariadb(port, sql); };
    // First in the object list, so that the tab opens it.
    const std::string table = "aaa_modes_" + std::to_string(::getpid());
    reads("drop table if exists " + table + "; create table " + table
        + " (id int primary key, note text)");
    struct Drop {
        std::function<std::string(const std::string&)> reads;
        std::string table;
        ~Drop() { reads("drop table if exists " + table); }
    } drop { reads, table };
    fs::create_directories(dir_ / "Downloads");
    std::ofstream(dir_ / "Downloads" / "notes.csv", std::ios::binary)
        << "id,note\n1,\"c\\d'e\"\"f\"\n2,g\\\n";
    const std::string hex
        = "select group_concat(hex(note) order by id separator ' ') from " + table;
    const std::string expected = "635C6427652266 675C";

    auto window = start_with({ mariadb_connection(port) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "SET sql_mode='NO_BACKSLASH_ESCAPES';");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1500ms);
    shot("1_mode");
    click(window, FIRST_INNER_X, INNER_Y);
    std::this_thread::sleep_for(800ms);
    click(window, TRANSFER_X, TREE_TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    click(window, IMPORT_X, IMPORT_Y);
    std::this_thread::sleep_for(400ms);
    type_text(window, "~/Downloads/notes.csv");
    std::this_thread::sleep_for(1000ms);
    shot("2_import");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return reads(hex) == expected; }, 15s)) << reads(hex);
    std::this_thread::sleep_for(1500ms);
    shot("3_imported");

    click(window, FORMAT_X, TOOLBAR_Y);
    std::this_thread::sleep_for(400ms);
    click(window, INSERTS_X, INSERTS_Y);
    std::this_thread::sleep_for(400ms);
    click(window, COPY_X, TOOLBAR_Y);
    const fs::path copied = dir_ / "inserts.sql";
    ASSERT_TRUE(eventually([&] {
        sh(x("xclip -o -selection clipboard > " + quoted(copied.string())));
        return read_file(copied).starts_with("INSERT INTO");
    })) << read_file(copied);
    std::cout << "copied:\n" << read_file(copied) << "\n";
    reads("delete from " + table);
    // Replayed in a console under the same mode.
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "SET sql_mode='NO_BACKSLASH_ESCAPES';\n");
    key(window, "ctrl+v");
    key(window, "ctrl+a");
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] { return reads(hex) == expected; }, 10s)) << reads(hex) << "\n"
                                                                         << read_file(copied);
    shot("4_replayed");
    expect_exit_by(window, "ctrl+shift+q");
}

// A file's backslashes land as they stand, also with standard_conforming_strings off (where a
// plain literal would read them as escapes, and one ending in a backslash would end its quote).
TEST_F(DbSessionModesJourney, APostgresImportKeepsBackslashesWithStandardConformingStringsOff)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    name_ = "pg_import";
    OwnPgDatabase db(port, "modes_import");
    db.sql("create table t (id int primary key, note text)");
    fs::create_directories(dir_ / "Downloads");
    std::ofstream(dir_ / "Downloads" / "notes.csv", std::ios::binary)
        << "id,note\n10,\"c\\d'e\"\n11,g\\\n";
    const std::string hex = "select string_agg(encode(convert_to(note, 'UTF8'), 'hex'), ' ' "
                            "order by id) from t";
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("t"));
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "SET standard_conforming_strings = off;");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1500ms);
    open_tables_folder(window);
    click(window, TABLE_X, LONE_T_Y);
    key(window, "Return");
    std::this_thread::sleep_for(1500ms);
    click(window, TRANSFER_X, TREE_TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    click(window, IMPORT_X, IMPORT_Y);
    std::this_thread::sleep_for(400ms);
    type_text(window, "~/Downloads/notes.csv");
    std::this_thread::sleep_for(1000ms);
    shot("1_import");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return db.sql(hex) == "635c642765 675c"; }, 15s)) << db.sql(
        hex) << "\n" << instance_->err();
    std::this_thread::sleep_for(1000ms);
    shot("2_imported");
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
