#pragma once

// The root element that spans the main window: the canvas fill under everything, the window's
// text defaults, the title strip above the content, and the events every part of the window
// passes on (the last input, the Ctrl key, files dropped on the window). The render dispatch
// adds the activity panel, the status bar and the overlays after it.
// Threading: UI thread only.

#include "ui/div.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <filesystem>
#include <functional>
#include <vector>

namespace tarvo_ui::view {

struct WindowRootActions {
    /// Any press of the left button or key: the window was used now.
    std::function<void(ui::App&)> used;
    /// The Ctrl key went down or up.
    std::function<void(ui::App&, bool control)> control;
    /// Files dropped on the window.
    std::function<void(ui::App&, const std::vector<std::filesystem::path>&)> dropped;
};

ui::Div window_root(const widget_kit::theme::AppTheme& theme, const ui::FocusHandle& focus,
    const WindowRootActions& actions, ui::AnyElement title_strip, ui::AnyElement content);

} // namespace tarvo_ui::view
