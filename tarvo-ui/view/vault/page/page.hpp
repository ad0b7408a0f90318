#pragma once

// What a vault page is: what it may ask of its window (VaultWindow, implemented once by the
// main view), and what it gives the vault frame (Page): its drawing, its controller and its key
// handler. The frame registers every page once per application in the PageRegistry, draws the
// page shown and hands it the keys and shortcuts meant for it. A page that is not built yet
// registers the titled placeholder (vault/placeholder). A page folder includes this folder and
// its own state; it never includes the frame (tarvo-ui/README.md has the order).
// Threading: UI thread only.

#include "tarvo-core/model/host.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-state/snippets/snippet_page.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "ui/element.hpp"
#include "ui/keystroke.hpp"
#include "ui/subscription.hpp"
#include "ui/window.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_ui::view::vault {

struct VaultViewsState;
class VaultWindow;
namespace forwarding {
    class ForwardingWindow;
}
namespace sftp {
    class SftpWindow;
}
namespace databases {
    class DatabasesWindow;
}
namespace settings {
    class SettingsWindow;
}
namespace devices {
    class DevicesWindow;
}

/// What an input's observer runs, on the window, after each change the input notifies.
using InputObserver
    = std::function<void(VaultWindow&, const ui::Entity<components::TextInput>& input)>;

/// What building a page's state needs of its window: the application, to make inputs, and the
/// observation of inputs, whose handlers later run on the window. A page state is built once,
/// with the window's main view.
class PageBuilder {
public:
    virtual ~PageBuilder() = default;
    virtual ui::App& app() = 0;
    /// Runs `observer` after each notification of the input, while the subscription lives and
    /// the window is open.
    virtual ui::Subscription observe_input(
        const ui::Entity<components::TextInput>& input, InputObserver observer)
        = 0;
};

enum class VaultPage : std::uint8_t {
    Hosts = 0,
    Databases = 1,
    Keychain = 2,
    Forwarding = 3,
    Snippets = 4,
    KnownHosts = 5,
    Logs = 6,
    Settings = 7,
};
inline constexpr std::size_t PAGE_COUNT = 8;

/// What a page reaches of its window: the state of the vault pages, the open vault's snapshot,
/// the window's theme and zoom, and a way back to the window for handlers that run later.
class VaultWindow {
public:
    virtual ~VaultWindow() = default;

    virtual ui::App& app() = 0;
    virtual ui::Window& window() = 0;
    /// The state of every vault page of this window. Pages reach their own part of it through
    /// the StateOf accessor they are registered with, never through this.
    virtual VaultViewsState& views() = 0;
    /// Drops the pending confirmation unrun and closes every page's popovers, menus and dialogs
    /// (before a picker opens over them).
    virtual void dismiss_overlays() = 0;
    /// The open vault's snapshot; null while the window is locked.
    virtual const tarvo_state::app_state::VaultData* vault_data() const = 0;
    /// Changes with every change of the snapshot (0 while locked): what a page derives from
    /// the snapshot stays valid while this stays the same.
    virtual std::uint64_t vault_revision() const = 0;
    virtual const widget_kit::theme::AppTheme& theme() const = 0;
    /// The window's theme and interface zoom, which the page's builders draw with.
    virtual components::Look look() const = 0;
    /// Control is held: shortcut badges show the whole chord.
    virtual bool ctrl_held() const = 0;
    virtual VaultPage page() const = 0;
    /// Shows the vault frame on `page`.
    virtual void show_page(VaultPage page) = 0;
    virtual void redraw() = 0;
    /// Reloads the snapshot after a vault change, here and (after this update) in every window.
    virtual void reload_vault_data() = 0;
    /// The last key cap of the command's shortcut; empty when it has none.
    virtual std::string chord_badge(std::string_view command) const = 0;
    /// The vault pages' error and notice lines, shown by the status bar; a notice clears the
    /// error line.
    virtual void set_error(std::optional<std::string> text) = 0;
    /// A notice that holds only while `holds` is true of the vault snapshot: it goes when a
    /// change of the vault makes it untrue (the item it names was deleted).
    virtual void set_notice_while(
        std::string text, std::function<bool(const tarvo_core::model::VaultData&)> holds)
        = 0;
    /// The error line shown now; none when it is clear.
    virtual std::optional<std::string> error_line() const = 0;
    virtual void set_notice(std::optional<std::string> text) = 0;

