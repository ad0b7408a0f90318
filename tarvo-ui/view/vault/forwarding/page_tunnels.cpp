// The Port Forwarding page's tunnels: starting a rule on an SSH tab's session or a private
// one, stopping it (then giving back a private session nothing else needs), and reconciling
// the page with the tunnels the core reported.

#include "tarvo-core/ssh/connect.hpp"
#include "tarvo-core/ssh/forwards.hpp"
#include "tarvo-state/forwarding/forwarding_view.hpp"
#include "tarvo-ui/view/vault/forwarding/page.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <chrono>

namespace tarvo_ui::view::vault::forwarding {

namespace {

    using fw::ForwardId;
    using fw::HostId;
    using SessionId = tarvo_core::model::SessionId;

    constexpr std::chrono::milliseconds AFTER_STOP { 200 };

    namespace forwards = tarvo_core::ssh::forwards;

    void rule_started(VaultWindow& w, State state, const ForwardId& rule, const HostId& via,
        std::uint64_t ticket, const fw::StartResult& result)
    {
        auto& s = state(w);
        auto follow = fw::rule_started(s.page, w.vault_data(), rule, via, ticket, result);
        if (follow.error) {
            w.set_error(follow.error);
            s.start_error.emplace(rule, *follow.error);
        }
        if (std::holds_alternative<fw::TunnelId>(result) && !follow.stop_tunnel) {
            s.started[rule] = ui::Instant::clock::now();
            // The rule runs now: its earlier failure, still on the error line, is no longer so.
            if (s.start_error && s.start_error->first == rule) {
                if (w.error_line() == s.start_error->second)
                    w.set_error(std::nullopt);
                s.start_error.reset();
            }
        }
        if (follow.stop_tunnel)
            if (auto manager = w.forwarding().manager())
                forwards::stop(manager, *follow.stop_tunnel);
        for (const auto& host : follow.release)
            release(w, s, host);
        w.redraw();
    }

    struct StartWait {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        ui::Receiver<fw::StartResult> result;
        State state = nullptr;
        ForwardId rule;
        HostId via;
        std::uint64_t ticket = 0;
    };

    ui::Task<void> wait_for_start(const std::shared_ptr<StartWait>& kept)
    {
        auto wait = kept;
        auto value = co_await wait->result.recv();
        if (!value)
            co_return;
        wait->window(*wait->app, [&](VaultWindow& w) {
            rule_started(w, wait->state, wait->rule, wait->via, wait->ticket, *value);
        });
    }

    struct StopWait {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        ui::Receiver<bool> done;
        std::function<void(VaultWindow&)> then;
    };

    ui::Task<void> wait_for_stop(const std::shared_ptr<StopWait>& kept)
    {
        auto wait = kept;
        if (!co_await wait->done.recv())
            co_return;
        co_await ui::timer(AFTER_STOP);
        wait->window(*wait->app, wait->then);
    }

} // namespace

void release(VaultWindow& w, ForwardingState& s, const HostId& host)
{
    auto& fwin = w.forwarding();
    const auto session
        = fw::release_session(s.page, w.vault_data(), host, live_now(w, s), fwin.ssh_tabs());
    if (!session)
        return;
    if (auto manager = fwin.manager())
        forwards::end_session(manager, *session);
    w.redraw();
}

void stop_rule_then(
    VaultWindow& w, State state, const ForwardId& rule, std::function<void(VaultWindow&)> then)
{
    auto& s = state(w);
    auto& fwin = w.forwarding();
    const auto tunnel = fw::stop_rule(s.page, fwin.tunnel_statuses(), rule);
    s.started.erase(rule);
    auto manager = fwin.manager();
    if (!tunnel || !manager)
        return;
    auto [tx, rx] = ui::oneshot<bool>();
    forwards::stop(manager, *tunnel, [tx = std::move(tx)]() mutable { tx.send(true); });
    ui::spawn_job(w.app().dispatcher(), wait_for_stop,
        StopWait { w.weak(), &w.app(), std::move(rx), std::move(then) });
}

void note_status(ForwardingState& state, const fw::TunnelStatus& status, ui::Instant now)
{
    if (status.state != tarvo_core::tunnel::TunnelState::Running)
        return;
    for (const auto& [rule, tunnel] : state.page.running)
        if (tunnel == status.id && !state.started.contains(rule))
            state.started[rule] = now;
}

void start_rule(VaultWindow& w, State state, const ForwardId& id)
{
    auto& s = state(w);
    auto& fwin = w.forwarding();
    auto manager = fwin.manager();
    const auto* data = w.vault_data();
    if (!manager || !data)
        return;
    const SessionId fresh = SessionId::new_v4();
    auto plan = fw::start_rule(s.page, data, id, fwin.ssh_tabs(), live_now(w, s), fresh);
    if (auto* refused = std::get_if<fw::StartRefused>(&plan)) {
        w.set_error(refused->message);
        w.redraw();
        return;
    }
    auto* start = std::get_if<fw::StartRule>(&plan);
    if (!start)
        return;
    forwards::StartRequest request;
    request.session = start->session;
    request.sink = fwin.sink();
    request.spec = start->spec;
    request.connect_wait = std::chrono::seconds(fw::CONNECT_WAIT_SECONDS);
    if (start->new_private)
        for (const auto& host : data->hosts)
            if (host.id == start->via) {
                // The page's own session carries only what the page starts on it.
                request.connect = tarvo_core::ssh::connect::connect_spec(host, *data);
                request.connect->tunnels.clear();
            }
    auto [tx, rx] = ui::oneshot<fw::StartResult>();
    forwards::start(manager, std::move(request),
        [tx = std::move(tx), host = start->host_name](forwards::StartOutcome outcome) mutable {
            if (outcome)
                tx.send(fw::StartResult(*outcome));
            else if (outcome.error().not_connected)
                tx.send(fw::StartResult(fw::not_connected_text(host)));
            else
                tx.send(fw::StartResult(outcome.error().message));
        });
    ui::spawn_job(w.app().dispatcher(), wait_for_start,
        StartWait { w.weak(), &w.app(), std::move(rx), state, id, start->via, start->ticket });
    w.redraw();
}

void stop_rule(VaultWindow& w, State state, const ForwardId& id)
{
    const auto* rule = fw::find_rule(w.vault_data(), id);
    std::optional<HostId> via;
    if (rule)
        via = rule->via_host;
    stop_rule_then(w, state, id, [state](VaultWindow& later) { sync_runtime(later, state); });
    if (via)
        release(w, state(w), *via);
    w.redraw();
}

void stop_all(VaultWindow& w, State state)
{
    for (const auto& id : fw::all_forwards(state(w).page))
        stop_rule(w, state, id);
}

void sync_runtime(VaultWindow& w, State state)
{
    auto& s = state(w);
    auto out = fw::sync_runtime(s.page, w.forwarding().tunnel_statuses(), w.vault_data());
    for (auto it = s.started.begin(); it != s.started.end();)
        it = s.page.running.contains(it->first) ? std::next(it) : s.started.erase(it);
    if (out.error)
        w.set_error(out.error);
    for (const auto& host : out.release)
        release(w, s, host);
    if (out.redraw)
        w.redraw();
}

} // namespace tarvo_ui::view::vault::forwarding
