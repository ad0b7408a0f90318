// A database tab over a PostgreSQL server of this test's own, started here (initdb and pg_ctl as
// the postgres user, as the test servers do) so that it may be restarted under an open tab
// without touching the shared server: a restarted server shows the tab's connection as lost
// until Reconnect makes a new session; tables of one name in two schemas stand under their
// schemas and each view opened from one shows that table, its browse fields offering its own
// columns; closing the tab or its last console over an open transaction asks whether to commit
// or roll it back. Needs the test servers' machine (TEST_PG_PORT marks it); psql is the second
// client.

#include "testing/private_pg.hpp"
#include "testing/server_env.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/db_session/modify/modify.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    using torvane_testing::PrivatePg;

    PrivatePg& server()
    {
        static PrivatePg pg;
        return pg;
    }

    class PrivatePgTab : public DbTabTest {
    protected:
        static void SetUpTestSuite()
        {
            if (std::getenv("TEST_PG_PORT"))
                server().start();
        }
        static void TearDownTestSuite() { server().stop(); }

        static Database connection(std::string name)
        {
            Database d;
            d.id = tarvo_core::model::DatabaseId::new_v4();
            d.name = std::move(name);
            d.engine = DbEngine::Postgres;
            d.host = "127.0.0.1";
            d.port = server().port;
            d.user = "postgres";
            d.database = "postgres";
            d.ssl = tarvo_core::model::DbSsl::Disable;
            return d;
        }
        TabId console_tab(const Database& d)
        {
            save(d);
            const TabId id = open(d);
            EXPECT_TRUE(connected(id))
                << (tab(id)->status.failed() ? tab(id)->status.failed()->text : "");
            EXPECT_TRUE(settle_until([&] { return !tab(id)->objects_loading; }));
            db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
            return id;
        }
        void run(TabId id, std::string text)
        {
            set_editor(id, std::move(text), 0);
            db([&](DbWindow& w) { db_run(w, id); });
            ASSERT_TRUE(run_ends(id));
        }
        const StatementRun& last_run(TabId id) { return console(id)->runs.back(); }
        bool tab_open(TabId id) { return tab(id) != nullptr; }
        std::optional<Confirm> question()
        {
            return view->read([](const TarvoView& v) { return v.confirm; });
        }
    };

