#pragma once

// The launch requests that arrive after start-up: taken off the launch channel on the UI
// thread one at a time, in arrival order, each in an update of its own. A link request goes to
// the link answerer; every other request goes to the front window, which is opened first when
// the application has none.
// Threading: the loop and the delivery run on the UI thread; the channel is fed from any thread.

#include "tarvo-ui/launch.hpp"
#include "tarvo-ui/windows/presence.hpp"
#include "tarvo-ui/windows/registry.hpp"

#include <atomic>
#include <memory>

namespace tarvo_ui::windows {

/// Opens the main window for a launch (open_main_window); set by the UI entry.
struct MainWindowOpener {
    void (*open)(ui::App& app, const Launch& launch) = nullptr;
};

/// Answers one link request on the UI thread and puts its reply into `reply`. Until the link
/// answerer is installed, the request is refused with a plain reply.
struct LinkAnswerer {
    void (*handle)(ui::App& app, tarvo_link::protocol::Request request, ReplySender reply,
        const Launch& launch)
        = nullptr;
};
void answer_link(ui::App& app, LaunchRequest::Link link, const Launch& launch);

/// What delivery needs of a main view.
template <class V>
concept RequestView = requires(V& v, LaunchRequest r, ui::Window& w, ui::Context<V>& cx)
{
    v.handle_launch_request(std::move(r), w, cx);
};

/// Hands a show, open or connect request to the front window, opening the main window first
/// when the application has no window at all.
template <RequestView V> void deliver(ui::App& app, LaunchRequest request, const Launch& launch)
{
    if (auto target = front<V>(app)) {
        update<V>(app, *target, [&](V& v, ui::Window& w, ui::Context<V>& cx) {
            v.handle_launch_request(std::move(request), w, cx);
        });
        return;
    }
    if (platform(app).window_count() == 0) {
        Launch copy { std::move(request), launch.data_dir, std::nullopt, launch.sender,
            launch.background };
        if (auto* opener = app.try_global<MainWindowOpener>(); opener && opener->open)
            opener->open(app, copy);
    }
    platform(app).activate_app();
}

/// Handles one request from the channel in an update of its own.
template <RequestView V>
void serve_launch_request(ui::App& app, LaunchRequest request, const Launch& launch)
{
    app.update([&](ui::App& a) {
        if (auto* link = std::get_if<LaunchRequest::Link>(&request.value))
            answer_link(a, std::move(*link), launch);
        else
            deliver<V>(a, std::move(request), launch);
    });
}

/// The running loop, kept as a global for the life of the process.
struct LaunchLoop {
    struct State {
        Launch launch;
        std::atomic<bool> posted { false };
    };
    std::shared_ptr<State> state;
};

/// Starts the loop: the requests queued so far are served at once, later ones as they come.
/// It holds its own copy of the launch (and so a sender): it lasts for the life of the process.
template <RequestView V> void start_launch_loop(ui::App& app, const Launch& launch)
{
    if (!launch.receiver)
        return;
    auto state = std::make_shared<LaunchLoop::State>();
    state->launch = Launch { launch.request, launch.data_dir, launch.receiver, launch.sender,
        launch.background };
    ui::App* a = &app;
    auto drain = [a](const std::shared_ptr<LaunchLoop::State>& s) {
        s->posted = false;
        while (auto request = s->launch.receiver->try_recv())
            serve_launch_request<V>(*a, std::move(*request), s->launch);
    };
    std::weak_ptr<ui::Dispatcher> dispatcher = app.dispatcher_ptr();
    std::weak_ptr<LaunchLoop::State> weak = state;
    state->launch.receiver->set_on_send([dispatcher, weak, drain] {
        auto s = weak.lock();
        auto d = dispatcher.lock();
        if (!s || !d || s->posted.exchange(true))
            return;
        d->post([weak, drain] {
            if (auto live = weak.lock())
                drain(live);
        });
    });
    state->posted = true;
    app.dispatcher().post([weak, drain] {
        if (auto live = weak.lock())
            drain(live);
    });
    app.set_global(LaunchLoop { state });
}

/// Stops waking the UI for new requests (at quit, before the UI thread's executor goes).
void stop_launch_loop(ui::App& app);

} // namespace tarvo_ui::windows
