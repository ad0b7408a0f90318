#pragma once

// The activity panel: the tab buttons, the caption, the Clear and hide buttons, the column
// headings and the rows of the shown table, with expandable problem details and copy
// buttons that flash "Copied". The panel keeps no data: it draws the rows its caller built
// for this frame and changes the window's ActivityState through the caller's update hook.
// Threading: UI thread only.

#include "tarvo-ui/view/activity/activity_state.hpp"
#include "tarvo-ui/view/components/components.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::activity {

using components::AppTheme;
using components::Look;
using components::Zoom;

/// Runs a change of the window's ActivityState inside an update of its view; the view redraws
/// when the change returns true. Does nothing once the view is gone.
using UpdateActivity = std::function<void(ui::App&, const std::function<bool(ActivityState&)>&)>;

/// What the panel shows in this frame.
struct PanelData {
    ActivityTab tab = ActivityTab::PortForwards;
    /// Port forward rows, session tabs and open problems.
    std::array<std::size_t, 3> counts {};
    std::vector<Row> rows; // of the shown tab
    std::string caption; // of the shown tab
    std::optional<std::string> selected;
    std::optional<std::pair<std::string, std::uint64_t>> flash;
};

struct PanelActions {
    UpdateActivity update;
    /// The hide button: the panel-open flag is inverted and saved.
    std::function<void(ui::Window&, ui::App&)> hide;
    /// The Clear button: the window's problems are dismissed.
    std::function<void(ui::Window&, ui::App&)> clear;
};

/// The whole panel (236 high).
ui::Div render_panel(const Look& look, PanelData data, const PanelActions& actions);

/// Copies the text to the clipboard and shows "Copied" on the button `key` for 1.4 s.
void copy_with_flash(ui::App& app, const UpdateActivity& update, std::string key, std::string text);
inline constexpr auto FLASH_TIME = std::chrono::milliseconds(1400);

/// The caption line of a detail section: a five-letter label and an optional mono extra.
ui::Div detail_caption(const Look& look, std::string_view label, std::optional<std::string> extra);

} // namespace tarvo_ui::view::activity
