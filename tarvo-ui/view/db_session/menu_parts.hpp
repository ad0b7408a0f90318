#pragma once

// The pieces of the database tab's menus: a popover at a window point, the mono header line, a
// 30 px row that runs its action on a click, and the surface whose outside press closes the menu.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/window.hpp"
#include "ui/element.hpp"

#include <functional>
#include <string>

namespace tarvo_ui::view::db_session {

/// A popover at a window point, kept 8 inside the window.
ui::AnyElement popover(ui::Div surface, ui::Point at);
ui::Div menu_header(const components::Look& look, std::string text);
ui::Div menu_row(const components::Look& look, ui::ElementId id, std::string label,
    std::function<void(ui::App&)> action);
/// The surface of a menu `width` wide: presses inside stop there, one outside runs `close` on
/// the tab.
ui::Div tree_menu_surface(DbWindow& w, float width, std::function<void(DbTab&)> close, TabId id);

} // namespace tarvo_ui::view::db_session
