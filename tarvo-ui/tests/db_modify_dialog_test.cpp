// The structure editor over a table of 5,000 columns in the main view: its tree and preview
// build only the rows in sight, a keystroke makes the statements once, and a redraw with nothing
// changed (a caret blink) makes none. The table's details are put in the tab's cache by hand:
// no engine here takes 5,000 columns (SQLite stops at 2,000, PostgreSQL at 1,600, MariaDB at
// 4,096), so the details stand in for one that would.

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/db_session/modify/modify.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    class WideModify : public DbTabTest { };

    TEST_F(
        WideModify, ATableOfFiveThousandColumnsDrawsTheRowsInSightAndMakesStatementsOncePerChange)
    {
        const auto path = file("wide.db");
        shell(
            "sqlite3 " + quoted(path.string()) + " 'create table wide (id integer primary key);'");
        const Database saved = sqlite(path);
        save(saved);
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        // The first page is browsed and its table's details read before they are replaced.
        ASSERT_TRUE(settle_until([&] {
            const DbTab* d = tab(id);
            return d->object("wide") && d->detail_cache.count("wide") && d->active()
                && d->active()->grid;
        }));
        auto detail = std::make_shared<tarvo_db::TableDetail>();
        for (int c = 0; c < 5000; ++c)
            detail->columns.push_back(
                { "c" + std::to_string(c), "text", std::nullopt, true, false, false, false });
        db([&](DbWindow& w) {
            w.db_tab(id)->detail_cache["wide"] = detail;
            modify::open_modify_table(w, id, "wide", std::string("c1"));
        });
        t.run_until_parked();
        auto made = [&] { return tab(id)->modify_dialog->preview.made(); };
        ASSERT_TRUE(tab(id)->modify_dialog && tab(id)->modify_dialog->state.loaded);
        EXPECT_TRUE(shows("c1"));
        EXPECT_TRUE(view->find("db_modify_column#3"));
        EXPECT_FALSE(view->find("db_modify_column#4999"));
        EXPECT_TRUE(shows("-- No changes yet"));
        const auto before = made();

        // Redraws with nothing changed make nothing.
        for (int i = 0; i < 3; ++i) {
            db([](DbWindow& w) { w.redraw(); });
            t.run_until_parked();
        }
        EXPECT_EQ(made(), before);

        // A keystroke in the focused name makes the statements once: one clause for the column.
        view->simulate_input("x");
        t.run_until_parked();
        EXPECT_EQ(made(), before + 1);
        EXPECT_EQ(tab(id)->modify_dialog->state.plan.columns[1].spec.name, "c1x");
        const auto lines = db([&](DbWindow& w) {
            auto& d = *w.db_tab(id)->modify_dialog;
            return d.preview.of(d.state)->lines;
        });
        EXPECT_EQ(lines,
            (std::vector<std::string> {
                "alter table \"wide\"", "    rename column \"c1\" to \"c1x\";" }));
        EXPECT_TRUE(shows("\"c1x\""));
        view->save_png(output_dir() / "db_modify_wide.png");

        // The last column is built once the tree is scrolled to it.
        const auto tree = view->find("db_modify_tree");
        ASSERT_TRUE(tree.has_value());
        view->simulate_scroll(tree->center(), { 0, -5000.0F * 29 });
        t.run_until_parked();
        EXPECT_TRUE(view->find("db_modify_column#4999"));
        EXPECT_FALSE(view->find("db_modify_column#3"));
        EXPECT_EQ(made(), before + 1);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
