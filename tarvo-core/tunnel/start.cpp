// g++ 12 pairs the allocation of asio's coroutine frames (aligned_alloc) with the frames'
// own operator delete and warns wrongly: the two are asio's matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "tarvo-core/tunnel/start.hpp"

#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/tunnel/accounting.hpp"
#include "tarvo-core/tunnel/clients.hpp"
#include "tarvo-core/tunnel/local_forward.hpp"
#include "tarvo-core/tunnel/parse.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <variant>

namespace tarvo_core::tunnel {

using namespace asio::experimental::awaitable_operators;
using events::LogLevel;
using ssh::error::Error;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    // The dynamic forwards' clients (sockets and tasks) and the tasks of listening forwards,
    // on one thread of their own: a client's steps (accept, handshake, channel open, close)
    // follow each other there without waking a worker of the shared runtime for each, and
    // the session thread does the SSH side. A local forward's connections are all served
    // on the session thread.
    asio::io_context& connections_context()
    {
        static asio::io_context& context = runtime::dedicated_context("torvane-fwd");
        return context;
    }

    asio::awaitable<void> pause(std::chrono::milliseconds length)
    {
        asio::steady_timer timer(co_await asio::this_coro::executor, length);
        [[maybe_unused]] auto [error]
            = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }

    /// An error of the operating system as it is shown: its text and its number, as in
    /// "Address already in use (os error 98)"; any other error its text alone.
    std::string os_error_text(const std::error_code& error)
    {
        const std::string_view category = error.category().name();
        if (category == "system" || category == "generic" || category == "asio.system")
            return fmt::format("{} (os error {})", error.message(), error.value());
        return error.message();
    }

    std::error_code bind_once(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& at)
    {
        std::error_code error;
        acceptor.open(at.protocol(), error);
        if (!error)
            acceptor.set_option(asio::socket_base::reuse_address(true), error);
        if (!error)
            acceptor.bind(at, error);
        if (!error)
            acceptor.listen(128, error);
        if (error) {
            std::error_code ignored;
            acceptor.close(ignored);
        }
        return error;
    }

    bool ignorable_accept_error(const std::error_code& error)
    {
        return error == asio::error::connection_reset || error == asio::error::connection_aborted
            || error == asio::error::would_block || error == asio::error::interrupted;
    }

    asio::awaitable<void> close_on_stop(Latch* stop, asio::ip::tcp::acceptor* listener)
    {
        co_await stop->wait();
        std::error_code ignored;
        listener->close(ignored);
    }

    /// The accept loop of dynamic forwards. The clients run on the thread of the forwarded
    /// connections; past the connection limit a connection is closed at once.
    asio::awaitable<Result<void, std::string>> run_listener(TunnelTask& task)
    {
        auto active = std::make_shared<std::atomic<std::uint32_t>>(0);
        auto limit = std::make_shared<ConnectionLimit>(timing().max_connections);
        auto fanout = std::make_shared<Latch>();
        auto& listener = *task.listener;
        // The stop closes the listener, which ends the pending accept.
        asio::co_spawn(co_await asio::this_coro::executor,
            close_on_stop(task.stop.get(), &listener), asio::detached);
        for (;;) {
            auto [error, socket] = co_await listener.async_accept(
                connections_context(), asio::experimental::as_tuple(asio::use_awaitable));
            if (task.stop->fired()) {
                fanout->fire();
                task.ctx.log(LogLevel::Info, "shutdown", std::nullopt, std::nullopt, std::nullopt);
                std::error_code ignored;
                listener.close(ignored);
                if (auto reason = task.stop->reason())
                    co_return fail(*reason);
                co_return Result<void, std::string> {};
            }
            if (error) {
                if (!ignorable_accept_error(error))
                    co_await pause(timing().accept_error_pause);
                continue;
            }
            apply_tunnel_sockopts(socket.native_handle());
            auto permit = ConnectionLimit::try_acquire(limit);
            if (!permit) {
                std::error_code ignored;
                socket.close(ignored);
                continue;
            }
            std::error_code peer_error;
            const auto peer = socket.remote_endpoint(peer_error);
            if (peer_error)
                continue;
            auto executor = socket.get_executor();
            auto* client = new ClientContext { std::move(socket), peer, std::move(*permit), active,
                task.status, task.ctx, fanout, task.session.handle };
            asio::co_spawn(executor, run_dynamic_client(client), asio::detached);
        }
    }

