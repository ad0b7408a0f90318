#pragma once

// Where the key router sends a key typed in a database tab, as the database tab decides
// (view/db_session/key_route.hpp).

#include <cstdint>

namespace tarvo_ui::view::sessions {

/// Consumed by the tab; on to the focused element; or on to the window's shortcuts.
enum class DbKeyRoute : std::uint8_t { Consumed, Focus, Shortcuts };

} // namespace tarvo_ui::view::sessions
