#pragma once

// The main view as its workspaces see it: the one implementation of the workspaces' window
// (WorkspaceWindow) over the fields of TarvoView, and what the window layer's carry reaches of a
// main view (its free functions, found by argument-dependent lookup).
// Threading: UI thread only; an adapter lives for one update of the view.

#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/workspaces/window.hpp"
#include "tarvo-ui/windows/carry.hpp"
#include "ui/context.hpp"

namespace tarvo_ui::view {

class ViewWorkspaces final : public vault::workspaces::WorkspaceWindow {
public:
    ViewWorkspaces(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
        : v_(v)
        , w_(w)
        , cx_(cx)
        , sessions_(v, w, cx)
    {
    }

    sessions::SessionWindow& session_window() override { return sessions_; }
    vault::workspaces::WorkspacesState& state() override;
    const tarvo_state::session::UiSession& preferences() const override;
    components::Look look() const override;
    bool keeps_workspaces() const override;
    tarvo_core::vault::Vault* vault() override;
    void workspace_rows_saved(std::vector<tarvo_core::model::Workspace> rows) override;
    void report_vault_failure(const std::string& text) override;
    std::string chord_label(std::string_view command) const override;
    void set_notice(std::string text) override;
    void set_error(std::string text) override;
    void ask_confirm(std::string title, std::string message, std::string confirm_label,
        std::function<void(WorkspaceWindow&)> confirm) override;
    std::optional<vault::workspaces::ScreenPlace> screen_place() override;
    void open_beside(ui::Bounds bounds, std::optional<tear_off::Moved> moved,
        std::optional<sessions::ClosedTab> twin,
        std::function<void(WorkspaceWindow&, windows::WindowHandle)> opened) override;
    void carry_moved(ui::Point screen) override;
    void carry_released(windows::Carry carry) override;
    ui::Subscription observe_name_input(const ui::Entity<components::TextInput>& input,
        std::function<void(WorkspaceWindow&, const ui::Entity<components::TextInput>&)> observer)
        override;
    Ref weak_workspaces() override;

private:
    TarvoView& v_;
    ui::Window& w_;
    ui::Context<TarvoView>& cx_;
    ViewWindow sessions_;
};

/// Runs f(WorkspaceWindow&) on the view in the update it is in.
template <class F>
decltype(auto) with_workspaces(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx, F&& f)
{
    ViewWorkspaces ws(v, w, cx);
    return f(static_cast<vault::workspaces::WorkspaceWindow&>(ws));
}

// What the window layer's carry needs of a main view (tarvo-ui/windows/carry.hpp).
windows::CarryState& carry_state(TarvoView& v);
std::optional<tear_off::Moved> release_item(
    TarvoView& v, const tarvo_state::workspaces::StripItem& item, ui::Context<TarvoView>& cx);
void adopt(TarvoView& v, tear_off::Moved moved, ui::Window& w, ui::Context<TarvoView>& cx);
tear_off::Moved hand_over(TarvoView& v, ui::Context<TarvoView>& cx);
bool has_tabs(const TarvoView& v);
bool remote_drag_move(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx, float x, float y);
void set_remote_drag(TarvoView& v, const tarvo_state::workspaces::StripItem& item, float ghost_x);
bool clear_remote_drag(TarvoView& v);
void focus_active_tab(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx);
std::uint32_t zoom_percent(const TarvoView& v);

} // namespace tarvo_ui::view