    asio::awaitable<Result<void, std::string>> run_local_forward(TunnelTask& task)
    {
        set_state(*task.status, *task.ctx.sink, TunnelState::Running, std::nullopt);
        task.ctx.log(LogLevel::Info, "listen", task.target, std::nullopt,
            fmt::format("Local forward up; forwarding to {}", task.target));
        auto target = parse_target(task.target);
        if (!target)
            co_return fail(target.error().text());
        // The listener and its connections are served on the session's thread; this task
        // waits for the stop and for the forward to close.
        std::error_code ignored;
        LocalForwardSetup setup { task.listener->release(ignored), target->host, target->port,
            task.target, task.status, task.ctx, task.session.handle };
        auto control = serve_local_forward(std::move(setup));
        co_await task.stop->wait();
        // The listener's line comes first; each open connection then logs its own stop.
        task.ctx.log(LogLevel::Info, "shutdown", std::nullopt, std::nullopt, std::nullopt);
        control->stop();
        co_await control->finished.wait();
        if (auto reason = task.stop->reason())
            co_return fail(*reason);
        co_return Result<void, std::string> {};
    }

    asio::awaitable<Result<void, std::string>> run_dynamic_forward(TunnelTask& task)
    {
        set_state(*task.status, *task.ctx.sink, TunnelState::Running, std::nullopt);
        task.ctx.log(LogLevel::Info, "listen", std::string("SOCKS4 / SOCKS5"), std::nullopt,
            std::string("Dynamic forward up; accepting SOCKS4 + SOCKS5 (CONNECT)"));
        co_return co_await run_listener(task);
    }

    asio::awaitable<void> run_tunnel(TunnelTask* raw)
    {
        std::unique_ptr<TunnelTask> task(raw);
        Result<void, std::string> outcome;
        switch (task->kind) {
        case TunnelKind::Local:
            outcome = co_await run_local_forward(*task);
            break;
        case TunnelKind::Dynamic:
            outcome = co_await run_dynamic_forward(*task);
            break;
        case TunnelKind::Remote:
            outcome = co_await run_remote_forward(*task);
            break;
        }
        if (outcome)
            set_state(*task->status, *task->ctx.sink, TunnelState::Stopped, std::nullopt);
        else
            set_state(*task->status, *task->ctx.sink, TunnelState::Failed, outcome.error());
        task->listener.reset();
        ActiveTunnel removed;
        {
            std::lock_guard lock(task->tunnels->mutex);
            if (auto it = task->tunnels->tunnels.find(task->ctx.tunnel);
                it != task->tunnels->tunnels.end()) {
                removed = std::move(it->second);
                task->tunnels->tunnels.erase(it);
            }
        }
        task->done->fire();
    }

    /// Takes the stop and the task's end out of the entry and fires the stop.
    Result<std::shared_ptr<Latch>, Error> signal_stop(
        TunnelTable& tunnels, TunnelId id, std::optional<std::string> reason)
    {
        std::shared_ptr<Latch> stop;
        std::shared_ptr<Latch> done;
        {
            std::lock_guard lock(tunnels.mutex);
            auto it = tunnels.tunnels.find(id);
            if (it == tunnels.tunnels.end())
                return fail(
                    Error::message(fmt::format("No active tunnel with id {}", tunnel_text(id))));
            stop = std::move(it->second.stop);
            done = std::move(it->second.task);
        }
        if (stop)
            stop->fire(std::move(reason));
        return done;
    }

} // namespace

asio::awaitable<Result<asio::ip::tcp::acceptor, std::error_code>> bind_with_retry(
    const asio::ip::tcp::endpoint& address)
{
    std::error_code last;
    for (int attempt = 0; attempt < timing().bind_attempts; ++attempt) {
        asio::ip::tcp::acceptor acceptor(connections_context());
        last = bind_once(acceptor, address);
        if (!last)
            co_return std::move(acceptor);
        if (last != asio::error::address_in_use)
            co_return fail(last);
        co_await pause(timing().bind_retry_pause);
    }
    co_return fail(last);
}

