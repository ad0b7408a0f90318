#include "tarvo-ui/run.hpp"

#include <atomic>
#include <csignal>

namespace tarvo_ui {

namespace {

    std::atomic<bool> quit_requested { false };

    extern "C" void on_quit_signal(int)
    {
        quit_requested.store(true);
    }

} // namespace

void catch_quit_signals()
{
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

} // namespace tarvo_ui
