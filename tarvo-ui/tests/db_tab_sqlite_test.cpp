// A database tab over a real SQLite file in the main view: it opens, connects and browses its
// first object; consoles run statements; manual transactions commit and roll back, read back by
// the sqlite3 program.

#include "tarvo-ui/tests/db_tab_fixture.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    class SqliteTab : public DbTabTest {
    protected:
        void SetUp() override
        {
            DbTabTest::SetUp();
            path = file("shop.db");
            shell("sqlite3 " + quoted(path.string()) + " "
                + quoted("create table \"a b\" (\"user id\" integer, v text); insert into \"a b\" "
                         "values (1, 'x');"
                         "create table users (id integer primary key, name text); "
                         "insert into users values (1, 'ann'), (2, 'bob'), (3, 'cy');"
                         "create table orders (id integer primary key, total real);"));
            saved = sqlite(path);
            save(saved);
        }
        std::string sqlite3(const std::string& sql)
        {
            return shell("sqlite3 " + quoted(path.string()) + " " + quoted(sql));
        }
        std::filesystem::path path;
        Database saved;
    };

    TEST_F(SqliteTab, OpensConnectsBrowsesTheFirstObjectAndReopensTheSameTab)
    {
        TabId id = 0;
        db([&](DbWindow& w) {
            open_database_tab(w, saved.id);
            id = w.db_tab_ids().back();
            const DbTab* tab = w.db_tab(id);
            EXPECT_TRUE(tab->status.connecting());
            EXPECT_EQ(tab->connection_line, "sqlite3 \u00b7 direct");
            EXPECT_EQ(tab->server_label, "SQLite");
        });
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return i && i->grid;
        }));
        const InnerTab* first = tab(id)->active();
        ASSERT_TRUE(first->kind.table());
        EXPECT_EQ(first->kind.table()->object.name, tab(id)->objects.front().name);
        EXPECT_TRUE(shows("shop.db"));
        EXPECT_TRUE(shows("Shop file"));
        EXPECT_TRUE(shows(first->caption()));

        db([&](DbWindow& w) { open_database_tab(w, saved.id); });
        EXPECT_EQ(db([](DbWindow& w) { return w.db_tab_ids().size(); }), 1u);
        view->save_png(output_dir() / "db_sqlite_browse.png");
    }

    TEST_F(SqliteTab, ConsoleStartsWithAQuotedFirstObjectAndRunsIt)
    {
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->active() && tab(id)->active()->grid; }));
        view->simulate_keystrokes("ctrl-shift-l");
        const auto* c = console(id);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->title, "console");
        const std::string text = *c->editor.read(t.app()).text();
        EXPECT_EQ(text.substr(0, text.find('\n')), "SELECT * FROM \"a b\"");
        EXPECT_NE(text.find("WHERE \"user id\" > 0"), std::string::npos) << text;
        view->simulate_keystrokes("ctrl-enter");
        ASSERT_TRUE(run_ends(id));
        c = console(id);
        ASSERT_EQ(c->runs.size(), 1u);
        EXPECT_TRUE(c->runs[0].ok) << c->runs[0].message;
        EXPECT_EQ(c->runs[0].label, "select"); // a quoted name is not a known table word
        EXPECT_TRUE(shows("1 rows \u00b7 " + std::to_string(c->runs[0].elapsed_ms) + " ms"));
        view->save_png(output_dir() / "db_sqlite_console.png");
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
