#include "tarvo-ui/run.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo_ui {

namespace {

    std::atomic<bool> quit_requested { false };
    // Both ends of the pipe the handler writes a byte into; it stays open for the process.
    int quit_pipe[2] = { -1, -1 };

    extern "C" void on_quit_signal(int)
    {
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

} // namespace tarvo_ui
