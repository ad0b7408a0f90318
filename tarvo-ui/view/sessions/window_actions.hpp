#pragma once

// The window-level actions NewTab, CloseTab, NewWindow and CloseWindow: bound once per
// application, each runs after the dispatch that delivered it, on the front window's main view.
// Written over the main view type V (see view_window.hpp for what V holds).
// Threading: UI thread only.

#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/view/sessions/shortcuts.hpp"
#include "tarvo-ui/view/sessions/view_window.hpp"

#include <vector>

namespace tarvo_ui::view::sessions {

/// Present once the four handlers are registered; never removed.
struct TabKeysBound {
    // Held for the life of the application.
    std::shared_ptr<std::vector<ui::Subscription>> handlers
        = std::make_shared<std::vector<ui::Subscription>>();
};

/// Runs job(SessionWindow&) on the front window's main view: the active window, else the
/// first. Nothing without a window, or when it is gone.
template <class V, class F> void in_front_window(ui::App& app, F job)
{
    auto front = tarvo_ui::windows::front<V>(app);
    if (!front)
        return;
    tarvo_ui::windows::update<V>(app, *front, [&](V& v, ui::Window& w, ui::Context<V>& cx) {
        ViewSessionWindow<V> sw(v, w, cx);
        job(sw);
    });
}

template <class V> void bind_tab_keys(ui::App& app)
{
    if (app.try_global<TabKeysBound>())
        return;
    app.set_global(TabKeysBound {});
    auto later = [&app](auto job) {
        // After the dispatch that delivered the action has finished.
        app.defer([job](ui::App& a) { in_front_window<V>(a, job); });
    };
    auto& handlers = *app.global<TabKeysBound>().handlers;
    handlers.push_back(
        app.on_action<torvane::CloseTab>([later](const torvane::CloseTab&, ui::App&) {
            later([](SessionWindow& w) {
                if (w.shown().kind != Shown::Kind::Vault && w.shown().kind != Shown::Kind::Files)
                    handle_app_shortcut(w, "close-tab");
            });
        }));
    handlers.push_back(app.on_action<torvane::NewTab>([later](const torvane::NewTab&, ui::App&) {
        later([](SessionWindow& w) { open_local_tab(w, {}); });
    }));
    handlers.push_back(
        app.on_action<torvane::NewWindow>([later](const torvane::NewWindow&, ui::App&) {
            later([](SessionWindow& w) {
                if (w.vault_open())
                    w.open_new_window();
            });
        }));
    handlers.push_back(
        app.on_action<torvane::CloseWindow>([later](const torvane::CloseWindow&, ui::App&) {
            later([](SessionWindow& w) {
                if (w.window_should_close())
                    w.remove_window();
            });
        }));
}

} // namespace tarvo_ui::view::sessions
