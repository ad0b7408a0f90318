// The results grid's controller: fills the grid's data from the inner tab and the window's grid
// look, and its actions with the selection, drag, editing, menu, ordering and paging operations
// of the tab; the drawing is `render_grid`.

#include "tarvo-ui/view/db_session/grid/grid.hpp"

#include "tarvo-ui/view/db_session/grid/render.hpp"

namespace tarvo_ui::view::db_session::grid {

namespace {

    // Runs `f(window, inner tab)` later, while the window and the inner tab are still there.
    template <class F>
    void with_inner(const DbWindow::Ref& ref, ui::App& app, TabId id, InnerId inner_id, F f)
    {
        // Finds the inner tab by its ids at the time of the call, and skips `f` when the tab or
        // inner tab has been closed.
        ref(app, [&](DbWindow& w) {
            DbTab* tab = w.db_tab(id);
            if (InnerTab* inner = tab ? tab->inner(inner_id) : nullptr)
                f(w, *inner);
        });
    }

    // The actions outlive the drawing that made them, so they hold a weak window reference and
    // ids, not a pointer to the inner tab. Each looks up its target when it runs.
    GridActions grid_actions(DbWindow& w, TabId id, InnerId inner_id)
    {
        GridActions a;
        const auto ref = w.weak();
        a.press = [ref, id, inner_id](ui::App& app, std::size_t data,
                      std::optional<std::size_t> column, bool shift) {
            ref(app, [&](DbWindow& again) {
                // Selects first and only then marks the drag, so the cells crossed next extend
                // from the cell just pressed.
                db_select(again, id, inner_id, data, column, shift);
                DbTab* tab = again.db_tab(id);
                if (InnerTab* i = tab ? tab->inner(inner_id) : nullptr)
                    i->dragging = true;
            });
        };
        a.drag_over = [ref, id, inner_id](
                          ui::App& app, std::size_t data, std::optional<std::size_t> column) {
            with_inner(ref, app, id, inner_id, [&](DbWindow& again, InnerTab& i) {
                // `selected_row` holds the moving end of the selection, row and column, despite
                // its name. Comparing it skips the work while the pointer stays within one cell; a
                // new cell extends the selection as a Shift press would.
                if (i.dragging && i.selected_row != GridPos { data, column })
                    db_select(again, id, inner_id, data, column, true);
            });
        };
        a.end_drag = [ref, id, inner_id](ui::App& app) {
            with_inner(ref, app, id, inner_id, [&](DbWindow& again, InnerTab& i) {
                // Redraws only if a drag was really under way, so an ordinary release costs
                // nothing.
                if (std::exchange(i.dragging, false))
                    again.redraw();
            });
        };
        a.edit = [ref, id, inner_id](ui::App& app, std::size_t data, std::size_t column) {
            ref(app, [&](DbWindow& again) { db_edit_cell(again, id, inner_id, data, column); });
        };
        a.filter_menu = [ref, id, inner_id](ui::App& app, std::size_t column, ui::Point at) {
            ref(app, [&](DbWindow& again) {
                db_open_filter_menu(again, id, inner_id, column, at.x, at.y);
            });
        };
        a.column_menu = [ref, id, inner_id](ui::App& app, std::size_t column, ui::Point at) {
            with_inner(ref, app, id, inner_id, [&](DbWindow& again, InnerTab& i) {
                // The column is stored by index and checked against the grid again when the menu
                // is drawn. The filter popup is closed so that the two do not show together.
                i.grid_menu = GridMenu::Column;
                i.grid_menu_column = column;
                i.grid_menu_at = at;
                i.filter_menu.reset();
                again.redraw();
            });
        };
        a.sort = [ref, id, inner_id](ui::App& app, std::size_t column) {
            with_inner(ref, app, id, inner_id, [&](DbWindow& again, InnerTab& i) {
                const auto* table = i.kind.table();
                // Only a table browse can be ordered. The index is checked against the present
                // grid, which may have fewer columns than the one whose header was clicked.
                if (!table || !i.grid || column >= i.grid->columns.size())
                    return;
                db_set_order(
                    again, id, inner_id, next_order(table->order_text, i.grid->columns, column));
            });
        };
        // The target page goes on as given; this action does no range check of its own.
        a.go_page = [ref, id, inner_id](ui::App& app, std::uint32_t page) {
            ref(app, [&](DbWindow& again) { db_go_page(again, id, inner_id, page); });
        };
        a.page_menu = [ref, id, inner_id](ui::App& app, ui::Point at) {
            with_inner(ref, app, id, inner_id, [&](DbWindow& again, InnerTab& i) {
                // The menu's press-outside closed it already when it was open.
                if (i.grid_menu == GridMenu::PageSize) {
                    i.grid_menu = GridMenu::None;
                } else {
                    i.grid_menu = GridMenu::PageSize;
                    i.grid_menu_at = at;
                }
                i.filter_menu.reset();
                again.redraw();
            });
        };
        return a;
    }

