#pragma once

// The status bar along the bottom of every main window: session and forward counts, where the
// vault's saves stand, the status line, the activity toggle with the open problem count, the vault
// label, the zoom button and the product version. Threading: UI thread only.

#include "tarvo-ui/view/components/components.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarvo_ui::view::chrome {

using components::AppTheme;
using components::Look;
using components::Zoom;

/// Where the vault's saves stand: nothing said before the first, "Saving…" while one is on its
/// way to the file, "Saved" once all are there, "Not saved" when the last one failed.
enum class SaveShown { None, Saving, Saved, NotSaved };

/// What the bar shows in this frame.
struct StatusBarData {
    /// The window's tabs, of every kind.
    std::size_t sessions = 0;
    /// Tunnel statuses in the active state.
    std::size_t forwards_running = 0;
    std::optional<std::string> error;
    std::optional<std::string> notice;
    /// The notice refuses what was asked: drawn in the warning colour, not the success one.
    bool refusal = false;
    /// The open vault's profile name; none while locked.
    std::optional<std::string> vault;
    bool activity_open = false;
    bool zoom_menu_open = false;
    std::size_t open_problems = 0;
    std::uint32_t zoom_percent = 100;
    SaveShown saves = SaveShown::None;
};

struct StatusBarActions {
    /// "activity_btn": the panel-open flag is inverted and saved.
    std::function<void(ui::Window&, ui::App&)> toggle_activity;
    /// "zoom_btn": the zoom menu opens or closes.
    std::function<void(ui::Window&, ui::App&)> toggle_zoom_menu;
};

/// "1 session", "2 sessions".
std::string sessions_text(std::size_t n);
/// "1 forward running", "3 forwards running".
std::string forwards_text(std::size_t n);
/// "Locked", or "{} vault · end-to-end encrypted".
std::string vault_text(const std::optional<std::string>& vault);
/// "Saving…", "Saved", "Not saved"; empty for None.
std::string save_text(SaveShown saves);

ui::Div render_status_bar(
    const Look& look, const StatusBarData& data, const StatusBarActions& actions);

} // namespace tarvo_ui::view::chrome
