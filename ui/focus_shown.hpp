#pragma once

// Which element drew the keyboard focus in a window's latest frame, and whether its focus ring
// was drawn: how a test walks a dialog by Tab and sees each stop shown focused.
// Threading: UI thread only.

#include <string>

namespace ui {

class Window;

struct FocusShown {
    /// The element's full id; empty when no element with an id drew the focus.
    std::string id;
    /// A focus style (the ring) was applied to it.
    bool ring = false;
};

/// The focus as the window drew it last, while it still holds that focus.
FocusShown focus_shown(const Window& window);
/// Called by the focused element while it prepaints, inside its own id.
void note_focus_shown(Window& window, bool ring);

} // namespace ui
