#pragma once

// The operations of a frameless main window that the title strip asks for: an interactive
// move, minimise, maximise or restore, and removing the window. A window shown by the
// platform is reached through its QtWindow; hosts without one (headless windows) may attach
// their own controls.
// Threading: UI thread only.

#include "ui/window.hpp"

#include <memory>

namespace tarvo_ui::view::chrome {

class WindowControls {
public:
    virtual ~WindowControls() = default;
    virtual void start_move() = 0;
    virtual void minimize() = 0;
    /// Maximises, or restores a maximised window.
    virtual void toggle_maximize() = 0;
    virtual bool is_maximized() const = 0;
    /// Closes the window without asking again.
    virtual void remove() = 0;
};

/// The controls of the window: attached ones first, else its platform window; null when the
/// window has neither. The pointer is valid until the next call.
WindowControls* window_controls(ui::Window& window);
/// Attaches controls to a window (null detaches them).
void attach_window_controls(ui::Window& window, std::shared_ptr<WindowControls> controls);

} // namespace tarvo_ui::view::chrome
