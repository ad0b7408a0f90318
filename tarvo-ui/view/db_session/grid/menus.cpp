// The controllers of the results grid's popups: each fills its popup's data from the active
// inner tab and its actions with the grid's operations; the drawing is grid/popups.hpp's.

#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"
#include "tarvo-ui/view/db_session/grid/parts.hpp"
#include "tarvo-ui/view/db_session/grid/popups.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <algorithm>

namespace tarvo_ui::view::db_session::grid {

namespace {

    using Action = std::function<void(DbWindow&)>;

    // Gives nothing unless the tab is connected. The three popups start here, so on a lost
    // connection they stop being drawn although their state stays on the inner tab.
    InnerTab* active_inner(DbWindow& w, TabId id)
    {
        DbTab* tab = w.db_tab(id);
        return tab && tab->status.connected() ? tab->active() : nullptr;
    }

    // Actions find their inner tab by id and not as the active one, so they act on the tab the
    // popup was drawn for even if another has been activated since.
    InnerTab* inner_of(DbWindow& w, TabId id, InnerId inner_id)
    {
        return find(w, id, inner_id);
    }

    // A menu row's action: the menu closes first, then the row acts.
    PopupAction closing(DbWindow& w, Action close, Action action)
    {
        // The order matters for rows that open something of their own, such as the filter popup or
        // the page-size prompt: the old menu is gone before the new one appears.
        return later(w, [close = std::move(close), action = std::move(action)](DbWindow& again) {
            close(again);
            action(again);
            again.redraw();
        });
    }

    // Closes the popup `menu` while it is open.
    Action close_grid_menu(TabId id, InnerId inner_id, GridMenu menu)
    {
        return [id, inner_id, menu](DbWindow& again) {
            // Compares the kind first, so a late close does not shut a different menu opened in
            // the meantime.
            if (InnerTab* i = inner_of(again, id, inner_id); i && i->grid_menu == menu)
                i->grid_menu = GridMenu::None;
            again.redraw();
        };
    }

    // Hiding and sorting go by the column's name, while the value filters go by its index `c`,
    // because that is how the inner tab stores each of them.
    ColumnMenuActions column_actions(DbWindow& w, TabId id, InnerId inner_id, std::size_t c,
        const std::string& name, ui::Point at)
    {
        const Action close = close_grid_menu(id, inner_id, GridMenu::Column);
        // This helper borrows `close` and is used only while the actions are being built; each
        // action it returns holds its own copy.
        auto row = [&](Action action) { return closing(w, close, std::move(action)); };
        ColumnMenuActions a;
        a.close = later(w, close);
        a.copy = row([id, name](DbWindow& again) {
            widget_kit::clipboard::write_text(name, widget_kit::clipboard::CopySource::ContextMenu);
            db_toast(again, id, "Copied " + name, ToastKind::Success);
        });
        a.hide = row([id, inner_id, name](
                         DbWindow& again) { db_hide_column(again, id, inner_id, name, true); });
        a.hide_others = row([id, inner_id, name](DbWindow& again) {
            InnerTab* i = inner_of(again, id, inner_id);
            if (!i)
                return;
            // Emptied first, so the kept column is shown even if it was hidden before. Hidden
            // columns are listed by name, each once: keeping "id" among id, name, name, age leaves
            // "name" and "age" in the list.
            i->hidden_columns.clear();
            if (i->grid)
                for (const auto& col : i->grid->columns)
                    if (col.name != name
                        && std::find(i->hidden_columns.begin(), i->hidden_columns.end(), col.name)
                            == i->hidden_columns.end())
                        i->hidden_columns.push_back(col.name);
        });
        a.show_all = row([id, inner_id](DbWindow& again) {
            if (InnerTab* i = inner_of(again, id, inner_id))
                i->hidden_columns.clear();
        });
        // The filter popup opens at the point where the column menu stood.
        a.filter = row([id, inner_id, c, at](DbWindow& again) {
            db_open_filter_menu(again, id, inner_id, c, at.x, at.y);
        });
        a.clear_filter
            = row([id, inner_id, c](DbWindow& again) { db_clear_filter(again, id, inner_id, c); });
        // The order is plain text: "age" sorts ascending, "age desc" descending, and an empty text
        // removes the order.
        a.sort_asc = row(
            [id, inner_id, name](DbWindow& again) { db_set_order(again, id, inner_id, name); });
        a.sort_desc = row([id, inner_id, name](DbWindow& again) {
            db_set_order(again, id, inner_id, name + " desc");
        });
        a.clear_sort
            = row([id, inner_id](DbWindow& again) { db_set_order(again, id, inner_id, ""); });
        return a;
    }

