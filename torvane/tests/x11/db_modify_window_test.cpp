// The table structure editor in the torvane program, driven through the X server on the
// PostgreSQL test server and on a SQLite file: a table with hostile column names is opened from
// the tree, a column is retyped and renamed, one is added with a default, a unique index is added
// and a column removed; Copy SQL is read back with xclip and compared with the server's own log
// of the DDL it ran (PostgreSQL's log_statement), and the catalogue before and after differs by
// exactly that change while the kept rows and the other table stay as they were. A refused
// retype leaves the table whole. Screenshots of the steps are saved for inspection. Skipped
// without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <regex>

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

// The window is 1280 × 800 at the top left of the display; the tree's rows (under the tab's
// header) start at ROW0 and are ROW apart. The editor's panel is 1060 × 720, centred: its toolbar,
// tree rows, form rows, preview and footer buttons sit at fixed points.
constexpr int ROW0 = 180, ROW = 29, TREE_X = 150;
/// "Modify table…" in a table row's context menu, below the press.
constexpr int MODIFY_ENTRY_DY = 156;
constexpr int FILTER_X = 140, FILTER_Y = 140;
constexpr int ADD_X = 133, REMOVE_X = 163, UP_X = 223, TOOL_Y = 105;
constexpr int MARIA_TABLE_ROW = 3, MARIA_DEFAULT_Y = 345;
/// The clauses that put s.p (moved up) and -d back in order after the added column.
const char* const MARIA_MOVE = "    modify column `s.p` text null after `s;--`,\n"
                               "    modify column `-d` varchar(20) null default 'd' after `s.p`;\n";
constexpr int EDITOR_X = 250, EDITOR_ROW0 = 144, EDITOR_ROW = 29; // row 0 is the table
// The Default input follows the type suggestions: two rows of them for PostgreSQL, one for SQLite.
constexpr int INPUT_X = 865, NAME_Y = 121, COLUMNS_Y = 165, TYPE_Y = 209;
constexpr int PG_DEFAULT_Y = 345, SQLITE_DEFAULT_Y = 317;
constexpr int UNIQUE_X = 660, UNIQUE_Y = 202; // the index form's check box label
constexpr int PANEL_FILTER_X = 1130, PANEL_FILTER_Y = 198;
// The side panel's Look tab, and in the Look panel the Paper card, the Production chip and the
// striped-rows switch.
constexpr int LOOK_TAB_X = 1101, PANEL_TAB_Y = 104;
constexpr int PAPER_X = 1197, PAPER_Y = 438, PRODUCTION_X = 1128, PRODUCTION_Y = 179;
constexpr int ZEBRA_X = 1235, ZEBRA_Y = 676;
constexpr int COPY_SQL_X = 1119, COPY_SQL_Y = 549, OK_X = 1131, FOOTER_Y = 731;

