#pragma once

// A view with the main view's field names, the session state joined to it, for the tests of
// the operations written over the main view type.

#include "tarvo-state/app_state.hpp"
#include "tarvo-ui/view/sessions/view_window.hpp"
#include "ui/testing/test_app.hpp"

namespace sessions_view_test {

using namespace tarvo_ui::view;
using namespace tarvo_ui::view::sessions;

/// The fields of the main view that ViewSessionWindow reads, under the main view's names.
struct MainLike {
    struct Confirm {
        std::string title, message, confirm_label;
        std::function<void(MainLike&, ui::Window&, ui::Context<MainLike>&)> action;
    };
    struct Views {
        std::optional<Confirm> confirm;
        std::optional<std::string> status_notice;
    };
    struct CoreLike {
        std::shared_ptr<tarvo_core::ssh::SshManager> manager;
    };
    std::vector<SessionTab> tabs;
    ClosedTabs closed_tabs;
    std::optional<TerminalFind> find;
    Workspaces workspaces;
    MainView view;
    VaultPage vault_page = VaultPage::Hosts;
    bool snippet_panel_open = false;
    ui::FocusHandle focus = ui::FocusHandle::create();
    Views vault_views;
    std::optional<tarvo_state::app_state::OpenVault> vault;
    std::optional<CoreLike> core;
    widget_kit::theme::AppTheme theme = widget_kit::theme::AppTheme::from_key("mirelock_dark")
                                            .value_or(widget_kit::theme::AppTheme {});
    tarvo_state::session::UiSession session;
    std::optional<std::string> connect_prompt;
    std::optional<std::string> text_prompt;
    ui::Window* window = nullptr;
    int reloads = 0;

    void reload_vault_data(ui::Context<MainLike>&) { ++reloads; }
    bool dismiss_overlays(ui::Context<MainLike>&) { return false; }
    void set_zoom(std::uint32_t, ui::Window&, ui::Context<MainLike>&) { }
    ui::AnyElement render(ui::Window&, ui::Context<MainLike>&)
    {
        return ui::into_element(ui::div().size_full());
    }
};
inline Workspaces& live_workspaces(MainLike& v)
{
    return v.workspaces;
}

} // namespace sessions_view_test
