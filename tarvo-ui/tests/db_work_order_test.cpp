// The tab's own work waits its turn behind the user's: while a CSV import of 30,000 rows writes
// into PostgreSQL, the table is reloaded twice over (the second reload cancels the first, which
// still waits behind the import) and the tree is refreshed; the import writes every row, and its
// dialog stays until it ends, a click on the backdrop notwithstanding. psql reads the rows. The
// real PostgreSQL test server.

#include "testing/server_env.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"

#include <fstream>

namespace tarvo_ui::view::db_session::testing {
namespace {

    class WorkOrderTab : public DbTabTest { };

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
        EXPECT_TRUE(tab(id)->import_dialog) << "the dialog stays while its rows are written";
        ASSERT_TRUE(
            settle_until([&] { return !tab(id)->import_dialog; }, std::chrono::seconds(120)))
            << tab(id)->import_dialog->error.value_or("");
        EXPECT_EQ(psql(port, "select count(*) from " + table), "30001");
        ASSERT_TRUE(settle_until([&] {
            const InnerTab* front = tab(id)->active();
            return front && front->grid && !front->busy;
        }));
        EXPECT_FALSE(tab(id)->active()->error) << *tab(id)->active()->error;
        psql(port, "drop table " + table);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