class ModifyWindow : public WindowTest {
protected:
    std::string start_with(const Database& saved)
    {
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1280, "window_height": 800, "last_profile": "Personal"})";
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
        click(window, TREE_X, ROW0 + 2 * ROW);
        return window;
    }

    /// The tree's context menu on the table row at `y`, then its "Modify table…" entry.
    void open_editor(const std::string& window, int y)
    {
        click(window, TREE_X, y, 3);
        std::this_thread::sleep_for(400ms);
        click(window, TREE_X + 40, y + MODIFY_ENTRY_DY);
    }
    void click(const std::string& window, int x0, int y0, int button = 1)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x0) + " "
                         + std::to_string(y0) + " click " + std::to_string(button)))
                      .first,
            0);
        std::this_thread::sleep_for(300ms);
    }
    void type_text(const std::string& window, const std::string& text)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool type --delay 15 -- " + quoted(text))).first, 0);
        std::this_thread::sleep_for(200ms);
    }
    // Replaces the text of the input at this point.
    void retype(const std::string& window, int x0, int y0, const std::string& text)
    {
        click(window, x0, y0);
        key(window, "ctrl+a");
        key(window, "BackSpace");
        type_text(window, text);
    }
    void editor_row(const std::string& window, int row)
    {
        click(window, EDITOR_X, EDITOR_ROW0 + row * EDITOR_ROW);
    }
    std::string clipboard()
    {
        const fs::path out = dir_ / "clipboard.out";
        sh(x("xclip -o -selection clipboard > " + quoted(out.string())));
        return read_file(out);
    }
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
    bool logged(const std::string& line, std::chrono::milliseconds bound = 15s)
    {
        return eventually(
            [&] {
                instance_->wait_for_err("\x01", 50ms);
                return instance_->err().find(line) != std::string::npos;
            },
            bound);
    }

    // The main journey on a table whose columns are id, we"ird, x`y, -d and 🐘 (the editor opens
    // on we"ird): rename it to n"ew and retype it, add "s;--" after it with the default 7,
    // remove x`y, add a unique index (on the second column, n"ew) and copy the SQL.
    std::string main_edit(const std::string& window, int tree_row, const std::string& shots,
        const std::string& new_type, int default_y)
    {
        open_editor(window, ROW0 + tree_row * ROW);
        std::this_thread::sleep_for(800ms);
        screenshot(shots + "_1_opened.png");
        retype(window, INPUT_X, NAME_Y, "n\"ew");
        retype(window, INPUT_X, TYPE_Y, new_type);
        click(window, ADD_X, TOOL_Y);
        retype(window, INPUT_X, NAME_Y, "s;--");
        retype(window, INPUT_X, default_y, "7");
        screenshot(shots + "_2_added.png");
        editor_row(window, 5); // x`y, now after s;--
        click(window, REMOVE_X, TOOL_Y);
        editor_row(window, 10); // the Indexes group, below five columns, a key and the FKs
        click(window, ADD_X, TOOL_Y);
        click(window, UNIQUE_X, UNIQUE_Y);
        std::this_thread::sleep_for(300ms);
        screenshot(shots + "_3_indexed.png");
        sh(x("printf '' | xclip -selection clipboard -i"));
        click(window, COPY_SQL_X, COPY_SQL_Y);
        std::string sql;
        eventually([&] { return !(sql = clipboard()).empty(); }, 5s);
        return sql;
    }
};

// The statements the server logged for DDL since `from` that name `about`, as log_statement
// writes them: from each "LOG:  statement: " (simple protocol) or "LOG:  execute <name>: "
// (extended protocol) to the next log line.
std::vector<std::string> logged_ddl(const fs::path& log, std::size_t from, const std::string& about)
{
    const std::string text = read_file(log).substr(from);
    const std::regex mark(R"(LOG:  (statement|execute [^:\n]*): )");
    const std::regex line_start(R"(\n\d{4}-\d\d-\d\d \d\d:)");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), mark);
         it != std::sregex_iterator(); ++it) {
        const auto at = static_cast<std::size_t>(it->position() + it->length());
        std::smatch next;
        const std::string rest = text.substr(at);
        const std::size_t end = std::regex_search(rest, next, line_start)
            ? static_cast<std::size_t>(next.position())
            : rest.size();
        // The log indents every further line of a statement with a tab.
        std::string s = std::regex_replace(rest.substr(0, end), std::regex("\n\t"), "\n");
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (s.find(about) != std::string::npos)
            out.push_back(std::move(s));
    }
    return out;
}

std::string join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& s : parts)
        out += (out.empty() ? "" : "\n") + s;
    return out;
}

std::string psql(const std::string& port, const std::string& sql)
{
    const char* pw = std::getenv("TEST_PASSWORD");
    return sh("PGPASSWORD=" + quoted(pw ? pw : "") + " psql "
        + quoted("host=127.0.0.1 port=" + port + " user=app dbname=appdb sslmode=require")
        + " -qAtX -c " + quoted(sql))
        .second;
}

std::string sqlite(const fs::path& file, const std::string& sql)
{
    return sh("sqlite3 " + quoted(file.string()) + " " + quoted(sql)).second;
}

std::string mariadb(const std::string& port, const std::string& sql)
{
    const char* pw = std::getenv("TEST_PASSWORD");
    return sh("mariadb --no-defaults -h127.0.0.1 -P" + port + " -uapp -p" + quoted(pw ? pw : "")
        + " --skip-ssl --default-character-set=utf8mb4 appdb -B -N -r -e " + quoted(sql))
        .second;
}

/// The MariaDB server's root over its socket: the general log is a server setting.
std::string mariadb_root(const std::string& socket, const std::string& sql)
{
    return sh("mariadb --no-defaults -S " + quoted(socket) + " -uroot -B -N -r -e " + quoted(sql))
        .second;
}

