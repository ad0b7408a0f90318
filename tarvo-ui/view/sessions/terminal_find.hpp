#pragma once

// The window's one terminal find: the input holding the query, the last search's matches and
// the tab it searches. The find bar of a pane and the side panel's search field share it.
// Threading: UI thread only.

#include "terminal/core/find.hpp"
#include "ui/ui.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <cstdint>
#include <optional>

namespace tarvo_ui::view::sessions {

struct TerminalFind {
    /// The bar's own input, or the side panel's search input.
    ui::Entity<widget_kit::kit::text_input::TextInput> input;
    terminal::core::find::FindState state;
    /// Present while the find is a bar, which observes its own input.
    std::optional<ui::Subscription> observer;
    std::uint64_t tab = 0;
};

} // namespace tarvo_ui::view::sessions
