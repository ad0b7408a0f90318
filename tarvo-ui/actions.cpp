/*
 * Binds the four whole-application actions to the platform object, which each handler looks up
 * from the app it is called with, so nothing is captured at install time. The tab and window
 * actions get no handler here.
 */
#include "tarvo-ui/actions.hpp"

#include "tarvo-ui/windows/platform.hpp"

namespace tarvo_ui {

void install_app_menu(ui::App& app)
{
    app.on_action<torvane::Quit>(
           [](const torvane::Quit&, ui::App& a) { windows::platform(a).quit(a); })
        .detach();
    app.on_action<torvane::HideApp>(
           [](const torvane::HideApp&, ui::App& a) { windows::platform(a).hide_app(); })
        .detach();
    app.on_action<torvane::HideOthers>(
           [](const torvane::HideOthers&, ui::App& a) { windows::platform(a).hide_other_apps(); })
        .detach();
    app.on_action<torvane::ShowAll>(
           [](const torvane::ShowAll&, ui::App& a) { windows::platform(a).unhide_other_apps(); })
        .detach();
}

} // namespace tarvo_ui
