/*
 * Computes the first window's size and place from the session and the display, and fills in the
 * options for opening it. main_window_bounds takes its lower limit from min_window_size, so the
 * limit is already scaled by the zoom and cut to the display.
 */
#include "tarvo-ui/windows/opening.hpp"

#include "tarvo-ui/scale.hpp"

#include <algorithm>

namespace tarvo_ui::windows {

ui::Size min_window_size(std::uint32_t percent, std::optional<ui::Size> area)
{
    const float factor = static_cast<float>(scale::clamp_percent(percent)) / 100.0F;
    ui::Size size { MIN_WINDOW_WIDTH * factor, MIN_WINDOW_HEIGHT * factor };
    // Each side is cut on its own: at 200 % the minimum of 1920 by 1200 becomes 1920 by 1040 on a
    // 1920 by 1040 area.
    if (area)
        size = { std::min(size.width, area->width), std::min(size.height, area->height) };
    return size;
}

ui::Bounds main_window_bounds(
    const tarvo_state::session::UiSession& session, const std::optional<ui::DisplayInfo>& primary)
{
    const ui::Size least = min_window_size(session.ui_scale_percent,
        primary ? std::optional(primary->visible_bounds.size) : std::nullopt);
    // Example at 150 % on a 1920 by 1040 area at (0, 0): the minimum is 1440 by 900, so a saved
    // 1000 by 950 becomes 1440 by 950 and is placed at (240, 45).
    ui::Size size { std::max(session.window_width, least.width),
        std::max(session.window_height, least.height) };
    if (!primary)
        return { { 0, 0 }, size };
    // Larger than the area, the window would have its title strip and sidebar off the screen,
    // out of reach without a window manager.
    const auto& area = primary->visible_bounds;
    size = { std::min(size.width, area.size.width), std::min(size.height, area.size.height) };
    return { { area.origin.x + (area.size.width - size.width) / 2,
                 area.origin.y + (area.size.height - size.height) / 2 },
        size };
}

WindowOpenOptions main_window_options(
    ui::Bounds bounds, std::optional<std::string> display, bool hidden)
{
    WindowOpenOptions o;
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

} // namespace tarvo_ui::windows
