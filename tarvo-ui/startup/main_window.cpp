#include "tarvo-ui/startup/main_window.hpp"

#include "tarvo-state/app/session.hpp"
#include "tarvo-ui/global_hotkey/hotkeys.hpp"
#include "tarvo-ui/link/link.hpp"
#include "tarvo-ui/startup/startup.hpp"
#include "tarvo-ui/startup/ui_entry.hpp"
#include "tarvo-ui/tray/tray.hpp"
#include "tarvo-ui/updates/controller.hpp"
#include "tarvo-ui/view/core.hpp"
#include "tarvo-ui/view/open_window.hpp"
#include "tarvo-ui/view/overlay_window.hpp"
#include "tarvo-ui/view/palette/palette.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/window_glue.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "tarvo-ui/windows/core_drain.hpp"
#include "tarvo-ui/windows/opening.hpp"
#include "ui/platform.hpp"

namespace tarvo_ui::startup {

namespace {

    using view::TarvoView;

    // The system's appearance, followed for every window.
    struct Appearances {
        std::shared_ptr<ui::AppearanceWatcher> watcher;
    };

    theme::SystemAppearance appearance_of(ui::Appearance a)
    {
        return a == ui::Appearance::Dark ? theme::SystemAppearance::Dark
                                         : theme::SystemAppearance::Light;
    }

    ui::AppearanceWatcher& appearance_watcher(ui::App& app)
    {
        auto& a = app.default_global<Appearances>();
        if (!a.watcher)
            a.watcher = std::make_shared<ui::AppearanceWatcher>();
        return *a.watcher;
    }

    // The window services over this platform and registry (the view's glue), with the system
    // appearance followed through the desktop portal.
    void install_window_services(ui::App& app)
    {
        view::use_window_platform(app);
        auto& s = view::window_services(app);
        s.appearance
            = [&app](ui::Window&) { return appearance_of(appearance_watcher(app).appearance()); };
        s.observe_appearance = [&app](ui::Window&, std::function<void(theme::SystemAppearance)> f) {
            return appearance_watcher(app).observe(
                [f = std::move(f)](ui::Appearance a) { f(appearance_of(a)); });
        };
    }

} // namespace

void open_main_window(ui::App& app, const Launch& launch)
{
    auto session = tarvo_state::session::load();
    auto bounds = windows::main_window_bounds(session, windows::platform(app).primary_display());
    auto opened = view::open_tarvo_window(
        app, launch, std::move(session), std::nullopt, bounds, std::nullopt);
    if (!opened)
        window_failed(opened.error());
    if (!windows::hidden(app))
        windows::platform(app).activate_app();
}

namespace {

    // A system-wide chord was pressed: bring Torvane forward (opening a window when it has
    // none), and for quick-connect open the palette in the front window.
    void on_system_chord(ui::App& app, std::string_view id)
    {
        windows::reveal(app);
        if (auto* loop = app.try_global<windows::LaunchLoop>(); loop && loop->state) {
            const auto& l = loop->state->launch;
            Launch copy { { LaunchRequest::Show {} }, l.data_dir, std::nullopt, l.sender,
                l.background };
            windows::deliver<TarvoView>(app, { LaunchRequest::Show {} }, copy);
        } else {
            windows::platform(app).activate_app();
        }
        if (id != "quick-connect")
            return;
        if (auto target = windows::front<TarvoView>(app))
            windows::update<TarvoView>(
                app, *target, [](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
                    if (!v.palette)
                        view::with_overlays(
                            v, w, cx, [](view::ViewOverlays& o) { view::palette::toggle(o); });
                });
    }

} // namespace

void start_main_ui(ui::App& app, Launch launch)
{
    app.set_global(shortcuts::GlobalHotkeySync { &global_hotkey::sync });
    app.set_global(windows::LinkAnswerer { &link::handle });
    app.default_global<global_hotkey::Hotkeys>().on_press = &on_system_chord;
    install_window_services(app);
    app.set_global(view::CoreDrainStarter { [](ui::App& a, ui::Receiver<CoreEvent> rx) {
        windows::drain_core_events<TarvoView>(std::move(rx), a);
    } });
    auto& hooks = app.default_global<StartupHooks>();
    if (!hooks.install_updates)
        hooks.install_updates
            = [](ui::App& a, const Launch& l) { updates::install_updates(a, l.data_dir); };
    if (!hooks.sync_tray)
        hooks.sync_tray = &tray::sync;
    if (!hooks.bind_tab_keys)
        hooks.bind_tab_keys = &view::bind_tab_keys;
    start_up<TarvoView>(app, std::move(launch), &open_main_window);
}

} // namespace tarvo_ui::startup
