#pragma once

// The interface zoom as the component builders read it, and the theme colour conversion.
// Every length a builder sets is multiplied by the zoom factor when the element is built;
// borders, shadows and the pill radius are not.
// Threading: UI thread only.

#include "tarvo-ui/scale.hpp"
#include "ui/color.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <cstdint>

namespace tarvo_ui::view::components {

/// The zoom percentage (80 to 200) of the whole process.
inline std::uint32_t& zoom_percent()
{
    return tarvo_ui::scale::PERCENT;
}

/// The factor every design length is multiplied by.
inline float zoom()
{
    return static_cast<float>(zoom_percent()) / 100.0F;
}
/// A design length at the current zoom.
inline float sz(float design)
{
    return design * zoom();
}

/// A theme colour as the elements take it (negative components count as 0, all clamped).
inline ui::Hsla col(const widget_kit::theme::Color& c)
{
    return ui::to_hsla(c);
}

} // namespace tarvo_ui::view::components
