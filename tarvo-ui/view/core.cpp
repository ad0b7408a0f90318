/*
 * Passes the receiving end of the core's events to the application's starter, or else to a task
 * that discards them until the channel yields no more.
 */
#include "tarvo-ui/view/core.hpp"

#include "ui/task.hpp"

namespace tarvo_ui::view {

namespace {

    ui::Task<void> drop_events(ui::Receiver<CoreEvent>& rx)
    {
        while (auto event = co_await rx.recv()) { }
    }

} // namespace

void start_core_drain(ui::App& app, ui::Receiver<CoreEvent> rx)
{
    // A starter whose `start` is empty counts as none, since calling an empty std::function
    // throws.
    if (auto* starter = app.try_global<CoreDrainStarter>(); starter && starter->start) {
        starter->start(app, std::move(rx));
        return;
    }
    ui::spawn_on(app.dispatcher(), drop_events, std::move(rx)).detach();
}

} // namespace tarvo_ui::view