/// The DDL the server's general log holds since `from` (a server time) that names `about`, in
/// the order it ran, each statement ended by ";" as the preview writes it.
std::string logged_mariadb_ddl(
    const std::string& socket, const std::string& from, const std::string& about)
{
    return mariadb_root(socket,
        "select concat(group_concat(argument order by event_time separator ';\\n'), ';') from "
        "mysql.general_log where command_type in ('Query', 'Execute') and event_time >= '"
            + from + "' and lower(argument) rlike '^(alter|create|drop) ' and instr(argument, '"
            + about + "') > 0");
}

TEST_F(ModifyWindow, APostgresTableIsRetypedRenamedExtendedIndexedAndCutAsThePreviewSays)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(log, "TEST_PG_LOG");
    display_ = display;
    const std::string p = "mx" + std::to_string(::getpid()) + "_";
    const std::string table = p + "a b", other = p + "other";
    const std::string qt = "\"" + table + "\"";
    psql(port,
        "create table " + qt
            + " (id serial primary key, \"we\"\"ird\" text, \"x`y\" int, \"-d\" text default 'd', "
              "\"🐘\" text);"
            + "create table " + other + " (id int primary key, note text);" + "insert into " + qt
            + " (\"we\"\"ird\", \"x`y\", \"🐘\") values ('a', 1, 'e'), ('b', 2, null);"
            + "insert into " + other + " values (1, 'kept');");
    struct Drop {
        std::string port, p;
        ~Drop() { psql(port, "drop table if exists \"" + p + "a b\", " + p + "other"); }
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

    // What the catalogue says of a table, and a hash of the rows of some columns.
    auto columns = [&](const std::string& t) {
        return psql(port,
            "select a.attname || ' ' || format_type(a.atttypid, a.atttypmod) || ' ' || "
            "coalesce(pg_get_expr(d.adbin, d.adrelid), '-') || ' ' || "
            "case when a.attnotnull then 'NO' else 'YES' end from pg_attribute a left join "
            "pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum where a.attrelid = "
            "'public.\""
                + t
                + "\"'::regclass and a.attnum > 0 and not a.attisdropped "
                  "order by a.attnum");
    };
    auto indexes = [&](const std::string& t) {
        return psql(port,
            "select indexdef from pg_indexes where tablename = '" + t + "' order by indexname");
    };
    auto rows = [&](const std::string& cols) {
        return psql(port, "select md5(string_agg(" + cols + ", '|' order by id)) from " + qt);
    };
    ASSERT_EQ(columns(table),
        "id integer nextval('\"" + p
            + "a b_id_seq\"'::regclass) NO\n"
              "we\"ird text - YES\nx`y integer - YES\n-d text 'd'::text YES\n🐘 text - YES");
    const std::string kept_before = rows("concat_ws(',', id, \"we\"\"ird\", \"-d\", \"🐘\")");
    const std::string other_before
        = columns(other) + indexes(other) + psql(port, "select * from " + other);

    auto window = start_with(d);
    ASSERT_FALSE(window.empty());
    click(window, FILTER_X, FILTER_Y);
    type_text(window, p);
    std::this_thread::sleep_for(500ms);
    const auto log_from = static_cast<std::size_t>(fs::file_size(log));
    const std::string sql = main_edit(window, 3, "db_modify_pg", "varchar(40)", PG_DEFAULT_Y);
    const std::string idx = "\"idx_" + table + "_1\"";
    const std::string at = "\"public\"." + qt;
    EXPECT_EQ(sql,
        "alter table " + at + "\n    drop column \"x`y\",\n"
            + "    alter column \"we\"\"ird\" type varchar(40),\n"
            + "    add column \"s;--\" integer null default 7;\n" + "alter table " + at
            + " rename column \"we\"\"ird\" to \"n\"\"ew\";\n" + "create unique index " + idx
            + " on " + at + " (\"n\"\"ew\");");
    click(window, OK_X, FOOTER_Y);
    ASSERT_TRUE(logged("table structure applied: 3 statements")) << instance_->err();
    std::this_thread::sleep_for(300ms);
    screenshot("db_modify_pg_4_applied.png");

    // The server ran exactly what Copy SQL gave, and the catalogue changed by exactly that.
    EXPECT_EQ(join(logged_ddl(log, log_from, p)), sql);
    EXPECT_EQ(columns(table),
        "id integer nextval('\"" + p
            + "a b_id_seq\"'::regclass) NO\n"
              "n\"ew character varying(40) - YES\n-d text 'd'::text YES\n🐘 text - YES\n"
              "s;-- integer 7 YES");
    EXPECT_EQ(indexes(table),
        "CREATE UNIQUE INDEX " + idx + " ON public." + qt + " USING btree (\"n\"\"ew\")\n"
            + "CREATE UNIQUE INDEX \"" + p + "a b_pkey\" ON public." + qt + " USING btree (id)");
    EXPECT_EQ(rows("concat_ws(',', id, \"n\"\"ew\", \"-d\", \"🐘\")"), kept_before);
    EXPECT_EQ(columns(other) + indexes(other) + psql(port, "select * from " + other), other_before);

    // A retype the server refuses: the error names the statement, and the transaction leaves the
    // table as it was (the rename in the same apply is not kept).
    const std::string after = columns(table) + indexes(table);
    open_editor(window, ROW0 + 3 * ROW);
    std::this_thread::sleep_for(800ms);
    editor_row(window, 4); // -d, after id and n"ew
    retype(window, INPUT_X, NAME_Y, "-d2");
    retype(window, INPUT_X, TYPE_Y, "integer");
    click(window, OK_X, FOOTER_Y);
    EXPECT_TRUE(logged("Statement 1 failed: ")) << instance_->err();
    std::this_thread::sleep_for(500ms);
    screenshot("db_modify_pg_5_refused.png");
    // Only the refused change is in the preview: the index read back is not changed.
    sh(x("printf '' | xclip -selection clipboard -i"));
    click(window, COPY_SQL_X, COPY_SQL_Y);
    std::string left;
    eventually([&] { return !(left = clipboard()).empty(); }, 5s);
    EXPECT_EQ(left,
        "alter table " + at + "\n    alter column \"-d\" type integer;\nalter table " + at
            + " rename column \"-d\" to \"-d2\";");
    EXPECT_EQ(columns(table) + indexes(table), after);

    // The table is read again after the refusal: the side panel lists its columns.
    key(window, "Escape");
    std::this_thread::sleep_for(500ms);
    screenshot("db_modify_pg_6_reread.png");

    // The dialog in the light theme: Settings' Appearance page switches it, the tab comes back.
    click(window, 1018, 21);
    std::this_thread::sleep_for(600ms);
    click(window, 962, 565);
    std::this_thread::sleep_for(400ms);
    click(window, 195, 21);
    std::this_thread::sleep_for(600ms);
    open_editor(window, ROW0 + 3 * ROW);
    std::this_thread::sleep_for(800ms);
    screenshot("db_modify_pg_7_light.png");
    key(window, "Escape");
    std::this_thread::sleep_for(300ms);
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(ModifyWindow, ASqliteTableTakesOneClauseAStatementAndShowsWhatItCannotChange)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const fs::path file = dir_ / "shop.db";
    sqlite(file,
        "create table \"a b\" (id integer primary key, \"we\"\"ird\" text, \"x`y\" int, "
        "\"-d\" text default 'd', \"🐘\" text);"
        "create table other (id integer primary key, note text);"
        "insert into \"a b\" (\"we\"\"ird\", \"x`y\", \"🐘\") values ('a', 1, 'e'), ('b', 2, null);"
        "insert into other values (1, 'kept');");
    auto columns = [&](const std::string& t) {
        return sqlite(file,
            "select name || ' ' || type || ' ' || coalesce(dflt_value, '-') || ' ' || \"notnull\" "
            "|| ' ' || pk from pragma_table_xinfo('"
                + t + "') order by cid");
    };
    auto indexes = [&](const std::string& t) {
        return sqlite(file,
            "select l.name || ' ' || l.\"unique\" || ' ' || group_concat(i.name, ',') from "
            "pragma_index_list('"
                + t
                + "') l join pragma_index_info(l.name) i group by l.name "
                  "order by l.name");
    };
    const std::string kept_before
        = sqlite(file, "select id, \"we\"\"ird\", \"-d\", \"🐘\" from \"a b\" order by id");
    const std::string other_before
        = columns("other") + indexes("other") + sqlite(file, "select * from other");
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Shop file";
    d.engine = DbEngine::Sqlite;
    d.file = file.string();
    auto window = start_with(d);
    ASSERT_FALSE(window.empty());
    const std::string sql
        = main_edit(window, 3, "db_modify_sqlite", "varchar(40)", SQLITE_DEFAULT_Y);
    EXPECT_EQ(sql,
        "alter table \"a b\"\n    drop column \"x`y\";\n"
        "alter table \"a b\"\n    rename column \"we\"\"ird\" to \"n\"\"ew\";\n"
        "alter table \"a b\"\n    add column \"s;--\" integer null default 7;\n"
        "create unique index \"idx_a b_1\" on \"a b\" (\"n\"\"ew\");");
    click(window, OK_X, FOOTER_Y);
    ASSERT_TRUE(logged("table structure applied: 4 statements")) << instance_->err();
    std::this_thread::sleep_for(300ms);
    screenshot("db_modify_sqlite_4_applied.png");
    // The retype was shown as a problem and not sent: the type stays text.
    EXPECT_EQ(columns("a b"),
        "id INTEGER - 0 1\nn\"ew TEXT - 0 0\n-d TEXT 'd' 0 0\n🐘 TEXT - 0 0\n"
        "s;-- INTEGER 7 0 0");
    EXPECT_EQ(indexes("a b"), "idx_a b_1 1 n\"ew");
    EXPECT_EQ(sqlite(file, "select id, \"n\"\"ew\", \"-d\", \"🐘\" from \"a b\" order by id"),
        kept_before);
    EXPECT_EQ(
        columns("other") + indexes("other") + sqlite(file, "select * from other"), other_before);

    // A unique index the rows refuse: nothing of the apply stays, the column added before it
    // included.
    const std::string after = columns("a b") + indexes("a b");
    sqlite(file, "update \"a b\" set \"-d\" = 'same'");
    open_editor(window, ROW0 + 3 * ROW);
    std::this_thread::sleep_for(800ms);
    click(window, ADD_X, TOOL_Y);
    retype(window, INPUT_X, NAME_Y, "later");
    editor_row(
        window, 12); // Indexes, below six columns, two keys (the unique index is one) and the FKs
    screenshot("db_modify_sqlite_5_indexes.png");
    click(window, ADD_X, TOOL_Y);
    retype(window, INPUT_X, NAME_Y, "same_d");
    retype(window, INPUT_X, COLUMNS_Y, "\"-d\"");
    click(window, UNIQUE_X, UNIQUE_Y);
    click(window, OK_X, FOOTER_Y);
    EXPECT_TRUE(logged("Statement 2 failed: ")) << instance_->err();
    std::this_thread::sleep_for(500ms);
    screenshot("db_modify_sqlite_6_refused.png");
    EXPECT_EQ(columns("a b") + indexes("a b"), after);
    key(window, "Escape");
    std::this_thread::sleep_for(300ms);
    expect_exit_by(window, "ctrl+shift+q");
}

