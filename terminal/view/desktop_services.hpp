#pragma once

// The services of a terminal view shown in a desktop window: copies go through the UI kit's
// clipboard (recorded as copies of the terminal shortcut), pastes read the system clipboard's
// text, else its image, and links open with the desktop's URL handler. The view binds its own
// redraw, blink and autoscroll services when it first renders.
// Threading: UI thread only.

#include "terminal/view/viewport.hpp"

namespace terminal::view {

ViewportServices desktop_viewport_services();

} // namespace terminal::view
