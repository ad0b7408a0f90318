#pragma once

// What the editor's files share: the dialect of an engine, the open dialog of a tab, refilling
// the inputs from the selection and running one editing action.
// Threading: UI thread only.

#include "tarvo-state/db_tab/db_modify.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"

#include <functional>
#include <optional>

namespace tarvo_ui::view::db_session::modify {

std::optional<tarvo_state::db_modify::SqlFlavor> dialect_of(DbEngine engine);
ModifyDialog* dialog_of(DbWindow& w, TabId id);
/// Writes the selected item's texts into the inputs that differ (the observers leave the plan
/// alone meanwhile).
void fill_fields(DbWindow& w, ModifyDialog& d);
/// Puts the keyboard in the name of the item just added, a column's or an index's.
void focus_added(DbWindow& w, TabId id);
/// Runs an editing action on the tab's plan, refills the inputs when the selection may have
/// moved, and redraws.
void act(DbWindow& w, TabId id,
    const std::function<void(tarvo_state::db_modify::ModifyState&)>& action, bool refill);

} // namespace tarvo_ui::view::db_session::modify
