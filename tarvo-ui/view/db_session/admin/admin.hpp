#pragma once

// The admin dialogs of a database tab: the Drop dialog with its run, the CSV import, dump and
// restore with their programs, and the DDL file. Every operation looks the tab up by id and does
// nothing when it is gone.
// Threading: UI thread only; the drop statements run one at a time on the database workers.

#include "tarvo-state/db_tab/db_admin.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_ui::view::db_session::admin {

using tarvo_state::db_admin::DropTarget;

// ---- the Drop dialog and its run ----

void db_close_drop(DbWindow& w, TabId id);
/// The Drop button: the previewed statements, one at a time.
void db_drop_run(DbWindow& w, TabId id);
std::optional<ui::AnyElement> render_db_drop_dialog(DbWindow& w, TabId id);

// ---- the CSV import dialog ----

/// Opens the dialog for the selected table, the table shown, or the first table; a toast when
/// there is none.
void db_open_import(DbWindow& w, TabId id);
/// Closes the dialog; an import from it that is writing its rows goes on.
void db_close_import(DbWindow& w, TabId id);
/// Reads the file again off the UI thread when a field or the tick changed since the last read.
void db_import_preview(DbWindow& w, TabId id);
/// Reads the file again and writes its rows in one transaction (the user's open one in manual
/// mode).
void db_import_run(DbWindow& w, TabId id);
std::optional<ui::AnyElement> render_db_import_dialog(DbWindow& w, TabId id);

// ---- dump and restore ----

/// Opens the dialog in a mode (the transfer menu's entries).
void db_open_tool(DbWindow& w, TabId id, tarvo_state::db_admin::ToolMode mode);
void db_close_tool(DbWindow& w, TabId id);
/// Where the program connects: the live endpoint (after a tunnel) or the saved host.
std::optional<tarvo_state::db_admin::ToolTarget> db_tool_target(DbWindow& w, TabId id);
/// The command for the dialog's mode and path, or why there is none.
std::optional<std::variant<tarvo_state::db_admin::ToolCommand, std::string>> db_tool_command(
    DbWindow& w, TabId id);
/// Run: the command in a new terminal tab that stays open with the exit status.
void db_tool_run(DbWindow& w, TabId id);
std::optional<ui::AnyElement> render_db_tool_dialog(DbWindow& w, TabId id);
/// The DDL file's text: each table's CREATE statements, one per line, and an empty line after
/// each table.
std::string ddl_text(tarvo_db_core::sql::ddl::SqlFlavor flavor,
    const std::vector<std::pair<std::string, tarvo_db::TableDetail>>& tables);
/// Reads the tool dialog's tables and writes their DDL to the (expanded) path.
void db_ddl_dump(DbWindow& w, TabId id, std::string path);

/// Sends the queued statements one after another, each after the previous outcome was applied;
/// then `finish` gets the (position, error) pairs of the refused ones. Without a session when
/// a statement is due, that one and the rest fail as "Not connected".
using RunFinish = std::function<void(DbWindow&, std::vector<std::pair<std::size_t, std::string>>)>;
void db_run_all_from(DbWindow& w, TabId id, std::size_t total, std::deque<std::string> queue,
    std::vector<std::pair<std::size_t, std::string>> failures, RunFinish finish);

} // namespace tarvo_ui::view::db_session::admin
