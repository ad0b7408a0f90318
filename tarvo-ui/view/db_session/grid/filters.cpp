// The value filters of the results grid: the values a column's popup lists, ticking and clearing
// them, and the popup's search box and keys.

#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"
#include "tarvo-ui/view/db_session/grid/parts.hpp"

#include <algorithm>

namespace tarvo_ui::view::db_session::grid {

// ---- filters and columns ----

std::vector<std::pair<std::optional<std::string>, std::size_t>> db_filter_values(
    DbWindow& w, TabId id, InnerId inner_id)
{
    // Returns a copy of the shared list, and an empty one when no popup is open or there is no
    // grid.
    auto listed = db_filter_listed(w, id, inner_id);
    return listed ? listed->values
                  : std::vector<std::pair<std::optional<std::string>, std::size_t>> {};
}

// Keeps the last list on the open popup and makes a new one only when the grid, the page, the page
// size or the search text differs from those it was made with. Returns null without a grid or an
// open popup.
std::shared_ptr<const FilterMenu::Listed> db_filter_listed(DbWindow& w, TabId id, InnerId inner_id)
{
    InnerTab* inner = find(w, id, inner_id);
    if (!inner || !inner->grid || !inner->filter_menu)
        return nullptr;
    auto& menu = *inner->filter_menu;
    std::string search = components::input_text(w.app(), menu.search);
    // The column is not compared, because a popup keeps its column for life: opening another one
    // replaces the whole menu, which starts with no list.
    const auto& l = menu.listed;
    if (!l || l->grid != inner->grid || l->page != inner->page || l->page_size != inner->page_size
        || l->search != search) {
        const auto& g = *inner->grid;
        // The flag separates a table browse, whose grid is already one fetched page, from a result
        // that the page and page size still have to cut.
        auto values = filter_values(g,
            rows_in_scope(g.row_count(), !inner->kind.table(), inner->page, inner->page_size),
            menu.column, search);
        // A fresh object replaces the old one, so whoever still holds the previous list keeps it
        // unchanged. `search` can be moved here because the values were computed above.
        menu.listed = std::make_shared<const FilterMenu::Listed>(FilterMenu::Listed {
            inner->grid, inner->page, inner->page_size, std::move(search), std::move(values) });
    }
    return menu.listed;
}

void db_open_filter_menu(
    DbWindow& w, TabId id, InnerId inner_id, std::size_t column, float x, float y)
{
    ui::App& app = w.app();
    Input search = db_input(app, w.look().theme, "Search values", false);
    // Weak, so that the observer does not itself keep the box alive after the menu has gone.
    auto weak = search.downgrade();
    // The box also notifies for its caret's blink: only a change of its text drops the
    // highlight.
    auto seen = std::make_shared<std::string>();
    auto subscription
        = app.observe_raw(search.id(), [ref = w.weak(), id, inner_id, weak, seen](ui::App& a) {
              auto in = weak.upgrade();
              if (!in)
                  return;
              // Takes the Escape mark and clears it in one step, so a single press is acted on
              // once.
              const bool escape = in->update(a, [](TextInput& t, ui::Context<TextInput>&) {
                  t.submitted = false;
                  return std::exchange(t.escape_pressed, false);
              });
              std::string text = components::input_text(a, *in);
              const bool typed = text != *seen;
              *seen = std::move(text);
              if (!escape && !typed)
                  return;
              ref(a, [&](DbWindow& again) {
                  InnerTab* it = find(again, id, inner_id);
                  // The popup may have been closed or reopened since, so the box must be the one
                  // the current menu holds; a late notice from an older box changes nothing.
                  if (!it || !it->filter_menu || !(it->filter_menu->search == *in))
                      return;
                  // New text changes the list, and the old highlight index could then point at a
                  // different value.
                  if (escape)
                      it->filter_menu.reset();
                  else
                      it->filter_menu->cursor.reset();
                  again.redraw();
              });
          });
    // `find` also hands back the tab, which the focus request below needs.
    DbTab* tab = nullptr;
    InnerTab* inner = find(w, id, inner_id, &tab);
    if (!inner)
        return;
    // Opening this popup closes the column or page-size menu, as they share the grid.
    inner->grid_menu = GridMenu::None;
    const auto focus = search.read(app).focus_handle;
    inner->filter_menu.emplace(
        FilterMenu { std::nullopt, search, column, { x, y }, std::move(subscription), nullptr });
    tab->pending_focus = focus;
    w.redraw();
}

void db_close_filter_menu(DbWindow& w, TabId id, InnerId inner_id)
{
    if (InnerTab* inner = find(w, id, inner_id))
        inner->filter_menu.reset();
    w.redraw();
}

// Ticks the value if it was absent and unticks it if it was present. A missing value is an entry
// of its own, distinct from an empty string.
void db_toggle_filter_value(
    DbWindow& w, TabId id, InnerId inner_id, std::size_t column, std::optional<std::string> value)
{
    if (InnerTab* inner = find(w, id, inner_id)) {
        auto& set = inner->column_filters[column];
        if (set.erase(value) == 0)
            set.insert(std::move(value));
        // No column may keep an empty set, since the grid and the menus take the mere presence of
        // a key as "filtered". Ticking "a" and then unticking it leaves no entry. `set` is invalid
        // after the erase.
        if (set.empty())
            inner->column_filters.erase(column);
        // The filter changes which rows are shown, so the old selection may no longer fit them.
        clear_selection(*inner);
    }
    w.redraw();
}

void db_clear_filter(DbWindow& w, TabId id, InnerId inner_id, std::size_t column)
{
    if (InnerTab* inner = find(w, id, inner_id)) {
        inner->column_filters.erase(column);
        clear_selection(*inner);
    }
    w.redraw();
}

// Handles a key for the active inner tab's popup and returns true when it was used up; false lets
// the caller pass it on.
bool db_filter_key(DbWindow& w, TabId id, const std::string& key)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->active() : nullptr;
    if (!inner || !inner->filter_menu)
        return false;
    const auto listed = db_filter_listed(w, id, inner->id);
    if (!listed)
        return false;
    // `listed` is held to the end of the function, which keeps this reference valid even if the
    // popup closes.
    const auto& values = listed->values;
    const std::size_t n = values.size();
    auto& menu = *inner->filter_menu;
    if (n == 0)
        // Nothing listed: the moves do nothing, Enter goes on to the search box, and Escape stays
        // here so that the search can be corrected.
        return key != "enter";
    // The moves stop at the ends and do not wrap. With 5 values and no highlight, Up goes to 4 and
    // Down to 0; from there Up stays at 0 and Down stays at 4.
    if (key == "up")
        menu.cursor = menu.cursor ? (*menu.cursor == 0 ? 0 : *menu.cursor - 1) : n - 1;
    else if (key == "down")
        menu.cursor = menu.cursor ? std::min(*menu.cursor + 1, n - 1) : 0;
    else if (key == "enter") {
        // Without a highlight Enter toggles the first value. The clamp covers a list that has
        // shrunk: index 7 with 3 values left becomes 2.
        const std::size_t at = menu.cursor ? std::min(*menu.cursor, n - 1) : 0;
        db_toggle_filter_value(w, id, inner->id, menu.column, values[at].first);
        return true;
    } else if (key == "escape") {
        // `menu` refers into the popup, so it must not be used after this call.
        db_close_filter_menu(w, id, inner->id);
        // The search box goes with the menu: its keys go back to the grid.
        if (InnerTab* again = tab->active())
            tab->pending_focus = again->grid_focus;
        return true;
    } else
        return false;
    w.redraw();
    return true;
}

bool filter_field_focused(DbWindow& w, const InnerTab& inner)
{
    return inner.filter_menu
        && w.window().is_focused(inner.filter_menu->search.read(w.app()).focus_handle);
}

} // namespace tarvo_ui::view::db_session::grid
