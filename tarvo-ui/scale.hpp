#pragma once

// The interface zoom: one process-wide percentage (80 to 200) by which every element builder
// multiplies its logical sizes, and the window root text size that follows it.
// Threading: UI thread only (a plain value shared by every window).

#include <cstdint>

namespace tarvo_ui::scale {

/// The current zoom percentage; written only with values already clamped to 80..200.
extern std::uint32_t PERCENT;

inline constexpr std::uint32_t MIN_PERCENT = 80;
inline constexpr std::uint32_t MAX_PERCENT = 200;

/// The percentage clamped to 80..200.
constexpr std::uint32_t clamp_percent(std::uint32_t percent)
{
    return percent < MIN_PERCENT ? MIN_PERCENT : (percent > MAX_PERCENT ? MAX_PERCENT : percent);
}
/// The factor a logical length written for 100 % is multiplied by.
inline float factor()
{
    return static_cast<float>(PERCENT) / 100.0F;
}
/// A logical length at the current zoom.
inline float px(float logical)
{
    return logical * factor();
}
/// The root text size of a window at `percent`: 16 px scaled.
inline float rem_for(std::uint32_t percent)
{
    return static_cast<float>(percent) / 100.0F * 16.0F;
}

} // namespace tarvo_ui::scale
