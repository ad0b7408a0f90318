#include "tarvo-ui/view/vault_menu/vault_menu.hpp"

namespace tarvo_ui::view::vault_menu {

namespace {

    namespace vm = tarvo_state::vault_menu;

    /// Runs f on the window from a click, the menu closed first; nothing once it is gone.
    std::function<void(ui::App&)> on_menu(
        VaultMenuWindow::Ref weak, std::function<void(VaultMenuWindow&)> f)
    {
        return [weak = std::move(weak), f = std::move(f)](ui::App& app) {
            weak(app, [&](VaultMenuWindow& w) {
                w.vault_menu().reset();
                f(w);
                w.redraw();
            });
        };
    }

} // namespace

void toggle(VaultMenuWindow& w)
{
    if (w.vault_menu()) {
        w.vault_menu().reset();
    } else {
        VaultMenuState menu;
        menu.profiles = w.list_profiles();
        menu.expanded = vm::unfolded_at_opening(menu.profiles.size());
        w.vault_menu() = std::move(menu);
    }
    w.redraw();
}

void switch_vault(VaultMenuWindow& w, std::optional<std::string> target)
{
    const auto current = w.open_profile();
    if (!current)
        return;
    const auto live = w.live_work();
    if (auto question = vm::switch_question(*current, target, live.sessions, live.forwards))
        w.ask_to_leave(std::move(*question), std::move(target));
    else
        w.leave_vault(std::move(target));
}

std::optional<ui::AnyElement> render(VaultMenuWindow& w)
{
    const auto profile = w.open_profile();
    if (!w.vault_menu() || !profile)
        return std::nullopt;
    VaultMenuData data;
    data.profile = *profile;
    data.hosts = vm::host_count_text(w.host_count());
    data.expanded = w.vault_menu()->expanded;
    if (data.expanded)
        data.vaults = vm::vault_rows(w.vault_menu()->profiles, *profile, w.host_count());

    auto weak = w.weak_vault_menu();
    VaultMenuActions actions;
    actions.toggle_expanded = [weak](ui::App& app) {
        weak(app, [](VaultMenuWindow& mw) {
            if (mw.vault_menu())
                mw.vault_menu()->expanded = !mw.vault_menu()->expanded;
            mw.redraw();
        });
    };
    actions.choose_vault = [weak](const std::string& chosen, ui::App& app) {
        on_menu(weak, [chosen](VaultMenuWindow& mw) {
            if (auto open = mw.open_profile(); open && *open != chosen)
                switch_vault(mw, chosen);
        })(app);
    };
    actions.new_vault = on_menu(weak, [](VaultMenuWindow& mw) { switch_vault(mw, std::nullopt); });
    actions.security = on_menu(weak, [](VaultMenuWindow& mw) { mw.show_security(); });
    actions.lock = on_menu(weak, [](VaultMenuWindow& mw) { mw.lock_vault(); });
    actions.dismiss = [weak](ui::App& app) {
        weak(app, [](VaultMenuWindow& mw) {
            mw.vault_menu().reset();
            mw.redraw();
        });
    };
    return render_vault_menu(w.look(), data, actions);
}

} // namespace tarvo_ui::view::vault_menu
