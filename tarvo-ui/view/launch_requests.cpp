// Acting on a launch request in this window: show it, open a local terminal, connect to a
// saved or typed host, or answer the sibling app.

#include "tarvo-ui/view/launch_requests.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/ssh_session/open.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/window_services.hpp"

namespace tarvo_ui::view {

namespace {

    LaunchTargets& targets(ui::App& app)
    {
        return app.default_global<LaunchTargets>();
    }

} // namespace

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
        // Answered after this update, and the window is not raised for it.
        Launch copy = launch;
        cx.defer([link = std::move(*link), copy = std::move(copy)](ui::App& app) mutable {
            auto& answer = targets(app).answer_link;
            if (answer) {
                answer(app, std::move(link), std::move(copy));
                return;
            }
            (void)link.reply.try_send(
                tarvo_link::protocol::Reply::error("this build cannot answer link requests"));
        });
        return;
    }
    services.reveal(cx);
    auto& open = targets(cx);
    if (auto* req = std::get_if<LaunchRequest::Open>(&request.value)) {
        LocalTabSpec spec { req->cwd, req->title, req->group, req->branch, req->from,
            std::nullopt };
        if (req->from && *req->from == "mirelock" && !session.mirelock_groups)
            spec.group.reset();
        if (open.open_local_tab) {
            open.open_local_tab(*this, std::move(spec), cx);
        } else {
            sessions::LocalTabRequest local;
            if (spec.cwd)
                local.cwd = std::filesystem::path(*spec.cwd);
            local.title = std::move(spec.title);
            local.group = std::move(spec.group);
            local.branch = std::move(spec.branch);
            local.from = std::move(spec.from);
            with_session_window(*this, w, cx, [&](sessions::SessionWindow& sw) {
                sessions::open_local_tab(sw, std::move(local));
            });
        }
    } else if (auto* connect = std::get_if<LaunchRequest::Connect>(&request.value)) {
        std::optional<tarvo_core::model::HostId> saved;
        if (vault && !vault->data.hosts.empty())
            saved = host_for_target(vault->data.hosts, connect->target);
        if (saved) {
            if (open.open_ssh_tab)
                open.open_ssh_tab(*this, *saved, cx);
            else
                open_ssh_tab(*saved, w, cx);
        } else if (auto target
            = tarvo_state::hosts::parse_quick_connect("ssh " + connect->target)) {
            if (open.open_adhoc_tab)
                open.open_adhoc_tab(*this, std::move(*target), cx);
            else
                open_adhoc_tab(std::move(*target), w, cx);
        } else {
            view = MainView::vault();
            vault_page = VaultPage::Hosts;
            cx.notify();
        }
    }
    services.activate(cx, w);
}

void TarvoView::open_ssh_tab(
    tarvo_core::model::HostId host, ui::Window& w, ui::Context<TarvoView>& cx)
{
    ViewWindow sw(*this, w, cx);
    ssh_session::open_ssh_tab(sw, host);
}

void TarvoView::open_adhoc_tab(
    tarvo_state::hosts::AdHocTarget target, ui::Window& w, ui::Context<TarvoView>& cx)
{
    ViewWindow sw(*this, w, cx);
    ssh_session::open_adhoc_tab(sw, std::move(target));
}

} // namespace tarvo_ui::view
