#pragma once

// The pieces of the database tab's menus: a popover at a window point, the mono header line, a
// 30 px row that runs its action on a click, the surface whose outside press closes the menu, and
// a whole menu drawn from its lines.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/window.hpp"
#include "ui/element.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session {

/// A popover at a window point, kept 8 inside the window.
ui::AnyElement popover(ui::Div surface, ui::Point at);
ui::Div menu_header(const components::Look& look, std::string text);
ui::Div menu_row(const components::Look& look, ui::ElementId id, std::string label,
    std::function<void(ui::App&)> action);
/// The surface of a menu `width` wide: presses inside stop there, one outside runs `close`.
ui::Div menu_box(const components::Look& look, float width, std::function<void(ui::App&)> close);
/// Closes what `close` clears on the tab, and redraws.
std::function<void(ui::App&)> close_on_tab(
    DbWindow& w, TabId id, std::function<void(DbTab&)> close);

/// One line of a menu: its row, with a hint at its end (a chord), after a rule when asked, and a
/// preview of what it gives after its label.
struct MenuLine {
    ui::ElementId id;
    std::string label;
    std::optional<std::string> hint;
    bool rule_before = false;
    std::optional<std::string> preview;
};
struct MenuData {
    float width = 236;
    ui::Point at;
    std::optional<std::string> header;
    std::vector<MenuLine> lines;
    /// The space above and below a rule.
    float rule_margin = 4;
};
struct MenuActions {
    /// A click on the line at this position.
    std::function<void(ui::App&, std::size_t line)> pick;
    /// A press outside the menu.
    std::function<void(ui::App&)> close;
};
/// The lines of a menu in a column (rules and rows), as `menu` draws them.
void menu_lines(const components::Look& look, const std::vector<MenuLine>& lines, float rule_margin,
    const std::function<void(ui::App&, std::size_t)>& pick, ui::Div& into);
/// The menu in a popover at its point.
ui::AnyElement menu(const components::Look& look, const MenuData& data, const MenuActions& actions);

} // namespace tarvo_ui::view::db_session