// The same journey on MariaDB, whose DDL commits each statement itself: rename and retype, a
// column moved up, one added with a default, one removed, a unique index; Copy SQL equals the
// general log. A refused retype leaves the table as it was; an apply whose second statement is
// refused keeps the first (the server committed it), the table is read again and the preview
// holds only the refused statement, which a retry sends alone. MariaDB takes no characters
// outside the Basic Multilingual Plane in names, so the emoji is in a value here.
TEST_F(ModifyWindow, AMariadbTableIsChangedAsThePreviewSaysAndARetryResendsNothingThatRan)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(socket, "TEST_MARIADB_SOCKET");
    display_ = display;
    const std::string p = "mx" + std::to_string(::getpid()) + "_";
    const std::string table = p + "a b", other = p + "other";
    const std::string qt = "`" + table + "`";
    ASSERT_EQ(
        mariadb(port,
            "drop table if exists " + qt + ", " + other + "; create table " + qt
                + " (id int auto_increment primary key, `we\"ird` text, `x``y` int, "
                  "`-d` varchar(20) default 'd', `s.p` text) default charset utf8mb4;"
                + "create table " + other + " (id int primary key, note text);" + "insert into "
                + qt + " (`we\"ird`, `x``y`, `s.p`) values ('a', 1, '🐘'), ('b', 2, null);"
                + "insert into " + other + " values (1, 'kept'); select 'made';"),
        "made");
    struct Drop {
        std::string port, p, socket;
        ~Drop()
        {
            mariadb(port, "drop table if exists `" + p + "a b`, `" + p + "other`");
            mariadb_root(socket, "set global general_log = 0");
        }
    } drop { port, p, socket };
    mariadb_root(socket, "set global log_output = 'TABLE'; set global general_log = 1");
    auto columns = [&](const std::string& t) {
        return mariadb(port,
            "select concat_ws(' ', column_name, column_type, coalesce(column_default, '-'), "
            "is_nullable) from information_schema.columns where table_schema = 'appdb' and "
            "table_name = '"
                + t + "' order by ordinal_position");
    };
    auto indexes = [&](const std::string& t) {
        return mariadb(port,
            "select concat_ws(' ', index_name, non_unique, group_concat(column_name order by "
            "seq_in_index)) from information_schema.statistics where table_schema = 'appdb' and "
            "table_name = '"
                + t + "' group by index_name, non_unique order by index_name");
    };
    auto rows = [&](const std::string& cols) {
        return mariadb(port,
            "select md5(group_concat(concat_ws(',', " + cols + ") order by id separator '|')) from "
                + qt);
    };
    ASSERT_EQ(columns(table),
        "id int(11) - NO\nwe\"ird text NULL YES\nx`y int(11) NULL YES\n-d varchar(20) 'd' YES\n"
        "s.p text NULL YES");
    const std::string kept_before = rows("id, `we\"ird`, `-d`, `s.p`");
    const std::string other_before
        = columns(other) + indexes(other) + mariadb(port, "select * from " + other);

    auto window = start_with(mariadb_connection(port));
    ASSERT_FALSE(window.empty());
    click(window, FILTER_X, FILTER_Y);
    type_text(window, p);
    std::this_thread::sleep_for(500ms);
    screenshot("db_modify_maria_0_tree.png");
    const std::string from = mariadb_root(socket, "select now(6)");
    // s.p goes up above -d before the main edit (the editor's rows are the table, the Columns
    // group, then the columns): the later rows count from the new order id, we"ird, x`y, s.p, -d.
    open_editor(window, ROW0 + MARIA_TABLE_ROW * ROW);
    std::this_thread::sleep_for(800ms);
    editor_row(window, 6);
    click(window, UP_X, TOOL_Y);
    editor_row(window, 3);
    std::this_thread::sleep_for(300ms);
    screenshot("db_modify_maria_1_moved.png");
    retype(window, INPUT_X, NAME_Y, "n\"ew");
    retype(window, INPUT_X, TYPE_Y, "varchar(40)");
    click(window, ADD_X, TOOL_Y);
    retype(window, INPUT_X, NAME_Y, "s;--");
    retype(window, INPUT_X, MARIA_DEFAULT_Y, "7");
    screenshot("db_modify_maria_2_added.png");
    editor_row(window, 5); // x`y, after id, n"ew and s;--
    click(window, REMOVE_X, TOOL_Y);
    editor_row(window, 10);
    click(window, ADD_X, TOOL_Y);
    click(window, UNIQUE_X, UNIQUE_Y);
    std::this_thread::sleep_for(300ms);
    screenshot("db_modify_maria_3_indexed.png");
    sh(x("printf '' | xclip -selection clipboard -i"));
    click(window, COPY_SQL_X, COPY_SQL_Y);
    std::string sql;
    eventually([&] { return !(sql = clipboard()).empty(); }, 5s);
    const std::string at = "`appdb`." + qt;
    EXPECT_EQ(sql,
        "alter table " + at + "\n    drop column `x``y`,\n"
            + "    change column `we\"ird` `n\"ew` varchar(40) null,\n"
            + "    add column `s;--` int null default 7 after `n\"ew`,\n" + MARIA_MOVE
            + "create unique index `idx_" + table + "_1` on " + at + " (`n\"ew`);");
    click(window, OK_X, FOOTER_Y);
    ASSERT_TRUE(logged("table structure applied: 2 statements")) << instance_->err();
    std::this_thread::sleep_for(300ms);
    screenshot("db_modify_maria_4_applied.png");

    EXPECT_EQ(logged_mariadb_ddl(socket, from, p), sql);
    EXPECT_EQ(columns(table),
        "id int(11) - NO\nn\"ew varchar(40) NULL YES\ns;-- int(11) 7 YES\ns.p text NULL YES\n"
        "-d varchar(20) 'd' YES");
    EXPECT_EQ(indexes(table), "idx_" + table + "_1 0 n\"ew\nPRIMARY 0 id");
    EXPECT_EQ(rows("id, `n\"ew`, `-d`, `s.p`"), kept_before);
    EXPECT_EQ(
        columns(other) + indexes(other) + mariadb(port, "select * from " + other), other_before);

    // A retype the rows refuse ('a' is no integer in strict mode): the statement's error, and
    // the table as it was.
    const std::string after = columns(table) + indexes(table);
    open_editor(window, ROW0 + MARIA_TABLE_ROW * ROW);
    std::this_thread::sleep_for(800ms);
    editor_row(window, 3); // n"ew
    retype(window, INPUT_X, TYPE_Y, "integer");
    click(window, OK_X, FOOTER_Y);
    EXPECT_TRUE(logged("Statement 1 failed: ")) << instance_->err();
    std::this_thread::sleep_for(500ms);
    screenshot("db_modify_maria_5_refused.png");
    EXPECT_EQ(columns(table) + indexes(table), after);
    key(window, "Escape");
    std::this_thread::sleep_for(500ms);

    // Two statements, the second refused (both rows hold 'd'): the rename ran and stays, the
    // table is read again and the preview holds the index alone; once the rows differ, OK sends
    // only that.
    const std::string retry_from = mariadb_root(socket, "select now(6)");
    open_editor(window, ROW0 + MARIA_TABLE_ROW * ROW);
    std::this_thread::sleep_for(800ms);
    editor_row(window, 6); // -d, the last of five columns
    retype(window, INPUT_X, NAME_Y, "-d2");
    editor_row(window, 11); // Indexes, below five columns, two keys (a unique index is one), FKs
    click(window, ADD_X, TOOL_Y);
    retype(window, INPUT_X, NAME_Y, "same_d");
    retype(window, INPUT_X, COLUMNS_Y, "`-d2`");
    click(window, UNIQUE_X, UNIQUE_Y);
    click(window, OK_X, FOOTER_Y);
    EXPECT_TRUE(logged("Statement 2 failed: ")) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    screenshot("db_modify_maria_6_rebased.png");
    EXPECT_EQ(columns(table),
        "id int(11) - NO\nn\"ew varchar(40) NULL YES\ns;-- int(11) 7 YES\ns.p text NULL YES\n"
        "-d2 varchar(20) 'd' YES");
    sh(x("printf '' | xclip -selection clipboard -i"));
    click(window, COPY_SQL_X, COPY_SQL_Y);
    std::string left;
    eventually([&] { return !(left = clipboard()).empty(); }, 5s);
    EXPECT_EQ(left, "create unique index `same_d` on " + at + " (`-d2`);");
    mariadb(port, "update " + qt + " set `-d2` = id");
    click(window, OK_X, FOOTER_Y);
    ASSERT_TRUE(logged("table structure applied: 1 statements")) << instance_->err();
    EXPECT_EQ(logged_mariadb_ddl(socket, retry_from, p),
        "alter table " + at + "\n    rename column `-d` to `-d2`;\n" + left + "\n" + left);
    EXPECT_EQ(indexes(table), "idx_" + table + "_1 0 n\"ew\nPRIMARY 0 id\nsame_d 0 -d2");
    std::this_thread::sleep_for(300ms);
    expect_exit_by(window, "ctrl+shift+q");
}

