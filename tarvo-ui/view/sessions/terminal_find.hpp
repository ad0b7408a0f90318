#pragma once

// The window's one terminal find: the input holding the query, the last search's matches and
// the tab it searches. The find bar of a pane and the side panel's search field share it.
// Threading: UI thread only.

#include "terminal/core/find.hpp"
#include "ui/ui.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo_ui::view::sessions {

/// The single-line query input of the find bar: its text, its focus and the two one-shot
/// flags that Enter and Escape set.
struct FindInput {
    std::string text;
    std::string placeholder = "Find in terminal";
    ui::FocusHandle focus;
    bool enter_pressed = false;
    bool escape_pressed = false;
    bool all_selected = false;

    /// Reads and clears the Enter flag.
    bool take_enter() { return std::exchange(enter_pressed, false); }
    /// Reads and clears the Escape flag.
    bool take_escape() { return std::exchange(escape_pressed, false); }

    ui::AnyElement render(ui::Window& window, ui::Context<FindInput>& cx);
};

struct TerminalFind {
    ui::Entity<FindInput> input;
    terminal::core::find::FindState state;
    /// Present while the find is a bar, which observes its own input.
    std::optional<ui::Subscription> observer;
    std::uint64_t tab = 0;
};

} // namespace tarvo_ui::view::sessions
