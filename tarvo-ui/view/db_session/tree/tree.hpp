#pragma once

// The object tree of a database tab: its rows built from the tab, the cursor and its keys, the
// folders, the server's sessions and the copy menu of keys and indexes.
// Threading: UI thread only.

#include "tarvo-state/db_tab/db_tree.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::tree {

using tarvo_state::db_tree::RowKind;
using tarvo_state::db_tree::TreeRow;

/// The tab's rows, top to bottom; empty for an id that names no database tab.
std::vector<TreeRow> db_tree_rows(DbWindow& w, TabId id);

/// One key while the tree (or its filter) has the keyboard; true when it was taken.
bool db_tree_key(DbWindow& w, TabId id, const std::string& key, bool shift);
/// Cursor on the row with this key, no selection, keyboard to the tree.
void db_tree_put_cursor(DbWindow& w, TabId id, std::string key);
/// Opens or closes a root folder; the first opening of "users" loads the accounts.
void db_toggle_folder(DbWindow& w, TabId id, const std::string& name);

/// A new console with the server's sessions query, run at once.
void db_open_sessions(DbWindow& w, TabId id);

/// The copy menu of a key or an index, in the overlay stack; none while closed.
std::optional<ui::AnyElement> render_db_copy_menu(DbWindow& w, TabId id);

} // namespace tarvo_ui::view::db_session::tree
