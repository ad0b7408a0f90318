#pragma once

// What the database tabs need of their window: its database tabs by id, the vault snapshot, the
// preferences, the theme and zoom, the activity problems, the text prompt, the clipboard with
// its copy flash, the side-panel switch and a way back to the window for work that finishes
// later. The main view implements it once (tarvo-ui/view/db_window.hpp); every operation of
// the database tabs is written against it.
// Threading: UI thread only.

#include "tarvo-state/activity/activity.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/db_session/window_state.hpp"
#include "ui/app.hpp"
#include "ui/window.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::db_session {

/// Where a connection through an SSH host is reached: directly (none), at an endpoint, or not
/// (why).
using EndpointOutcome = std::variant<std::monostate, tarvo_db::Endpoint, std::string>;

class DbWindow {
public:
    virtual ~DbWindow() = default;

    virtual ui::App& app() = 0;
    virtual ui::Window& window() = 0;
    virtual void redraw() = 0;

    /// The database tab with this session tab id; null for an unknown id or a tab of another
    /// kind.
    virtual DbTab* db_tab(TabId id) = 0;
    /// The title of the session tab; empty for an unknown id.
    virtual std::string tab_title(TabId id) = 0;
    /// The ids of the window's database tabs, in strip order.
    virtual std::vector<TabId> db_tab_ids() = 0;
    /// Adds a session tab holding the record (with its idle terminal) and returns its id.
    virtual TabId add_db_tab(std::string title, std::unique_ptr<DbTab> tab) = 0;
    /// Makes the window show the session tab.
    virtual void show_tab(TabId id) = 0;

    virtual const tarvo_state::app_state::VaultData* vault_data() const = 0;
    virtual tarvo_state::session::UiSession& session() = 0;
    /// Writes the preferences and hands them to the other windows; a failure is only logged.
    virtual void persist_session() = 0;
    virtual components::Look look() const = 0;
    /// Writes a saved connection whose colour tag changed: its rows at once, the vault file on
    /// the vault's writer thread. Then this window and the others read the vault again, the
    /// vault pages drop what they built from it, and a connection form open on the record takes
    /// the colour into its draft. A failure is logged ("vault change failed: {}") and its text
    /// shown in the status bar, and nothing is read again.
    virtual void save_connection_colour(const tarvo_core::model::Database& record) = 0;
    /// The right-hand panel's switch, shared with the terminal tabs; not saved.
    virtual bool& side_panel() = 0;
    /// The display label of the chord bound to a shortcut id; empty without one.
    virtual std::string chord_label(std::string_view shortcut) const = 0;

    /// Shows a failure of the tab in the window's status bar, while that tab is shown.
    virtual void set_status_error(TabId id, std::string text) = 0;
    /// Records a failed database operation for the activity panel; returns its "db:{n}" key.
    virtual std::string record_problem(std::string subject, std::string message,
        std::optional<tarvo_state::activity::QueryLine> query)
        = 0;
    /// Opens the window's one-line text prompt; `submit` gets the answer.
    virtual void open_text_prompt(
        std::string title, std::string text, std::function<void(DbWindow&, std::string)> submit)
        = 0;
    /// Opens the window's confirmation; `confirmed` runs only when the user agrees.
    virtual void ask_confirm(std::string title, std::string message, std::string confirm_label,
        std::function<void(DbWindow&)> confirmed)
        = 0;
    /// The confirmation with a second way to go on: Cancel, `alternate_label` (runs
    /// `alternate`) and `confirm_label` (runs `confirmed`).
    virtual void ask_choice(std::string title, std::string message, std::string alternate_label,
        std::function<void(DbWindow&)> alternate, std::string confirm_label,
        std::function<void(DbWindow&)> confirmed)
        = 0;
    /// Closes the session tab without asking.
    virtual void close_session_tab(TabId id) = 0;
    /// Writes the text to the clipboard and shows "Copied" on the button with this key for a
    /// moment.
    virtual void copy_with_flash(std::string text, std::string key) = 0;
    /// The key of the copy button that shows "Copied".
    virtual std::optional<std::string> copy_flash() const = 0;

    /// Opens what a connection through an SSH host needs; `done` gets the outcome once.
    virtual void database_endpoint(const tarvo_core::model::Database& saved,
        std::function<void(DbWindow&, EndpointOutcome)> done)
        = 0;
    /// One user fewer of the database's held endpoint.
    virtual void release_database_endpoint(const DatabaseId& id) = 0;
    /// Opens a local terminal tab that runs the command (with its environment) and shows it.
    virtual void open_terminal(std::string title, tarvo_state::db_admin::ToolCommand command) = 0;
    /// Opens an object-storage connection in the two-pane file browser.
    virtual void open_s3_in_sftp(const DatabaseId& id) = 0;

    /// Runs the job on the window later (from a handler or a finished work); false (not run)
    /// once the window is gone.
    using Ref = std::function<bool(ui::App&, const std::function<void(DbWindow&)>&)>;
    virtual Ref weak() = 0;
};

/// Runs `f(DbWindow&)` later on the window of `ref`, and nothing once it is gone.
template <class F> std::function<void(ui::App&)> later(DbWindow& w, F f)
{
    return [ref = w.weak(), f = std::move(f)](
               ui::App& app) mutable { ref(app, [&](DbWindow& again) { f(again); }); };
}

} // namespace tarvo_ui::view::db_session
