#pragma once

// TarvoView: the root view of every main window. It holds the window's copy of the
// preferences, its tabs, the open vault, the SSH core, the state of the vault pages, the
// overlays and the window-level flags, and rebuilds the window's element tree every frame.
// Shared: what a window hands to a window it opens (the same vault and core).
// Threading: UI thread only; the shared Vault and SshManager lock themselves.

#include "tarvo-core/tunnel/records.hpp"
#include "tarvo-state/activity/activity.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-state/palette/palette.hpp"
#include "tarvo-ui/launch.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/window_controls.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/confirm.hpp"
#include "tarvo-ui/view/core.hpp"
#include "tarvo-ui/view/db_session/window_state.hpp"
#include "tarvo-ui/view/db_tunnels.hpp"
#include "tarvo-ui/view/main_view.hpp"
#include "tarvo-ui/view/overlay_states.hpp"
#include "tarvo-ui/view/palette/state.hpp"
#include "tarvo-ui/view/session_switcher/state.hpp"
#include "tarvo-ui/view/sessions/key_chain.hpp"
#include "tarvo-ui/view/sessions/session_tab.hpp"
#include "tarvo-ui/view/sessions/terminal_find.hpp"
#include "tarvo-ui/view/side_panel/panel.hpp"
#include "tarvo-ui/view/ssh_session/ssh_window.hpp"
#include "tarvo-ui/view/tear_off/moved.hpp"
#include "tarvo-ui/view/text_prompt.hpp"
#include "tarvo-ui/view/unlock/unlock_flow.hpp"
#include "tarvo-ui/view/unlock/unlock_state.hpp"
#include "tarvo-ui/view/vault/devices/state.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/vault_views.hpp"
#include "tarvo-ui/view/vault_menu/state.hpp"
#include "ui/context.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "ui/subscription.hpp"
#include "ui/task.hpp"
#include "ui/window.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_core::sftp {
struct TransferProgress;
}
namespace tarvo_ui::view::chrome {
struct StripScroll;
}

namespace tarvo_ui::view {

using tarvo_state::app_state::OpenVault;
using tarvo_state::session::UiSession;
using TunnelStatuses = std::map<tarvo_core::tunnel::TunnelId, tarvo_core::tunnel::TunnelStatus>;
using TransferId = std::uint64_t;
using vault::VaultPage;
using vault::VaultViewsState;

/// What a window passes to a window it opens.
struct Shared {
    std::optional<OpenVault> vault; // same Vault handle, copies of the snapshot and learners
    std::optional<Core> core; // same session manager and sink
    std::optional<std::string> core_profile;
    TunnelStatuses tunnel_statuses;
};

/// The optional target of a lock: absent is a plain lock.
struct LockTarget {
    struct NewVault { };
    struct Profile {
        std::string name;
    };
    std::variant<NewVault, Profile> value;
};

struct TarvoView {
    // ----- fields that own resources, released in this order -----
    Launch launch;
    UiSession session;
    ui::FocusHandle focus;
    std::vector<sessions::SessionTab> tabs; // in strip order
    sessions::ClosedTabs closed_tabs;
    std::optional<sessions::TerminalFind> find;
    std::optional<unlock::UnlockState> unlock;
    std::optional<OpenVault> vault; // absent: the window is locked
    /// The vault this window locked or left while its last changes were still on their way to
    /// the file, or failed to get there: held until they are written, which the status bar
    /// says. Shared with the windows and tasks that still hold it.
    tarvo_core::vault::VaultPtr left_saving;
    std::optional<Core> core;
    std::optional<ConnectPrompt> connect_prompt;
    /// Questions of other sessions that came while one was shown, in order of arrival.
    std::deque<ConnectPrompt> queued_prompts;
    /// The view and page the last frame showed; a change drops a secret field's focus.
    std::pair<MainView, VaultPage> shown_place {};
    /// Output of shells whose tab does not know its terminal yet (see ssh_session).
    ssh_session::EarlyOutput early_output;
    std::optional<TextPrompt> text_prompt;
    /// The confirmation a feature asked for; the confirmation dialog shows it.
    std::optional<Confirm> confirm;
    ::tarvo_ui::view::vault::devices::DevicesState devices; // the Devices dialogs
    TunnelStatuses tunnel_statuses;
    std::map<TransferId, std::shared_ptr<const tarvo_core::sftp::TransferProgress>> transfers;
    VaultViewsState vault_views;
    std::optional<palette::PaletteState> palette;
    std::optional<session_switcher::SwitcherState> session_switcher;
    std::optional<vault_menu::VaultMenuState> vault_menu;
    /// The terminal side panel's state, shared by every tab the window shows.
    side_panel::SidePanelState side_panel;
    tarvo_state::activity::ActivityState activity;
    std::optional<std::string> preselect_profile;
    std::optional<std::string> core_profile; // the profile `core` was built for
    db_session::DbWindowState db_state;
    db_tunnel::DbTunnels db_tunnels; // forwards of database connections through SSH hosts
    /// What the window's parts registered for the keystroke router.
    sessions::KeyChain keys;
    ui::Subscription key_interceptor;
    std::optional<ui::Subscription> update_observer; // present when an update controller exists
    ui::Subscription activation_observer;
    ui::Subscription appearance_observer;
    /// The window's move, minimise, maximise and close (the title strip's window controls).
    std::shared_ptr<chrome::WindowControls> controls;
    /// The tab strip's scroll, made by its first frame.
    std::shared_ptr<chrome::StripScroll> strip_scroll;

