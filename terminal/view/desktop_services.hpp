#pragma once

// The services of a terminal view shown in a desktop window: copies go through the UI kit's
// clipboard (recorded as copies of the terminal shortcut), pastes read the system clipboard's
// text, else its image (bounded, off the UI thread), and links open with the desktop's URL
// handler. The view binds its own
// redraw, blink and autoscroll services when it first renders.
// Threading: UI thread only.

#include "terminal/view/viewport.hpp"
#include "ui/clipboard_read.hpp"

namespace terminal::view {

/// A finished read of a paste into a terminal (at most BULK_PASTE_BYTES): its text, else its
/// picture in a format a terminal takes, or the refusal line.
ClipboardPaste clipboard_paste_of(ui::ClipboardRead read);

ViewportServices desktop_viewport_services();

} // namespace terminal::view
