#pragma once

// Click handlers made from an action: a press runs the action (nothing while it is empty),
// with a value bound where the control stands for one (a row, a choice, a page).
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

} // namespace tarvo_ui::view::components