    // ----- plain values -----
    MainView view;
    /// What the window showed when its vault was locked: unlocking the same vault again (the
    /// core and the tabs stayed) goes back to it.
    MainView view_at_lock;
    VaultPage vault_page = VaultPage::Hosts;
    ui::Window* window = nullptr; // this window; the view lives exactly as long as it
    theme::AppTheme theme;
    ui::Instant last_input {};
    /// The last key pressed in this window (see SessionWindow::note_keystroke).
    std::optional<ui::Instant> last_key;
    /// When a connection question that had the keys last went: the keys typed until then were
    /// its answer, not typing elsewhere.
    std::optional<ui::Instant> question_keys_gone;
    // The auto-lock timer and the minutes it was armed for; none while locking for idleness is off.
    std::optional<ui::Task<void>> lock_timer;
    /// Writes the vault file again every few seconds while its last write failed.
    std::optional<ui::Task<void>> save_retry;
    bool save_retrying = false;
    /// The failed write shown in the status line, cleared with it once a write gets through.
    std::optional<std::string> save_error;
    /// How the writes of the vault left behind a lock ended, said in the status bar until the
    /// next unlock; none when nothing was asked of them.
    std::optional<tarvo_core::vault::SaveProgress> left_saved;
    std::optional<std::uint32_t> lock_timer_minutes;
    bool primary = false;
    bool title_drag_armed = false;
    bool snippet_panel_open = false;
    bool ctrl_held = false;
    bool zoom_menu_open = false;
    bool activity_open = false;
    bool create_after_lock = false;

    // ----- construction -----
    /// Builds the record (theme, unlock state, page state, shared state, observers and the
    /// keystroke interceptor). Runs inside the new entity's build.
    static TarvoView build(Launch launch, UiSession session, std::optional<Shared> shared,
        ui::Window& window, ui::Context<TarvoView>& cx);
    /// The steps that need the entity: focus, the start-up unlock from the keyring, the
    /// launch's first request and the auto-lock task. Runs once, right after build.
    void finish_opening(ui::Window& window, ui::Context<TarvoView>& cx);

    // ----- windows kept consistent -----
    Shared share() const;
    void reload_vault_data(ui::Context<TarvoView>& cx);
    void refresh_vault_copy(ui::Context<TarvoView>& cx);
    /// After an insert or an update of one host: its row read again into this window's copy
    /// and, after this update, into every other window's (the whole copy reloaded where the
    /// row moved, is gone or cannot be read).
    void reload_host(const tarvo_core::model::HostId& host, ui::Context<TarvoView>& cx);
    void refresh_host_copy(const tarvo_core::model::HostId& host, ui::Context<TarvoView>& cx);
    void persist_session(ui::Context<TarvoView>& cx);
    /// Why session.json lacks the preferences in use (its last write failed); none once a
    /// write got through. The same for every window.
    static std::optional<std::string> session_unsaved(ui::App& app);
    /// Adopts the preferences another window saved (the broadcast of persist_session), as
    /// apply_own_session applies them here.
    void adopt_session(UiSession received, ui::Window& window, ui::Context<TarvoView>& cx);
    /// Applies this window's own change of the preferences: the terminals re-shape their text
    /// only when a setting of the terminal's text changed; a changed theme or accent re-colours
    /// the tabs it changes.
    void apply_own_session(UiSession next, ui::Window& window, ui::Context<TarvoView>& cx);
    /// The tabs after a change of the preferences: their text shaped again when a setting of
    /// the terminal's text changed, else only re-themed.
    void apply_to_tabs(bool terminal_text, ui::Window& window, ui::Context<TarvoView>& cx);
    /// The session's window background, schemes and window theme applied; redrawn whole.
    void apply_window_looks(ui::Window& window, ui::Context<TarvoView>& cx);
    /// Escape: closes the topmost dismissable overlay; true when it closed one.
    bool dismiss_overlays(ui::Context<TarvoView>& cx);

    // ----- drawing -----
    /// The interface zoom of this window (the preferences' percentage, clamped to 80..200); every
    /// window of the application shows the same one, as they share the preferences.
    std::uint32_t zoom_percent() const;
    /// The theme and zoom the window's builders draw with.
    components::Look look() const
    {
        return { theme, components::Zoom::of_percent(zoom_percent()) };
    }
    ui::AnyElement render(ui::Window& window, ui::Context<TarvoView>& cx);
    std::vector<ui::AnyElement> render_overlays(ui::Context<TarvoView>& cx);
    ui::AnyElement render_vault(ui::Window& window, ui::Context<TarvoView>& cx);