#define NEEDS_PRIVATE_PG()                                                                         \
    TORVANE_SERVER_ENV(shared_port, "TEST_PG_PORT");                                               \
    (void)shared_port;                                                                             \
    ASSERT_TRUE(server().up) << "the private server did not start"

    TEST_F(PrivatePgTab, ARestartedServerShowsTheConnectionLostUntilReconnectMakesANewSession)
    {
        NEEDS_PRIVATE_PG();
        const TabId id = console_tab(connection("Restarting"));
        run(id, "select 1;");
        ASSERT_TRUE(last_run(id).ok) << last_run(id).message;
        EXPECT_TRUE(shows("1 session"));

        server().ctl("-m fast restart");
        run(id, "select 2;");
        EXPECT_FALSE(last_run(id).ok);
        EXPECT_TRUE(tab(id)->connection_lost) << last_run(id).message;
        EXPECT_TRUE(shows("Connection lost"));
        EXPECT_TRUE(shows("1 session")) << "the lost tab is still a tab of the window";
        view->save_png(output_dir() / "db_pg_connection_lost.png");

        view->click_on("db_reconnect_" + std::to_string(id));
        ASSERT_TRUE(connected(id));
        EXPECT_FALSE(tab(id)->connection_lost);
        EXPECT_FALSE(shows("Connection lost"));
        EXPECT_TRUE(shows("1 session"));
        // The consoles stay, and run on the new session.
        run(id, "select 3;");
        EXPECT_TRUE(last_run(id).ok) << last_run(id).message;
    }

    TEST_F(PrivatePgTab, TablesOfOneNameInTwoSchemasStandUnderTheirSchemasAndOpenAsThemselves)
    {
        NEEDS_PRIVATE_PG();
        server().sql("drop schema if exists \"odd.schema\" cascade; drop table if exists public.t;"
                     " create schema \"odd.schema\"; create table \"odd.schema\".t (only_odd int);"
                     " create table public.t (only_public int, second int);");
        const TabId id = console_tab(connection("Schemas"));
        ASSERT_TRUE(tab(id)->objects_span_schemas);
        ASSERT_TRUE(click_tree_folder(id, "tables"));
        EXPECT_TRUE(shows("odd.schema"));
        EXPECT_TRUE(shows("public"));
        const auto* odd = tab(id)->object("odd.schema.t");
        const auto* pub = tab(id)->object("public.t");
        ASSERT_TRUE(odd && pub);
        EXPECT_EQ(odd->schema, "odd.schema");
        EXPECT_EQ(pub->schema, "public");

        // Each table's details are its own, whichever was read first.
        const auto odd_object = *odd;
        const auto public_object = *pub;
        db([&](DbWindow& w) { db_open_object(w, id, odd_object); });
        ASSERT_TRUE(settle_until([&] { return tab(id)->detail_cache.contains("odd.schema.t"); }));
        db([&](DbWindow& w) { db_open_object(w, id, public_object); });
        ASSERT_TRUE(settle_until([&] { return tab(id)->detail_cache.contains("public.t"); }));
        auto names = [&](const std::string& key) {
            std::vector<std::string> out;
            for (const auto& c : tab(id)->detail_cache.at(key)->columns)
                out.push_back(c.name);
            return out;
        };
        EXPECT_EQ(names("odd.schema.t"), std::vector<std::string> { "only_odd" });
        EXPECT_EQ(names("public.t"), (std::vector<std::string> { "only_public", "second" }));
        // The active browse is public.t: its structure panel shows its columns.
        db([&](DbWindow& w) { w.side_panel() = true; });
        EXPECT_TRUE(shows("only_public"));
        // The strip tells the two browses apart by their schemas.
        EXPECT_TRUE(shows("odd.schema.t"));
        EXPECT_TRUE(shows("public.t"));

        // Modify table of the other one shows the other one's columns.
        db([&](DbWindow& w) { modify::open_modify_table(w, id, "odd.schema.t", {}); });
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->modify_dialog && tab(id)->modify_dialog->state.loaded; }));
        const auto& state = tab(id)->modify_dialog->state;
        EXPECT_EQ(state.schema, "odd.schema");
        ASSERT_EQ(state.plan.columns.size(), 1u);
        EXPECT_EQ(state.plan.columns[0].spec.name, "only_odd");
    }

    // The browse toolbar's WHERE hint and its column completion are those of the browsed table,
    // not of its namesake in the other schema, whichever of the two was read last.
    TEST_F(PrivatePgTab, TheBrowseFieldsOfATableWithANamesakeOfferItsOwnColumns)
    {
        NEEDS_PRIVATE_PG();
        server().sql("drop schema if exists \"odd.schema\" cascade; drop table if exists public.t;"
                     " create schema \"odd.schema\";"
                     " create table \"odd.schema\".t (odd_a int, odd_b text);"
                     " create table public.t (pub_z int);");
        const Database d = connection("Namesakes");
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] {
            return !tab(id)->objects_loading && tab(id)->columns_loading.empty()
                && !tab(id)->column_cache.empty();
        }));
        ASSERT_TRUE(tab(id)->objects_span_schemas);
        // The browse the tab opened on connecting goes: each table is opened afresh below.
        db([&](DbWindow& w) {
            while (!w.db_tab(id)->inner_tabs.empty())
                db_close_inner(w, id, w.db_tab(id)->inner_tabs.front().id);
        });
        auto browse = [&](const std::string& key) {
            const auto object = *tab(id)->object(key);
            db([&](DbWindow& w) { db_open_object(w, id, object); });
            EXPECT_TRUE(settle_until([&] {
                const auto* i = tab(id)->active();
                return i && i->kind.table() && i->kind.table()->object.schema == object.schema
                    && i->grid && !i->busy;
            })) << key;
        };
        auto hint = [&] {
            return db([&](DbWindow& w) {
                return w.db_tab(id)->active()->kind.table()->filter_input.read(w.app()).placeholder;
            });
        };
        // The words typed into the active browse's WHERE field, each in place of the last, and
        // the columns offered for each.
        auto offered = [&](const std::string& word) {
            db([&](DbWindow& w) {
                auto filter = w.db_tab(id)->active()->kind.table()->filter_input;
                components::set_input_text(w.app(), filter, "");
                w.window().focus(filter.read(w.app()).focus_handle);
            });
            view->simulate_input(word);
            t.run_until_parked();
            std::vector<std::string> out;
            if (const auto& ac = tab(id)->autocomplete)
                for (const auto& i : ac->items)
                    out.push_back(i.label);
            return out;
        };
        using Names = std::vector<std::string>;

        browse("public.t");
        EXPECT_TRUE(hint().starts_with("pub_z > 100")) << hint();
        EXPECT_EQ(offered("pub"), Names { "pub_z" });
        EXPECT_EQ(offered("odd"), Names {});
        browse("odd.schema.t");
        EXPECT_TRUE(hint().starts_with("odd_a > 100")) << hint();
        EXPECT_EQ(offered("odd"), (Names { "odd_a", "odd_b" }));
        EXPECT_EQ(offered("pub"), Names {});
        // Back on public's t, after odd.schema's page was read.
        browse("public.t");
        EXPECT_EQ(offered("odd"), Names {});
        EXPECT_EQ(offered("pub"), Names { "pub_z" });
    }

    TEST_F(PrivatePgTab, ClosingOverAnOpenTransactionAsksAndEndsItAsChosen)
    {
        NEEDS_PRIVATE_PG();
        server().sql("drop table if exists tx_close; create table tx_close (id int);"
                     " insert into tx_close values (1);");
        const TabId id = console_tab(connection("Closing"));
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        run(id, "update tx_close set id = 2;");
        ASSERT_TRUE(last_run(id).ok) << last_run(id).message;
        ASSERT_TRUE(db_transaction_open(*tab(id)));

        // The grid shows the rows as read inside the transaction, with no mark of its own.
        run(id, "select id from tx_close;");
        EXPECT_TRUE(shows("2"));
        EXPECT_FALSE(shows("UNCOMMITTED"));

        // The last console's close button closes it at once; the transaction stays open on
        // the connection, with Commit and Rollback still on the toolbar.
        const InnerId console_id = tab(id)->active()->id;
        view->click_on(idn("db_inner_close", console_id));
        EXPECT_FALSE(question());
        EXPECT_FALSE(tab(id)->inner(console_id));
        EXPECT_TRUE(db_transaction_open(*tab(id)));
        EXPECT_TRUE(view->find(idn("db_commit", id)));
        EXPECT_TRUE(view->find(idn("db_rollback", id)));

        // Closing the tab asks too; rolled back, the tab closes and the value is as before.
        with([&](sessions::SessionWindow& w) { sessions::request_close_tab(w, id); });
        ASSERT_TRUE(question());
        EXPECT_TRUE(tab_open(id));
        EXPECT_TRUE(shows("Roll back and close"));
        EXPECT_TRUE(shows("Commit and close"));
        view->save_png(output_dir() / "db_pg_close_open_transaction.png");
        view->click_on("confirm_alternate");
        ASSERT_TRUE(settle_until([&] { return !tab_open(id); }));
        EXPECT_EQ(server().sql("select id from tx_close"), "1");

        // Committed, it is what the server keeps.
        const TabId again = console_tab(connection("Closing again"));
        view->click_on(idn("db_tx", again));
        ASSERT_TRUE(settle_until([&] { return tab(again)->manual_tx; }));
        run(again, "update tx_close set id = 3;");
        with([&](sessions::SessionWindow& w) { sessions::request_close_tab(w, again); });
        ASSERT_TRUE(question());
        view->click_on("confirm_ok");
        ASSERT_TRUE(settle_until([&] { return !tab_open(again); }));
        EXPECT_EQ(server().sql("select id from tx_close"), "3");

        // With no open transaction nothing is asked.
        const TabId plain = console_tab(connection("Closing plainly"));
        with([&](sessions::SessionWindow& w) { sessions::request_close_tab(w, plain); });
        EXPECT_FALSE(question());
        EXPECT_TRUE(settle_until([&] { return !tab_open(plain); }));

        // "Close other tabs" asks once for all of them: the open transaction is rolled back.
        const TabId open_tx = console_tab(connection("Closed with the others"));
        view->click_on(idn("db_tx", open_tx));
        ASSERT_TRUE(settle_until([&] { return tab(open_tx)->manual_tx; }));
        run(open_tx, "update tx_close set id = 4;");
        ASSERT_TRUE(db_transaction_open(*tab(open_tx)));
        const TabId kept = console_tab(connection("Kept"));
        const auto strip_tab = view->bounds_of(idn("session_tab", kept));
        view->click_at({ strip_tab.origin.x + 5, strip_tab.origin.y + 5 }, ui::MouseButton::Right);
        view->click_on("tab_menu_close_others");
        ASSERT_TRUE(question());
        EXPECT_EQ(question()->title, "Close the other tabs?");
        view->click_on("confirm_ok");
        EXPECT_FALSE(question()) << "no second question for the open transaction";
        EXPECT_TRUE(settle_until([&] { return !tab_open(open_tx); }));
        EXPECT_TRUE(tab_open(kept));
        EXPECT_TRUE(settle_until([&] { return server().sql("select id from tx_close") == "3"; }));
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
