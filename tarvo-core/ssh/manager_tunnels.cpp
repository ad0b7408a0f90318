// The session manager's tunnel operations: starting and stopping single tunnels, the
// saved list of each session and its starts after connecting, periodically and after a
// reconnect, and the stops of a session's tunnels when it ends.

#include "tarvo-core/ssh/manager.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace tarvo_core::ssh {

using events::LogLevel;
using model::SessionId;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    /// What the periodic restart of one connection's tunnels keeps. The connection is held
    /// weakly between the runs, so an ended one is released at once.
    struct RestartLoop {
        std::weak_ptr<SshManager> manager;
        model::SessionId session;
        std::shared_ptr<EventSink> sink; // co-owned with the session entry
        std::weak_ptr<SessionHandle> handle;
        std::weak_ptr<tunnel::RemoteForwards> remote_forwards;
        std::chrono::milliseconds every {};
        std::vector<tunnel::TunnelSpec> first;

        std::optional<tunnel::SessionLink> link() const
        {
            auto h = handle.lock();
            auto forwards = remote_forwards.lock();
            if (!h || !forwards || h->closed())
                return std::nullopt;
            return tunnel::SessionLink { session, sink, std::move(h), std::move(forwards) };
        }
    };

    void append_unique(std::vector<tunnel::TunnelSpec>& list, const tunnel::TunnelSpec& spec)
    {
        if (std::find(list.begin(), list.end(), spec) == list.end())
            list.push_back(spec);
    }

} // namespace

asio::awaitable<Result<tunnel::TunnelId, error::Error>> SshManager::start_tunnel(
    SessionId session, const tunnel::TunnelSpec& spec)
{
    const auto link = link_of(session);
    if (!link)
        co_return fail(error::Error::not_connected());
    auto started = co_await tunnel::start_tunnel(spec, *link, tunnels_);
    if (!started)
        co_return started;
    remember_origin(*started, session, spec);
    {
        std::lock_guard lock(tunnel_mutex_);
        append_unique(tunnel_specs_[session], spec);
    }
    co_return started;
}

asio::awaitable<Result<void, error::Error>> SshManager::stop_tunnel(tunnel::TunnelId id)
{
    std::optional<TunnelOrigin> origin;
    {
        std::lock_guard lock(tunnel_mutex_);
        if (auto it = tunnel_origins_.find(id); it != tunnel_origins_.end()) {
            origin = it->second;
            tunnel_origins_.erase(it);
        }
    }
    auto stopped = co_await tunnel::stop_tunnel(tunnels_, id);
    // A tunnel that already failed is forgotten too, so the periodic start does not bring
    // back a rule the user turned off.
    if (origin)
        forget_spec(origin->session, origin->spec);
    co_return stopped;
}

asio::awaitable<void> SshManager::start_tunnel_specs_on(
    const std::vector<tunnel::TunnelSpec>& specs, const tunnel::SessionLink& link)
{
    std::vector<std::pair<tunnel::TunnelSpec, tunnel::StatusHandle>> registered;
    {
        std::lock_guard lock(tunnels_->mutex);
        for (const auto& [id, active] : tunnels_->tunnels)
            registered.emplace_back(active.spec, active.status);
    }
    std::vector<tunnel::TunnelSpec> running;
    for (const auto& [spec, status] : registered) {
        std::lock_guard lock(status->mutex);
        if (status->status.session == link.session)
            running.push_back(spec);
    }
    for (const auto& spec : specs) {
        if (std::find(running.begin(), running.end(), spec) != running.end())
            continue;
        auto started = co_await tunnel::start_tunnel(spec, link, tunnels_);
        if (started) {
            remember_origin(*started, link.session, spec);
            link.sink->emit(event::ConnectLog { LogLevel::Info, link.session,
                fmt::format("Tunnel started [{}]: {} {}", tunnel::tunnel_text(*started),
                    tunnel::kind_name(spec.kind), spec.listen) });
        } else {
            link.sink->emit(event::ConnectLog { LogLevel::Error, link.session,
                fmt::format("Tunnel start failed ({} {}): {}; will retry",
                    tunnel::kind_name(spec.kind), spec.listen, started.error().text()) });
        }
        std::lock_guard lock(tunnel_mutex_);
        append_unique(tunnel_specs_[link.session], spec);
    }
}

