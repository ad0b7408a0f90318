#pragma once

// The results grid of an inner tab (a table browse's fetched page or a console's result): its
// drawing, its selection, keys and scrolling, its pager and page-size menu, cell editing with the
// pending changes and their submission, the client-side value filters and the column menu.
// The drawing builds only the rows and columns on screen; what it shows is computed once per
// change of page, filters, hidden columns or new rows and kept on the inner tab.
// Threading: UI thread only; submission writes on a database worker through `db_task`.

#include "tarvo-ui/view/db_session/grid/model.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::grid {

/// The results element of the inner tab (a table browse or a console).
ui::AnyElement render_db_grid(DbWindow& w, TabId id, InnerId inner);

/// The popups of the grid drawn above the window: the column menu, the page-size menu and the
/// value-filter popup of the tab's active inner tab (none when nothing is open).
std::optional<ui::AnyElement> render_db_column_menu(DbWindow& w, TabId id);
std::optional<ui::AnyElement> render_db_page_menu(DbWindow& w, TabId id);
std::optional<ui::AnyElement> render_db_filter_menu(DbWindow& w, TabId id);

// ---- selection and keys ----

void db_select(DbWindow& w, TabId id, InnerId inner, std::size_t data,
    std::optional<std::size_t> column, bool extend);
bool db_grid_key(DbWindow& w, TabId id, const std::string& key, bool shift);

// ---- editing ----

void db_edit_cell(DbWindow& w, TabId id, InnerId inner, std::size_t data, std::size_t column);
void db_commit_edit(DbWindow& w, TabId id, InnerId inner);
void db_add_row(DbWindow& w, TabId id);
void db_delete_row(DbWindow& w, TabId id);
void db_revert(DbWindow& w, TabId id);
void db_submit(DbWindow& w, TabId id);

// ---- filters and columns ----

std::vector<std::pair<std::optional<std::string>, std::size_t>> db_filter_values(
    DbWindow& w, TabId id, InnerId inner);
/// The same list, shared: made once per change of the page, its window or the search.
std::shared_ptr<const FilterMenu::Listed> db_filter_listed(DbWindow& w, TabId id, InnerId inner);
void db_open_filter_menu(
    DbWindow& w, TabId id, InnerId inner, std::size_t column, float x, float y);
void db_close_filter_menu(DbWindow& w, TabId id, InnerId inner);
void db_toggle_filter_value(
    DbWindow& w, TabId id, InnerId inner, std::size_t column, std::optional<std::string> value);
void db_clear_filter(DbWindow& w, TabId id, InnerId inner, std::size_t column);
bool db_filter_key(DbWindow& w, TabId id, const std::string& key);

// ---- pages ----

void db_go_page(DbWindow& w, TabId id, InnerId inner, std::uint32_t target);
void db_set_default_page_size(DbWindow& w, TabId id, InnerId inner);

/// The search box of the open value-filter popup has the keyboard (the router asks).
bool filter_field_focused(DbWindow& w, const InnerTab& inner);

} // namespace tarvo_ui::view::db_session::grid
