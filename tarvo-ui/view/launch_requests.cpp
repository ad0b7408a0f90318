// Acting on a launch request in this window: show it, open a local terminal, connect to a
// saved or typed host, or answer the sibling app through the application's link answerer.

#include "tarvo-ui/view/launch_requests.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/ssh_session/open.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "tarvo-ui/windows/launch_loop.hpp"

namespace tarvo_ui::view {

std::optional<tarvo_core::model::HostId> host_for_target(
    const std::vector<tarvo_core::model::Host>& hosts, std::string_view target)
{
    std::string_view wanted = tarvo_base::text::trim_ascii(target);
    for (const auto& host : hosts)
        if (tarvo_base::text::iequals_ascii(host.name, wanted))
            return host.id;
    return std::nullopt;
}

void TarvoView::handle_launch_request(
    LaunchRequest request, ui::Window& w, ui::Context<TarvoView>& cx)
{
    auto& services = window_services(cx);
    if (auto* link = std::get_if<LaunchRequest::Link>(&request.value)) {
        // Answered after this update, as the launch loop answers them; the window is not raised
        // for it.
        Launch copy = launch;
        cx.defer([link = std::move(*link), copy = std::move(copy)](
                     ui::App& app) mutable { windows::answer_link(app, std::move(link), copy); });
        return;
    }
    services.reveal(cx);
    if (auto* req = std::get_if<LaunchRequest::Open>(&request.value)) {
        sessions::LocalTabRequest local;
        if (req->cwd)
            local.cwd = std::filesystem::path(*req->cwd);
        local.title = req->title;
        local.group = req->group;
        local.branch = req->branch;
        local.from = req->from;
        if (req->from && *req->from == "mirelock" && !session.mirelock_groups)
            local.group.reset();
        with_session_window(*this, w, cx,
            [&](sessions::SessionWindow& sw) { sessions::open_local_tab(sw, std::move(local)); });
    } else if (auto* connect = std::get_if<LaunchRequest::Connect>(&request.value)) {
        std::optional<tarvo_core::model::HostId> saved;
        if (vault && !vault->data.hosts.empty())
            saved = host_for_target(vault->data.hosts, connect->target);
        if (saved) {
            ViewWindow sw(*this, w, cx);
            ssh_session::open_ssh_tab(sw, *saved);
        } else if (auto target
            = tarvo_state::hosts::parse_quick_connect("ssh " + connect->target)) {
            ViewWindow sw(*this, w, cx);
            ssh_session::open_adhoc_tab(sw, std::move(*target));
        } else {
            view = MainView::vault();
            vault_page = VaultPage::Hosts;
            cx.notify();
        }
    }
    services.activate(cx, w);
}

} // namespace tarvo_ui::view
