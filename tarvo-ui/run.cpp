#include "tarvo-ui/run.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace tarvo_ui {

namespace {

    std::atomic<bool> quit_requested { false };
    // Set once the event loop has ended: a quit signal then ends the process at once.
    std::atomic<bool> loop_ended { false };
    // Both ends of the pipe the handler writes a byte into; it stays open for the process.
    int quit_pipe[2] = { -1, -1 };

    extern "C" void on_quit_signal(int)
    {
        if (loop_ended.load())
            ::_exit(0);
        quit_requested.store(true);
        if (quit_pipe[1] >= 0) {
            const int saved = errno;
            [[maybe_unused]] auto n = ::write(quit_pipe[1], "q", 1);
            errno = saved;
        }
    }

} // namespace

void catch_quit_signals()
{
    if (quit_pipe[0] < 0 && ::pipe2(quit_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        quit_pipe[0] = quit_pipe[1] = -1;
    struct sigaction action { };
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool quit_signalled()
{
    return quit_requested.load();
}

int quit_signal_fd()
{
    return quit_pipe[0];
}

void end_within(std::chrono::milliseconds bound)
{
    if (loop_ended.exchange(true))
        return;
    std::thread([bound] {
        std::this_thread::sleep_for(bound);
        end_now("threads still waiting on the network");
    }).detach();
}

void end_now(std::string_view why)
{
    // Straight to the descriptor: the loggers may be going down on another thread.
    std::string line = "Torvane quit without waiting for its " + std::string(why) + "\n";
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(0);
}

} // namespace tarvo_ui
