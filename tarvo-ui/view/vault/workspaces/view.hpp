#pragma once

// The workspace view's controller: it fills the drawing's data and actions (render.hpp) from the
// window for the header, the split tree with draggable dividers, one pane per member, the pane
// list of a maximised workspace and the drop zones laid over panes during a tab drag; and it makes
// the tab strip's entries drag sources and drop targets.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/workspaces/window.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_ui::view::vault::workspaces {

ui::AnyElement render_workspace(WorkspaceWindow& w, std::uint64_t workspace);
/// The drop zones over the pane of `tab` while a tab is dragged and drags may split; none
/// otherwise.
std::optional<ui::AnyElement> render_pane_drop(
    WorkspaceWindow& w, std::uint64_t tab, ui::Hsla colour);
/// Makes a strip entry a source of tab drags and a target that reorders on its halves.
ui::Div strip_drag_and_drop(WorkspaceWindow::Ref weak, ui::Div d,
    const tarvo_state::workspaces::StripItem& item, const std::string& label);
/// The item of the tab drag under way in the window, if any.
std::optional<tarvo_state::workspaces::StripItem> dragged_item(const ui::Window& w);

} // namespace tarvo_ui::view::vault::workspaces
