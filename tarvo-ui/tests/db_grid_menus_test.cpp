// Menus of a database tab over a real SQLite table: the results grid's column menu, whose groups
// of rows are set apart by dividers, the object tree's New menu under its header and the copy
// menu, whose rows show what they copy.

#include "tarvo-ui/tests/db_tab_fixture.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    // Each test makes its own shop.db with the sqlite3 shell, saves and opens it as a connection,
    // and waits until it is connected. It then puts a menu up through the window's state or a
    // direct call, not through a pointer click. What is checked is geometry: the bounds of the
    // drawn rows and texts are compared with each other, so the tests hold no fixed row height.
    class GridMenus : public DbTabTest { };

    TEST_F(GridMenus, ColumnMenuGroupsItsRowsBetweenDividers)
    {
        auto path = file("shop.db");
        shell("sqlite3 " + quoted(path.string())
            + " 'create table users (id integer primary key, name text);'");
        Database saved = sqlite(path);
        save(saved);
        TabId id = open(saved);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        // Being connected is not enough: the column menu's fields are set on the active inner tab,
        // which may still be null or have no grid yet.
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return i && i->grid && i->kind.table();
        }));
        db([&](DbWindow& w) {
            InnerTab* inner = w.db_tab(id)->active();
            inner->grid_menu = GridMenu::Column;
            inner->grid_menu_column = 0;
            inner->grid_menu_at = { 300, 200 };
            w.redraw();
        });
        ASSERT_TRUE(shows("Copy column name"));
        view->save_png(output_dir() / "db_grid_column_menu.png");
        auto top = [&](const char* row) { return view->bounds_of(idn(row, 0)).origin.y; };
        // These two rows are neighbours with no divider between them, so their distance is one
        // row's height and the unit for the checks below.
        const float step = top("db_menu_hide_others") - top("db_menu_hide");
        EXPECT_GT(step, 0);
        // One divider after the copy row, one after the hide and show rows, and one before
        // the sorting rows of a table browse.
        const float divider = top("db_menu_hide") - top("db_menu_copy") - step;
        EXPECT_GT(divider, 0);
        // The tolerance absorbs float rounding, as these gaps come from several subtractions.
        EXPECT_NEAR(top("db_menu_filter") - top("db_menu_hide_others") - step, divider, 0.01F);
        EXPECT_NEAR(top("db_menu_asc") - top("db_menu_filter") - step, divider, 0.01F);
        EXPECT_FLOAT_EQ(top("db_menu_desc") - top("db_menu_asc"), step);
    }

    TEST_F(GridMenus, TreeNewMenuShowsItsHeaderAboveTheItems)
    {
        auto path = file("shop.db");
        shell("sqlite3 " + quoted(path.string()) + " 'create table users (id integer);'");
        Database saved = sqlite(path);
        save(saved);
        TabId id = open(saved);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        db([&](DbWindow& w) {
            w.db_tab(id)->new_menu = ui::Point { 120, 160 };
            w.redraw();
        });
        t.run_until_parked();
        view->save_png(output_dir() / "db_tree_new_menu.png");
        const auto first = view->bounds_of(idn("db_new_menu_item", 0));
        const auto header = view->find_text("New");
        ASSERT_TRUE(header.has_value());
        // The header's bottom may reach at most half a pixel into the first item.
        EXPECT_LE(header->origin.y + header->size.height, first.origin.y + 0.5F);
        EXPECT_GE(header->origin.x, first.origin.x);
        EXPECT_LT(header->origin.x, first.origin.x + first.size.width);
    }

    TEST_F(GridMenus, CopyMenuRowsShowWhatTheyCopy)
    {
        auto path = file("shop.db");
        shell("sqlite3 " + quoted(path.string()) + " 'create table users (id integer);'");
        Database saved = sqlite(path);
        save(saved);
        TabId id = open(saved);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        db([&](DbWindow& w) {
            // The second text of each pair is what its row previews. It is given here, not read
            // from the table, which has only an id column.
            db_open_copy_menu(w, id, "users",
                { { "Copy name", "users" }, { "Copy columns", "id, name, email" } }, 120, 160);
        });
        t.run_until_parked();
        view->save_png(output_dir() / "db_tree_copy_menu.png");
        // Rows count from 0, so this is "Copy columns".
        const auto row = view->bounds_of(idn("db_copy_menu_item", 1));
        const auto preview = view->find_text("id, name, email");
        ASSERT_TRUE(preview.has_value());
        // The preview must lie within its own row's height, so one drawn on a line below the row
        // would fail.
        EXPECT_GE(preview->origin.y, row.origin.y);
        EXPECT_LE(preview->origin.y + preview->size.height, row.origin.y + row.size.height);
        EXPECT_GT(preview->origin.x, view->find_text("Copy columns")->origin.x);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
