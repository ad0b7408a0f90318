#include "tarvo-ui/view/sessions/window_actions.hpp"

#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/shortcuts.hpp"

namespace tarvo_ui::view::sessions {

void bind_tab_keys(ui::App& app, InFrontWindow in_front_window)
{
    if (app.try_global<TabKeysBound>())
        return;
    app.set_global(TabKeysBound {});
    auto later = [&app, in_front_window](std::function<void(SessionWindow&)> job) {
        // After the dispatch that delivered the action has finished.
        app.defer([job, in_front_window](ui::App& a) { in_front_window(a, job); });
    };
    auto& handlers = *app.global<TabKeysBound>().handlers;
    handlers.push_back(
        app.on_action<torvane::CloseTab>([later](const torvane::CloseTab&, ui::App&) {
            later([](SessionWindow& w) {
                // A locked window's tabs stay as they are behind the unlock card.
                if (w.vault_open() && w.shown().kind != Shown::Kind::Vault
                    && w.shown().kind != Shown::Kind::Files)
                    handle_app_shortcut(w, "close-tab");
            });
        }));
    handlers.push_back(app.on_action<torvane::NewTab>([later](const torvane::NewTab&, ui::App&) {
        later([](SessionWindow& w) { open_local_tab(w, {}); });
    }));
    handlers.push_back(
        app.on_action<torvane::NewWindow>([later](const torvane::NewWindow&, ui::App&) {
            later([](SessionWindow& w) { w.open_new_window(); });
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