// The side panel on a SQLite file (so that the catalogue holds this test's table alone): the
// Structure panel's filter and count, its copy menu read back by xclip, a Queries entry opened
// unrun in a new console, and the History panel rerunning it.
TEST_F(ModifyWindow, TheStructureAndQueriesPanelsFilterCopyAndOpenStatements)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const fs::path file = dir_ / "panels.db";
    sqlite(file,
        "create table users (id integer primary key, name text unique, status text, user_id int);"
        "insert into users (name, status) values ('ann', 'pending');");
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Panels file";
    d.engine = DbEngine::Sqlite;
    d.file = file.string();
    auto window = start_with(d);
    ASSERT_FALSE(window.empty());
    click(window, TREE_X, ROW0 + 3 * ROW);
    key(window, "Return");
    std::this_thread::sleep_for(1200ms);
    screenshot("db_panel_1_structure.png");
    click(window, PANEL_FILTER_X, PANEL_FILTER_Y);
    type_text(window, "ID ");
    std::this_thread::sleep_for(400ms);
    screenshot("db_panel_2_filtered.png");
    click(window, 1100, 263, 3);
    std::this_thread::sleep_for(400ms);
    screenshot("db_panel_3_copy_menu.png");
    click(window, 1127, 341);
    EXPECT_TRUE(eventually([&] { return clipboard() == "users.id"; }, 5s)) << clipboard();

    // Queries: the search keeps this test's table among whatever else the server holds; its
    // "Pending …" entry (the table has a status column) opens in a new console, not run.
    click(window, 1037, 104);
    std::this_thread::sleep_for(400ms);
    click(window, 1130, 156);
    type_text(window, "pending users");
    std::this_thread::sleep_for(400ms);
    screenshot("db_panel_4_queries.png");
    click(window, 1100, 270);
    std::this_thread::sleep_for(800ms);
    screenshot("db_panel_5_console.png");
    key(window, "ctrl+a");
    key(window, "ctrl+c");
    EXPECT_TRUE(eventually(
        [&] { return clipboard() == "SELECT *\nFROM users\nWHERE status = 'pending'\nLIMIT 50;"; },
        5s))
        << clipboard();
    const std::string latest = clipboard();

    // History: the run is counted as a read; Down and Enter in its search rerun it in a new
    // console.
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1000ms);
    click(window, 1069, 104);
    std::this_thread::sleep_for(400ms);
    screenshot("db_panel_6_history.png");
    click(window, 1130, 156);
    key(window, "Down");
    key(window, "Return");
    std::this_thread::sleep_for(1200ms);
    screenshot("db_panel_7_rerun.png");
    click(window, 600, 198);
    key(window, "ctrl+a");
    key(window, "ctrl+c");
    EXPECT_TRUE(eventually([&] { return clipboard() == latest; }, 5s)) << clipboard();
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace

