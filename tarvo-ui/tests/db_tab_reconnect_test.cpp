// Database tabs over a PostgreSQL and a MariaDB server of this test's own, started here so that
// they may be restarted under an open tab without touching the shared servers. Grid edits that
// were pending when the connection dropped are still pending after Reconnect, and Submit writes
// them, as each server's own client reads. A MariaDB restart under a TLS session shows the
// connection as lost (the strip with Reconnect, the status bar's count) whichever action of the
// tab finds it first. Needs the test servers' machine (TEST_PG_PORT marks it).

#include "testing/private_maria.hpp"
#include "testing/private_pg.hpp"
#include "testing/server_env.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"

#include <algorithm>
#include <functional>

namespace tarvo_ui::view::db_session::testing {
namespace {

    using torvane_testing::PrivateMaria;
    using torvane_testing::PrivatePg;

    PrivatePg& pg_server()
    {
        static PrivatePg pg;
        return pg;
    }
    PrivateMaria& maria_server()
    {
        static PrivateMaria maria;
        return maria;
    }

    /// A server the tab is opened on: its saved connection, its own client and its restart.
    struct Server {
        std::string name;
        Database saved;
        std::function<std::string(const std::string&)> sql;
        std::function<bool()> restart;
    };

    class ReconnectTab : public DbTabTest {
    protected:
        static void SetUpTestSuite()
        {
            if (!std::getenv("TEST_PG_PORT"))
                return;
            pg_server().start();
            maria_server().start();
        }
        static void TearDownTestSuite()
        {
            pg_server().stop();
            maria_server().stop();
        }

        static Server postgres_server()
        {
            Database d;
            d.id = tarvo_core::model::DatabaseId::new_v4();
            d.name = "Private PG";
            d.engine = DbEngine::Postgres;
            d.host = "127.0.0.1";
            d.port = pg_server().port;
            d.user = "postgres";
            d.database = "postgres";
            d.ssl = tarvo_core::model::DbSsl::Disable;
            return { "PostgreSQL", d, [](const std::string& q) { return pg_server().sql(q); },
                [] {
                    pg_server().ctl("-m fast restart");
                    return pg_server().sql("select 1") == "1";
                } };
        }
        /// The MariaDB connection as the form saves it by default: TLS when the server offers
        /// it, which this one does.
        static Server mariadb_server()
        {
            Database d;
            d.id = tarvo_core::model::DatabaseId::new_v4();
            d.name = "Private Maria";
            d.engine = DbEngine::Mariadb;
            d.host = "127.0.0.1";
            d.port = maria_server().port;
            d.user = "app";
            d.password = PrivateMaria::PASSWORD;
            d.database = "appdb";
            d.ssl = tarvo_core::model::DbSsl::Prefer;
            return { "MariaDB", d,
                [](const std::string& q) { return maria_server().sql("use appdb; " + q); },
                [] { return maria_server().restart(); } };
        }

        const InnerTab* active(TabId id) { return tab(id)->active(); }
        bool none_busy(TabId id)
        {
            const auto& all = tab(id)->inner_tabs;
            return std::none_of(all.begin(), all.end(), [](const auto& x) { return x.busy; });
        }
        /// Opens the saved connection in a new tab and browses `table` in front; 0 on failure.
        TabId browse_table(Database saved, const std::string& table)
        {
            saved.id = tarvo_core::model::DatabaseId::new_v4();
            save(saved);
            const TabId id = open(saved);
            if (!connected(id)
                || !settle_until([&] { return tab(id)->object(table) && none_busy(id); }))
                return 0;
            db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object(table)); });
            const bool shown = settle_until([&] {
                const auto* i = active(id);
                return i && i->kind.table() && i->kind.table()->object.name == table && i->grid
                    && none_busy(id);
            });
            return shown ? id : 0;
        }
        void type_into_cell(TabId id, std::size_t data, std::size_t column, const std::string& text)
        {
            const InnerId inner = active(id)->id;
            db([&](DbWindow& w) { grid::db_edit_cell(w, id, inner, data, column); });
            ASSERT_TRUE(active(id)->cell_edit);
            db([&](DbWindow& w) {
                components::set_input_text(w.app(), w.db_tab(id)->active()->cell_edit->input, text);
                grid::db_commit_edit(w, id, inner);
            });
        }
        std::string toast(TabId id) { return tab(id)->toast ? tab(id)->toast->text : ""; }
        bool toast_says(TabId id, const std::string& part)
        {
            return settle_until([&] { return toast(id).find(part) != std::string::npos; });
        }
        void reconnect(TabId id)
        {
            view->click_on("db_reconnect_" + std::to_string(id));
            ASSERT_TRUE(connected(id));
            ASSERT_TRUE(settle_until([&] { return !tab(id)->objects_loading && none_busy(id); }));
        }
        void close(TabId id)
        {
            with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
            t.run_until_parked();
        }
    };

