#pragma once

// Containers: the popover menu panel, the modal dialog panel, the selectable card, the
// vertically scrolling column and the hover tooltip with its small view.
// Threading: UI thread only.

#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "ui/view.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarvo_ui::view::components {

/// The large and medium shadow presets (black at 10 %, never scaled).
std::vector<ui::BoxShadow> large_shadow();
std::vector<ui::BoxShadow> medium_shadow();

/// The panel of a popover or context menu; the caller sets the width and adds rows.
ui::Div menu_surface(const Look& look);
/// The panel of a modal dialog ("dialog_surface"); presses and clicks inside stop there, and Tab
/// stays among its fields and buttons.
ui::Div dialog_surface(const Look& look, float width);
/// The same panel holding no focus: a dialog shown while the keys go on among what lies
/// behind it.
ui::Div dialog_panel(const Look& look, float width);
/// A full-window backdrop in #0d0f12 at alpha 170/255 that centres its child and takes clicks.
ui::Div scrim(std::string id, ClickHandler on_click);
/// The pill under the pointer while a tab or a workspace is dragged: the columns icon, then
/// the label.
ui::Div drag_pill(const Look& look, std::string label);
/// The pill of a drop hint or a refused drop, `height` high; the caller adds the children.
ui::Div drop_pill(const Look& look, float height);
/// The root of a selectable card.
ui::Div card(const Look& look, ui::ElementId id, bool selected);
/// A region that grows and scrolls vertically; its id keys the scroll position.
ui::Div scroll_column(ui::ElementId id);

/// A tooltip's text longer than this wraps in a box TOOLTIP_WRAP_WIDTH wide (at 100 %).
inline constexpr std::size_t TOOLTIP_ONE_LINE_BYTES = 72;
inline constexpr float TOOLTIP_WRAP_WIDTH = 440;
/// The view a tooltip shows: a copy of the theme, the zoom and the text.
struct Tooltip {
    AppTheme theme;
    Zoom sz;
    std::string text;
    ui::AnyElement render(ui::Window& window, ui::Context<Tooltip>& cx);
};
using TooltipBuilder = std::function<ui::AnyView(ui::Window&, ui::App&)>;
/// "text" or "text · shortcut" when a non-empty shortcut label is given.
std::string tooltip_text(std::string_view text, const std::optional<std::string>& shortcut);
/// A builder for Div::tooltip that makes a new Tooltip view each time it is shown.
TooltipBuilder tooltip(
    const Look& look, std::string_view text, std::optional<std::string> shortcut = {});

} // namespace tarvo_ui::view::components
