#pragma once

// Click handlers made from an action: a press runs the action (nothing while it is empty),
// with a value bound where the control stands for one (a row, a choice, a page); and the press
// handler of a control whose press must not reach what lies under it.
// Threading: UI thread only.

#include "tarvo-ui/view/components/controls.hpp"

#include <functional>
#include <utility>

namespace tarvo_ui::view::components {

inline ClickHandler click(std::function<void(ui::App&)> action)
{
    return [action = std::move(action)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        if (action)
            action(app);
    };
}

template <class T> ClickHandler click(std::function<void(ui::App&, const T&)> action, T value)
{
    return [action = std::move(action), value = std::move(value)](
               const ui::ClickEvent&, ui::Window&, ui::App& app) {
        if (action)
            action(app, value);
    };
}

/// Stops the press at the control, so that the element under it (a row that selects, a backdrop
/// that closes, a title bar that drags) does not see it. For `.on_mouse_down(button, stop_press)`.
inline void stop_press(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
{
    app.stop_propagation();
}

/// The same for a click, for a surface whose clicks must not reach the backdrop under it.
inline void stop_click(const ui::ClickEvent&, ui::Window&, ui::App& app)
{
    app.stop_propagation();
}

} // namespace tarvo_ui::view::components
