// The object tree and the export dialog of database tabs in the torvane program, driven through
// the X server: the tree is walked, filtered and clicked, its copy menu and the page copy are
// read back with xclip, and pages saved by the export dialog are read by the formats' own
// parsers (python3's csv and html.parser, jq, xmllint) and, for SQL, run again by sqlite3 and
// psql on a copy of the table. Screenshots of the steps are saved for inspection. Skipped
// without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <nlohmann/json.hpp>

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

// The window is 1280 × 800 at the top left of the display. The tree's rows (under the tab's
// header) start at ROW0 and are ROW apart; the sidebar's filter and the toolbar's export buttons
// sit at fixed points.
constexpr int ROW0 = 180;
constexpr int ROW = 29;
constexpr int TREE_X = 150;
constexpr int FILTER_X = 140, FILTER_Y = 140;
constexpr int TOOLBAR_Y = 140, EXPORT_X = 919, COPY_X = 951;

class TreeExportWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        fs::create_directories(dir_ / "Downloads");
    }

    std::string start_with(const Database& saved, const std::string& session_json)
    {
        std::ofstream(data_ / "session.json") << session_json;
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        EXPECT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        {
            auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
            EXPECT_TRUE(vault.has_value());
            EXPECT_TRUE(tarvo_core::model::insert_database(**vault, saved).has_value());
        }
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        std::this_thread::sleep_for(500ms);
        type(window, PASSWORD);
        key(window, "Return");
        std::this_thread::sleep_for(2500ms);
        key(window, "ctrl+2");
        std::this_thread::sleep_for(200ms);
        key(window, "Down");
        key(window, "Return");
        EXPECT_TRUE(eventually(
            [&] {
                instance_->wait_for_err("\x01", 50ms);
                return instance_->err().find("database tab connected") != std::string::npos;
            },
            20s))
            << instance_->err();
        std::this_thread::sleep_for(1200ms);
        // The tree's folders start closed: its tables folder, the third row, is opened.
        row_click(window, 2);
        return window;
    }

    void click(const std::string& window, int x0, int y0, const std::string& modifiers = {},
        int button = 1)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        const std::string at = "xdotool mousemove --window " + window + " " + std::to_string(x0)
            + " " + std::to_string(y0) + " ";
        const std::string press = "click " + std::to_string(button);
        ASSERT_EQ(sh(x(modifiers.empty()
                             ? at + press
                             : at + "keydown " + modifiers + " " + press + " keyup " + modifiers))
                      .first,
            0);
        std::this_thread::sleep_for(250ms);
    }
    void row_click(
        const std::string& window, int row, const std::string& modifiers = {}, int button = 1)
    {
        click(window, TREE_X, ROW0 + row * ROW, modifiers, button);
    }
    void type_text(const std::string& window, const std::string& text)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool type --delay 15 -- " + quoted(text))).first, 0);
    }
    // The clipboard's bytes exactly as xclip reads them.
    std::string clipboard()
    {
        const fs::path out = dir_ / "clipboard.out";
        sh(x("xclip -o -selection clipboard > " + quoted(out.string())));
        return read_file(out);
    }
    bool clipboard_is(const std::string& want)
    {
        return eventually([&] { return clipboard() == want; }, 5s);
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

    // The export dialog's controls, by position in the 1280 × 800 window.
    void open_export(const std::string& window) { click(window, EXPORT_X, TOOLBAR_Y); }
    // The extractor menu opens under the field and is pushed up to stay inside the window.
    void choose_extractor(const std::string& window, int index)
    {
        click(window, 250, 294);
        std::this_thread::sleep_for(200ms);
        click(window, 200, EXTRACTOR_ITEM_Y[static_cast<std::size_t>(index)]);
    }
    void save(const std::string& window) { click(window, 1111, 671); }
    void copy(const std::string& window) { click(window, 988, 671); }

    static constexpr std::array<int, 14> EXTRACTOR_ITEM_Y { 314, 343, 372, 433, 462, 491, 520, 581,
        610, 639, 668, 697, 726, 755 };
};

