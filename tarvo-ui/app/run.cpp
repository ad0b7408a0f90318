/*
 * Runs the process without windows: the signal handler sets one atomic flag, and run handles the
 * first launch request, then polls the receiver until the flag is set. Each wait lasts at most 50
 * ms, so a signal is noticed soon even when no request comes.
 */
#include "tarvo-ui/app/run.hpp"

#include "tarvo-ui/app/activity_log.hpp"

#include <atomic>
#include <csignal>

namespace tarvo_ui {

namespace {

std::atomic<bool> quit_requested{false};

// Only stores the flag, since logging or locking is not allowed inside a signal handler.
extern "C" void on_quit_signal(int) { quit_requested.store(true); }

void handle(const LaunchRequest& request)
{
    activity_log::logger("tarvo_ui")->info("launch request: {}", request.describe());
    // Nothing can answer link requests without a window; say so at once rather than
    // letting the client wait out its time-out.
    if (const auto* link = std::get_if<LaunchRequest::Link>(&request.value))
        (void)link->reply.try_send(tarvo_link::protocol::Reply::error("Torvane has no window open.",
                                                                      tarvo_link::protocol::ErrorKind::locked));
}

} // namespace

void catch_quit_signals()
{
    struct sigaction action{};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool quit_signalled() { return quit_requested.load(); }

void run(Launch launch)
{
    catch_quit_signals();
    handle(launch.request);
    // Without a receiver no further request can come, so run ends after the first one.
    if (!launch.receiver)
        return;
    while (!quit_requested.load()) {
        auto next = launch.receiver->recv_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        if (next)
            handle(*next);
    }
    activity_log::logger("tarvo_ui")->info("quitting");
}

} // namespace tarvo_ui
