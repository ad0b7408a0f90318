#pragma once

// The main view as its overlays see it: the one implementation of the quick-connect palette's
// window (PaletteWindow), the session switcher's (SwitcherWindow), the vault menu's
// (VaultMenuWindow) and the pairing prompt's (LinkPromptWindow) over the fields of TarvoView.
// Threading: UI thread only; an adapter lives for one update of the view.

#include "tarvo-ui/view/link_prompt/window.hpp"
#include "tarvo-ui/view/palette/window.hpp"
#include "tarvo-ui/view/session_switcher/window.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/vault_menu/window.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "ui/context.hpp"

namespace tarvo_ui::view {

struct TarvoView;

class ViewOverlays final : public palette::PaletteWindow,
                           public session_switcher::SwitcherWindow,
                           public vault_menu::VaultMenuWindow,
                           public link_prompt::LinkPromptWindow {
public:
    ViewOverlays(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
        : v_(v)
        , w_(w)
        , cx_(cx)
        , pages_(v, w, cx)
        , sessions_(v, w, cx)
    {
    }

    // The palette's share.
    std::optional<palette::PaletteState>& palette() override;
    vault::VaultWindow& vault_pages() override { return pages_; }
    void close_other_overlays() override;
    std::optional<ui::FocusHandle> focused_tab() override;
    void return_focus(const std::optional<ui::FocusHandle>& handle) override;
    std::set<tarvo_core::model::HostId> connected_hosts() const override;
    std::set<tarvo_core::model::ForwardId> running_forwards() const override;
    ui::Subscription observe_filter(const ui::Entity<components::TextInput>& input,
        std::function<void(palette::PaletteWindow&)> observer) override;
    palette::PaletteWindow::Ref weak_palette() override;

    // The switcher's share.
    std::optional<session_switcher::SwitcherState>& switcher() override;
    sessions::SessionWindow& session_window() override { return sessions_; }
    components::Look look() const override;
    void close_vault_menu() override;
    ui::Subscription observe_filter(const ui::Entity<components::TextInput>& input,
        std::function<void(session_switcher::SwitcherWindow&)> observer) override;
    session_switcher::SwitcherWindow::Ref weak_switcher() override;

    // The vault menu's share.
    std::optional<vault_menu::VaultMenuState>& vault_menu() override;
    std::optional<std::string> open_profile() const override;
    std::size_t host_count() const override;
    std::vector<std::string> list_profiles() const override;
    LiveWork live_work() override;
    void ask_to_leave(tarvo_state::vault_menu::SwitchQuestion question,
        std::optional<std::string> target) override;
    void leave_vault(std::optional<std::string> target) override;
    void lock_vault() override;
    void show_security() override;
    void redraw() override { cx_.notify(); }
    vault_menu::VaultMenuWindow::Ref weak_vault_menu() override;

    // The pairing prompt's share.
    std::filesystem::path data_dir() const override;
    void set_notice(std::string text) override;
    void links_changed() override;
    link_prompt::LinkPromptWindow::Ref weak_link_prompt() override;

private:
    TarvoView& v_;
    ui::Window& w_;
    ui::Context<TarvoView>& cx_;
    ViewVault pages_;
    ViewWindow sessions_;
};

/// Runs f(ViewOverlays&) on the view in the update it is in.
template <class F>
decltype(auto) with_overlays(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx, F&& f)
{
    ViewOverlays overlays(v, w, cx);
    return f(overlays);
}

} // namespace tarvo_ui::view
