#pragma once

// The table structure editor of a database tab: a tree of the table's columns, keys and indexes,
// a form for the selected one, a live preview of the statements the edit gives, and OK, which
// runs them in one transaction where the engine allows (PostgreSQL, SQLite). MySQL and MariaDB
// commit each DDL statement themselves; after a failure there the table is read again so that the
// preview holds only what is left to do.
// Threading: UI thread only; the statements run on the database workers.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

#include <optional>
#include <string>

namespace tarvo_ui::view::db_session::modify {

/// Opens the editor on a table of the tab's object list (by exact name), replacing an open one;
/// the follow-up (select a column, add a column or an index) runs once the table is read.
/// Engines without DDL statements here get a warning toast instead.
void open_modify_table(DbWindow& w, TabId id, const std::string& table,
    tarvo_state::db_modify::ModifyFollowUp follow_up = {});
/// Opens the editor on a new table (its one column "id"), replacing an open one, with the table's
/// name selected in its input; engines without DDL statements here get a warning toast instead.
void open_create_table(DbWindow& w, TabId id);
/// Starts the apply (the OK button).
void apply(DbWindow& w, TabId id);
void close(DbWindow& w, TabId id);

/// The editor of the shown database tab; none while it is closed.
std::optional<ui::AnyElement> render_db_modify_dialog(DbWindow& w, TabId id);

} // namespace tarvo_ui::view::db_session::modify
