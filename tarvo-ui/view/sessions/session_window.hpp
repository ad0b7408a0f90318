#pragma once

// What the tab operations need of a window's main view: its tab list, closed-tab stack, find,
// live workspaces and shown view, and the main view's services (status notice, redraw, vault
// data, the SSH core, the openers of other tab kinds, the key handlers its parts registered).
// The main view implements it over its own fields (tarvo-ui/view/session_window.hpp, the one
// implementation); the operations of this module are written against it, so that they need
// nothing of the main view's type.
// Threading: UI thread only.

#include "tarvo-core/model/vault_data.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-state/workspaces/workspaces.hpp"
#include "tarvo-ui/view/sessions/db_key_route.hpp"
#include "tarvo-ui/view/sessions/key_chain.hpp"
#include "tarvo-ui/view/sessions/session_tab.hpp"
#include "tarvo-ui/view/sessions/terminal_find.hpp"
#include "terminal/view/palette.hpp"
#include "terminal/view/paste.hpp"
#include "ui/clipboard_read.hpp"
#include "ui/platform.hpp"
#include "ui/ui.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_core::ssh {
class SshManager;
}

namespace tarvo_ui::view::sessions {

using tarvo_state::workspaces::WorkspaceLive;
using tarvo_state::workspaces::Workspaces;

/// The line controls of a serial tab.
enum class SerialControl : std::uint8_t { Break, Dtr, Rts, Reconnect };

/// What a window shows: the vault pages, the file browser, one tab or one workspace.
struct Shown {
    enum class Kind : std::uint8_t { Vault, Files, Session, Workspace };
    Kind kind = Kind::Vault;
    std::uint64_t id = 0;

    static Shown vault() { return { Kind::Vault, 0 }; }
    static Shown files() { return { Kind::Files, 0 }; }
    static Shown session(TabId tab) { return { Kind::Session, tab }; }
    static Shown workspace(std::uint64_t id) { return { Kind::Workspace, id }; }
    friend bool operator==(const Shown&, const Shown&) = default;
};

class SessionWindow {
public:
    virtual ~SessionWindow() = default;

    // The window's session state.
    virtual std::vector<SessionTab>& tabs() = 0;
    virtual ClosedTabs& closed_tabs() = 0;
    virtual std::optional<TerminalFind>& find() = 0;
    virtual Workspaces& workspaces() = 0;
    virtual Shown shown() const = 0;
    virtual void show(Shown shown) = 0;
    /// Shows the vault pages on page 0 (Hosts) to 7 (Settings).
    virtual void show_vault_page(int page) = 0;
    /// The side panel switch (one for the whole window).
    virtual bool& side_panel() = 0;

    // The window and its main view.
    virtual ui::App& app() = 0;
    virtual ui::Window& window() = 0;
    virtual ui::FocusHandle own_focus() = 0;
    /// Gives the keys to the control of what the window shows that the user goes on with, drawn
    /// with its focus: a terminal, a database tab's table filter, the vault page's search field
    /// (the window itself where there is none). For the keys' home after something closed.
    virtual void focus_shown_control() = 0;
    virtual void redraw() = 0;
    virtual void set_status_notice(std::string text) = 0;
    /// Notes a key pressed in the window now; the last one's time (none before the first): a
    /// question that shows waits for the typing to pause, and a tab asked for from outside
    /// opens beside the shown one while the user types.
    virtual void note_keystroke() = 0;
    virtual std::optional<ui::Instant> last_keystroke() const = 0;
    /// The notice line for a refusal of what was asked, drawn in the warning colour.
    virtual void set_status_refusal(std::string text) = 0;
    virtual const tarvo_core::model::VaultData* vault_data() const = 0;
    virtual bool vault_open() const = 0;
    /// The SSH core; none while the vault is locked.
    virtual std::shared_ptr<tarvo_core::ssh::SshManager> ssh_manager() = 0;
    virtual void reload_vault_data() = 0;
    /// The terminal colours of the window theme, for new terminal views.
    virtual terminal::view::TabThemeColors terminal_colors() const = 0;
    /// The window theme's status.warning.foreground: the find highlight.
    virtual ui::Rgba highlight_colour() const = 0;
    /// The window theme the session area draws with.
    virtual widget_kit::theme::AppTheme app_theme() const = 0;
    /// The interface zoom factor (percent / 100).
    virtual float zoom() const = 0;
    virtual float terminal_font_size() const = 0;
    /// The display label of the chord bound to a shortcut id.
    virtual std::string chord_label(std::string_view shortcut) const = 0;
    /// The accent colour text and default terminal theme id of the UI session.
    virtual std::string accent() const = 0;
    virtual std::string default_terminal_theme() const = 0;
    /// The caret shape of the UI session's preferences.
    virtual tarvo_state::session::CursorShape cursor_shape() const = 0;

    /// A weak way back to this window for handlers and tasks that run later: runs the job on
    /// the window inside an update of its main view; false (job not run) once it is gone.
    using WindowRef = std::function<bool(ui::App&, const std::function<void(SessionWindow&)>&)>;
    virtual WindowRef weak() = 0;
    /// The side panel's search input, when the window has a side panel that offers one; asking
    /// for it shows the panel's tab that holds the field.
    virtual std::optional<ui::Entity<widget_kit::kit::text_input::TextInput>> side_panel_search()
        = 0;
    /// The side panel beside the tab's terminal (while it is open), after it has followed the tab.
    virtual std::optional<ui::AnyElement> render_side_panel(TabId tab) = 0;
    /// The autocomplete popup over the tab's terminal, placed in its terminal box.
    virtual std::optional<ui::AnyElement> render_term_ac(TabId tab) = 0;
    /// The drop zones of a dragged tab over the tab shown alone, while a tab is dragged.
    virtual std::optional<ui::AnyElement> render_pane_drop(TabId tab) = 0;

