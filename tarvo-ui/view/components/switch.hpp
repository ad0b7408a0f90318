#pragma once

// The on/off switch: a 34 by 18 fully rounded track, its knob at the right end while on.
// Threading: UI thread only; each call builds a fresh element.

#include "tarvo-ui/view/components/controls.hpp"

namespace tarvo_ui::view::components {

/// A left press stops at the switch; a click calls `on_toggle` and goes no further.
ui::Div switch_box(const Look& look, ui::ElementId id, bool on, ClickHandler on_toggle);

} // namespace tarvo_ui::view::components
