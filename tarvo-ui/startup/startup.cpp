#include "tarvo-ui/startup/startup.hpp"

#include "tarvo-ui/windows/platform.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

namespace tarvo_ui::startup {

void install_app_menu(ui::App& app)
{
    app.on_action<torvane::Quit>([](const torvane::Quit&, ui::App& a) {
           if (auto& guard = a.default_global<windows::QuitGuard>(); guard.ask && guard.ask(a))
               return;
           windows::platform(a).quit(a);
       })
        .detach();
    // Quitting works with a menu open, which keeps every other key.
    app.pass_menus<torvane::Quit>();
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

void register_builtin_fonts(ui::App& app)
{
    auto families = widget_kit::bundled_fonts::register_bundled_fonts(app.text_system());
    if (families.empty())
        activity_log::logger("tarvo_ui")
            ->error("bundled fonts did not register: the text system took none of them");
}

} // namespace tarvo_ui::startup
