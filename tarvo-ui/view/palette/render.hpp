#pragma once

// The quick-connect palette's drawing: the backdrop under the title strip, the panel with its
// filter input, the grouped rows (saved hosts, forwarding rules, a one-off target) and the key
// hints. The builder sees only what this frame shows and what each press does.
// Threading: UI thread only.

#include "tarvo-state/palette/palette.hpp"
#include "tarvo-state/pickers/filter_list.hpp"
#include "tarvo-ui/view/components/filter_overlay.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarvo_ui::view::palette {

/// The row list's fixed heights (design px): its top padding, a heading, a row.
inline constexpr tarvo_state::filter_list::Heights LIST_HEIGHTS { 4, 0, 34, 44 };

struct PaletteData {
    std::span<const tarvo_state::palette::PaletteGroup> groups;
    std::size_t selected = 0; // in the groups' rows, counted in order
    std::string filter; // the text typed
    ui::Entity<components::TextInput> input;
    std::shared_ptr<ui::ScrollHandle> scroll;
};

struct PaletteActions {
    /// The pointer moved onto the row at that position.
    std::function<void(std::size_t position, ui::App&)> hover;
    /// A row was clicked.
    std::function<void(tarvo_state::palette::PaletteAction, ui::Window&, ui::App&)> run;
    /// A press beside the panel.
    std::function<void(ui::Window&, ui::App&)> dismiss;
};

ui::AnyElement render_palette(
    const components::Look& look, const PaletteData& data, const PaletteActions& actions);

} // namespace tarvo_ui::view::palette
