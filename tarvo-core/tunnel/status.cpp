#include "tarvo-core/tunnel/status.hpp"

#include "tarvo-core/activity/activity.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>

namespace tarvo_core::tunnel {

namespace {

    std::atomic<TunnelId> SEQ { 1 };

} // namespace

std::string_view kind_name(TunnelKind kind)
{
    switch (kind) {
    case TunnelKind::Dynamic:
        return "dynamic";
    case TunnelKind::Local:
        return "local";
    case TunnelKind::Remote:
        return "remote";
    }
    return "local";
}

std::string_view kind_flag(TunnelKind kind)
{
    switch (kind) {
    case TunnelKind::Dynamic:
        return "-D";
    case TunnelKind::Local:
        return "-L";
    case TunnelKind::Remote:
        return "-R";
    }
    return "-L";
}

std::string tunnel_text(TunnelId id)
{
    return fmt::format("tun-{}", id);
}

Timing& timing()
{
    static Timing value;
    return value;
}

spdlog::logger& tunnel_log()
{
    static const std::shared_ptr<spdlog::logger> logger = [] {
        const std::string name = "tarvo_core::tunnel";
        if (auto registered = spdlog::get(name))
            return registered;
        auto fallback = spdlog::default_logger();
        auto created = std::make_shared<spdlog::logger>(
            name, fallback->sinks().begin(), fallback->sinks().end());
        created->set_level(fallback->level());
        try {
            spdlog::register_logger(created);
        } catch (const spdlog::spdlog_ex&) {
            return spdlog::get(name); // registered by another thread meanwhile
        }
        return created;
    }();
    return *logger;
}

TunnelStatus SharedStatus::copy_locked() const
{
    TunnelStatus out = status;
    out.bytes_up = bytes_up.load(std::memory_order_relaxed);
    out.bytes_down = bytes_down.load(std::memory_order_relaxed);
    return out;
}

TunnelStatus SharedStatus::copy()
{
    std::lock_guard lock(mutex);
    return copy_locked();
}

TunnelStatus SharedStatus::publish(ssh::EventSink& sink,
    const std::function<void(TunnelStatus&)>& change,
    const std::function<void(const TunnelStatus&)>& before_emit)
{
    std::lock_guard order(publish_mutex);
    TunnelStatus out;
    {
        std::lock_guard lock(mutex);
        change(status);
        out = copy_locked();
    }
    if (before_emit)
        before_emit(out);
    emit_status(sink, out);
    return out;
}

void emit_status(ssh::EventSink& sink, TunnelStatus status)
{
    sink.emit(
        ssh::event::TunnelStatusEvent { std::make_shared<const TunnelStatus>(std::move(status)) });
}

void TunnelCtx::log(events::LogLevel level, const char* event, std::optional<std::string> target,
    std::optional<std::string> peer, std::optional<std::string> message) const
{
    using namespace std::chrono;
    const auto since_epoch = system_clock::now().time_since_epoch();
    const auto ms = since_epoch.count() < 0 ? 0 : duration_cast<milliseconds>(since_epoch).count();
    TunnelLogEntry entry;
    entry.session = session;
    entry.at_ms = static_cast<std::uint64_t>(ms);
    entry.event = event;
    entry.tunnel = tunnel;
    entry.target = std::move(target);
    entry.peer = std::move(peer);
    entry.message = std::move(message);
    entry.level = level;
    sink->emit(ssh::event::TunnelLog { std::move(entry) });
}

void set_state(
    SharedStatus& status, ssh::EventSink& sink, TunnelState state, std::optional<std::string> error)
{
    // The activity line of a started or stopped forward is written before the status goes out.
    status.publish(
        sink,
        [&](TunnelStatus& s) {
            s.state = state;
            if (error)
                s.last_error = std::move(error);
        },
        [state](const TunnelStatus& copy) {
            if (state == TunnelState::Running)
                activity::forward_started(copy.kind, copy.listen, copy.target);
            else if (state == TunnelState::Stopped)
                activity::forward_stopped(copy.kind, copy.listen, copy.target, copy.connections,
                    copy.bytes_up + copy.bytes_down);
        });
}

TunnelId next_tunnel_id()
{
    return SEQ.fetch_add(1);
}

ActiveTunnel::~ActiveTunnel()
{
    if (stop)
        stop->fire();
}

std::optional<ForwardEntry> RemoteForwards::replace(std::uint32_t port, ForwardEntry entry)
{
    std::lock_guard lock(mutex);
    std::optional<ForwardEntry> previous;
    if (auto it = entries.find(port); it != entries.end())
        previous = std::move(it->second);
    entries[port] = std::move(entry);
    return previous;
}

void RemoteForwards::remove_own(
    std::uint32_t port, const SharedStatus* owner, std::optional<ForwardEntry> previous)
{
    std::lock_guard lock(mutex);
    auto it = entries.find(port);
    if (it == entries.end() || it->second.status.get() != owner)
        return;
    if (previous)
        it->second = std::move(*previous);
    else
        entries.erase(it);
}

} // namespace tarvo_core::tunnel