    /// Runs the job on the window later (from a click handler or a task); false (not run) once
    /// the window is gone.
    using Ref = std::function<bool(ui::App&, const std::function<void(VaultWindow&)>&)>;
    virtual Ref weak() = 0;

    // ----- writes to the open vault -----
    /// The open vault, through which pages write; null while the window is locked.
    virtual tarvo_core::vault::Vault* vault() = 0;
    /// The same vault shared, for work that writes it off the UI thread.
    virtual tarvo_core::vault::VaultPtr shared_vault() = 0;
    /// The open vault's profile name; empty while locked.
    virtual std::string profile() const = 0;
    /// After a successful change of the vault: the snapshot retaken here and in every other
    /// window, then the pages told (`VaultViewsState::vault_changed`).
    virtual void vault_changed() = 0;
    /// After a successful insert or update of that one host: as vault_changed, but the
    /// snapshots take that host's row alone.
    virtual void host_changed(const tarvo_core::model::HostId& host) = 0;
    /// A failed vault change: logged at error level as "vault change failed: " and the text,
    /// the text alone in the error line, and a redraw.
    virtual void report_vault_failure(const std::string& text) = 0;
    /// Replaces the pending confirmation; `confirm` runs on the window when the user confirms.
    virtual void ask_confirm(std::string title, std::string message, std::string confirm_label,
        std::function<void(VaultWindow&)> confirm)
        = 0;

    // ----- inputs and focus -----
    virtual ui::Subscription observe_input(
        const ui::Entity<components::TextInput>& input, InputObserver observer)
        = 0;
    virtual void focus(const ui::FocusHandle& handle) = 0;
    /// Gives the keyboard focus back to the main view, so that the page's inputs lose it.
    virtual void focus_view() = 0;
    /// Whether the vault page's list owns the arrow keys and Enter now: the vault frame is
    /// shown, no palette, switcher, vault menu or confirmation is open, and nothing but the
    /// main view (or nothing alive) has the keyboard focus.
    virtual bool list_has_keys() = 0;
    /// Whether a text input has the keyboard focus (its editing keys are its own).
    virtual bool text_input_focused() = 0;
    /// The window shows the file browser in place of the vault pages.
    virtual bool file_browser_shown() const = 0;
    /// The display label of the chord bound to a shortcut id; empty when none.
    virtual std::string chord_label(std::string_view command) const = 0;

    // ----- sessions -----
    virtual void open_ssh_tab(const tarvo_core::model::HostId& host) = 0;
    /// Shows the Hosts page with the host in its inspector.
    virtual void show_host(const tarvo_core::model::HostId& host) = 0;
    virtual void open_adhoc_tab(tarvo_state::hosts::AdHocTarget target) = 0;
    /// A local terminal tab with the login shell in the home folder.
    virtual void open_local_terminal() = 0;
    /// A serial terminal tab for a saved host with serial settings.
    virtual void open_serial_host(const tarvo_core::model::Host& host) = 0;
    /// A serial terminal tab on the settings' port, titled by `name`, with the default theme.
    virtual void open_serial_tab(std::optional<tarvo_core::model::HostId> host, std::string name,
        tarvo_core::model::SerialSettings settings)
        = 0;
    /// The window's SSH and serial tabs opened from saved hosts, in tab order: tab id and host.
    virtual std::vector<std::pair<std::uint64_t, tarvo_core::model::HostId>> host_tabs() const = 0;
    /// The saved hosts with a live tab in this window (one whose attempt has not failed), in
    /// tab order; a host may repeat.
    virtual std::vector<tarvo_core::model::HostId> live_hosts() const = 0;
    /// Shows the tab and gives it the keyboard focus.
    virtual void show_tab(std::uint64_t tab) = 0;
    /// Applies each tab's terminal theme again (after its host's theme changed).
    virtual void apply_tab_theme(std::uint64_t tab) = 0;

