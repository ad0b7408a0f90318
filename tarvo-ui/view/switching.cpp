// Switching from the open vault to another one, and leaving it: a question first when SSH
// sessions or port forwards would end, in any window.

#include "tarvo-state/forwarding/forwarding_page.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/window_services.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view {

namespace {

    std::size_t ssh_tabs(const TarvoView& v)
    {
        std::size_t n = 0;
        for (const auto& tab : v.tabs)
            n += tab.kind.as<sessions::TabKind::Ssh>() != nullptr;
        return n;
    }

    std::string phrase(std::size_t n, std::string_view one, std::string_view many)
    {
        return fmt::format("{} {}", n, n == 1 ? one : many);
    }

} // namespace

std::string switch_effect_text(std::size_t sessions, std::size_t forwards)
{
    std::string s = phrase(sessions, "SSH session", "SSH sessions");
    std::string f = phrase(forwards, "port forward", "port forwards");
    if (sessions > 0 && forwards > 0)
        return fmt::format("closes {} and stops {}", s, f);
    return sessions > 0 ? "closes " + s : "stops " + f;
}

void TarvoView::switch_vault(
    std::optional<std::string> target, ui::Window& w, ui::Context<TarvoView>& cx)
{
    if (!vault)
        return;
    std::string current = vault->profile;
    std::size_t sessions = ssh_tabs(*this);
    std::size_t forwards = with_session_window(
        *this, w, cx, [](sessions::SessionWindow& sw) { return sw.live_forward_count(); });
    for (auto& [other, weak] : window_services(cx).views(cx)) {
        if (other == window)
            continue;
        auto entity = weak.upgrade();
        if (!entity)
            continue;
        const TarvoView& o = entity->read(cx);
        sessions += ssh_tabs(o);
        forwards
            += tarvo_state::forwarding::live_set(o.vault_views.forwarding.page, o.tunnel_statuses)
                   .size();
    }
    if (sessions == 0 && forwards == 0) {
        leave_vault(std::move(target), w, cx);
        return;
    }
    std::string title = target ? fmt::format("Switch to {}?", *target)
                               : fmt::format("Leave {} for a new vault?", current);
    std::string message = fmt::format("This locks {} and {}. Local terminals stay open.", current,
        switch_effect_text(sessions, forwards));
    vault_views.confirm = Confirm { std::move(title), std::move(message), "Lock and continue",
        [target = std::move(target)](TarvoView& v, ui::Window& win, ui::Context<TarvoView>& vcx) {
            v.leave_vault(target, win, vcx);
        } };
    cx.notify();
}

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
