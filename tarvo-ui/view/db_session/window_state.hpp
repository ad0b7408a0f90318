#pragma once

// What the database tabs keep per window besides their tabs.
// Threading: UI thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_ui::view::db_session {

/// The copy button that shows "Copied", and the number of the copy that set it.
struct DbWindowState {
    std::optional<std::string> copy_flash;
    std::uint64_t copy_generation = 0;
};

} // namespace tarvo_ui::view::db_session
