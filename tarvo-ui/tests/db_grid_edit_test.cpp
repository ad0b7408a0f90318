// Editing cells of a table browse on MariaDB and PostgreSQL. A right press on a cell opens no
// menu and makes no edit; an empty text typed into a number or date cell is written as NULL, not
// as ''. Each server's own client reads back what Submit wrote. A change the server
// refuses is shown to the user, and the refusal, which quotes the row's values, is not logged.
// A cell showing the placeholder of a value the client could not read opens no editor.

#include "testing/server_env.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>

namespace tarvo_ui::view::db_session::testing {
namespace {

    class GridEdit : public DbTabTest {
    protected:
        /// The middle of the cell of the page row `data` in the column at `column`.
        ui::Point cell_at(std::size_t data, std::size_t column)
        {
            t.run_until_parked();
            return { view->bounds_of(idn("db_head", column)).center().x,
                view->bounds_of(idn("db_rownum", data)).center().y };
        }
        void right_press(ui::Point at)
        {
            view->mouse_down(at, ui::MouseButton::Right);
            view->mouse_up(at, ui::MouseButton::Right);
            t.run_until_parked();
        }
        const InnerTab* browse(TabId id) { return tab(id)->active(); }
        /// How many cells show "null".
        std::size_t nulls_shown()
        {
            t.run_until_parked();
            const auto texts = view->window().scene().texts();
            return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), "null"));
        }
        static Database mariadb(const std::string& port)
        {
            Database d = postgres(port, "Shop Maria");
            d.engine = DbEngine::Mariadb;
            d.ssl = tarvo_core::model::DbSsl::Disable;
            return d;
        }
        /// The mariadb client's rows for `sql`, tab-separated.
        static std::string maria_client(const std::string& port, const std::string& sql)
        {
            const char* pw = std::getenv("TEST_PASSWORD");
            return shell("mariadb --no-defaults -h127.0.0.1 -P" + port + " -uapp -p"
                + quoted(pw ? pw : "") + " --skip-ssl appdb -B -N -e " + quoted(sql));
        }
        /// Saves and opens the connection, then browses `table` in front; the tab, 0 on failure.
        TabId browse_table(const Database& saved, const std::string& table)
        {
            save(saved);
            const TabId id = open(saved);
            if (!connected(id))
                return 0;
            auto none_busy = [&] {
                const auto& all = tab(id)->inner_tabs;
                return std::none_of(all.begin(), all.end(), [](const auto& x) { return x.busy; });
            };
            if (!settle_until([&] { return tab(id)->object(table) != nullptr && none_busy(); }))
                return 0;
            db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object(table)); });
            // Other tables of the database may be opening too: the browse of this one is in
            // front, and no other page is still being read.
            const bool shown = settle_until([&] {
                const auto* i = browse(id);
                return i && i->kind.table() && i->kind.table()->object.name == table && i->grid
                    && i->grid->row_count() == 2 && none_busy();
            });
            return shown ? id : 0;
        }
        /// Types `text` into the cell's editor and keeps it as a pending edit.
        void type_into_cell(TabId id, std::size_t data, std::size_t column, const std::string& text)
        {
            const InnerId inner = browse(id)->id;
            db([&](DbWindow& w) { grid::db_edit_cell(w, id, inner, data, column); });
            ASSERT_TRUE(browse(id)->cell_edit);
            db([&](DbWindow& w) {
                components::set_input_text(w.app(), w.db_tab(id)->active()->cell_edit->input, text);
                grid::db_commit_edit(w, id, inner);
            });
        }
    };

    /// Keeps what the default logger writes at info and above while it lives: the most the
    /// application logs unless the user turns on the drivers' debug lines.
    class LogCapture {
    public:
        LogCapture()
            : previous_(spdlog::default_logger())
            , sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096))
        {
            auto logger = std::make_shared<spdlog::logger>("capture", sink_);
            logger->set_level(spdlog::level::info);
            spdlog::set_default_logger(std::move(logger));
        }
        ~LogCapture() { spdlog::set_default_logger(previous_); }
        LogCapture(const LogCapture&) = delete;
        LogCapture& operator=(const LogCapture&) = delete;
        std::string text() const
        {
            std::string all;
            for (const auto& line : sink_->last_formatted())
                all += line;
            return all;
        }

    private:
        std::shared_ptr<spdlog::logger> previous_;
        std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    };

    TEST_F(GridEdit, NullsAndEmptyNumbersReachTheServerAsNull)
    {
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        TORVANE_SERVER_ENV(maria_port, "TEST_MARIADB_PORT");
        const std::string table = "grid_nulls_" + std::to_string(::getpid());
        auto maria = [&](const std::string& sql) { return maria_client(maria_port, sql); };
        auto pg = [&](const std::string& sql) { return psql(pg_port, sql); };
        const std::string create = "create table " + table
            + " (id int primary key, n int default 7, d date, note varchar(20)); insert into "
            + table + " values (1, 5, '2024-01-02', 'x'), (2, 6, null, 'y')";
        pg("drop table if exists " + table + "; " + create);
        maria("drop table if exists " + table + "; " + create);

        const Database on_pg = postgres(pg_port);
        const Database on_maria = mariadb(maria_port);
        struct Case {
            Database saved;
            std::function<std::string(const std::string&)> client;
            std::string query;
            std::string rows; // as the client prints them
        };
        const Case cases[] = {
            { on_pg, pg,
                "select id, coalesce(n::text, '-'), coalesce(d::text, '-'), coalesce(note, '-') "
                "from "
                    + table + " order by id",
                "1|-|-|x\n2|6|-|y" },
            { on_maria, maria,
                "select id, coalesce(n, '-'), coalesce(d, '-'), coalesce(note, '-') from " + table
                    + " order by id",
                "1\t-\t-\tx\n2\t6\t-\ty" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.saved.name);
            const TabId id = browse_table(c.saved, table);
            ASSERT_NE(id, 0U);
            // A right press on row 1's note opens nothing and changes nothing.
            const std::size_t nulls = nulls_shown();
            right_press(cell_at(0, 3));
            EXPECT_EQ(browse(id)->grid_menu, GridMenu::None);
            EXPECT_FALSE(shows("Set to NULL"));
            EXPECT_EQ(browse(id)->pending_count(), 0U);
            EXPECT_EQ(nulls_shown(), nulls);
            // Row 1's number and date emptied in the editor.
            for (std::size_t column : { 1U, 2U })
                type_into_cell(id, 0, column, "");
            EXPECT_EQ(browse(id)->pending_count(), 2U);
            db([&](DbWindow& w) { grid::db_submit(w, id); });
            ASSERT_TRUE(settle_until([&] {
                return tab(id)->toast && tab(id)->toast->text.find("written") != std::string::npos;
            })) << (tab(id)->toast ? tab(id)->toast->text : "no toast");
            EXPECT_EQ(tab(id)->toast->text, "1 change written");
            EXPECT_EQ(c.client(c.query), c.rows);
        }
        pg("drop table " + table);
        maria("drop table " + table);
    }

    // Two tables open side by side in one tab: a Submit in one, then in the other, whose page
    // is still what the file holds, writes each; neither is told to reload. sqlite3 reads both.
    TEST_F(GridEdit, ASubmitInOneTableLeavesTheOthersPageSubmittable)
    {
        const auto path = file("two.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table alpha (id integer primary key, v text);"
                     "insert into alpha values (1, 'a1'), (2, 'a2');"
                     "create table beta (id integer primary key, v text);"
                     "insert into beta values (1, 'b1'), (2, 'b2');"));
        const TabId id = browse_table(sqlite(path), "alpha");
        ASSERT_NE(id, 0u);
        const InnerId alpha = browse(id)->id;
        db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object("beta")); });
        ASSERT_TRUE(settle_until([&] {
            const auto* i = browse(id);
            return i->kind.table()->object.name == "beta" && i->grid && !i->busy;
        }));
        const InnerId beta = browse(id)->id;
        ASSERT_NE(alpha, beta);
        auto submit = [&](InnerId inner, const std::string& text) {
            db([&](DbWindow& w) { db_activate_inner(w, id, inner); });
            ASSERT_TRUE(settle_until([&] { return !browse(id)->busy; }));
            type_into_cell(id, 0, 1, text);
            db([&](DbWindow& w) { grid::db_submit(w, id); });
            ASSERT_TRUE(settle_until([&] {
                return tab(id)->toast && !browse(id)->busy && browse(id)->pending_count() == 0;
            })) << (tab(id)->toast ? tab(id)->toast->text : "no toast");
            EXPECT_EQ(tab(id)->toast->text, "1 change written");
        };
        submit(alpha, "a1 edited");
        submit(beta, "b1 edited");
        submit(alpha, "a1 again");
        const auto read = [&](const std::string& sql) {
            return shell("sqlite3 " + quoted(path.string()) + " " + quoted(sql));
        };
        EXPECT_EQ(read("select v from alpha order by id"), "a1 again\na2");
        EXPECT_EQ(read("select v from beta order by id"), "b1 edited\nb2");
    }

    // An interval is a value the client does not read: its cell shows the placeholder, and no
    // editor opens on that text, by the editing call or by Enter on the selected cell. The same
    // column's NULL and the row's other cells still open one.
    TEST_F(GridEdit, APlaceholderOfAnUnreadValueOpensNoEditor)
    {
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        const std::string table = "grid_unread_" + std::to_string(::getpid());
        psql(pg_port,
            "drop table if exists " + table + "; create table " + table
                + " (id int primary key, span interval, note text); insert into " + table
                + " values (1, '1 day', 'x'), (2, null, 'y')");
        const TabId id = browse_table(postgres(pg_port), table);
        ASSERT_NE(id, 0U);
        const InnerId inner = browse(id)->id;
        EXPECT_EQ(browse(id)->grid->cell(0, 1).text, "UNSUPPORTED<interval>");
        EXPECT_EQ(browse(id)->grid->cell(1, 1).kind, tarvo_db::Cell::Kind::Null);

        db([&](DbWindow& w) { grid::db_edit_cell(w, id, inner, 0, 1); });
        EXPECT_FALSE(browse(id)->cell_edit);
        ASSERT_TRUE(tab(id)->toast);
        EXPECT_EQ(tab(id)->toast->text, "This value cannot be edited here");
        EXPECT_EQ(tab(id)->toast->kind, ToastKind::Warning);
        db([&](DbWindow& w) {
            w.db_tab(id)->toast.reset();
            grid::db_select(w, id, inner, 0, 1, false);
            EXPECT_TRUE(grid::db_grid_key(w, id, "enter", false));
        });
        EXPECT_FALSE(browse(id)->cell_edit);
        EXPECT_TRUE(tab(id)->toast && tab(id)->toast->text == "This value cannot be edited here");
        EXPECT_EQ(browse(id)->pending_count(), 0U);

        for (const auto& [data, column] :
            { std::pair<std::size_t, std::size_t> { 1, 1 }, { 0, 2 } }) {
            db([&](DbWindow& w) { grid::db_edit_cell(w, id, inner, data, column); });
            ASSERT_TRUE(browse(id)->cell_edit) << data << " " << column;
            EXPECT_EQ(browse(id)->cell_edit->row, data);
            EXPECT_EQ(browse(id)->cell_edit->column, column);
            db([&](DbWindow& w) { w.db_tab(id)->inner(inner)->cell_edit.reset(); });
        }
        psql(pg_port, "drop table " + table);
    }

    // A duplicate key: the server's refusal quotes the value, and neither server's text starts
    // with "ERROR:" as the read-only guard's does. The user reads it in the toast; the log, the
    // drivers' lines included, only says that the database refused the changes.
    TEST_F(GridEdit, ARefusedChangeIsShownButItsValuesAreNotLogged)
    {
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        TORVANE_SERVER_ENV(maria_port, "TEST_MARIADB_PORT");
        const std::string table = "grid_refused_" + std::to_string(::getpid());
        const std::string secret = "hush-" + std::to_string(::getpid());
        const std::string create = "create table " + table
            + " (id int primary key, code varchar(40) unique); insert into " + table
            + " values (1, '" + secret + "'), (2, 'plain')";
        struct Case {
            Database saved;
            std::function<std::string(const std::string&)> client;
        };
        const Case cases[] = {
            { postgres(pg_port), [&](const std::string& sql) { return psql(pg_port, sql); } },
            { mariadb(maria_port),
                [&](const std::string& sql) { return maria_client(maria_port, sql); } },
        };
        LogCapture log;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.saved.name);
            c.client("drop table if exists " + table + "; " + create);
            const TabId id = browse_table(c.saved, table);
            ASSERT_NE(id, 0U);
            type_into_cell(id, 1, 1, secret);
            const std::size_t before = log.text().size();
            db([&](DbWindow& w) { grid::db_submit(w, id); });
            ASSERT_TRUE(settle_until([&] {
                return tab(id)->toast && tab(id)->toast->kind == ToastKind::Error;
            })) << (tab(id)->toast ? tab(id)->toast->text : "no toast");
            EXPECT_NE(tab(id)->toast->text.find(secret), std::string::npos) << tab(id)->toast->text;
            const std::string logged = log.text();
            EXPECT_NE(logged.find("the database refused the changes", before), std::string::npos)
                << logged;
            EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
            EXPECT_EQ(c.client("select code from " + table + " where id = 2"), "plain");
            c.client("drop table " + table);
        }
    }

    // A text of 3 MiB is browsed as its first MiB: its cell shows the real size, and editing it
    // is refused (saving the part would cut the value), while the small cell beside it edits.
    TEST_F(GridEdit, AHugeCellShowsItsSizeAndIsNotEdited)
    {
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        const std::string table = "grid_huge_" + std::to_string(::getpid());
        psql(pg_port,
            "drop table if exists " + table + "; create table " + table
                + " (id int primary key, body text); insert into " + table
                + " values (1, repeat('h', 3145728)), (2, 'small')");
        const TabId id = browse_table(postgres(pg_port), table);
        ASSERT_NE(id, 0U);
        const InnerId inner = browse(id)->id;
        const auto huge = browse(id)->grid->cell(0, 1);
        EXPECT_EQ(huge.full_size, 3145728U);
        EXPECT_TRUE(huge.text.ends_with("... (3,145,728 bytes)")) << huge.text.substr(990);
        EXPECT_LT(huge.text.size(), 1100U);
        db([&](DbWindow& w) { grid::db_edit_cell(w, id, inner, 0, 1); });
        EXPECT_FALSE(browse(id)->cell_edit);
        ASSERT_TRUE(tab(id)->toast);
        EXPECT_EQ(tab(id)->toast->text,
            "Only the first part of this 3,145,728 bytes value was read, so it can't be edited "
            "here");
        type_into_cell(id, 1, 1, "changed");
        EXPECT_EQ(browse(id)->pending_count(), 1U);
        psql(pg_port, "drop table " + table);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