asio::awaitable<Result<TunnelId, Error>> start_tunnel(
    const TunnelSpec& spec, const SessionLink& session, const TunnelTableHandle& tunnels)
{
    const TunnelId id = next_tunnel_id();
    if (session.handle->closed())
        co_return fail(Error::not_connected());
    auto task = std::make_unique<TunnelTask>();
    task->kind = spec.kind;
    std::string listen_text;
    std::optional<asio::ip::tcp::endpoint> listen_at;
    switch (spec.kind) {
    case TunnelKind::Remote: {
        auto bind = parse_remote_bind(spec.listen);
        if (!bind)
            co_return fail(bind.error());
        auto target = parse_target(spec.target);
        if (!target)
            co_return fail(target.error());
        task->bind_host = bind->host;
        task->bind_port = bind->port;
        listen_text = fmt::format("{}:{}", bind->host, bind->port);
        task->target = fmt::format("{}:{}", target->host, target->port);
        break;
    }
    case TunnelKind::Local: {
        auto address = parse_listen(spec.listen);
        if (!address)
            co_return fail(address.error());
        auto target = parse_target(spec.target);
        if (!target)
            co_return fail(target.error());
        listen_at = *address;
        task->target = fmt::format("{}:{}", target->host, target->port);
        break;
    }
    case TunnelKind::Dynamic: {
        auto address = parse_listen(spec.listen);
        if (!address)
            co_return fail(address.error());
        listen_at = *address;
        task->target = "SOCKS5";
        break;
    }
    }
    if (listen_at) {
        listen_text = endpoint_text(*listen_at);
        auto listener = co_await bind_with_retry(*listen_at);
        if (!listener)
            co_return fail(Error::message(
                fmt::format("bind {}: {}", listen_text, os_error_text(listener.error()))));
        // A port of 0 is shown as the one the system chose.
        std::error_code ignored;
        listen_text = endpoint_text(listener->local_endpoint(ignored));
        task->listener.emplace(std::move(*listener));
    }
    TunnelStatus initial;
    initial.listen = listen_text;
    initial.target = task->target;
    initial.id = id;
    initial.session = session.session;
    initial.kind = spec.kind;
    initial.state = TunnelState::Starting;
    task->status = std::make_shared<SharedStatus>(initial);
    task->ctx = TunnelCtx { session.sink, session.session, id };
    task->session = session;
    task->tunnels = tunnels;
    task->stop = std::make_shared<Latch>();
    task->done = std::make_shared<Latch>();
    task->status->publish(*session.sink, [](TunnelStatus&) {});
    // A listening tunnel runs where its connections do; a remote one on a strand of the
    // runtime.
    auto& runtime = static_cast<asio::io_context&>((co_await asio::this_coro::executor).context());
    asio::any_io_executor executor = connections_context().get_executor();
    if (!task->listener)
        executor = asio::make_strand(runtime);
    ActiveTunnel entry;
    entry.stop = task->stop;
    entry.spec = spec;
    entry.status = task->status;
    entry.task = task->done;
    entry.connection = session.handle.get();
    auto stop = task->stop;
    {
        // The task removes its entry last, so the entry goes in before the task starts. The
        // spawn itself stays outside the lock: it may run the task at once on this thread, up
        // to its own removal of the entry.
        std::lock_guard lock(tunnels->mutex);
        tunnels->tunnels[id] = std::move(entry);
    }
    asio::co_spawn(executor, run_tunnel(task.release()), asio::detached);
    // A connection that closed meanwhile may have swept its tunnels before this one was
    // registered; the tunnel then ends at once.
    if (session.handle->closed())
        stop->fire(std::string("the SSH connection is closed"));
    co_return id;
}

asio::awaitable<Result<void, Error>> stop_tunnel(const TunnelTableHandle& tunnels, TunnelId id)
{
    auto done = signal_stop(*tunnels, id, std::nullopt);
    if (!done)
        co_return fail(done.error());
    if (*done)
        co_await (*done)->wait();
    co_return Result<void, Error> {};
}

Result<void, Error> stop_tunnel_blocking(TunnelTable& tunnels, TunnelId id,
    std::optional<std::string> reason, std::chrono::milliseconds limit)
{
    auto done = TRY(signal_stop(tunnels, id, std::move(reason)));
    if (done)
        done->wait_blocking(limit);
    return {};
}

} // namespace tarvo_core::tunnel
