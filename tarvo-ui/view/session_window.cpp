#include "tarvo-ui/view/session_window.hpp"

#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/view/launch_requests.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"

namespace tarvo_ui::view {

std::vector<sessions::SessionTab>& ViewWindow::tabs()
{
    return v_.tabs;
}
sessions::ClosedTabs& ViewWindow::closed_tabs()
{
    return v_.closed_tabs;
}
std::optional<sessions::TerminalFind>& ViewWindow::find()
{
    return v_.find;
}
sessions::Workspaces& ViewWindow::workspaces()
{
    return v_.vault_views.workspaces.live;
}

sessions::Shown ViewWindow::shown() const
{
    switch (v_.view.kind) {
    case MainView::Kind::Vault:
        return sessions::Shown::vault();
    case MainView::Kind::Files:
        return sessions::Shown::files();
    case MainView::Kind::Session:
        return sessions::Shown::session(v_.view.id);
    case MainView::Kind::Workspace:
        return sessions::Shown::workspace(v_.view.id);
    }
    return sessions::Shown::vault();
}

void ViewWindow::show(sessions::Shown s)
{
    switch (s.kind) {
    case sessions::Shown::Kind::Vault:
        v_.view = MainView::vault();
        break;
    case sessions::Shown::Kind::Files:
        v_.view = MainView::files();
        break;
    case sessions::Shown::Kind::Session:
        v_.view = MainView::session(s.id);
        break;
    case sessions::Shown::Kind::Workspace:
        v_.view = MainView::workspace(s.id);
        break;
    }
}

bool& ViewWindow::side_panel()
{
    return v_.snippet_panel_open;
}
ui::FocusHandle ViewWindow::own_focus()
{
    return v_.focus;
}
void ViewWindow::set_status_notice(std::string text)
{
    v_.vault_views.status_notice = std::move(text);
}
const tarvo_state::app_state::VaultData* ViewWindow::vault_data() const
{
    return v_.vault ? &v_.vault->data : nullptr;
}
bool ViewWindow::vault_open() const
{
    return v_.vault.has_value();
}

std::shared_ptr<tarvo_core::ssh::SshManager> ViewWindow::ssh_manager()
{
    return v_.core ? v_.core->manager : nullptr;
}

void ViewWindow::reload_vault_data()
{
    v_.reload_vault_data(cx_);
}

terminal::view::TabThemeColors ViewWindow::terminal_colors() const
{
    const auto& t = v_.theme;
    return { t.dark, t.foreground.primary, t.surface.canvas, t.accent.foreground,
        t.status.danger.foreground, t.status.success.foreground, t.status.warning.foreground };
}

ui::Rgba ViewWindow::highlight_colour() const
{
    return v_.theme.status.warning.foreground;
}
widget_kit::theme::AppTheme ViewWindow::app_theme() const
{
    return v_.theme;
}
float ViewWindow::zoom() const
{
    return scale::factor();
}
float ViewWindow::terminal_font_size() const
{
    return v_.session.terminal_font_size;
}
std::string ViewWindow::accent() const
{
    return v_.session.accent;
}
std::string ViewWindow::default_terminal_theme() const
{
    return v_.session.terminal_theme;
}

ViewWindow::WindowRef ViewWindow::weak()
{
    auto weak = cx_.weak_entity();
    return [weak](ui::App& app, const std::function<void(SessionWindow&)>& job) {
        return weak
            .update(app,
                [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                    if (!v.window)
                        return false;
                    ViewWindow sw(v, *v.window, cx);
                    job(sw);
                    return true;
                })
            .value_or(false);
    };
}

void ViewWindow::open_ssh_tab(tarvo_core::model::HostId host)
{
    auto& targets = cx_.app().default_global<LaunchTargets>();
    if (targets.open_ssh_tab)
        targets.open_ssh_tab(v_, host, cx_);
}

void ViewWindow::open_database_tab(tarvo_core::model::DatabaseId)
{
}

void ViewWindow::persist_workspaces()
{
}

} // namespace tarvo_ui::view
