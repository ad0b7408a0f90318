// A drag selection in the results grid of a real SQLite table, in the main view on the headless
// harness: the held pointer extends the selection over the cells or row numbers it moves onto,
// held past an edge of the rows it scrolls nothing, and a release inside or outside the grid
// ends it. The keys that move the selection scroll the row they reach clear of the floating
// pager.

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
        /// The pointer held at p, then a while on the clock.
        void hold_at(ui::Point p)
        {
            view->mouse_move(p, ui::MouseButton::Left);
            t.advance_clock(100ms);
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

    TEST_F(GridDrag, TheHeldPointerExtendsOverCellsAndScrollsNothingPastAnEdge)
    {
        view->mouse_down(cell_at(1, 1));
        t.run_until_parked();
        ASSERT_TRUE(grid().dragging);
        EXPECT_EQ(grid().selected_cell, (grid::GridPos { 1, 1 }));

        hold_at(cell_at(4, 2));
        EXPECT_EQ(grid().selected_row, (grid::GridPos { 4, 2 }));
        EXPECT_EQ(grid().selected_cell, (grid::GridPos { 1, 1 })) << "the anchor stays";

        struct Case {
            const char* where;
            ui::Point at;
        };
        const Case past[] = {
            { "below the rows", { cell_at(1, 1).x, bottom() + 60 } },
            { "above the rows", { cell_at(1, 1).x, rows.origin.y - 40 } },
            { "right of the grid", { right() + 40, rows.center().y } },
        };
        for (const auto& c : past) {
            hold_at(c.at);
            EXPECT_EQ(scrolled().x, 0) << c.where;
            EXPECT_EQ(scrolled().y, 0) << c.where;
            EXPECT_EQ(grid().selected_row, (grid::GridPos { 4, 2 })) << c.where;
        }

        // A release outside the grid ends the drag; the pointer's later moves select nothing.
        view->mouse_up({ right() + 40, rows.center().y });
        t.run_until_parked();
        EXPECT_FALSE(grid().dragging);
        view->mouse_move(cell_at(6, 2));
        t.run_until_parked();
        EXPECT_EQ(grid().selected_row, (grid::GridPos { 4, 2 }));
    }

    TEST_F(GridDrag, ADragFromTheRowNumbersSelectsWholeRows)
    {
        view->mouse_down(view->bounds_of(idn("db_rownum", 0)).center());
        t.run_until_parked();
        hold_at(view->bounds_of(idn("db_rownum", 3)).center());
        ASSERT_TRUE(grid().selected_row);
        EXPECT_EQ(grid().selected_row, (grid::GridPos { 3, std::nullopt }));
        EXPECT_EQ(grid().selected_cell, (grid::GridPos { 0, std::nullopt }));
        view->mouse_up(view->bounds_of(idn("db_rownum", 3)).center());
        t.run_until_parked();
        EXPECT_FALSE(grid().dragging);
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