    // ----- unlock -----
    /// A fresh unlock screen with `preferred` chosen (in create mode when asked), its inputs
    /// observed and the first field focused.
    void show_unlock(std::optional<std::string> preferred, bool create, ui::Context<TarvoView>& cx);
    ui::AnyElement render_unlock(ui::Window& window, ui::Context<TarvoView>& cx);
    /// Validates the form and starts the open or create; refusals land in the form's error.
    void submit_unlock(ui::Context<TarvoView>& cx);
    /// Asks the keyring for the profile's password off the UI thread and unlocks with it,
    /// unless the user unlocked or moved on meanwhile; the screen says it waits.
    void recall_unlock(std::string profile, ui::Context<TarvoView>& cx);
    void start_unlock(std::string profile, tarvo_base::SecretString password, bool create,
        ui::Context<TarvoView>& cx);
    /// Applies the result of the open or create job: the vault and core, or the error line.
    void apply_unlock_outcome(
        unlock::UnlockOutcome outcome, const std::string& profile, ui::Context<TarvoView>& cx);

    // ----- locking -----
    /// Arms the auto-lock timer for the idle deadline when locking after idle time is on, and
    /// drops it when it is off; does nothing while the armed setting holds. Each frame calls it.
    void schedule_lock_timer(ui::Context<TarvoView>& cx);
    /// Starts the retry of a failed vault write, unless one runs.
    void schedule_save_retry(ui::Context<TarvoView>& cx);
    /// When the vault locks for idleness: the latest input of any window plus the idle time;
    /// nothing when it does not lock for idleness.
    std::optional<ui::Instant> auto_lock_deadline(ui::Context<TarvoView>& cx) const;
    /// Locks when the idle time is reached (the timer's check at the deadline).
    void check_auto_lock(ui::Context<TarvoView>& cx);
    void lock_vault_for(std::optional<LockTarget> target, ui::Context<TarvoView>& cx);
    /// Takes the other windows in, stops the forwards, closes the SSH tabs (local and serial
    /// tabs stay), drops the core and locks for the target.
    void leave_vault(
        std::optional<std::string> target, ui::Window& window, ui::Context<TarvoView>& cx);
    void drop_core(ui::Context<TarvoView>& cx);

    // ----- windows folded into one on a lock -----
    /// Gives up everything the window carries to the window that absorbs it.
    tear_off::Moved hand_over(ui::Context<TarvoView>& cx);
    void adopt(tear_off::Moved moved, ui::Context<TarvoView>& cx);

    // ----- requests, prompts, theme, zoom -----
    void handle_launch_request(
        LaunchRequest request, ui::Window& window, ui::Context<TarvoView>& cx);
    void open_text_prompt_with(std::string title, std::string label, bool masked,
        TextPromptCallback callback, ui::Context<TarvoView>& cx);
    void submit_text_prompt(ui::Window& window, ui::Context<TarvoView>& cx);
    void apply_window_theme(theme::SystemAppearance appearance, ui::Context<TarvoView>& cx);
    void set_zoom(std::uint32_t percent, ui::Window& window, ui::Context<TarvoView>& cx);

    // ----- the link with the sibling app -----
    /// After a link was allowed, denied or removed: the tray item, this window and the others.
    void link_changed(ui::Window& window, ui::Context<TarvoView>& cx);
};

/// A way back to the view for handlers and tasks that run later: runs the job on an adapter A
/// over the view (ViewWindow, ViewVault), inside an update of it, seen as the interface I it
/// implements; false (the job not run) once the view or its window is gone.
template <class A, class I>
std::function<bool(ui::App&, const std::function<void(I&)>&)> adapter_ref(
    ui::WeakEntity<TarvoView> weak)
{
    return [weak](ui::App& app, const std::function<void(I&)>& job) {
        return weak
            .update(app,
                [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                    if (!v.window)
                        return false;
                    A adapter(v, *v.window, cx);
                    job(adapter);
                    return true;
                })
            .value_or(false);
    };
}

/// Makes every tab's terminal viewport shape its text again (after a zoom change).
void discard_terminal_text(std::vector<sessions::SessionTab>& tabs, ui::App& app);
/// Gives the window the root text size and the minimum size of the zoom `percent` (clamped).
void apply_zoom(ui::Window& w, std::uint32_t percent);

/// Opens the main view of `window`: builds the record, then finishes the opening in an
/// update of the new entity. The window layer registers it and makes it the root.
ui::Entity<TarvoView> make_tarvo_view(ui::App& app, ui::Window& window, Launch launch,
    UiSession session, std::optional<Shared> shared);

/// "user@host": USER when set and valid UTF-8 (else "me"), the node name less one ".local"
/// when the name is longer than five characters.
std::string local_identity_label();
std::string identity_label(const char* user, std::string_view node_name);

} // namespace tarvo_ui::view
