#pragma once

// The terminal find: search a tab's terminal and scrollback, mark and scroll to the current
// match, step between matches; drawn as a bar over the terminal or bound to the side panel's
// search field.
// Threading: UI thread only; the terminal is locked only to copy its rows and to scroll.

#include "tarvo-ui/view/sessions/session_window.hpp"
#include "terminal/core/find.hpp"

#include <vector>

namespace tarvo_ui::view::sessions {

using terminal::core::find::FindMatch;

/// Every grid line of the terminal, scrollback top first, one character per column.
std::vector<terminal::core::find::GridRow> grid_rows(
    const terminal::view::TerminalViewportView& view);
/// Selects the match in the colour and scrolls it into the middle of the screen when hidden.
void show_match(
    terminal::view::TerminalViewportView& view, const FindMatch& match, ui::Rgba colour);

/// Opens the find for the target terminal; false when there is none.
bool open_find_bar(SessionWindow& window);
/// Searches again when the query changed; `always` searches even with the same query.
void refresh_find(SessionWindow& window, bool always = false);
void step_find(SessionWindow& window, int direction);
void close_find_bar(SessionWindow& window);
/// Binds the find to the side panel's search input for the tab, and searches.
void panel_find_for(
    SessionWindow& window, TabId tab, ui::Entity<widget_kit::kit::text_input::TextInput> input);

/// The bar drawn over the find's pane; none when the window's find is not a bar on that tab.
std::optional<ui::AnyElement> render_find_bar(SessionWindow& window, TabId tab);

} // namespace tarvo_ui::view::sessions
