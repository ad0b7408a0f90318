#pragma once

// Handlers that run a job on a page's window later: from a click, an input or a task's reply.
// A handler holds the window's weak reference (VaultWindow::weak), never the window, and does
// nothing once the window is gone. It takes the App and whatever its control hands it (a row, a
// choice, a path) and passes those on to the job after the window, so one handler fits an
// `Action` and every `With<T>` of the page's builders.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/page/page.hpp"

#include <type_traits>
#include <utility>

namespace tarvo_ui::view::vault {

/// A handler running `job(window, args...)` on the window of `ref`; nothing once it is gone.
template <class Job> auto later(VaultWindow::Ref ref, Job job)
{
    return [ref = std::move(ref), job = std::move(job)](ui::App& app, const auto&... args) {
        ref(app, [&](VaultWindow& window) { job(window, args...); });
    };
}

template <class Job> auto later(VaultWindow& w, Job job)
{
    return later(w.weak(), std::move(job));
}

/// The same for a job of a page: it is handed the page's state, `job(window, state_of(window),
/// args...)`, or the accessor itself when that is what it takes, `job(window, state_of, args...)`.
template <class State, class Job> auto later(VaultWindow& w, StateOf<State> state_of, Job job)
{
    return later(
        w.weak(), [state_of, job = std::move(job)](VaultWindow& window, const auto&... args) {
            if constexpr (std::is_invocable_v<const Job&, VaultWindow&, StateOf<State>&,
                              decltype(args)...>)
                job(window, state_of, args...);
            else
                job(window, state_of(window), args...);
        });
}

/// `job` followed by a redraw of the window it ran on, for handlers that always redraw.
template <class Job> auto redrawing(Job job)
{
    return [job = std::move(job)](VaultWindow& window,
               auto&... args) -> decltype(std::declval<const Job&>()(window, args...), void()) {
        job(window, args...);
        window.redraw();
    };
}

} // namespace tarvo_ui::view::vault
