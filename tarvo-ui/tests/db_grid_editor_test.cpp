// The inline cell editor, the value filter's keys and the empty grid of a database tab, over a
// real SQLite file in the main view on the headless harness. A console result opens no editor and
// says nothing; closing the editor or the filter by its own keys moves the keyboard nowhere
// else; Add row keeps the rows where they are scrolled; a page on its way leaves the page and
// its pager as they were; an empty table browse and an empty console result each show their one
// line.

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    class GridEditor : public DbTabTest {
    protected:
        void SetUp() override
        {
            DbTabTest::SetUp();
            const auto path = file("edit.db");
            shell("sqlite3 " + quoted(path.string()) + " "
                + quoted("create table t(id integer primary key, v text);"
                         "with recursive n(i) as (select 1 union all select i + 1 from n where i "
                         "< 50) insert into t select i, 'value ' || i from n;"
                         "create table hollow(id integer primary key, v text);"));
            const auto saved = sqlite(path);
            save(saved);
            id = open(saved);
            ASSERT_TRUE(connected(id));
            ASSERT_TRUE(settle_until(
                [&] { return tab(id)->object("t") && tab(id)->object("hollow") && !busy(); }));
            db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object("t")); });
            ASSERT_TRUE(settle_until([&] {
                const InnerTab* i = tab(id)->active();
                return i && i->kind.table() && i->kind.table()->object.name == "t" && i->grid
                    && !busy() && i->grid->row_count() == 50;
            }));
            inner = tab(id)->active()->id;
        }
        bool busy()
        {
            const auto& all = tab(id)->inner_tabs;
            return std::any_of(all.begin(), all.end(), [](const auto& x) { return x.busy; });
        }
        const InnerTab& grid() { return *tab(id)->active(); }
        bool focused(const ui::FocusHandle& h)
        {
            t.run_until_parked();
            return view->window().is_focused(h);
        }
        /// Clicks the cell of a page row under the column's header.
        void click_cell(std::size_t data, std::size_t column)
        {
            const ui::Point at { view->bounds_of(idn("db_head", column)).center().x,
                view->bounds_of(idn("db_rownum", data)).center().y };
            view->mouse_down(at);
            view->mouse_up(at);
            t.run_until_parked();
        }
        void run(std::string text)
        {
            set_editor(id, std::move(text), 0);
            db([&](DbWindow& w) { db_run(w, id); });
            ASSERT_TRUE(run_ends(id));
            ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
            t.run_until_parked();
        }

        TabId id = 0;
        InnerId inner = 0;
    };

    TEST_F(GridEditor, AConsoleResultOpensNoEditorAndSaysNothing)
    {
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        run("select 1 as a, 'b' as b;");
        ASSERT_TRUE(grid().grid);
        const InnerId console_id = grid().id;
        db([&](DbWindow& w) {
            w.db_tab(id)->toast.reset();
            grid::db_edit_cell(w, id, console_id, 0, 1);
        });
        t.run_until_parked();
        EXPECT_FALSE(grid().cell_edit);
        EXPECT_FALSE(tab(id)->toast) << tab(id)->toast->text;
        EXPECT_TRUE(grid().edits.empty());
    }

    // Enter keeps the typed text and Escape drops it; either way the keyboard goes back to the
    // grid, whose arrows move on at once.
    TEST_F(GridEditor, EnterKeepsTheTextEscapeDropsItAndTheGridHasTheKeysAgain)
    {
        struct Case {
            const char* key;
            std::size_t row;
            bool kept;
        };
        const Case cases[] = { { "enter", 2, true }, { "escape", 4, false } };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            t.advance_clock(std::chrono::seconds(1)); // no double click with the last one
            click_cell(c.row, 1);
            ASSERT_TRUE(focused(grid().grid_focus));
            view->simulate_keystrokes("enter");
            t.run_until_parked();
            ASSERT_TRUE(grid().cell_edit);
            db([&](DbWindow& w) {
                components::set_input_text(
                    w.app(), w.db_tab(id)->active()->cell_edit->input, "new");
            });
            view->simulate_keystrokes(c.key);
            t.run_until_parked();
            EXPECT_FALSE(grid().cell_edit);
            EXPECT_EQ(grid().edits.contains({ c.row, 1 }), c.kept);
            EXPECT_TRUE(focused(grid().grid_focus));
            view->simulate_keystrokes("down");
            t.run_until_parked();
            EXPECT_EQ(grid().selected_cell, (grid::GridPos { c.row + 1, 1 }));
        }
    }

    TEST_F(GridEditor, EscapeInTheValueFilterClosesItAndGivesTheKeysBackToTheGrid)
    {
        click_cell(0, 1);
        ASSERT_TRUE(focused(grid().grid_focus));
        db([&](DbWindow& w) { grid::db_open_filter_menu(w, id, inner, 1, 300, 200); });
        ASSERT_TRUE(grid().filter_menu);
        ASSERT_TRUE(focused(components::input_focus(t.app(), grid().filter_menu->search)));
        view->simulate_keystrokes("escape");
        t.run_until_parked();
        EXPECT_FALSE(grid().filter_menu);
        EXPECT_TRUE(focused(grid().grid_focus));
    }

    TEST_F(GridEditor, AddRowKeepsTheRowsWhereTheyAreScrolled)
    {
        click_cell(0, 1);
        db([&](DbWindow& w) { grid::db_add_row(w, id); });
        t.run_until_parked();
        ASSERT_EQ(grid().new_rows.size(), 1u);
        EXPECT_EQ(grid().selected_cell, (grid::GridPos { 50, 0 }));
        EXPECT_EQ(grid().grid_scrolls.second->offset().y, 0);
        EXPECT_EQ(tab(id)->toast->text, "Row added. Submit to write it.");
    }

    TEST_F(GridEditor, APageOnItsWayLeavesThePageAndItsPagerAsTheyWere)
    {
        ASSERT_TRUE(shows("of 50"));
        // A filter that keeps every row, counted out by SQLite for a few seconds first.
        db([&](DbWindow& w) {
            w.db_tab(id)->active()->kind.table()->filter_text
                = "id > (with recursive r(i) as (select 1 union all select i + 1 from r where i "
                  "< 20000000) select count(*) - 20000000 from r)";
            db_browse(w, id, inner);
        });
        t.run_until_parked();
        ASSERT_TRUE(grid().busy);
        EXPECT_TRUE(shows("of 50"));
        EXPECT_TRUE(shows("value 1"));
        EXPECT_FALSE(shows("Loading\u2026"));
        ASSERT_TRUE(settle_until([&] { return !grid().busy; }, std::chrono::seconds(60)));
        EXPECT_FALSE(grid().error) << *grid().error;
        EXPECT_EQ(grid().grid->row_count(), 50u);
    }

    TEST_F(GridEditor, AnEmptyGridSaysWhichKindOfResultItIs)
    {
        db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object("hollow")); });
        ASSERT_TRUE(settle_until([&] {
            const InnerTab* i = tab(id)->active();
            return i && i->kind.table() && i->kind.table()->object.name == "hollow" && i->grid
                && !busy();
        }));
        EXPECT_TRUE(shows("No rows match the filter")) << "also with no filter typed";
        EXPECT_FALSE(shows("The table has no rows"));

        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        run("select * from t where id < 0;");
        EXPECT_TRUE(shows("The statement returned no rows"));
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