    PageMenuActions page_actions(DbWindow& w, TabId id, InnerId inner_id)
    {
        const Action close = close_grid_menu(id, inner_id, GridMenu::PageSize);
        PageMenuActions a;
        a.close = later(w, close);
        // Does by hand what `closing` does for the other rows, because this action also receives
        // the chosen size.
        a.set_size = [ref = w.weak(), close, id, inner_id](ui::App& app, std::uint32_t n) {
            ref(app, [&](DbWindow& again) {
                close(again);
                db_set_page_size(again, id, inner_id, n);
                again.redraw();
            });
        };
        a.custom = closing(w, close, [id, inner_id](DbWindow& again) {
            // The answer arrives after this action has ended, so the callback carries ids and is
            // given the window again. Inside it, `later` is that window and not the helper of the
            // same name.
            again.open_text_prompt("Rows a page",
                "How many rows each page shows, from 1 to 100,000.",
                [id, inner_id](DbWindow& later, std::string answer) {
                    // A text that does not parse as a page size leaves the current size alone and
                    // only shows the refusal.
                    if (auto size = tarvo_state::db_tab::parse_page_size(answer))
                        db_set_page_size(later, id, inner_id, *size);
                    else
                        db_toast(later, id, std::string(tarvo_state::db_tab::PAGE_SIZE_REFUSED),
                            ToastKind::Warning);
                });
        });
        a.set_default = closing(w, close,
            [id, inner_id](DbWindow& again) { db_set_default_page_size(again, id, inner_id); });
        return a;
    }

    // Neither toggling nor clearing closes the popup, so several values can be ticked in one
    // opening.
    FilterMenuActions filter_actions(DbWindow& w, TabId id, InnerId inner_id, std::size_t column)
    {
        FilterMenuActions a;
        a.close = later(
            w, [id, inner_id](DbWindow& again) { db_close_filter_menu(again, id, inner_id); });
        a.toggle = [ref = w.weak(), id, inner_id, column](
                       ui::App& app, const std::optional<std::string>& value) {
            ref(app, [&](DbWindow& again) {
                db_toggle_filter_value(again, id, inner_id, column, value);
            });
        };
        a.clear = later(w, [id, inner_id, column](DbWindow& again) {
            db_clear_filter(again, id, inner_id, column);
        });
        return a;
    }

} // namespace

std::optional<ui::AnyElement> render_db_column_menu(DbWindow& w, TabId id)
{
    InnerTab* inner = active_inner(w, id);
    // The menu state can outlast the grid it was opened on. If a new result has 4 columns and the
    // stored index is 5, no menu is drawn and the lookup below is never made.
    if (!inner || inner->grid_menu != GridMenu::Column || !inner->grid
        || inner->grid_menu_column >= inner->grid->columns.size())
        return std::nullopt;
    const std::size_t c = inner->grid_menu_column;
    const auto& column = inner->grid->columns[c];
    ColumnMenuData d;
    d.column = c;
    d.name = column.name;
    d.type_text = column.type_text;
    d.hidden = inner->hidden_columns.size();
    d.filtered = inner->column_filters.contains(c);
    d.sortable = inner->kind.table() != nullptr;
    // A refusal is asked for only where sorting applies at all, which is in a table browse.
    if (d.sortable)
        d.sort_refusal = inner->grid->sort_refusal(column.name);
    d.at = inner->grid_menu_at;
    return column_menu(w.look(), d, column_actions(w, id, inner->id, c, d.name, d.at));
}

std::optional<ui::AnyElement> render_db_page_menu(DbWindow& w, TabId id)
{
    InnerTab* inner = active_inner(w, id);
    // Unlike the other two popups this one needs no grid, as it works from the page size alone.
    if (!inner || inner->grid_menu != GridMenu::PageSize)
        return std::nullopt;
    PageMenuData d;
    d.inner = static_cast<std::int64_t>(inner->id);
    d.current = inner->page_size;
    d.sizes = page_size_rows(d.current);
    // The default is capped for display, and a setting at or above the cap is also flagged as
    // "all". A setting of 500 gives 500 and false; one of 250,000 gives 100,000 and true.
    d.fallback = std::min<std::uint32_t>(w.session().db_page_size, 100000);
    d.all_default = w.session().db_page_size >= 100000;
    d.at = inner->grid_menu_at;
    return page_menu(w.look(), d, page_actions(w, id, inner->id));
}

std::optional<ui::AnyElement> render_db_filter_menu(DbWindow& w, TabId id)
{
    InnerTab* inner = active_inner(w, id);
    if (!inner || !inner->filter_menu || !inner->grid
        || inner->filter_menu->column >= inner->grid->columns.size())
        return std::nullopt;
    // Stays valid across the call below, which may replace the menu's cached list but not the menu
    // itself.
    const FilterMenu& fm = *inner->filter_menu;
    auto listed = db_filter_listed(w, id, inner->id);
    if (!listed)
        return std::nullopt;
    FilterMenuData d;
    d.inner = static_cast<std::int64_t>(inner->id);
    d.column_name = inner->grid->columns[fm.column].name;
    // Points into the inner tab's menu, so the popup must not be closed while this data is in use.
    d.search = &fm.search;
    d.listed = std::move(listed);
    // Uses `find` and not `[]`, which would add an empty set and make the column count as filtered
    // merely by drawing its popup.
    const auto ticked = inner->column_filters.find(fm.column);
    // The ticks are copied, so the drawn popup keeps a steady set while later toggles change the
    // inner tab's own.
    d.ticked = std::make_shared<const std::set<std::optional<std::string>>>(
        ticked == inner->column_filters.end() ? std::set<std::optional<std::string>> {}
                                              : ticked->second);
    d.cursor = fm.cursor;
    d.at = fm.position;
    return filter_menu(w.look(), d, filter_actions(w, id, inner->id, fm.column));
}

} // namespace tarvo_ui::view::db_session::grid
