#pragma once

// The workspace view: its header (name, pane count, layout switch, broadcast), the split tree
// with draggable dividers, one pane per member with its own header, the pane list of a
// maximised workspace, the drop zones laid over panes during a tab drag, and the tab strip's
// drag sources and drop targets.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/workspaces/state.hpp"
#include "ui/context.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view {
struct TarvoView;
}

namespace tarvo_ui::view::vault::workspaces {

ui::AnyElement render_workspace(
    TarvoView& v, std::uint64_t workspace, ui::Window& w, ui::Context<TarvoView>& cx);
/// The drop zones over the pane of `tab` while a tab is dragged and drags may split; none
/// otherwise.
std::optional<ui::AnyElement> render_pane_drop(
    TarvoView& v, std::uint64_t tab, ui::Hsla colour, ui::Window& w, ui::Context<TarvoView>& cx);
/// Makes a strip entry a source of tab drags and a target that reorders on its halves.
ui::Div strip_drag_and_drop(ui::WeakEntity<TarvoView> weak, ui::Div d,
    const tarvo_state::workspaces::StripItem& item, const std::string& label);
/// The item of the tab drag under way in the window, if any.
std::optional<tarvo_state::workspaces::StripItem> dragged_item(const ui::Window& w);

} // namespace tarvo_ui::view::vault::workspaces
