// Remote forwards: the tcpip-forward request and its cancel, and the connections the
// server sends back. libssh confirms a forwarded-tcpip channel as it accepts it, so a
// connection whose local target cannot be reached is closed after the confirmation
// instead of being refused with "connect failed".

#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/tunnel/channel_stream.hpp"
#include "tarvo-core/tunnel/clients.hpp"
#include "tarvo-core/tunnel/parse.hpp"
#include "tarvo-core/tunnel/start.hpp"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <libssh/server.h>

#include <limits>
#include <variant>

namespace tarvo_core::tunnel {

using namespace asio::experimental::awaitable_operators;
using events::LogLevel;
using ssh::Clock;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    constexpr std::chrono::seconds GLOBAL_REQUEST_LIMIT { 30 };

    struct RequestOutcome {
        explicit RequestOutcome(asio::any_io_executor executor)
            : signal(std::move(executor))
        {
        }
        std::mutex mutex;
        bool done = false;
        bool granted = false;
        bool refused = false;
        std::string error;
        int bound_port = 0;
        Signal signal;

        void finish(bool ok, bool denied, std::string text, int bound)
        {
            {
                std::lock_guard lock(mutex);
                if (done)
                    return;
                done = true;
                granted = ok;
                refused = denied;
                error = std::move(text);
                bound_port = bound;
            }
            signal.raise();
        }
    };

    /// tcpip-forward or cancel-tcpip-forward, answered on the owner thread. `on_granted`
    /// runs there too, before any later packet is handled.
    class GlobalRequest final : public ssh::SessionRequest {
    public:
        GlobalRequest(std::shared_ptr<RequestOutcome> outcome, bool cancel, std::string host,
            std::uint32_t port, std::function<void(int)> on_granted)
            : outcome_(std::move(outcome))
            , cancel_(cancel)
            , host_(std::move(host))
            , port_(port)
            , on_granted_(std::move(on_granted))
        {
        }

        bool step(ssh::SessionContext& context, Clock::time_point now, int& timeout_ms) override
        {
            ssh_session session = context.connection.session();
            if (!started_) {
                started_ = true;
                deadline_ = now + GLOBAL_REQUEST_LIMIT;
            }
            int bound = 0;
            const int port = static_cast<int>(port_);
            const int rc = ssh::step_global_request(context, [&] {
                return cancel_ ? ssh_channel_cancel_forward(session, host_.c_str(), port)
                               : ssh_channel_listen_forward(session, host_.c_str(), port, &bound);
            });
            if (rc == SSH_OK) {
                if (on_granted_)
                    on_granted_(bound);
                outcome_->finish(true, false, {}, bound);
                return false;
            }
            if (rc == SSH_ERROR) {
                outcome_->finish(false, ssh_get_error_code(session) == SSH_REQUEST_DENIED,
                    ssh_get_error(session), 0);
                return false;
            }
            if (now >= deadline_) {
                // A late answer would be taken for the next request's.
                context.stale_global_answer = true;
                outcome_->finish(false, false, "no answer from the server", 0);
                return false;
            }
            timeout_ms = std::min(timeout_ms, 50);
            return true;
        }

        void abort() override { outcome_->finish(false, false, "the SSH connection is closed", 0); }

    private:
        std::shared_ptr<RequestOutcome> outcome_;
        bool cancel_;
        std::string host_;
        std::uint32_t port_;
        std::function<void(int)> on_granted_;
        bool started_ = false;
        Clock::time_point deadline_;
    };

    asio::awaitable<std::shared_ptr<RequestOutcome>> global_request(ssh::SessionHandle& handle,
        bool cancel, const std::string& host, std::uint32_t port,
        const std::function<void(int)>& on_granted)
    {
        auto outcome = std::make_shared<RequestOutcome>(co_await asio::this_coro::executor);
        if (!handle.queue_request(
                std::make_unique<GlobalRequest>(outcome, cancel, host, port, on_granted))) {
            outcome->finish(false, false, "the SSH connection is closed", 0);
            co_return outcome;
        }
        for (;;) {
            {
                std::lock_guard lock(outcome->mutex);
                if (outcome->done)
                    co_return outcome;
            }
            if (!co_await outcome->signal.wait()) {
                outcome->finish(false, false, "cancelled", 0);
                co_return outcome;
            }
        }
    }

    struct BridgeTask {
        ForwardEntry entry;
        OpenChannel channel;
    };

    /// Connects to the target within the engine's limit; the first address that accepts.
    asio::awaitable<Result<asio::ip::tcp::socket, std::string>> connect_target(
        const std::string& target)
    {
        auto executor = co_await asio::this_coro::executor;
        asio::ip::tcp::socket socket(executor);
        if (auto address = parse_socket_address(target)) {
            auto [error] = co_await socket.async_connect(
                *address, asio::experimental::as_tuple(asio::use_awaitable));
            if (error)
                co_return fail(error.message());
            co_return std::move(socket);
        }
        const auto colon = target.rfind(':');
        if (colon == std::string::npos)
            co_return fail(make_error_code(IoErrc::no_address).message());
        asio::ip::tcp::resolver resolver(executor);
        auto [resolve_error, results] = co_await resolver.async_resolve(target.substr(0, colon),
            target.substr(colon + 1), asio::experimental::as_tuple(asio::use_awaitable));
        if (resolve_error)
            co_return fail(resolve_error.message());
        if (results.empty())
            co_return fail(make_error_code(IoErrc::no_address).message());
        auto [error, endpoint] = co_await asio::async_connect(
            socket, results, asio::experimental::as_tuple(asio::use_awaitable));
        if (error)
            co_return fail(error.message());
        co_return std::move(socket);
    }

