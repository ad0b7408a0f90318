#pragma once

// Where a key typed in a database tab goes: its dialogs, object tree, toolbar menus, query
// autocomplete, tree filter, grid filter pop-up, History and Structure panels, result grid and
// the Escape chain that closes its menus one at a time; or back to the window's key router.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/keys.hpp"
#include "tarvo-ui/view/sessions/db_key_route.hpp"
#include "ui/keystroke.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tarvo_ui::view::db_session {

using sessions::DbKeyRoute;

DbKeyRoute route_database_key(
    DbKeyState& state, const DbKeyHandlers& handlers, const ui::Keystroke& key);

} // namespace tarvo_ui::view::db_session
