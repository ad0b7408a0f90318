#include "tarvo-ui/startup.hpp"

#include "widget-kit/theme/bundled_fonts.hpp"

namespace tarvo_ui {

StartupHooks& startup_hooks()
{
    static StartupHooks hooks;
    return hooks;
}

void register_builtin_fonts(ui::App& app)
{
    auto families = widget_kit::bundled_fonts::register_bundled_fonts(app.text_system());
    if (families.empty())
        activity_log::logger("tarvo_ui")
            ->error("bundled fonts did not register: the text system took none of them");
}

} // namespace tarvo_ui