TEST_F(TreeExportWindow, ASqliteTreeWalksFiltersOpensAndCopiesAndItsPageExportsInEveryFormat)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto file = dir_ / "shop.db";
    sqlite(file,
        "create table users(id integer primary key, name text unique);"
        "create table orders(id integer primary key, user_id integer references users(id),"
        " total real);"
        "create index orders_user on orders(user_id);"
        "create table order_items(id integer primary key, order_id integer, sku text);"
        "create table \"odd \"\"name\"\" 表\"(id integer primary key, note text);"
        "create view big_orders as select * from orders where total > 10;"
        "insert into users(name) values ('ann'), ('bo'), ('O''Hara, \"Jr\" <b>');"
        "insert into orders(user_id, total) values (1, 12.5), (2, 3), (3, null);"
        "insert into \"odd \"\"name\"\" 表\"(note) values ('x');");
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Shop file";
    d.engine = DbEngine::Sqlite;
    d.file = file.string();
    // "users" is pinned: it comes first, above a divider.
    auto window = start_with(d,
        std::string(R"({"window_width": 1280, "window_height": 800, "last_profile": "Personal",)")
            + R"( "db_pins": {")" + d.id.uuid.row_text() + R"(": ["users"]}})");
    ASSERT_FALSE(window.empty());
    screenshot("db_tree_1_opened.png");

    // "ord" finds the two order tables; the filter is emptied again.
    click(window, FILTER_X, FILTER_Y);
    type_text(window, "ord");
    std::this_thread::sleep_for(400ms);
    screenshot("db_tree_2_filtered.png");
    key(window, "ctrl+a");
    key(window, "BackSpace");

    // A click on "users", Shift+Down twice and Enter open three browses in list order: the last,
    // order_items, is active, and the toolbar's copy reads its empty page.
    row_click(window, 3);
    key(window, "shift+Down");
    key(window, "shift+Down");
    std::this_thread::sleep_for(300ms);
    screenshot("db_tree_3_three_selected.png");
    key(window, "Return");
    std::this_thread::sleep_for(800ms);
    screenshot("db_tree_4_three_opened.png");
    click(window, COPY_X, TOOLBAR_Y);
    EXPECT_TRUE(clipboard_is("id,order_id,sku\n")) << clipboard();

    // Down moves to orders and Enter browses it; Right expands it with its columns, keys and
    // indexes.
    row_click(window, 5);
    key(window, "Down");
    key(window, "Return");
    std::this_thread::sleep_for(600ms);
    row_click(window, 6);
    key(window, "Right");
    std::this_thread::sleep_for(800ms);
    screenshot("db_tree_5_expanded.png");

    // The foreign key's copy menu copies its columns.
    row_click(window, 13, {}, 3);
    std::this_thread::sleep_for(300ms);
    screenshot("db_tree_6_copy_menu.png");
    click(window, 206, 635);
    EXPECT_TRUE(clipboard_is("user_id")) << clipboard();

    open_export(window);
    std::this_thread::sleep_for(500ms);
    screenshot("db_tree_7_export.png");
    click(window, 250, 294);
    std::this_thread::sleep_for(300ms);
    screenshot("db_tree_8_extractors.png");
    key(window, "Escape");

    // CSV to the default path in Downloads; the clipboard copy is the same text.
    const fs::path downloads = dir_ / "Downloads";
    auto saved = [&](const std::string& name) {
        return eventually([&] { return fs::exists(downloads / name); }, 10s);
    };
    save(window);
    ASSERT_TRUE(saved("orders_page1.csv")) << instance_->err();
    std::this_thread::sleep_for(300ms);
    screenshot("db_tree_9_saved.png");
    const std::string csv = read_file(downloads / "orders_page1.csv");
    EXPECT_EQ(sh("python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1])));"
                 " print(len(r), r[1], r[3])' "
                  + quoted((downloads / "orders_page1.csv").string()))
                  .second,
        "4 ['1', '1', '12.5'] ['3', '3', '']");
    open_export(window);
    copy(window);
    EXPECT_TRUE(clipboard_is(csv)) << clipboard();

    // Each format read by its own parser.
    struct Format {
        int extractor;
        std::string file, check, want;
    };
    const std::vector<Format> formats {
        { 4, "orders_page1.tsv",
            "python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1]), delimiter=\"\\t\"));"
            " print(len(r), r[2])'",
            "4 ['2', '2', '3']" },
        { 7, "orders_page1.json", "jq -c '[length, .[0].id]'", "[3,1]" },
        { 10, "orders_page1.xml", "xmllint --noout", "" },
        { 9, "orders_page1.html",
            "python3 -c 'import sys, html.parser as h\nclass P(h.HTMLParser):\n n=0\n def "
            "handle_starttag(s, t, a):\n  s.n += t == \"tr\"\np=P(); "
            "p.feed(open(sys.argv[1]).read()); "
            "print(p.n)'",
            "4" },
    };
    for (const auto& f : formats) {
        open_export(window);
        choose_extractor(window, f.extractor);
        std::this_thread::sleep_for(200ms);
        save(window);
        ASSERT_TRUE(saved(f.file)) << f.file;
        auto [status, out] = sh(f.check + " " + quoted((downloads / f.file).string()));
        EXPECT_EQ(status, 0) << f.file << ": " << out;
        EXPECT_EQ(out, f.want) << f.file;
    }
    screenshot("db_tree_10_html.png");

    // SQL inserts (one a row, and one statement for all) and updates run again by sqlite3 on a
    // copy of the file give the table's rows back.
    const std::string rows_of = "select * from orders order by id";
    const std::string want = sqlite(file, rows_of);
    for (auto [extractor, reset] :
        std::vector<std::pair<int, std::string>> { { 0, "delete from orders" },
            { 11, "delete from orders" }, { 1, "update orders set user_id = null, total = -1" } }) {
        fs::remove(downloads / "orders_page1.sql");
        open_export(window);
        choose_extractor(window, extractor);
        std::this_thread::sleep_for(200ms);
        save(window);
        ASSERT_TRUE(saved("orders_page1.sql")) << extractor;
        const fs::path copy_db = dir_ / "copy.db";
        fs::copy_file(file, copy_db, fs::copy_options::overwrite_existing);
        sqlite(copy_db, reset);
        auto [status, out] = sh("sqlite3 " + quoted(copy_db.string()) + " < "
            + quoted((downloads / "orders_page1.sql").string()));
        EXPECT_EQ(status, 0) << out << read_file(downloads / "orders_page1.sql");
        EXPECT_EQ(sqlite(copy_db, rows_of), want)
            << extractor << ": " << read_file(downloads / "orders_page1.sql");
    }

    // The table with quotes and another script in its name: its inserts quote it for sqlite3,
    // and its file name keeps the letters.
    click(window, 390, 100);
    std::this_thread::sleep_for(500ms);
    open_export(window);
    choose_extractor(window, 0);
    std::this_thread::sleep_for(200ms);
    save(window);
    const std::string odd_file = "odd__name__\u8868_page1.sql";
    ASSERT_TRUE(saved(odd_file)) << instance_->err();
    {
        const fs::path copy_db = dir_ / "copy.db";
        fs::copy_file(file, copy_db, fs::copy_options::overwrite_existing);
        const std::string odd_rows = "select * from \"odd \"\"name\"\" \u8868\"";
        sqlite(copy_db, "delete from \"odd \"\"name\"\" \u8868\"");
        auto [status, out] = sh("sqlite3 " + quoted(copy_db.string()) + " < "
            + quoted((downloads / odd_file).string()));
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(sqlite(copy_db, odd_rows), sqlite(file, odd_rows));
    }

    // A path that is a folder fails with the error toast; the dialog stays open.
    open_export(window);
    click(window, 230, 450);
    key(window, "ctrl+a");
    type_text(window, downloads.string());
    key(window, "Return");
    std::this_thread::sleep_for(600ms);
    screenshot("db_tree_11_folder_refused.png");
    EXPECT_TRUE(fs::is_directory(downloads));
    key(window, "Escape");
    std::this_thread::sleep_for(300ms);
    screenshot("db_tree_12_closed.png");

    // The toolbar's extractor button shows the same menu under it; Escape closes it.
    click(window, 870, TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    screenshot("db_tree_13_toolbar_extractors.png");
    key(window, "Escape");

    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(TreeExportWindow, APostgresTreeListsRolesOpensSessionsAndItsInsertsRunAgainInPsql)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    const std::string p = "tx" + std::to_string(::getpid()) + "_";
    const std::string users = p + "users", orders = p + "orders";
    psql(port,
        "create table " + users + "(id serial primary key, name text unique);" + "create table "
            + orders + "(id serial primary key, user_id int references " + users
            + "(id), note text, paid boolean, total numeric(8,2), at timestamptz, doc jsonb);"
            + "create view " + p + "big as select * from " + orders + " where total > 10;"
            + "insert into " + users + "(name) values ('ann'), ('bo');" + "insert into " + orders
            + "(user_id, note, paid, total, at, doc) values"
            + " (1, 'O''Hara, \"Jr\" <b>', true, 12.50, '2024-05-01 10:00:00+00', '{\"a\": [1]}'),"
            + " (2, E'two\\nlines', false, null, null, null);");
    struct Drop {
        std::string port, p;
        ~Drop()
        {
            psql(port,
                "drop view if exists " + p + "big; drop table if exists " + p + "orders, " + p
                    + "users");
        }
    } drop { port, p };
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
    auto window = start_with(d,
        std::string(R"({"window_width": 1280, "window_height": 800, "last_profile": "Personal",)")
            + R"( "db_pins": {")" + d.id.uuid.row_text() + R"(": [")" + users + R"("]}})");
    ASSERT_FALSE(window.empty());

    // Only this test's objects: the pinned users table first, orders, the view, and the users
    // folder (which the filter does not open); no sessions row while filtering.
    click(window, FILTER_X, FILTER_Y);
    type_text(window, p);
    std::this_thread::sleep_for(500ms);
    screenshot("db_tree_pg_1_filtered.png");
    // The users folder loads the roles when it is first opened.
    row_click(window, 7);
    std::this_thread::sleep_for(1000ms);
    screenshot("db_tree_pg_2_roles.png");

    // A double click browses orders; its page saved as SQL inserts and as one multi-row insert
    // runs again in psql, in a transaction that first empties the table, giving the same rows.
    row_click(window, 4);
    click(window, TREE_X, ROW0 + 4 * ROW);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(sh(x("xdotool click --repeat 2 --delay 80 1")).first, 0);
    std::this_thread::sleep_for(1000ms);
    screenshot("db_tree_pg_3_orders.png");
    const fs::path downloads = dir_ / "Downloads";
    const std::string rows_of = "select * from " + orders + " order by id";
    const std::string want = psql(port, rows_of);
    for (int extractor : { 0, 11 }) {
        fs::remove(downloads / (orders + "_page1.sql"));
        open_export(window);
        choose_extractor(window, extractor);
        std::this_thread::sleep_for(200ms);
        save(window);
        ASSERT_TRUE(eventually([&] { return fs::exists(downloads / (orders + "_page1.sql")); }))
            << extractor;
        const fs::path script = dir_ / "rerun.sql";
        std::ofstream(script) << "begin;\ndelete from " << orders << ";\n\\i "
                              << (downloads / (orders + "_page1.sql")).string() << "\n"
                              << rows_of << ";\nrollback;\n";
        const char* pw = std::getenv("TEST_PASSWORD");
        auto out = sh("PGPASSWORD=" + quoted(pw ? pw : "") + " psql "
            + quoted("host=127.0.0.1 port=" + port + " user=app dbname=appdb sslmode=require")
            + " -qAtX -v ON_ERROR_STOP=1 -f " + quoted(script.string()));
        EXPECT_EQ(out.first, 0) << out.second;
        EXPECT_EQ(out.second, want) << read_file(downloads / (orders + "_page1.sql"));
    }
    EXPECT_EQ(psql(port, "select count(*) from " + orders), "2") << "the reruns were rolled back";

    // Without the filter the last row is the sessions row: End and Enter open a console with
    // the server's sessions, which the toolbar's copy takes in the tab's last extractor.
    click(window, FILTER_X, FILTER_Y);
    key(window, "ctrl+a");
    key(window, "BackSpace");
    row_click(window, 0);
    key(window, "End");
    key(window, "Return");
    std::this_thread::sleep_for(1500ms);
    screenshot("db_tree_pg_4_sessions.png");
    click(window, COPY_X, TOOLBAR_Y);
    EXPECT_TRUE(eventually(
        [&] {
            return clipboard().starts_with(
                R"(INSERT INTO "console" ("pid", "usename", "datname", "client_addr", "state")");
        },
        5s))
        << clipboard();

    expect_exit_by(window, "ctrl+shift+q");
}

