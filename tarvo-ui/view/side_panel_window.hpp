#pragma once

// The main view as the terminal side panel sees it: the one implementation of
// side_panel::PanelWindow, over the fields of TarvoView and its session adapter.
// Threading: UI thread only; an adapter lives for one update of the view.

#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/side_panel/panel_window.hpp"
#include "ui/context.hpp"

namespace tarvo_ui::view {

struct TarvoView;

class ViewPanel final : public side_panel::PanelWindow {
public:
    ViewPanel(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
        : v_(v)
        , window_(v, w, cx)
        , cx_(cx)
    {
    }
    /// Over the session adapter of an update already under way.
    explicit ViewPanel(ViewWindow& window)
        : ViewPanel(window.view(), window.window(), window.cx())
    {
    }

    sessions::SessionWindow& sessions() override { return window_; }
    side_panel::SidePanelState& panel() override;
    components::Look look() const override;
    tarvo_state::app_state::OpenVault* vault() override;
    const tarvo_state::session::UiSession& session() const override;
    void set_autocomplete_preference(bool on) override;
    void host_saved() override;
    void set_error(std::string text) override;
    PanelRef weak() override;

private:
    TarvoView& v_;
    ViewWindow window_;
    ui::Context<TarvoView>& cx_;
};

/// The panel's observers while the main view is being built (side_panel::create).
class ViewPanelBuilder final : public side_panel::PanelBuilder {
public:
    explicit ViewPanelBuilder(ui::Context<TarvoView>& cx)
        : cx_(cx)
    {
    }
    ui::App& app() override { return cx_; }
    ui::Subscription observe_input(const ui::Entity<components::TextInput>& input,
        std::function<void(side_panel::PanelWindow&)> observer) override;

private:
    ui::Context<TarvoView>& cx_;
};

/// Starts writing the vault file when the panel recorded commands since its last save.
void save_recorded_history(TarvoView& view);

/// Registers the panel's field keys, the terminal's keys and the panel's shortcuts in the
/// window's key chain.
void add_side_panel_keys(sessions::KeyChain& chain);

} // namespace tarvo_ui::view
