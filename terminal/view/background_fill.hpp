#pragma once

// A background layer: an element that paints one solid colour over its parent's whole area,
// used behind terminals (with the terminal's background) and as window backgrounds.
// Threading: UI thread only.

#include "ui/ui.hpp"

namespace terminal::view {

/// Fills 100% of the parent's width and height with `color`, corners rounded by `corner_radius`.
/// It takes no input and no focus; content painted after it draws over it.
ui::AnyElement hole_aware_fill(ui::Hsla color, float corner_radius);

} // namespace terminal::view
