#pragma once

// The drain task: takes each core event off the queue in order and hands it to the main views.
// A prompt goes to exactly one window: the front-most one that holds its session (an SSH tab,
// a forwarding session or an SFTP session), else the front window. Every other event goes to
// every window, front to back. One event, one update.
// Threading: UI thread; the task runs on the foreground executor.

#include "tarvo-ui/core_bridge.hpp"
#include "tarvo-ui/windows/registry.hpp"
#include "ui/task.hpp"

#include <chrono>

namespace tarvo_ui::windows {

/// What the drain needs of a main view, as free functions found by argument-dependent lookup:
/// holds_prompt_session(view, session) and apply_core_event(view, event, window, cx).
template <class V>
concept EventView = requires(V& v, const V& cv, CoreEvent e, ui::Window& w, ui::Context<V>& cx,
    const tarvo_core::model::SessionId& id)
{
    {
        holds_prompt_session(cv, id)
        } -> std::convertible_to<bool>;
    apply_core_event(v, std::move(e), w, cx);
};

template <EventView V> void deliver_core_event(ui::App& app, CoreEvent event)
{
    app.update([&](ui::App& a) {
        if (auto session = prompt_session(event)) {
            auto all = views<V>(a, std::nullopt);
            std::optional<Pair<V>> target;
            for (auto& pair : all)
                if (holds_prompt_session(pair.second.read(a), *session)) {
                    target = pair;
                    break;
                }
            if (!target)
                target = front<V>(a);
            if (!target)
                return;
            update<V>(a, *target, [&](V& v, ui::Window& w, ui::Context<V>& cx) {
                apply_core_event(v, std::move(event), w, cx);
            });
            return;
        }
        // Each window gets a copy; the last one takes the event itself (a terminal's output
        // is not copied when one window is open).
        auto all = views<V>(a, std::nullopt);
        for (std::size_t i = 0; i < all.size(); ++i)
            update<V>(a, all[i], [&](V& v, ui::Window& w, ui::Context<V>& cx) {
                apply_core_event(
                    v, i + 1 == all.size() ? std::move(event) : CoreEvent(event), w, cx);
            });
    });
}

/// How long the drain delivers queued events before it lets the window draw and take input.
inline constexpr std::chrono::milliseconds drain_slice { 8 };

/// Spawns and detaches the drain task over the receiving side of a vault's event queue. While
/// events keep coming (a flood of terminal output) it yields to the event loop every slice, so
/// that the windows stay responsive.
template <EventView V> void drain_core_events(CoreEventReceiver receiver, ui::App& app)
{
    auto task = [](CoreEventReceiver& rx, ui::App& a) -> ui::Task<void> {
        while (auto event = co_await rx.recv()) {
            auto slice_start = std::chrono::steady_clock::now();
            deliver_core_event<V>(a, std::move(*event));
            while (auto more = rx.try_recv()) {
                if (std::chrono::steady_clock::now() - slice_start >= drain_slice) {
                    co_await ui::timer(ui::Duration::zero());
                    slice_start = std::chrono::steady_clock::now();
                }
                deliver_core_event<V>(a, std::move(*more));
            }
        }
    };
    ui::spawn_on(app.dispatcher(), task, std::move(receiver), std::ref(app)).detach();
}

} // namespace tarvo_ui::windows
