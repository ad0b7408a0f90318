#include "tarvo-ui/main_window.hpp"

#include "tarvo-state/session.hpp"
#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/startup.hpp"
#include "tarvo-ui/view/core.hpp"
#include "tarvo-ui/view/key_router.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/window_glue.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "tarvo-ui/window_opening.hpp"
#include "tarvo-ui/windows/core_drain.hpp"
#include "ui/platform.hpp"

namespace tarvo_ui {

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

    // The main view's zoom keys follow the shortcut table.
    void follow_zoom_chords(ui::App& app)
    {
        auto chord = [&](std::string_view id, std::string fallback) {
            auto* spec = shortcuts::find_spec(id);
            auto c = spec ? shortcuts::overrides(app).effective(*spec) : std::nullopt;
            return c.value_or(fallback);
        };
        app.set_global(view::ZoomChords {
            chord("zoom-in", ""), chord("zoom-out", ""), chord("zoom-reset", "") });
    }

    // The window and tab actions act on the front window. Until the session tabs install their own
    // handlers, a new window opens over the front window's open vault (none while it is locked), a
    // close asks the front window's close check, and a new tab is a local terminal opened as a
    // launch request would open it.
    struct TabKeysBound { };

    void bind_window_actions(ui::App& app)
    {
        if (app.has_global<TabKeysBound>())
            return;
        app.set_global(TabKeysBound {});
        app.on_action<torvane::NewWindow>([](const torvane::NewWindow&, ui::App& a) {
               auto front = windows::front<TarvoView>(a);
               if (!front)
                   return;
               const auto& v = front->second.read(a);
               if (!v.vault)
                   return;
               auto bounds = main_window_bounds(v.session, windows::platform(a).primary_display());
               auto opened
                   = open_tarvo_window(a, v.launch, v.session, v.share(), bounds, std::nullopt);
               if (!opened)
                   activity_log::logger("tarvo_ui::windows")
                       ->error("the new window did not open: {}", opened.error());
           })
            .detach();
        app.on_action<torvane::CloseWindow>([](const torvane::CloseWindow&, ui::App& a) {
               if (auto front = windows::front<TarvoView>(a))
                   if (auto* host = windows::platform(a).find(front->first))
                       a.defer([host](ui::App&) { host->request_close(); });
           })
            .detach();
        app.on_action<torvane::NewTab>([](const torvane::NewTab&, ui::App& a) {
               if (auto front = windows::front<TarvoView>(a))
                   windows::update<TarvoView>(
                       a, *front, [](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
                           v.handle_launch_request({ LaunchRequest::Open {} }, w, cx);
                       });
           })
            .detach();
    }

} // namespace

tarvo_base::Result<OpenedWindow, std::string> open_tarvo_window(ui::App& app, const Launch& launch,
    tarvo_state::session::UiSession session, std::optional<view::Shared> shared, ui::Bounds bounds,
    std::optional<std::string> display)
{
    auto& platform = windows::platform(app);
    auto host = platform.open_window(
        app, main_window_options(bounds, std::move(display), presence::hidden(app)));
    if (!host)
        return tarvo_base::fail(host.error());
    ui::Window& window = (*host)->window();
    scale::PERCENT = scale::clamp_percent(session.ui_scale_percent);
    window.set_rem_size(scale::rem_for(scale::PERCENT));
    Launch copy { launch.request, launch.data_dir, std::nullopt, launch.sender, launch.background };
    auto entity = view::make_tarvo_view(
        app, window, std::move(copy), std::move(session), std::move(shared));
    auto handle = (*host)->handle();
    windows::register_window(app, handle, entity);
    (*host)->set_root(entity);
    // One appearance notification right after opening.
    auto appearance = view::window_services(app).appearance(window);
    entity.update(app,
        [&](TarvoView& v, ui::Context<TarvoView>& cx) { v.apply_window_theme(appearance, cx); });
    return OpenedWindow { handle, entity };
}

void open_main_window(ui::App& app, const Launch& launch)
{
    auto session = tarvo_state::session::load();
    auto bounds = main_window_bounds(session, windows::platform(app).primary_display());
    auto opened
        = open_tarvo_window(app, launch, std::move(session), std::nullopt, bounds, std::nullopt);
    if (!opened)
        window_failed(opened.error());
    if (!presence::hidden(app))
        windows::platform(app).activate_app();
}

void start_main_ui(ui::App& app, Launch launch)
{
    install_window_services(app);
    app.set_global(view::CoreDrainStarter { [](ui::App& a, ui::Receiver<CoreEvent> rx) {
        windows::drain_core_events<TarvoView>(std::move(rx), a);
    } });
    app.set_global(KeysRebound { &follow_zoom_chords });
    if (!startup_hooks().bind_tab_keys)
        startup_hooks().bind_tab_keys = &bind_window_actions;
    activity_log::logger("tarvo_ui")->info("launch request: {}", launch.request.describe());
    start_up<TarvoView>(app, std::move(launch), &open_main_window);
}

} // namespace tarvo_ui