    asio::awaitable<bool> time_limit(std::chrono::milliseconds limit)
    {
        asio::steady_timer timer(co_await asio::this_coro::executor, limit);
        auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        co_return !error;
    }

    asio::awaitable<void> bridge_forwarded_channel(BridgeTask* raw)
    {
        std::unique_ptr<BridgeTask> task(raw);
        auto& entry = task->entry;
        entry.status->publish(*entry.sink, [](TunnelStatus& s) {
            if (s.connections != std::numeric_limits<std::uint32_t>::max())
                ++s.connections;
        });
        const auto limit = timing().remote_connect;
        auto outcome = co_await (connect_target(entry.target) || time_limit(limit));
        if (outcome.index() == 1) {
            tunnel_log().warn("[remote-forward] connect to {} timed out after {}s", entry.target,
                std::chrono::duration<double>(limit).count());
            co_return;
        }
        auto& connected = std::get<0>(outcome);
        if (!connected) {
            tunnel_log().warn(
                "[remote-forward] connect to {} failed: {}", entry.target, connected.error());
            co_return;
        }
        apply_tunnel_sockopts(connected->native_handle());
        auto stream = drained_stream(std::move(task->channel), co_await asio::this_coro::executor);
        TcpStream local(*connected);
        co_await pump_channel(
            local, *stream, { &entry.status->bytes_up, &entry.status->bytes_down });
        stream.reset();
        std::error_code ignored;
        connected->close(ignored);
    }

} // namespace

asio::awaitable<Result<void, std::string>> run_remote_forward(TunnelTask& task)
{
    auto& forwards = *task.session.remote_forwards;
    const SharedStatus* own = task.status.get();
    // The entry exists before the server is asked, so a connection forwarded right after
    // the grant finds it. A refused start puts back the entry of a forward that runs.
    auto previous = forwards.replace(
        task.bind_port, ForwardEntry { task.target, task.status, task.ctx.sink });
    // A requested port of 0 is registered and shown as the port the server chose; the
    // entry moves on the owner thread before the first forwarded channel can be seen.
    const std::uint32_t requested = task.bind_port;
    auto bound_port = std::make_shared<std::atomic<std::uint32_t>>(requested);
    const std::function<void(int)> rekey
        = [table = task.session.remote_forwards, own, requested, bound_port](int bound) {
              if (requested != 0 || bound <= 0)
                  return;
              std::lock_guard lock(table->mutex);
              auto it = table->entries.find(0);
              if (it != table->entries.end() && it->second.status.get() == own) {
                  table->entries[static_cast<std::uint32_t>(bound)] = std::move(it->second);
                  table->entries.erase(it);
              }
              bound_port->store(static_cast<std::uint32_t>(bound));
          };
    auto outcome
        = co_await global_request(*task.session.handle, false, task.bind_host, requested, rekey);
    const std::uint32_t port = bound_port->load();
    {
        std::lock_guard lock(outcome->mutex);
        if (!outcome->granted) {
            forwards.remove_own(port, own, std::move(previous));
            if (outcome->refused)
                co_return fail(fmt::format("Server refused tcpip-forward on {}:{}; check "
                                           "sshd_config's `AllowTcpForwarding` / `GatewayPorts`",
                    task.bind_host, task.bind_port));
            co_return fail("tcpip-forward request failed: " + outcome->error);
        }
    }
    if (port != requested) {
        std::lock_guard lock(task.status->mutex);
        task.status->status.listen = fmt::format("{}:{}", task.bind_host, port);
    }
    set_state(*task.status, *task.ctx.sink, TunnelState::Running, std::nullopt);
    task.ctx.log(LogLevel::Info, "listen", task.target, std::nullopt,
        fmt::format(
            "Remote forward up on {}:{}; forwarding to {}", task.bind_host, port, task.target));
    co_await task.stop->wait();
    const std::function<void(int)> nothing;
    [[maybe_unused]] auto cancelled
        = co_await global_request(*task.session.handle, true, task.bind_host, port, nothing);
    forwards.remove_own(port, own);
    task.ctx.log(LogLevel::Info, "shutdown", std::nullopt, std::nullopt, std::nullopt);
    if (auto reason = task.stop->reason())
        co_return fail(*reason);
    co_return Result<void, std::string> {};
}

ssh::OpenHandler forwarded_channel_dispatch(
    RemoteForwardsHandle forwards, std::weak_ptr<ssh::SessionHandle> weak)
{
    return [forwards, weak](ssh_message message, std::unique_ptr<ssh::ChannelJob>& job) {
        if (ssh_message_subtype(message) != SSH_CHANNEL_FORWARDED_TCPIP)
            return false;
        const int port = ssh_message_channel_request_open_destination_port(message);
        std::optional<ForwardEntry> entry;
        {
            std::lock_guard lock(forwards->mutex);
            if (auto it = forwards->entries.find(static_cast<std::uint32_t>(port));
                port >= 0 && it != forwards->entries.end())
                entry = it->second;
        }
        auto handle = weak.lock();
        if (!entry || !handle)
            return false;
        ssh_channel channel = ssh_message_channel_request_open_reply_accept(message);
        if (!channel)
            return true;
        auto [pump, opened]
            = start_channel_pump(ssh::ChannelPtr(channel), handle, timing().backlog_cap);
        job = std::move(pump);
        auto& context = runtime::handle().context();
        asio::co_spawn(asio::make_strand(context),
            bridge_forwarded_channel(new BridgeTask { std::move(*entry), std::move(opened) }),
            asio::detached);
        return true;
    };
}

} // namespace tarvo_core::tunnel
