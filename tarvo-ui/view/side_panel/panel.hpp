#pragma once

// The terminal side panel beside a session tab: its frame and header, the Snippets tab with the
// find and autocomplete tools, the History and Theme tabs, the writing of snippets and commands
// into a tab, and the keys of its fields; and, inside the terminal, the typed-line capture with
// the recording of commands and the inline autocomplete popup. The operations are methods of the
// main view (tarvo-ui/view/tarvo_view.hpp); this header holds what the key chain and the tests
// reach from outside.
// Threading: UI thread only.

#include "tarvo-ui/view/sessions/key_chain.hpp"
#include "tarvo-ui/view/side_panel/state.hpp"
#include "terminal/view/viewport_view.hpp"

#include <string>
#include <vector>

namespace tarvo_ui::view::side_panel {

/// One listed snippet of the Snippets tab.
struct SnippetRow {
    std::string name;
    std::string first_line;
    tarvo_core::model::SnippetId id;
};
struct SnippetSection {
    std::string label;
    std::string colour;
    std::vector<SnippetRow> rows;
};

/// The cursor row of a terminal: its text (every cell, blanks included), the cursor's column
/// and whether a full-screen program shows the alternate screen.
struct PromptRow {
    std::string text;
    std::size_t column = 0;
    bool alt_screen = false;
};
PromptRow prompt_row(const terminal::view::TerminalViewportView& view);

/// Registers the panel's field keys, the terminal's keys (autocomplete, then capture) and the
/// shortcuts "run-snippet" and "accept-suggestion" in the window's key chain.
void add_keys(sessions::KeyChain& chain);

/// The first line of a script, without the carriage return before its line feed.
std::string first_line(std::string_view script);

} // namespace tarvo_ui::view::side_panel