    // Fills in two stages. Loading state, palette, scroll positions and focus are set even without
    // a grid, so the element can be drawn before the first result; everything that reads the grid
    // comes after the early return.
    GridData grid_data(DbWindow& w, InnerTab& inner)
    {
        const auto& look = w.session().grid_look;
        GridData d;
        d.inner = static_cast<std::int64_t>(inner.id);
        d.loading = inner.busy;
        d.palette = grid_palette(look.theme);
        d.scroll_x = inner.grid_scrolls.first;
        d.scroll_y = inner.grid_scrolls.second;
        d.focus = inner.grid_focus;
        // A cancelled page is reported only while idle, so the message gives way as soon as a new
        // fetch runs.
        if (inner.page_cancelled && !inner.busy)
            d.empty_text = std::string(tarvo_state::db_tab::PAGE_CANCELLED);
        if (!inner.grid)
            return d;
        const auto* table = inner.kind.table();
        d.grid = inner.grid;
        d.view = shown_of(w, inner);
        d.edits = inner.edits;
        d.deleted = inner.deleted_rows;
        d.new_rows = inner.new_rows;
        // `selected_cell` is the fixed end of the selection and `selected_row` the moving end;
        // both are positions with a row and an optional column.
        d.anchor = inner.selected_cell;
        d.head = inner.selected_row;
        // The position and the input view are set together, so the drawing gets an editor only
        // along with the cell it belongs to.
        if (inner.cell_edit) {
            d.editing = std::pair { inner.cell_edit->row, inner.cell_edit->column };
            d.editor = ui::AnyView(inner.cell_edit->input);
        }
        d.null_as = look.null_as;
        d.zebra = look.zebra;
        d.row_height = row_height_of(look.density);
        d.types = look.types;
        // Matches the check in the `sort` action, which ignores clicks when there is no table.
        d.sortable = table != nullptr;
        if (table)
            d.sorted = sorted_column(table->order_text, inner.grid->columns);
        // The keys alone are enough, because toggling a value removes a column's entry once its
        // set is empty.
        for (const auto& [column, values] : inner.column_filters)
            d.filtered.insert(column);
        // A table browse holds one page, so the full count is used when it is known: a page of 100
        // rows out of 2,500 gives 2,500. With an unknown count, or for a statement's result, the
        // rows in hand are counted.
        d.total = table && inner.grid->total ? *inner.grid->total : inner.grid->row_count();
        d.page = inner.page;
        d.page_size = inner.page_size;
        d.page_menu_open = inner.grid_menu == GridMenu::PageSize;
        // Rows added but not yet submitted count as content, and during a fetch an empty grid
        // proves nothing, so neither case gets the message.
        if (d.total == 0 && inner.new_rows.empty() && !inner.busy)
            d.empty_text = table ? "No rows match the filter" : "The statement returned no rows";
        return d;
    }

} // namespace

// An inner tab that no longer exists gives an empty element, so the caller has something to place
// either way.
ui::AnyElement render_db_grid(DbWindow& w, TabId id, InnerId inner_id)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    if (!inner)
        return ui::into_element(ui::div());
    return render_grid(w.look(), grid_data(w, *inner), grid_actions(w, id, inner_id));
}

} // namespace tarvo_ui::view::db_session::grid
