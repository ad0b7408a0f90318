/*
 * Prepares the opening of the main window and covers the cases where it cannot open. The bounds
 * computed from the saved session and the primary display are meant to be passed on into the
 * options, while the other two functions explain a missing display and end the process.
 */
#include "tarvo-ui/window_opening.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace tarvo_ui {

// The size is raised to the minimum first, so centring uses the final size. With a visible area
// starting at x 100 and 1600 wide, a 1200 wide window lands at 100 + 400 / 2 = 300. A window
// larger than the area starts before its edge, as nothing caps the size.
ui::Bounds main_window_bounds(
    const tarvo_state::session::UiSession& session, const std::optional<ui::DisplayInfo>& primary)
{
    ui::Size size { std::max(session.window_width, MIN_WINDOW_WIDTH),
        std::max(session.window_height, MIN_WINDOW_HEIGHT) };
    ui::Point origin { 0, 0 };
    if (primary) {
        const auto& area = primary->visible_bounds;
        origin = { area.origin.x + (area.size.width - size.width) / 2,
            area.origin.y + (area.size.height - size.height) / 2 };
    }
    return { origin, size };
}

windows::WindowOpenOptions main_window_options(
    ui::Bounds bounds, std::optional<std::string> display, bool hidden)
{
    windows::WindowOpenOptions o;
    o.title = "Torvane";
    o.app_id = "dev.mirelock.tarvo";
    o.bounds = bounds;
    o.min_size = { MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT };
    o.client_decorations = true;
    o.transparent_background = true;
    o.window_buttons = { 9, 9 };
    o.show = !hidden;
    o.focus = true;
    o.display = std::move(display);
    return o;
}

// Does not return: abort ends the process without unwinding, so destructors do not run.
void window_failed(const std::string& error)
{
    std::cerr << "failed to open the Torvane window: " << error << "\n"
              << "This is usually a GPU or display problem; relaunch with TORVANE_LOG=info for "
                 "details.\n";
    std::abort();
}

// One non-empty value is enough to yield nullopt; null and an empty string both count as unset.
std::optional<std::string> missing_display(
    const char* qpa_platform, const char* x11_display, const char* wayland_display)
{
    auto set = [](const char* v) { return v && *v; };
    if (set(qpa_platform) || set(x11_display) || set(wayland_display))
        return std::nullopt;
    return std::string("no display to open it on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

} // namespace tarvo_ui