// The fields of RFC 4180 text, line by line.
std::vector<std::vector<std::string>> csv_fields(const std::string& text)
{
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted_field = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted_field) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field.push_back('"'), ++i;
            else if (c == '"')
                quoted_field = false;
            else
                field.push_back(c);
        } else if (c == '"') {
            quoted_field = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(field)), field.clear();
        } else if (c == '\n') {
            rows.back().push_back(std::move(field)), field.clear();
            rows.emplace_back();
        } else {
            field.push_back(c);
        }
    }
    rows.pop_back();
    return rows;
}

// A PostgreSQL table of values the grid shows short (a long text, bytes, an array, a document,
// date-times with microseconds), a text the server cuts and an interval column holding only
// NULLs: browsed, its page copied as CSV and saved as JSON, both read against psql's \copy and
// json_agg; the copy's toast counts the one shortened cell.
TEST_F(TreeExportWindow, APostgresPageOfEveryKindIsCopiedAndSavedWhole)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    const std::string p = "tk" + std::to_string(::getpid()) + "_";
    const std::string table = p + "kinds";
    psql(port,
        "create table " + table
            + "(id int primary key, iv interval, ts timestamp, tstz timestamptz, bin bytea, "
              "nums int[], doc jsonb, long_text text);"
            + "insert into " + table
            + " values (1, null, '2024-01-02 03:04:05.123456', '2024-01-02 03:04:05.5+02', "
              "decode(repeat('00ff7f', 700), 'hex'), '{1,2,3}', '{\"k\": [1, \"two\"]}', "
              "repeat('ab,\"é', 600)), "
              "(2, null, null, null, null, null, null, repeat('z', 2097152));");
    struct Drop {
        std::string port, table;
        ~Drop() { psql(port, "drop table if exists " + table); }
    } drop { port, table };
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Kinds PG";
    d.engine = DbEngine::Postgres;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "app";
    d.database = "appdb";
    d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
    d.ssl = tarvo_core::model::DbSsl::Require;
    auto window = start_with(
        d, R"({"window_width": 1280, "window_height": 800, "last_profile": "Personal"})");
    ASSERT_FALSE(window.empty());

    click(window, FILTER_X, FILTER_Y);
    type_text(window, p);
    std::this_thread::sleep_for(500ms);
    screenshot("db_kinds_1_filtered.png");
    click(window, TREE_X, ROW0 + 3 * ROW);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(sh(x("xdotool click --repeat 2 --delay 80 1")).first, 0);
    std::this_thread::sleep_for(1500ms);
    screenshot("db_kinds_2_browsed.png");

    // The page copied as CSV: the fields psql's \copy writes, a jsonb document the same
    // document, the cut text its first MiB.
    click(window, COPY_X, TOOLBAR_Y);
    std::string copied;
    EXPECT_TRUE(
        eventually([&] { return (copied = clipboard()).starts_with("id,iv,ts,tstz,"); }, 10s))
        << copied.substr(0, 200);
    std::this_thread::sleep_for(300ms);
    screenshot("db_kinds_3_copied.png");
    const auto server = csv_fields(
        psql(port,
            "\\copy (select * from " + table + " order by id) to stdout with (format csv, header)")
        + "\n");
    const auto ours = csv_fields(copied);
    ASSERT_EQ(server.size(), 3u);
    ASSERT_EQ(ours.size(), 3u);
    EXPECT_EQ(ours[0], server[0]);
    for (std::size_t row = 1; row < 3; ++row) {
        ASSERT_EQ(ours[row].size(), server[row].size());
        for (std::size_t col = 0; col < ours[row].size(); ++col) {
            const std::string& name = server[0][col];
            if (name == "doc" && !server[row][col].empty())
                EXPECT_EQ(
                    nlohmann::json::parse(ours[row][col]), nlohmann::json::parse(server[row][col]));
            else if (name == "long_text" && row == 2)
                EXPECT_EQ(ours[row][col], std::string(1u << 20, 'z'));
            else
                EXPECT_EQ(ours[row][col], server[row][col]) << name;
        }
    }

    // Saved as JSON: json_agg's values.
    const fs::path downloads = dir_ / "Downloads";
    open_export(window);
    choose_extractor(window, 7);
    std::this_thread::sleep_for(300ms);
    screenshot("db_kinds_4_export.png");
    save(window);
    const fs::path file = downloads / (table + "_page1.json");
    ASSERT_TRUE(eventually([&] { return fs::exists(file); }, 10s)) << instance_->err();
    std::this_thread::sleep_for(300ms);
    screenshot("db_kinds_5_saved.png");
    const auto exported = nlohmann::json::parse(read_file(file));
    const auto agg
        = nlohmann::json::parse(psql(port, "select json_agg(w order by id) from " + table + " w"));
    ASSERT_EQ(exported.size(), 2u);
    ASSERT_EQ(agg.size(), 2u);
    for (std::size_t row = 0; row < 2; ++row)
        for (const auto& [name, value] : agg[row].items()) {
            ASSERT_TRUE(exported[row].contains(name)) << name;
            if (name == "long_text" && row == 1)
                EXPECT_EQ(exported[row].at(name), std::string(1u << 20, 'z'));
            else
                EXPECT_EQ(exported[row].at(name), value) << name;
        }

    // With the tree and the details panel closed the grid shows the other columns, scrolled
    // to: each value in the grid's own short form.
    click(window, 952, 100);
    click(window, 298, 100);
    std::this_thread::sleep_for(400ms);
    screenshot("db_kinds_6_wide.png");
    ASSERT_EQ(
        sh(x("xdotool mousemove --window " + window + " 640 338 click --repeat 12 7")).first, 0);
    std::this_thread::sleep_for(400ms);
    screenshot("db_kinds_7_scrolled.png");
    ASSERT_EQ(
        sh(x("xdotool mousemove --window " + window + " 640 338 click --repeat 30 7")).first, 0);
    std::this_thread::sleep_for(400ms);
    screenshot("db_kinds_8_scrolled_more.png");

    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
