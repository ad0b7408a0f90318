#pragma once

// Local terminal tabs: the login shell (or a given command) on a pseudo-terminal in a chosen
// directory, and the pump that carries each terminal's events into its tab.
// Threading: UI thread only; the pseudo-terminal's reader thread feeds the event channel.

#include "tarvo-state/db_tab/db_admin.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"
#include "terminal/core/emulator.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::sessions {

struct LocalTabRequest {
    std::optional<std::filesystem::path> cwd;
    std::optional<std::string> title;
    std::optional<std::string> group;
    std::optional<std::string> branch;
    std::optional<std::string> from;
    std::optional<tarvo_state::db_admin::ToolCommand> command;
    std::optional<std::string> theme;
    /// The tab that runs its tool in the new tab; shown again when the new tab goes.
    std::optional<TabId> opener;
};

/// What a request starts: the spawn options and the tab's title.
struct LocalPlan {
    terminal::core::SpawnOptions options;
    std::string title;
};

/// The login argument of a shell, by the last component of its path.
std::vector<std::string> login_args(const std::filesystem::path& program);
/// Directory, program, arguments and title of a request, from HOME and SHELL as they are now.
LocalPlan plan_local_tab(const LocalTabRequest& request);

/// Opens a local tab in the window: appended, themed, shown, pumped and focused. A failed
/// start only logs "the terminal did not start: ..." and leaves the window as it was.
void open_local_tab(SessionWindow& window, LocalTabRequest request);

/// Starts (or restarts) the event pump of a tab with an event channel; nothing for others.
/// `apply` runs on the UI thread for each event with the tab id; it finds the window again
/// through its own weak handle and returns false once the pump should end.
using PumpApply = std::function<bool(ui::App&, TabId, terminal::core::TerminalBackendEvent)>;
void pump_tab_events(SessionWindow& window, TabId id, PumpApply apply);

/// What one event does to its tab and window; false after Exit (the tab is taken out).
bool apply_tab_event(SessionWindow& window, TabId id, terminal::core::TerminalBackendEvent event);

} // namespace tarvo_ui::view::sessions
