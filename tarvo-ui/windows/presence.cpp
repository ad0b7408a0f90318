/*
 * Enters and leaves the hidden state: the Presence flag changes at once, while the windows are
 * minimised or activated after the update. The window list is read only when that deferred work
 * runs, so it reflects windows opened or closed in between.
 */
#include "tarvo-ui/windows/presence.hpp"

#include "tarvo-ui/windows/registry.hpp"

namespace tarvo_ui::windows {

std::vector<WindowHandle> main_windows(ui::App& app)
{
    // Empty until a MainWindowList with a list function is installed.
    auto* list = app.try_global<MainWindowList>();
    return list && list->list ? list->list(app) : std::vector<WindowHandle> {};
}

void reveal(ui::App& app)
{
    auto* p = app.try_global<Presence>();
    if (!p || !p->hidden)
        return;
    p->hidden = false;
    platform(app).activate_app();
    app.defer([](ui::App& a) {
        for (auto handle : main_windows(a))
            if (auto* host = platform(a).find(handle))
                host->activate();
    });
}

void retire(ui::App& app)
{
    app.default_global<Presence>().hidden = true;
    app.defer([](ui::App& a) {
        for (auto handle : main_windows(a))
            if (auto* host = platform(a).find(handle))
                host->minimize();
    });
}

bool hidden(ui::App& app)
{
    auto* p = app.try_global<Presence>();
    return p && p->hidden;
}

} // namespace tarvo_ui::windows