#define NEEDS_PRIVATE_SERVERS()                                                                    \
    TORVANE_SERVER_ENV(shared_port, "TEST_PG_PORT");                                               \
    (void)shared_port;                                                                             \
    ASSERT_TRUE(pg_server().up) << "the private PostgreSQL server did not start";                  \
    ASSERT_TRUE(maria_server().up) << "the private MariaDB server did not start"

    // An edited cell and a new row are pending when the server restarts; the drop is found by
    // Submit or by a refresh of the page, both of which keep them; after Reconnect they are
    // still pending and Submit writes them on the new session.
    TEST_F(ReconnectTab, EditsPendingWhenTheConnectionDroppedAreWrittenAfterReconnect)
    {
        NEEDS_PRIVATE_SERVERS();
        struct Case {
            Server server;
            bool found_by_submit;
            std::string rows; // as the server's client prints them
        } cases[] = {
            { postgres_server(), true, "1|edited\n2|b\n3|new" },
            { postgres_server(), false, "1|edited\n2|b\n3|new" },
            { mariadb_server(), true, "1\tedited\n2\tb\n3\tnew" },
            { mariadb_server(), false, "1\tedited\n2\tb\n3\tnew" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(
                c.server.name + (c.found_by_submit ? ", found by Submit" : ", by a refresh"));
            c.server.sql("drop table if exists kept; create table kept (id int primary key, note "
                         "varchar(20)); insert into kept values (1, 'a'), (2, 'b');");
            const TabId id = browse_table(c.server.saved, "kept");
            ASSERT_NE(id, 0U);
            type_into_cell(id, 0, 1, "edited");
            db([&](DbWindow& w) { grid::db_add_row(w, id); });
            type_into_cell(id, 2, 0, "3");
            type_into_cell(id, 2, 1, "new");
            ASSERT_EQ(active(id)->pending_count(), 2U);

            ASSERT_TRUE(c.server.restart());
            if (c.found_by_submit) {
                db([&](DbWindow& w) { grid::db_submit(w, id); });
                ASSERT_TRUE(settle_until([&] { return tab(id)->connection_lost; })) << toast(id);
            } else {
                db([&](DbWindow& w) { db_reload(w, id); });
                ASSERT_TRUE(settle_until([&] { return tab(id)->connection_lost && none_busy(id); }))
                    << active(id)->error.value_or("");
                // The rows the edits were made on stay, under the banner of the failed read.
                ASSERT_TRUE(active(id)->grid);
                EXPECT_EQ(active(id)->grid->row_count(), 2U);
            }
            EXPECT_TRUE(shows("Connection lost"));
            EXPECT_EQ(active(id)->pending_count(), 2U);
            EXPECT_EQ(c.server.sql("select count(*) from kept"), "2");

            reconnect(id);
            EXPECT_FALSE(shows("Connection lost"));
            EXPECT_EQ(active(id)->pending_count(), 2U);
            EXPECT_FALSE(active(id)->error) << *active(id)->error;
            EXPECT_TRUE(shows("2 pending changes"));
            db([&](DbWindow& w) { grid::db_submit(w, id); });
            ASSERT_TRUE(toast_says(id, "written")) << toast(id);
            EXPECT_EQ(toast(id), "2 changes written");
            EXPECT_EQ(c.server.sql("select id, note from kept order by id"), c.rows);
            // The page read after the write replaces the edits with the rows as written.
            ASSERT_TRUE(settle_until([&] {
                return none_busy(id) && active(id)->grid && active(id)->grid->row_count() == 3;
            }));
            EXPECT_EQ(active(id)->pending_count(), 0U);
            close(id);
        }
    }

    // After a restart of the MariaDB server under a TLS session, the first action of the tab
    // fails with the TLS layer's error (2026), and whichever action that is, the tab shows the
    // connection as lost with Reconnect, and the status bar counts it.
    TEST_F(ReconnectTab, AMariadbRestartShowsTheConnectionLostWhateverFindsItFirst)
    {
        NEEDS_PRIVATE_SERVERS();
        const Server maria = mariadb_server();
        maria.sql("drop table if exists first_t, second_t; create table first_t (id int primary "
                  "key); create table second_t (id int primary key); insert into first_t "
                  "values (1);");
        struct Case {
            const char* action;
            std::function<void(DbWindow&, TabId)> act;
        } cases[] = {
            { "a statement run in a console",
                [](DbWindow& w, TabId id) {
                    db_new_console(w, id, std::string("select 2;"));
                    db_run(w, id);
                } },
            { "a refresh of the page", [](DbWindow& w, TabId id) { db_reload(w, id); } },
            { "a read of another table's details",
                [](DbWindow& w, TabId id) {
                    db_fetch_details(w, id, *w.db_tab(id)->object("second_t"));
                } },
            { "a refresh of the object tree",
                [](DbWindow& w, TabId id) { db_load_objects(w, id); } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.action);
            const TabId id = browse_table(maria.saved, "first_t");
            ASSERT_NE(id, 0U);
            EXPECT_TRUE(shows("1 session"));
            ASSERT_TRUE(maria.restart());
            db([&](DbWindow& w) { c.act(w, id); });
            ASSERT_TRUE(settle_until([&] { return tab(id)->connection_lost; }))
                << (active(id) && active(id)->error ? *active(id)->error : "");
            EXPECT_TRUE(shows("Connection lost"));
            EXPECT_TRUE(shows("1 session")) << "the lost tab is still a tab of the window";
            view->save_png(output_dir() / "db_maria_connection_lost.png");
            reconnect(id);
            EXPECT_FALSE(tab(id)->connection_lost);
            EXPECT_TRUE(shows("1 session"));
            close(id);
        }
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
