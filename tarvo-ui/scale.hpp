#pragma once

// The interface zoom: a percentage from 80 to 200 kept in the preferences that every window
// shares; each window's builders multiply their design lengths by it (components::Look) and its
// root text size follows it.
// Threading: pure functions.

#include <cstdint>

namespace tarvo_ui::scale {

inline constexpr std::uint32_t MIN_PERCENT = 80;
inline constexpr std::uint32_t MAX_PERCENT = 200;

/// The percentage clamped to 80..200.
constexpr std::uint32_t clamp_percent(std::uint32_t percent)
{
    return percent < MIN_PERCENT ? MIN_PERCENT : (percent > MAX_PERCENT ? MAX_PERCENT : percent);
}
/// The root text size of a window at `percent`: 16 px scaled.
inline float rem_for(std::uint32_t percent)
{
    return static_cast<float>(percent) / 100.0F * 16.0F;
}

} // namespace tarvo_ui::scale