std::vector<tunnel::TunnelSpec> SshManager::tunnel_specs(SessionId session) const
{
    std::lock_guard lock(tunnel_mutex_);
    auto it = tunnel_specs_.find(session);
    return it == tunnel_specs_.end() ? std::vector<tunnel::TunnelSpec> {} : it->second;
}

void SshManager::remember_origin(
    tunnel::TunnelId id, const SessionId& session, const tunnel::TunnelSpec& spec)
{
    std::vector<tunnel::TunnelId> live;
    {
        std::lock_guard lock(tunnels_->mutex);
        for (const auto& [tunnel_id, active] : tunnels_->tunnels)
            live.push_back(tunnel_id);
    }
    std::lock_guard lock(tunnel_mutex_);
    // Earlier starts of the same spec that have ended are of no use any more.
    std::erase_if(tunnel_origins_, [&](const auto& o) {
        return o.second.session == session && o.second.spec == spec
            && std::find(live.begin(), live.end(), o.first) == live.end();
    });
    tunnel_origins_[id] = TunnelOrigin { session, spec };
}

void SshManager::forget_spec(const SessionId& session, const tunnel::TunnelSpec& spec)
{
    std::lock_guard lock(tunnel_mutex_);
    if (auto it = tunnel_specs_.find(session); it != tunnel_specs_.end())
        std::erase(it->second, spec);
}

std::vector<tunnel::TunnelSpec> SshManager::save_session_tunnels(
    const SessionId& session, const std::vector<tunnel::TunnelSpec>& host_tunnels)
{
    std::lock_guard lock(tunnel_mutex_);
    return tunnel_specs_[session] = host_tunnels;
}

void SshManager::start_session_tunnels(
    std::vector<tunnel::TunnelSpec> list, const tunnel::SessionLink& link)
{
    auto* restart = new RestartLoop { weak_from_this(), link.session, link.sink, link.handle,
        link.remote_forwards, timing_.tunnel_restart, std::move(list) };
    runtime_.spawn([](RestartLoop* raw) -> asio::awaitable<void> {
        std::unique_ptr<RestartLoop> loop(raw);
        if (auto manager = loop->manager.lock(); manager)
            if (auto first = loop->link())
                co_await manager->start_tunnel_specs_on(loop->first, *first);
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            timer.expires_after(loop->every);
            auto [error]
                = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            auto manager = loop->manager.lock();
            auto now = loop->link();
            if (error || !manager || !now)
                co_return;
            const auto saved = manager->tunnel_specs(loop->session);
            if (!saved.empty())
                co_await manager->start_tunnel_specs_on(saved, *now);
        }
    }(restart));
}

void SshManager::stop_session_tunnels(
    const SessionId& session, std::optional<std::string> reason, const SessionHandle* connection)
{
    std::vector<std::pair<tunnel::TunnelId, tunnel::StatusHandle>> candidates;
    {
        std::lock_guard lock(tunnels_->mutex);
        for (const auto& [id, active] : tunnels_->tunnels)
            if (!connection || active.connection == connection)
                candidates.emplace_back(id, active.status);
    }
    for (const auto& [id, status] : candidates) {
        bool ours = false;
        {
            std::lock_guard lock(status->mutex);
            ours = status->status.session == session;
        }
        if (ours) [[maybe_unused]]
            auto stopped
                = tunnel::stop_tunnel_blocking(*tunnels_, id, reason, timing_.tunnel_stop_limit);
    }
}

} // namespace tarvo_core::ssh
