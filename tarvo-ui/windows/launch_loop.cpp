/*
 * Routes a link request to the installed answerer, or replies with an error so that the sender
 * still gets an answer, and takes the wake-up callback off the launch channel at quit.
 */
#include "tarvo-ui/windows/launch_loop.hpp"

namespace tarvo_ui::windows {

void answer_link(ui::App& app, LaunchRequest::Link link, const Launch& launch)
{
    if (auto* answerer = app.try_global<LinkAnswerer>(); answerer && answerer->handle) {
        answerer->handle(app, std::move(link.request), std::move(link.reply), launch);
        return;
    }
    (void)link.reply.try_send(tarvo_link::protocol::Reply::error(
        "Torvane cannot answer the sibling app yet.", tarvo_link::protocol::ErrorKind::other));
}

void stop_launch_loop(ui::App& app)
{
    // Without a started loop there is nothing to detach: start_launch_loop returns early when the
    // launch has no receiver.
    if (auto* loop = app.try_global<LaunchLoop>();
        loop && loop->state && loop->state->launch.receiver)
        loop->state->launch.receiver->set_on_send(nullptr);
}

} // namespace tarvo_ui::windows
