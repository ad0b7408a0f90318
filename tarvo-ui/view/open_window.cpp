/*
 * Builds a main window in a fixed order: the platform window first, since the view is constructed
 * against it, then the view, its registration, its place as the root and last the theme. If the
 * platform fails, its error is returned before a view exists, so nothing has to be undone.
 */
#include "tarvo-ui/view/open_window.hpp"

#include "tarvo-ui/view/window_services.hpp"
#include "tarvo-ui/windows/opening.hpp"
#include "tarvo-ui/windows/presence.hpp"
#include "tarvo-ui/windows/registry.hpp"

namespace tarvo_ui::view {

tarvo_base::Result<OpenedWindow, std::string> open_tarvo_window(ui::App& app, const Launch& launch,
    tarvo_state::session::UiSession session, std::optional<Shared> shared, ui::Bounds bounds,
    std::optional<std::string> display)
{
    auto& platform = windows::platform(app);
    auto host = platform.open_window(
        app, windows::main_window_options(bounds, std::move(display), windows::hidden(app)));
    if (!host)
        return tarvo_base::fail(host.error());
    ui::Window& window = (*host)->window();
    // Set member by member, since the third one is left empty instead of taking the value in
    // `launch`.
    Launch copy { launch.request, launch.data_dir, std::nullopt, launch.sender, launch.background };
    auto entity
        = make_tarvo_view(app, window, std::move(copy), std::move(session), std::move(shared));
    auto handle = (*host)->handle();
    windows::register_window(app, handle, entity);
    (*host)->set_root(entity);
    // One appearance notification right after opening.
    auto appearance = window_services(app).appearance(window);
    entity.update(app,
        [&](TarvoView& v, ui::Context<TarvoView>& cx) { v.apply_window_theme(appearance, cx); });
    return OpenedWindow { handle, entity };
}

} // namespace tarvo_ui::view
