#pragma once

// What a vault page is: what it may ask of its window (VaultWindow, implemented once by the
// main view), and what it gives the vault frame (Page): its drawing, its controller and its key
// handler. The frame registers every page once per application in the PageRegistry, draws the
// page shown and hands it the keys and shortcuts meant for it. A page that is not built yet
// registers the titled placeholder (vault/placeholder). A page folder includes this folder and
// its own state; it never includes the frame (tarvo-ui/README.md has the order).
// Threading: UI thread only.

#include "tarvo-state/app_state.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "ui/element.hpp"
#include "ui/keystroke.hpp"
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
namespace forwarding {
    class ForwardingWindow;
}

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
    /// The open vault's snapshot; null while the window is locked.
    virtual const tarvo_state::app_state::VaultData* vault_data() const = 0;
    virtual const widget_kit::theme::AppTheme& theme() const = 0;
    /// The window's theme and interface zoom, which the page's builders draw with.
    virtual components::Look look() const = 0;
    /// Control is held: shortcut badges show the whole chord.
    virtual bool ctrl_held() const = 0;
    /// The page's list owns the arrow keys and Enter now: nothing live has the keyboard focus
    /// but the window's view itself, so a focused search box, form input or button keeps them.
    virtual bool list_has_keys() = 0;
    virtual VaultPage page() const = 0;
    /// Shows the vault frame on `page`.
    virtual void show_page(VaultPage page) = 0;
    virtual void redraw() = 0;
    /// Reloads the snapshot after a vault change, here and (after this update) in every window.
    virtual void reload_vault_data() = 0;
    /// The last key cap of the command's shortcut; empty when it has none.
    virtual std::string chord_badge(std::string_view command) const = 0;
    /// The vault pages' error and notice lines, shown by the status bar.
    virtual void set_error(std::optional<std::string> text) = 0;
    virtual void set_notice(std::optional<std::string> text) = 0;

    /// Opens the saved connection's database tab, or shows it when it is open (an object-storage
    /// connection opens in the file browser).
    virtual void open_database_tab(const tarvo_core::model::DatabaseId& id) = 0;

    /// Runs the job on the window later (from a click handler or a task); false (not run) once
    /// the window is gone.
    using Ref = std::function<bool(ui::App&, const std::function<void(VaultWindow&)>&)>;
    virtual Ref weak() = 0;

    /// What the Port Forwarding page needs besides: the core, tunnels and SSH tabs.
    virtual forwarding::ForwardingWindow& forwarding() = 0;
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

/// The eight vault pages of the application, by VaultPage; a global of the application.
class PageRegistry {
public:
    /// Registers (or replaces) the page under its id.
    void add(Page page) { pages_[static_cast<std::size_t>(page.id)] = std::move(page); }
    const Page& get(VaultPage id) const { return pages_[static_cast<std::size_t>(id)]; }
    bool empty() const { return !pages_[0].render; }

private:
    std::array<Page, PAGE_COUNT> pages_;
};

} // namespace tarvo_ui::view::vault
