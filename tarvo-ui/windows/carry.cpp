/*
 * Pure hit tests on window geometry: one picks the strip under a pointer, the other tells whether
 * a pointer is still near a given strip.
 */
#include "tarvo-ui/windows/carry.hpp"

namespace tarvo_ui::windows {

std::optional<std::size_t> carry_target(std::span<const WindowFrame> frames, ui::Point pointer)
{
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The strip is tested before the body it lies in; in the other order a pointer on it would
        // give nullopt.
        const auto& f = frames[i];
        bool across = f.x <= pointer.x && pointer.x < f.x + f.width;
        if (across && f.y - 28 <= pointer.y && pointer.y <= f.y + f.strip + 28)
            return i;
        // The body of a window in front hides the windows behind it.
        if (across && f.y <= pointer.y && pointer.y < f.y + f.height)
            return std::nullopt;
    }
    return std::nullopt;
}

bool within_strip_band(ui::Point relative, float width, std::uint32_t zoom_percent)
{
    // At 150 percent the strip is 66 px high, so y may run from -56 to 122.
    return 0 <= relative.x && relative.x <= width && -56 <= relative.y
        && relative.y <= strip_height(zoom_percent) + 56;
}

} // namespace tarvo_ui::windows