namespace {

// The Look panel in the window over a SQLite file: Paper recolours the grid and the console,
// Production colours the session bar, and both are kept (the session file, the vault file read
// after the program has gone); the panel in dark and in light.
TEST_F(ModifyWindow, TheLookPanelRecoloursTheGridAndConsolesAndTagsTheConnection)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const fs::path file = dir_ / "look.db";
    sqlite(file,
        "create table users (id integer primary key, name text, note text);"
        "insert into users (name) values ('ann'), ('bob'), ('cy');");
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Look file";
    d.engine = DbEngine::Sqlite;
    d.file = file.string();
    auto window = start_with(d);
    ASSERT_FALSE(window.empty());
    click(window, TREE_X, ROW0 + 3 * ROW);
    key(window, "Return");
    std::this_thread::sleep_for(1200ms);
    click(window, LOOK_TAB_X, PANEL_TAB_Y);
    std::this_thread::sleep_for(500ms);
    screenshot("db_look_1_dark.png");
    click(window, PAPER_X, PAPER_Y);
    click(window, PRODUCTION_X, PRODUCTION_Y);
    click(window, ZEBRA_X, ZEBRA_Y);
    std::this_thread::sleep_for(500ms);
    screenshot("db_look_2_paper_production.png");
    // A new console takes the light syntax colours of Paper.
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(800ms);
    screenshot("db_look_3_console.png");

    // The light window theme: Settings' Appearance page, then back to the tab.
    click(window, 1018, 21);
    std::this_thread::sleep_for(600ms);
    click(window, 962, 565);
    std::this_thread::sleep_for(400ms);
    click(window, 195, 21);
    std::this_thread::sleep_for(600ms);
    screenshot("db_look_4_light.png");
    expect_exit_by(window, "ctrl+shift+q");

    const std::string session = read_file(data_ / "session.json");
    EXPECT_NE(session.find("\"theme\": \"paper\""), std::string::npos) << session;
    EXPECT_NE(session.find("\"zebra\": true"), std::string::npos) << session;
    auto path = tarvo_core::vault::profile_path(data_, "Personal");
    ASSERT_TRUE(path.has_value());
    auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "reader", false);
    ASSERT_TRUE(vault.has_value());
    auto saved = tarvo_core::model::databases(**vault);
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 1U);
    EXPECT_EQ(saved->front().color, tarvo_core::model::ConnColor::Production);
}

} // namespace
