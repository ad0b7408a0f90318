#pragma once

// The open quick-connect palette: its filter input, what the last drawing saw and the groups it
// drew. The main view holds it while the palette is open.
// Threading: UI thread only.

#include "tarvo-state/palette/palette.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "ui/focus.hpp"
#include "ui/scroll_handle.hpp"
#include "ui/subscription.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_ui::view::palette {

struct PaletteState {
    std::string query; // the filter text as the last drawing saw it
    std::optional<ui::FocusHandle> return_focus; // the tab that had the focus at opening
    ui::Entity<components::TextInput> input;
    std::shared_ptr<ui::ScrollHandle> scroll = ui::ScrollHandle::create();
    std::size_t selected = 0; // position in the flattened row list
    ui::Subscription observer;
    bool reveal_selected = false; // the next drawing scrolls the selected row into view
    tarvo_state::palette::GroupsMemo groups;
};

} // namespace tarvo_ui::view::palette
