#pragma once

// The main view as the session tabs see it: its tabs, closed tabs, find, live workspaces and
// what it shows, and the services of the view (status notice, redraw, vault data, the core).
// Threading: UI thread only; an adapter lives for one update of the view.

#include "tarvo-ui/view/sessions/session_window.hpp"
#include "ui/context.hpp"

namespace tarvo_ui::view {

struct TarvoView;

class ViewWindow final : public sessions::SessionWindow {
public:
    ViewWindow(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
        : v_(v)
        , w_(w)
        , cx_(cx)
    {
    }

    std::vector<sessions::SessionTab>& tabs() override;
    sessions::ClosedTabs& closed_tabs() override;
    std::optional<sessions::TerminalFind>& find() override;
    sessions::Workspaces& workspaces() override;
    sessions::Shown shown() const override;
    void show(sessions::Shown shown) override;
    bool& side_panel() override;
    ui::App& app() override { return cx_; }
    ui::Window& window() override { return w_; }
    ui::FocusHandle own_focus() override;
    void redraw() override { cx_.notify(); }
    void set_status_notice(std::string text) override;
    const tarvo_state::app_state::VaultData* vault_data() const override;
    bool vault_open() const override;
    std::shared_ptr<tarvo_core::ssh::SshManager> ssh_manager() override;
    void reload_vault_data() override;
    terminal::view::TabThemeColors terminal_colors() const override;
    ui::Rgba highlight_colour() const override;
    widget_kit::theme::AppTheme app_theme() const override;
    float zoom() const override;
    float terminal_font_size() const override;
    std::string accent() const override;
    std::string default_terminal_theme() const override;
    WindowRef weak() override;
    void open_ssh_tab(tarvo_core::model::HostId host) override;
    void open_database_tab(tarvo_core::model::DatabaseId database) override;
    void persist_workspaces() override;

private:
    TarvoView& v_;
    ui::Window& w_;
    ui::Context<TarvoView>& cx_;
};

/// Runs f(SessionWindow&) on the view in the update it is in.
template <class F>
decltype(auto) with_session_window(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx, F&& f)
{
    ViewWindow sw(v, w, cx);
    return f(static_cast<sessions::SessionWindow&>(sw));
}

} // namespace tarvo_ui::view
