/*
 * Keeps the application's WindowServices as a global and sees to it that its functions can be
 * called. Members left empty get defaults, backed by a registry that views join and leave. The
 * default broadcast looks the services up again when it runs, so it goes over whichever `views` is
 * in force by then.
 */
#include "tarvo-ui/view/window_services.hpp"

#include "tarvo-ui/view/tarvo_view.hpp"

#include <algorithm>

namespace tarvo_ui::view {

namespace {

    // The views built in this process, in opening order.
    struct BuiltInRegistry {
        // The window pointers are raw, so unregister_view() must run before a window is destroyed.
        std::vector<ViewEntry> entries;
    };

    std::vector<ViewEntry> registered(ui::App& app)
    {
        // Returns a copy, so a caller can open or close windows while going through it. Entries of
        // dead views are skipped, not erased.
        auto& reg = app.default_global<BuiltInRegistry>();
        std::vector<ViewEntry> alive;
        for (auto& e : reg.entries)
            if (e.second.is_alive())
                alive.push_back(e);
        return alive;
    }

    void fill_defaults(WindowServices& s)
    {
        // Fills empty members alone, so running it again leaves installed services as they are.
        if (!s.views)
            s.views = registered;
        if (!s.broadcast)
            s.broadcast = [](ui::App& app, ui::Window* origin, ViewOperation op) {
                // Deferred, because the caller is usually inside an update of one of these views.
                app.defer([origin, op = std::move(op)](ui::App& a) {
                    for (auto& [w, weak] : window_services(a).views(a)) {
                        // A null origin matches no registered window, so the operation then
                        // reaches them all.
                        if (w == origin)
                            continue;
                        ui::Window* target = w;
                        weak.update(a,
                            [&](TarvoView& v, ui::Context<TarvoView>& cx) { op(v, *target, cx); });
                    }
                });
            };
        if (!s.absorb_others)
            s.absorb_others
                = [](TarvoView& locking, ui::Context<TarvoView>&) { locking.primary = true; };
        if (!s.reveal)
            s.reveal = [](ui::App&) {};
        if (!s.activate)
            s.activate = [](ui::App&, ui::Window&) {};
        if (!s.appearance)
            s.appearance = [](ui::Window&) { return theme::SystemAppearance::Dark; };
        if (!s.observe_activation)
            s.observe_activation
                = [](ui::Window&, std::function<void(bool)>) { return ui::Subscription(); };
        if (!s.observe_appearance)
            s.observe_appearance = [](ui::Window&, std::function<void(theme::SystemAppearance)>) {
                return ui::Subscription();
            };
    }

} // namespace

WindowServices& window_services(ui::App& app)
{
    auto& s = app.default_global<WindowServices>();
    fill_defaults(s);
    return s;
}

void set_window_services(ui::App& app, WindowServices services)
{
    // Replaces the whole set: a member left empty falls back to its default, not to the service
    // installed before.
    fill_defaults(services);
    app.set_global(std::move(services));
}

void register_view(ui::App& app, ui::Window& window, ui::WeakEntity<TarvoView> view)
{
    auto& reg = app.default_global<BuiltInRegistry>();
    reg.entries.emplace_back(&window, std::move(view));
}

void unregister_view(ui::App& app, ui::Window& window)
{
    auto& reg = app.default_global<BuiltInRegistry>();
    // Matches by address and removes every entry of that window; an unknown window changes
    // nothing.
    std::erase_if(reg.entries, [&](const ViewEntry& e) { return e.first == &window; });
}

} // namespace tarvo_ui::view