    // ----- snippets -----
    /// The Zemry sorter's switches of the preferences.
    virtual bool zemry_enabled() const = 0;
    virtual bool zemry_learns() const = 0;
    /// The open vault's Zemry learner; null while locked.
    virtual tarvo_core::zemry::Learner* zemry_learner() = 0;
    /// Writes the learner to the Zemry file beside the vault file.
    virtual void save_zemry() = 0;
    /// The window's tabs as a run of a snippet sees them, in tab order.
    virtual std::vector<tarvo_state::snippet_page::RunTab> run_tabs() const = 0;
    /// Types the bytes into the terminal of the tab at that position now.
    virtual void write_to_tab(std::size_t tab, std::string_view bytes) = 0;
    /// Queues a script on the SSH tab at that position, typed once its shell opens.
    virtual void queue_on_tab(std::size_t tab, std::string_view script) = 0;
    /// Where a script queued on (or typed into) the tab of that id stands now; `reason` gets a
    /// failure's message.
    virtual tarvo_state::snippet_page::RunOutcome run_outcome(
        std::uint64_t tab, bool typed, std::string& reason) const = 0;

    // ----- preferences -----
    /// The terminal theme id chosen in the settings.
    virtual std::string terminal_theme() const = 0;
    /// A stored password may be shown only after a check this machine cannot make.
    virtual bool touch_id_to_reveal() const = 0;

    /// What the Port Forwarding page needs besides: the core, tunnels and SSH tabs.
    virtual forwarding::ForwardingWindow& forwarding() = 0;
    /// What the Files view needs besides: the core, SSH tabs and the transfers.
    virtual sftp::SftpWindow& sftp() = 0;
    /// What the Databases page needs besides: the vault it writes and the database tabs.
    virtual databases::DatabasesWindow& databases() = 0;
    /// What the Settings page needs besides: the preferences and the shared open vault.
    virtual settings::SettingsWindow& settings() = 0;
    /// What the Devices dialogs need besides: their state, the data folder and the open vault.
    virtual devices::DevicesWindow& devices() = 0;
};

/// How a page reaches its own state in the window's VaultViewsState; given to the page by the
/// frame that registers it.
template <class State> using StateOf = State& (*)(VaultWindow&);

/// What the main view asks of a page besides drawing it. Every member may be left empty.
struct PageController {
    /// Moves the selection of the page's list by -1 or +1; true when the page took the key.
    std::function<bool(VaultWindow&, int delta)> step_list;
    /// Opens the selection of the page's list (Enter); true when taken.
    std::function<bool(VaultWindow&)> activate_list;
    /// Runs an application shortcut id on this page ("find", "delete-item", ...); true when taken.
    std::function<bool(VaultWindow&, std::string_view id)> shortcut;
    /// Brings the page's state up to date just before each frame draws it, so that its drawing
    /// only draws (the Files page: its first listing, what its filter boxes hold).
    std::function<void(VaultWindow&)> before_render;
};

/// The keys a page takes itself before its list does; true when taken.
using PageKeys = std::function<bool(VaultWindow&, const ui::Keystroke&)>;

struct Page {
    VaultPage id = VaultPage::Hosts;
    /// The sidebar label, the sidebar icon and the shortcut command that shows the page.
    std::string label;
    std::string icon;
    std::string command;
    std::function<ui::AnyElement(VaultWindow&)> render;
    PageController controller;
    PageKeys keys;
};

/// The eight vault pages of the application, by VaultPage, and the Files view, which the
/// window shows in place of the vault frame (it has no sidebar entry, so no VaultPage); a
/// global of the application.
class PageRegistry {
public:
    /// Registers (or replaces) the page under its id.
    void add(Page page) { pages_[static_cast<std::size_t>(page.id)] = std::move(page); }
    const Page& get(VaultPage id) const { return pages_[static_cast<std::size_t>(id)]; }
    /// Registers (or replaces) the Files view; its id and sidebar texts are not used.
    void add_files(Page page) { files_ = std::move(page); }
    const Page& files() const { return files_; }
    bool empty() const { return !pages_[0].render; }

private:
    std::array<Page, PAGE_COUNT> pages_;
    Page files_;
};

} // namespace tarvo_ui::view::vault
