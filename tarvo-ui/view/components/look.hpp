#pragma once

// What every builder draws with: the window's theme and its interface zoom. Every length a
// builder sets is a design length (written for 100 %) passed through `sz`, which multiplies it
// by the window's zoom factor; borders, shadows and the pill radius are not. A builder opens with
// `const auto& [theme, sz] = look;` and writes `sz(12)`.
// Threading: UI thread only; a Look refers to a theme that outlives the frame being built.

#include "ui/color.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <cstdint>

namespace tarvo_ui::view::components {

using widget_kit::theme::AppTheme;

/// A design length at the window's zoom: sz(12) is 12 px at 100 % and 18 px at 150 %.
struct Zoom {
    float factor = 1.0F;
    float operator()(float design) const { return design * factor; }
    static Zoom of_percent(std::uint32_t percent)
    {
        return Zoom { static_cast<float>(percent) / 100.0F };
    }
};

struct Look {
    const AppTheme& theme;
    Zoom sz;
};

/// A theme colour as the elements take it (negative components count as 0, all clamped).
inline ui::Hsla col(const widget_kit::theme::Color& c)
{
    return ui::to_hsla(c);
}

} // namespace tarvo_ui::view::components
