// Leaving the open vault for another one or a new one (the vault menu asks first when SSH
// sessions or port forwards would end): the other windows are taken in, the SSH tabs closed,
// the forwards stopped and the vault locked.

#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/window_services.hpp"

namespace tarvo_ui::view {

void TarvoView::leave_vault(
    std::optional<std::string> target, ui::Window& w, ui::Context<TarvoView>& cx)
{
    window_services(cx).absorb_others(*this, cx);
    with_session_window(*this, w, cx, [](sessions::SessionWindow& sw) {
        sw.stop_all_forwards();
        std::vector<sessions::TabId> ssh;
        for (const auto& tab : sw.tabs())
            if (tab.kind.as<sessions::TabKind::Ssh>())
                ssh.push_back(tab.id);
        for (auto id : ssh)
            sessions::close_tab(sw, id);
    });
    drop_core(cx);
    std::optional<LockTarget> lock;
    if (target)
        lock = LockTarget { LockTarget::Profile { std::move(*target) } };
    else
        lock = LockTarget { LockTarget::NewVault {} };
    lock_vault_for(std::move(lock), cx);
}

} // namespace tarvo_ui::view
