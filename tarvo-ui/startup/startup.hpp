#pragma once

// The start-up of the user interface, run once on the UI thread as soon as the toolkit has
// launched: fonts, quit mode, the update controller, the application actions, the key
// bindings, the global hotkeys, the window-closed hook, the background flags, the main window,
// the launch-request loop and the tray, in that order.
// Threading: UI thread only.

#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/launch.hpp"
#include "tarvo-ui/shortcuts/keys.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/windows/launch_loop.hpp"
#include "tarvo-ui/windows/presence.hpp"
#include "tarvo-ui/windows/registry.hpp"

namespace tarvo_ui::startup {

/// What start-up calls of the desktop integration (the update controller and the tray): a
/// global of the application, filled in by those parts before start-up runs; an empty entry is
/// skipped.
struct StartupHooks {
    /// Builds the update controller (GlobalUpdates), installs its quit hook and starts the
    /// periodic checks.
    void (*install_updates)(ui::App& app, const Launch& launch) = nullptr;
    /// Binds the handlers of NewTab, CloseTab, NewWindow and CloseWindow, once per application.
    void (*bind_tab_keys)(ui::App& app) = nullptr;
    /// Shows or removes the tray from links.json in the launch's data directory.
    void (*sync_tray)(ui::App& app, const Launch& launch) = nullptr;
};

/// Installs the application-wide handlers of Quit, HideApp, HideOthers and ShowAll, in that
/// order. Called once at start-up; a second call would add second handlers.
void install_app_menu(ui::App& app);

/// Registers the built-in fonts; logs "bundled fonts did not register: …" when none did.
void register_builtin_fonts(ui::App& app);

/// The window-closed hook: forget the window, then quit when no window is left and no tray
/// keeps the application running.
template <windows::KeepsWorkspaces V>
void on_window_closed(ui::App& app, windows::WindowHandle closed)
{
    windows::closed<V>(app, closed);
    auto& platform = windows::platform(app);
    if (platform.window_count() > 0)
        return;
    if (auto* tray = app.try_global<TrayState>(); tray && tray->running)
        return;
    app.dispatch_app_action(torvane::Quit {});
}

/// The start-up sequence over the main view type V; `open_main_window` opens the first window.
template <class V>
void start_up(ui::App& app, Launch launch, void (*open_main_window)(ui::App&, const Launch&))
{
    StartupHooks hooks = app.default_global<StartupHooks>();
    register_builtin_fonts(app);
    // Quitting when the last window closes is the window-closed hook's decision, not the toolkit's.
    if (hooks.install_updates)
        hooks.install_updates(app, launch);
    install_app_menu(app);
    if (hooks.bind_tab_keys)
        hooks.bind_tab_keys(app);
    rebind_all_keys(app);
    shortcuts::sync_global_hotkeys(app);
    windows::platform(app).on_window_closed(
        [](ui::App& a, windows::WindowHandle w) { on_window_closed<V>(a, w); });
    if (launch.background) {
        auto& presence = app.default_global<windows::Presence>();
        presence.background = true;
        presence.hidden = true;
    }
    app.set_global(windows::MainWindowOpener { open_main_window });
    app.update([&](ui::App& a) { open_main_window(a, launch); });
    windows::start_launch_loop<V>(app, launch);
    if (hooks.sync_tray)
        hooks.sync_tray(app, launch);
}

} // namespace tarvo_ui::startup
