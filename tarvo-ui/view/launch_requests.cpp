// Acting on a launch request in this window: show it, open a local terminal, connect to a
// saved or typed host, or answer the sibling app through the application's link answerer. A
// tab opened for a request while the user types in the window opens beside the shown one.

#include "tarvo-ui/view/launch_requests.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-state/sessions/key_home.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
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

namespace {

    /// What has the keys: a tab's terminal, a text field, or the window itself.
    std::optional<ui::FocusHandle> focused_handle(
        const TarvoView& view, const ui::Window& w, ui::Context<TarvoView>& cx)
    {
        for (const auto& tab : view.tabs)
            if (w.is_focused(tab.focus))
                return tab.focus;
        if (w.is_focused(view.focus))
            return view.focus;
        if (auto input = components::focused_input(cx.app(), w))
            return components::input_focus(cx.app(), *input);
        return std::nullopt;
    }

} // namespace

void open_tab_from_outside(
    TarvoView& view, ui::Window& w, ui::Context<TarvoView>& cx, const std::function<void()>& open)
{
    const bool typing = tarvo_state::key_home::typing(view.last_key, cx.app().now());
    const MainView shown = view.view;
    const std::optional<ui::FocusHandle> focused = focused_handle(view, w, cx);
    const std::size_t before = view.tabs.size();
    open();
    if (!typing || view.view == shown)
        return;
    // The keys of a command being typed go on into it: the tab asked for waits beside.
    std::string title;
    for (const auto& tab : view.tabs)
        if (view.view == MainView::session(tab.id))
            title = tab.title;
    view.view = shown;
    w.focus(focused.value_or(view.focus));
    ViewWindow sw(view, w, cx);
    sw.set_status_notice(view.tabs.size() > before
            ? fmt::format("\u201c{}\u201d opened in a new tab.", title)
            : fmt::format("\u201c{}\u201d is open in another tab.", title));
    cx.notify();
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
        open_tab_from_outside(*this, w, cx, [&] {
            with_session_window(*this, w, cx, [&](sessions::SessionWindow& sw) {
                sessions::open_local_tab(sw, std::move(local));
            });
        });
    } else if (auto* connect = std::get_if<LaunchRequest::Connect>(&request.value)) {
        std::optional<tarvo_core::model::HostId> saved;
        if (vault && !vault->data.hosts.empty())
            saved = host_for_target(vault->data.hosts, connect->target);
        if (saved) {
            open_tab_from_outside(*this, w, cx, [&] {
                ViewWindow sw(*this, w, cx);
                ssh_session::open_ssh_tab(sw, *saved);
            });
        } else if (auto target
            = tarvo_state::hosts::parse_quick_connect("ssh " + connect->target)) {
            open_tab_from_outside(*this, w, cx, [&] {
                ViewWindow sw(*this, w, cx);
                ssh_session::open_adhoc_tab(sw, std::move(*target));
            });
        } else if (!tarvo_state::key_home::typing(last_key, cx.app().now())) {
            view = MainView::vault();
            vault_page = VaultPage::Hosts;
            cx.notify();
        }
    }
    services.activate(cx, w);
}

} // namespace tarvo_ui::view
