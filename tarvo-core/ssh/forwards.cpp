#include "tarvo-core/ssh/forwards.hpp"

#include "tarvo-core/ssh/manager.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tarvo_core::ssh::forwards {

namespace {

    using Clock = std::chrono::steady_clock;

    // How often a start looks whether its session has connected.
    constexpr std::chrono::milliseconds CONNECT_POLL { 250 };

    // The coroutines take their work as one heap object that they own (a plain pointer
    // parameter, see the coroutine note in the house rules).
    struct StartRun {
        std::shared_ptr<SshManager> manager;
        StartRequest request;
        std::function<void(StartOutcome)> done;
    };

    asio::awaitable<void> start_on_core(StartRun* raw)
    {
        std::unique_ptr<StartRun> run(raw);
        auto& manager = *run->manager;
        const auto& session = run->request.session;
        const auto began = Clock::now();
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (!manager.is_connected(session)) {
            // A connection that failed ends the start at once, with its reason.
            if (auto why = manager.connect_failure(session)) {
                run->done(tarvo_base::fail(StartFailure { false, std::move(*why) }));
                co_return;
            }
            if (Clock::now() - began >= run->request.connect_wait) {
                run->done(tarvo_base::fail(StartFailure { true, {} }));
                co_return;
            }
            timer.expires_after(CONNECT_POLL);
            co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
        auto started = co_await manager.start_tunnel(session, run->request.spec);
        if (started)
            run->done(*started);
        else
            run->done(tarvo_base::fail(StartFailure { false, started.error().text() }));
    }

    struct StopRun {
        std::shared_ptr<SshManager> manager;
        tunnel::TunnelId tunnel = 0;
        std::function<void()> done;
    };

    asio::awaitable<void> stop_on_core(StopRun* raw)
    {
        std::unique_ptr<StopRun> run(raw);
        // A tunnel that ended by itself has nothing to stop; the caller goes on all the same.
        [[maybe_unused]] auto stopped = co_await run->manager->stop_tunnel(run->tunnel);
        if (run->done)
            run->done();
    }

} // namespace

void start(const std::shared_ptr<SshManager>& manager, StartRequest request,
    std::function<void(StartOutcome)> done)
{
    if (request.connect)
        manager->connect(request.session, std::move(*request.connect), request.sink);
    request.connect.reset();
    manager->runtime().spawn(
        start_on_core(new StartRun { manager, std::move(request), std::move(done) }));
}

void stop(
    const std::shared_ptr<SshManager>& manager, tunnel::TunnelId tunnel, std::function<void()> done)
{
    manager->runtime().spawn(stop_on_core(new StopRun { manager, tunnel, std::move(done) }));
}

void end_session(const std::shared_ptr<SshManager>& manager, model::SessionId session)
{
    manager->disconnect_in_background({ session });
}

} // namespace tarvo_core::ssh::forwards
