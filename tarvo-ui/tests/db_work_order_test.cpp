// The tab's own work waits its turn behind the user's: while a CSV import of 30,000 rows writes
// into PostgreSQL, the table is reloaded twice over (the second reload cancels the first, which
// still waits behind the import) and the tree is refreshed; the import writes every row, and its
// dialog stays until it ends, a click on the backdrop notwithstanding. psql reads the rows. On
// Redis, whose one connection carries the tab's reads and the user's statements side by side, a
// page cancelled while a console statement blocks that connection ends at once and the
// connection is not closed under the statement, which ends with its own answer. The real
// PostgreSQL and Redis test servers.

#include "testing/server_env.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"

#include <fstream>

namespace tarvo_ui::view::db_session::testing {
namespace {

    using namespace std::chrono_literals;

    class WorkOrderTab : public DbTabTest {
    protected:
        void run(TabId id, std::string text)
        {
            set_editor(id, std::move(text), 0);
            db([&](DbWindow& w) { db_run(w, id); });
            ASSERT_TRUE(run_ends(id));
            ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        }
        /// The test Redis, without TLS.
        static Database redis(const std::string& port, const std::string& database)
        {
            Database d;
            d.id = tarvo_core::model::DatabaseId::new_v4();
            d.name = "Shared";
            d.engine = DbEngine::Redis;
            d.host = "127.0.0.1";
            d.port = static_cast<std::uint16_t>(std::stoi(port));
            d.ssl = tarvo_core::model::DbSsl::Disable;
            d.database = database;
            d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
            return d;
        }
    };

    TEST_F(WorkOrderTab, RefreshesDuringAnImportWaitTheirTurnAndTheImportWritesEveryRow)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const std::string table = "work_order_" + std::to_string(::getpid());
        psql(port,
            "drop table if exists " + table + "; create table " + table
                + " (id int primary key, note text); insert into " + table + " values (0, 'x')");
        {
            std::ofstream csv(home / "many.csv", std::ios::binary);
            csv << "id,note\n";
            for (int i = 1; i <= 30000; ++i)
                csv << i << ",row " << i << " with a note long enough to take its time\n";
        }
        const Database pg = postgres(port);
        save(pg);
        const TabId id = open(pg);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->object(table) != nullptr; }));
        db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object(table)); });
        ASSERT_TRUE(settle_until([&] {
            const InnerTab* front = tab(id)->active();
            return front && front->kind.table() && front->kind.table()->object.name == table
                && front->grid && !front->busy;
        }));
        db([&](DbWindow& w) {
            w.db_tab(id)->tree_selection = { table };
            admin::db_open_import(w, id);
            components::set_input_text(w.app(), w.db_tab(id)->import_dialog->file, "~/many.csv");
        });
        ASSERT_TRUE(settle_until([&] {
            return tab(id)->import_dialog && tab(id)->import_dialog->summary.starts_with("30000");
        })) << (tab(id)->import_dialog ? tab(id)->import_dialog->summary : "");
        db([&](DbWindow& w) { admin::db_import_run(w, id); });
        ASSERT_TRUE(tab(id)->import_dialog && tab(id)->import_dialog->busy);
        // The page read behind the import is left for another one, whose cancel reaches only
        // the read it was meant for; the tree reads its objects again.
        db([&](DbWindow& w) {
            db_reload(w, id);
            db_reload(w, id);
            db_refresh_tree(w, id);
            admin::db_close_import(w, id);
        });
        EXPECT_FALSE(tab(id)->import_dialog) << "the dialog closes while its rows are written";
        // The import goes on behind it and writes every row.
        EXPECT_TRUE(
            settle_until([&] { return psql(port, "select count(*) from " + table) == "30001"; },
                std::chrono::seconds(90)))
            << psql(port, "select count(*) from " + table) << " rows";
        ASSERT_TRUE(settle_until([&] {
            const InnerTab* front = tab(id)->active();
            return front && front->grid && !front->busy;
        }));
        EXPECT_FALSE(tab(id)->active()->error) << *tab(id)->active()->error;
        psql(port, "drop table " + table);
    }

    TEST_F(WorkOrderTab, ARedisPageCancelledBesideABlockedStatementLeavesItsConnection)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        const Database d = redis(port, "13"); // database 13 belongs to this test alone
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        db([&](DbWindow& w) { db_new_console(w, id, std::nullopt); });
        run(id, "FLUSHDB");
        run(id, "MSET shared:1 a shared:2 b");
        ASSERT_TRUE(settle_until([&] { return tab(id)->object("db13") != nullptr; }));
        const InnerId console_inner = *tab(id)->active_inner;
        db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object("db13")); });
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return i && i->kind.table() && i->grid && !i->busy;
        }));
        const InnerId page = tab(id)->active()->id;
        // The statement holds the connection for 6 s; the page's read goes behind it there.
        db([&](DbWindow& w) { db_activate_inner(w, id, console_inner); });
        set_editor(id, "BLPOP torvane:never 6", 0);
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(settle_until([&] { return console(id)->running; }));
        db([&](DbWindow& w) {
            db_activate_inner(w, id, page);
            db_browse(w, id, page);
        });
        ASSERT_TRUE(settle_until([&] { return tab(id)->active()->busy; }));
        db([&](DbWindow& w) { db_cancel_page(w, id, page); });
        // Left to end with the statement: no longer waited for, and said to be cancelled.
        ASSERT_TRUE(settle_until([&] { return !tab(id)->active()->busy; }, 3s));
        EXPECT_TRUE(tab(id)->active()->page_cancelled);
        // The fallback for a read the server goes on with closes no connection carrying the
        // statement.
        t.advance_clock(6s);
        settle_until([] { return false; }, 1s);
        EXPECT_FALSE(tab(id)->connection_lost) << tab(id)->lost_reason.value_or("");
        db([&](DbWindow& w) { db_activate_inner(w, id, console_inner); });
        ASSERT_TRUE(settle_until([&] { return !console(id)->running; }, 10s));
        ASSERT_EQ(console(id)->runs.size(), 1u);
        EXPECT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        EXPECT_FALSE(tab(id)->connection_lost) << tab(id)->lost_reason.value_or("");
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