    // Openers of the other tab kinds and workspace services.
    virtual void open_ssh_tab(tarvo_core::model::HostId host) = 0;
    virtual void open_database_tab(tarvo_core::model::DatabaseId database) = 0;
    /// Saves the live workspaces (only the window that keeps them does).
    virtual void persist_workspaces() = 0;
    /// Puts the tab `placed` on the right of the pane of `target`: into the workspace of
    /// `target`, or with it into a new workspace when it is in none; shows that workspace.
    virtual void split_beside(TabId placed, TabId target) = 0;
    /// Makes an SSH session end (the manager's disconnect on the core runtime).
    void disconnect_ssh(tarvo_core::model::SessionId session);
    /// Writes the end time into the session-log row of a session that began at `since` on the
    /// session clock; errors are dropped.
    virtual void end_session_log(const tarvo_core::model::Uuid& row, std::int64_t since) = 0;
    /// "Connect again" of a failed or ended SSH tab.
    virtual void connect_again(TabId tab) = 0;
    /// Sends a break, flips DTR or RTS, or reopens the port of a serial tab.
    virtual void serial_control(TabId tab, SerialControl control) = 0;
    /// Reads the clipboard for a paste, off the UI thread; `done` runs later on the UI thread.
    virtual void read_clipboard(
        const ui::ClipboardRequest& request, std::function<void(ui::ClipboardRead)> done)
        = 0;
    /// Saves a pasted picture for a local terminal in the pasted-images folder.
    tarvo_base::Result<std::filesystem::path, std::string> save_pasted_image(
        const terminal::view::PastedImage& image);
    /// Uploads a pasted picture over the session's SFTP channel and later applies the outcome
    /// to the tab (the SSH session views provide it).
    virtual void put_image_on_server(
        TabId tab, tarvo_core::model::SessionId session, std::string bytes, std::string extension);
    /// Releases a database tab's tunnel endpoint.
    virtual void release_database_endpoint(tarvo_core::model::DatabaseId database) = 0;
    /// The content of a database tab (the database views draw it).
    virtual ui::AnyElement render_database_tab(TabId id) = 0;
    /// What closing a database tab releases, before the tab goes: its session (on a thread of
    /// its own), its endpoint, a statement still running.
    virtual void database_tab_closing(db_session::DbTab& tab) = 0;
    /// Closing a database tab whose connection holds an open transaction asks first: true when
    /// the question was asked (its answer closes the tab or not), false to close at once.
    virtual bool ask_before_closing_database(TabId id) = 0;
    /// Where a key typed in a database tab goes, as the tab's state decides.
    virtual DbKeyRoute route_database_key(TabId id, const ui::Keystroke& key) = 0;

    // What the key router asks of the main view.
    /// The handlers the dialogs, prompts, pages and panels of the window registered.
    virtual const KeyChain& key_chain() const = 0;
    virtual std::uint32_t zoom_percent() const = 0;
    /// Applies and saves a zoom percentage (clamped to 80..200).
    virtual void set_zoom(std::uint32_t percent) = 0;
    /// Ends the application, after the dispatch of the key that asked for it.
    virtual void quit() = 0;
    /// The close check of the window (closing a window, below) and its removal.
    bool window_should_close();
    // What closing a window reads and ends.
    virtual std::size_t window_count() const = 0;
    virtual bool runs_in_background() const = 0;
    virtual bool tray_shown() const = 0;
    /// Hides the application and minimises every window, in a deferred step.
    virtual void retire() = 0;
    /// Running forwards counted live, joined with those still starting.
    virtual std::size_t live_forward_count() const = 0;
    virtual void stop_all_forwards() = 0;
    /// The sessions the file browser opened for hosts, in its map's order.
    virtual std::vector<tarvo_core::model::SessionId> file_browser_sessions() const = 0;
    /// Replaces the pending confirmation; `confirm` runs when the user confirms.
    virtual void ask_confirm(std::string title, std::string message, std::string confirm_label,
        std::function<void(SessionWindow&)> confirm)
        = 0;
    /// Closes the window without asking, after the current update.
    virtual void remove_window() = 0;
    /// A second window over this window's open vault (nothing while it is locked), placed 40 px
    /// right of and below this one; the new window shows its active tab and is activated.
    virtual void open_new_window() = 0;

    // What moves with tabs between windows (see tear_off::Moved).
    /// Takes the pending connection prompt when it belongs to one of these sessions.
    virtual std::optional<std::any> take_prompt(
        const std::vector<tarvo_core::model::SessionId>& sessions)
        = 0;
    /// Makes the prompt this window's pending one, dropping any it had.
    virtual void put_prompt(std::any prompt) = 0;
    using ForwardSessions = std::map<tarvo_core::model::HostId, tarvo_core::model::SessionId>;
    using Tunnels = std::map<tarvo_core::model::ForwardId, std::uint64_t>;
    /// Takes both forward maps, leaving empty ones.
    virtual std::pair<ForwardSessions, Tunnels> take_forward_maps() = 0;
    /// Adds the entries, overwriting existing keys.
    virtual void merge_forward_maps(ForwardSessions sessions, Tunnels tunnels) = 0;
    /// Closes the workspace editor when it edits this workspace.
    virtual void workspace_removed(std::uint64_t workspace) = 0;
    /// Opens the editor of the workspace: its name and layout.
    virtual void edit_workspace(std::uint64_t workspace) = 0;

    // Lookups.
    SessionTab* tab(TabId id);
    WorkspaceLive* workspace(std::uint64_t id);
    /// The tab shown, or the focused pane's tab of the shown workspace.
    SessionTab* active_tab();
};

} // namespace tarvo_ui::view::sessions
