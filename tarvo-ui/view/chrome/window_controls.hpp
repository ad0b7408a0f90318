#pragma once

// The operations of a frameless main window that the title strip asks for: an interactive
// move, minimise, maximise or restore, and removing the window. Each main view holds the
// controls of its own window: those of its platform window, or, for a window that has none (a
// headless window), what its host gives it.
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

/// The controls of the platform window that shows `window`; null when none does. They must not
/// outlive that window (the main view that holds them lives exactly as long as it).
std::shared_ptr<WindowControls> platform_controls(ui::Window& window);

} // namespace tarvo_ui::view::chrome
