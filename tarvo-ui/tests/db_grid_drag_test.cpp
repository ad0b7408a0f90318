// A drag selection in the results grid of a real SQLite table, in the main view on the headless
// harness: held past an edge of the rows the grid scrolls every 16 ms (the virtual clock here),
// faster the further the pointer is, and the selection follows; the release ends it. The keys
// that move the selection scroll the row they reach clear of the floating pager.

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/db_session/grid/model.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    using namespace std::chrono_literals;

    class GridDrag : public DbTabTest {
    protected:
        void SetUp() override
        {
            DbTabTest::SetUp();
            // 50 rows of 16 columns: wider and taller than the grid's viewport.
            std::string columns = "id integer primary key";
            std::string values = "i";
            for (int c = 1; c < 16; ++c) {
                columns += ", c" + std::to_string(c) + " text";
                values += ", 'value ' || i || ' of column " + std::to_string(c) + "'";
            }
            const auto path = file("wide.db");
            shell("sqlite3 " + quoted(path.string()) + " "
                + quoted("create table wide(" + columns
                    + "); with recursive n(i) as (select 1 union all select i + 1 from n where i "
                      "< 50) insert into wide select "
                    + values + " from n;"));
            const auto saved = sqlite(path);
            save(saved);
            id = open(saved);
            ASSERT_TRUE(connected(id));
            ASSERT_TRUE(settle_until([&] {
                const InnerTab* i = tab(id)->active();
                return i && i->kind.table() && i->grid && !i->busy && i->grid->row_count() == 50;
            }));
            inner = tab(id)->active()->id;
            rows = view->bounds_of(idn("db_grid_y", inner));
            area = view->bounds_of(idn("db_grid_x", inner));
        }
        const InnerTab& grid() { return *tab(id)->active(); }
        ui::Point scrolled()
        {
            return { grid().grid_scrolls.first->offset().x,
                grid().grid_scrolls.second->offset().y };
        }
        /// The pointer held at p, then one tick of the drag's clock.
        void hold_at(ui::Point p)
        {
            view->mouse_move(p, ui::MouseButton::Left);
            t.advance_clock(16ms);
            t.run_until_parked();
        }
        float bottom() const { return rows.origin.y + rows.size.height; }
        /// The middle of the cell of a data row and a column: under the column's header, beside
        /// the row's number.
        ui::Point cell_at(std::size_t data, std::size_t column)
        {
            return { view->bounds_of(idn("db_head", column)).center().x,
                view->bounds_of(idn("db_rownum", data)).center().y };
        }
        float right() const { return area.origin.x + area.size.width; }

        TabId id = 0;
        InnerId inner = 0;
        ui::Bounds rows, area;
    };

    TEST_F(GridDrag, HeldPastAnEdgeTheGridScrollsByTheDistanceAndTheSelectionFollows)
    {
        // Press on the cell of the second row, column c2.
        const auto cell = cell_at(1, 2);
        view->mouse_down(cell);
        t.run_until_parked();
        ASSERT_TRUE(grid().dragging);
        EXPECT_EQ(scrolled().y, 0);

        // 10 px below the rows: one row (30 px) a tick; the head is the last row in view.
        const float x = cell.x;
        hold_at({ x, bottom() + 10 });
        EXPECT_EQ(scrolled().y, 30);
        const auto last_in_view = static_cast<std::size_t>((30 + rows.size.height - 1) / 30);
        ASSERT_TRUE(grid().selected_row);
        EXPECT_EQ(grid().selected_row->data, last_in_view);
        EXPECT_EQ(grid().selected_row->column, std::optional<std::size_t>(2));
        EXPECT_EQ(grid().selected_cell, (grid::GridPos { 1, 2 })) << "the anchor stays";

        // Far below: six rows a tick, the most it goes.
        hold_at({ x, bottom() + 400 });
        EXPECT_EQ(scrolled().y, 30 + 180);
        // Back inside the rows nothing scrolls; above them the grid scrolls back up.
        hold_at({ x, rows.center().y });
        EXPECT_EQ(scrolled().y, 210);
        hold_at({ x, rows.origin.y - 45 });
        EXPECT_EQ(scrolled().y, 210 - 60);
        EXPECT_EQ(grid().selected_row->data, 5u) << "the first row in view";

        // Past the right edge the columns scroll by the same steps.
        hold_at({ right() + 20, rows.center().y });
        EXPECT_EQ(scrolled().x, 30);
        EXPECT_GT(grid().selected_row->column.value_or(0), 2u);

        // A release outside the grid ends the drag; later ticks move nothing.
        view->mouse_up({ right() + 20, rows.center().y });
        t.run_until_parked();
        EXPECT_FALSE(grid().dragging);
        const auto at_release = scrolled();
        const auto head = grid().selected_row;
        t.advance_clock(100ms);
        t.run_until_parked();
        EXPECT_EQ(scrolled().x, at_release.x);
        EXPECT_EQ(scrolled().y, at_release.y);
        EXPECT_EQ(grid().selected_row, head);
    }

    TEST_F(GridDrag, ADragFromTheRowNumbersSelectsWholeRows)
    {
        view->mouse_down(view->bounds_of(idn("db_rownum", 0)).center());
        t.run_until_parked();
        hold_at({ rows.origin.x + 20, bottom() + 70 }); // three rows a tick
        EXPECT_EQ(scrolled().y, 90);
        ASSERT_TRUE(grid().selected_row);
        EXPECT_EQ(grid().selected_row->column, std::nullopt);
        EXPECT_EQ(grid().selected_cell, (grid::GridPos { 0, std::nullopt }));
        view->mouse_up({ rows.origin.x + 20, bottom() + 70 });
        t.run_until_parked();
        EXPECT_FALSE(grid().dragging);
    }

    TEST_F(GridDrag, BelowAPageThatFitsTheSelectionReachesItsLastRow)
    {
        db([&](DbWindow& w) { db_set_page_size(w, id, inner, 5); });
        ASSERT_TRUE(settle_until([&] { return !grid().busy && grid().grid->row_count() == 5; }));
        const float x = cell_at(1, 2).x;
        view->mouse_down({ x, rows.origin.y + 45 });
        t.run_until_parked();
        hold_at({ x, bottom() + 40 });
        EXPECT_EQ(scrolled().y, 0) << "nothing to scroll";
        EXPECT_EQ(grid().selected_row, (grid::GridPos { 4, 2 }));
        view->mouse_up({ x, bottom() + 40 });
        t.run_until_parked();
    }

    // Down and PageDown to the page's last row: each row the selection lands on is drawn whole
    // between the header and the pager's top, never under the pager.
    TEST_F(GridDrag, TheRowAKeyMovesToIsDrawnAboveThePager)
    {
        view->mouse_down(cell_at(0, 2));
        view->mouse_up(cell_at(0, 2));
        t.run_until_parked();
        ASSERT_EQ(grid().selected_cell, (grid::GridPos { 0, 2 }));
        const float pager_top = view->bounds_of(idn("db_pager", inner)).origin.y;
        ASSERT_GT(pager_top, rows.origin.y);
        ASSERT_LT(pager_top, bottom());
        auto expect_clear = [&](const char* key) {
            ASSERT_TRUE(grid().selected_cell);
            const std::size_t data = grid().selected_cell->data;
            const auto row = view->bounds_of(idn("db_rownum", data));
            EXPECT_GT(row.size.height, 0) << key << " to row " << data << ": not drawn";
            EXPECT_GE(row.origin.y, rows.origin.y) << key << " to row " << data;
            EXPECT_LE(row.origin.y + row.size.height, pager_top)
                << key << " to row " << data << ": under the pager";
        };
        for (std::size_t r = 1; r <= 20; ++r) {
            view->simulate_keystrokes("down");
            t.run_until_parked();
            ASSERT_EQ(grid().selected_cell->data, r);
            expect_clear("down");
        }
        for (int i = 0; i < 10 && grid().selected_cell->data < 49; ++i) {
            view->simulate_keystrokes("pagedown");
            t.run_until_parked();
            expect_clear("pagedown");
        }
        EXPECT_EQ(grid().selected_cell->data, 49u) << "PageDown reaches the last row";
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
