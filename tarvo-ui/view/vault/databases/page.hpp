#pragma once

// The Databases page: its descriptor for the vault frame. The page lists the saved connections
// (search, group filter, sections by group or engine, tiles or rows), starts new ones from the
// engine picker, and edits, tests, saves, deletes and opens them in its inspector. Opening goes
// through the window's `DatabasesWindow::open_database_tab`.
// Threading: UI thread only; a connection test runs on the UI framework's background pool.

#include "tarvo-ui/view/vault/databases/state.hpp"
#include "tarvo-ui/view/vault/databases/window.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <optional>
#include <string>

namespace tarvo_ui::view::vault::databases {

// ----- the page (page.cpp) -----

Page page(StateOf<DatabasesState> state);

/// Shows the page's list and form (the engine picker closed) with a copy of the saved
/// connection in the form for editing; nothing when it is not in the vault.
void load_database_draft(
    VaultWindow& w, DatabasesState& s, const tarvo_core::model::DatabaseId& id);

// ----- the inspector's form (page_form.cpp) -----

/// The form's group field: a pick reads the form back and gives the draft that group.
pickers::GroupPickerState make_group_picker(
    PageBuilder& builder, const components::AppTheme& theme, StateOf<DatabasesState> state);

/// The page's text inputs, made on first use.
DatabasesInputs& inputs(VaultWindow& w, DatabasesState& s);
void set_placeholder(ui::App& app, const ui::Entity<TextInput>& input, std::string text);
/// The keys an input latched since the last frame, taken (cleared) at once.
struct Latches {
    bool enter = false, escape = false, up = false, down = false;
};
Latches take_latches(ui::App& app, const ui::Entity<TextInput>& input);
const tarvo_core::model::Database* find_saved(
    const tarvo_state::app_state::VaultData* data, const tarvo_core::model::DatabaseId& id);
/// Copies the inputs into the draft; an edit that changes the record clears the result line.
void read_form(VaultWindow& w, DatabasesState& s);
/// The form shows `record` as the draft of `selected` (none: a new connection).
void load_draft(VaultWindow& w, DatabasesState& s,
    std::optional<tarvo_core::model::DatabaseId> selected, tarvo_core::model::Database record);
void drop_draft(DatabasesState& s);
/// Opens a saved connection: S3 in the file browser, the others in a database tab.
void open(VaultWindow& w, const tarvo_core::model::DatabaseId& id);
/// Connect: saves the form first; an open tab of the connection then connects again, so
/// that it works with what was just saved.
void submit(VaultWindow& w, StateOf<DatabasesState> state);
void cancel_test(VaultWindow& w, StateOf<DatabasesState> state);
/// Tests the form's connection once, through its SSH host when it has one.
void test(VaultWindow& w, StateOf<DatabasesState> state);

// ----- the vault writes (operations.cpp) -----

/// Saves the form's connection; its id, none when nothing was saved.
std::optional<tarvo_core::model::DatabaseId> save(VaultWindow& w, StateOf<DatabasesState> state);
/// Deletes the saved connection the form shows.
void remove(VaultWindow& w, StateOf<DatabasesState> state);

} // namespace tarvo_ui::view::vault::databases
