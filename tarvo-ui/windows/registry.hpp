#pragma once

// The registry of open main windows and the ways to reach them: the windows front to back
// with their main views, the main view of one window, a deferred pass over every other
// window, the clean-up after a window closed, the front window that requests go to, and the
// merge of every other window into one. Written over the main view type V so that it is the
// same code for the application's view and for the views of tests.
// Threading: UI thread only, inside application updates.

#include "tarvo-ui/windows/platform.hpp"
#include "ui/context.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tarvo_ui::windows {

template <class V> struct Registry {
    struct Entry {
        WindowHandle window;
        ui::WeakEntity<V> view;
    };
    std::vector<Entry> entries; // in the order the windows opened
};

template <class V> using Pair = std::pair<WindowHandle, ui::Entity<V>>;

/// The registered main windows front to back, for code that does not know the view type.
struct MainWindowList {
    std::vector<WindowHandle> (*list)(ui::App& app) = nullptr;
};
std::vector<WindowHandle> main_windows(ui::App& app);

template <class V>
std::vector<std::pair<WindowHandle, ui::Entity<V>>> views(
    ui::App& app, std::optional<WindowHandle> except);

template <class V>
void register_window(ui::App& app, WindowHandle window, const ui::Entity<V>& view)
{
    app.default_global<Registry<V>>().entries.push_back({ window, view.downgrade() });
    if (!app.try_global<MainWindowList>())
        app.set_global(MainWindowList { [](ui::App& a) {
            std::vector<WindowHandle> out;
            for (auto& pair : views<V>(a, std::nullopt))
                out.push_back(pair.first);
            return out;
        } });
}

/// Every registered main window whose view still exists, except `except`, front to back by
/// the platform's window stack; windows missing from the stack come last in opening order.
template <class V> std::vector<Pair<V>> views(ui::App& app, std::optional<WindowHandle> except)
{
    std::vector<Pair<V>> out;
    auto* registry = app.try_global<Registry<V>>();
    if (!registry)
        return out;
    for (const auto& e : registry->entries) {
        if (except && e.window == *except)
            continue;
        if (auto v = e.view.upgrade())
            out.emplace_back(e.window, std::move(*v));
    }
    if (out.size() < 2)
        return out;
    auto stack = platform(app).window_stack();
    auto position = [&](WindowHandle w) {
        auto it = std::find(stack.begin(), stack.end(), w);
        return it == stack.end() ? stack.size() : std::size_t(it - stack.begin());
    };
    std::stable_sort(out.begin(), out.end(),
        [&](const auto& a, const auto& b) { return position(a.first) < position(b.first); });
    return out;
}

template <class V> std::optional<Pair<V>> window_of(ui::App& app, WindowHandle window)
{
    for (auto& pair : views<V>(app, std::nullopt))
        if (pair.first == window)
            return pair;
    return std::nullopt;
}

/// Runs f(V&, ui::Window&, Context<V>&) inside an update of that window; nothing when the
/// window can no longer be updated (closed, or its view gone).
template <class V, class F> auto update(ui::App& app, const Pair<V>& target, F&& f)
{
    using R = std::invoke_result_t<F&, V&, ui::Window&, ui::Context<V>&>;
    HostWindow* host = platform(app).find(target.first);
    if constexpr (std::is_void_v<R>) {
        if (!host || !app.is_alive(target.second.id()))
            return false;
        target.second.update(app, [&](V& v, ui::Context<V>& cx) { f(v, host->window(), cx); });
        return true;
    } else {
        if (!host || !app.is_alive(target.second.id()))
            return std::optional<R>();
        return std::optional<R>(target.second.update(
            app, [&](V& v, ui::Context<V>& cx) { return f(v, host->window(), cx); }));
    }
}

/// The registered window whose frame pipeline is `window`.
template <class V> std::optional<WindowHandle> handle_of(ui::App& app, const ui::Window& window)
{
    for (auto& pair : views<V>(app, std::nullopt))
        if (auto* host = platform(app).find(pair.first); host && &host->window() == &window)
            return pair.first;
    return std::nullopt;
}

/// At the end of the current update, runs f(V&, ui::Window&, Context<V>&) in every other main
/// window, front to back. Nothing with fewer than two registered windows.
template <class V, class F> void broadcast(ui::App& app, WindowHandle except, F f)
{
    auto* registry = app.try_global<Registry<V>>();
    if (!registry || registry->entries.size() < 2)
        return;
    app.defer([except, f = std::move(f)](ui::App& a) mutable {
        for (auto& pair : views<V>(a, except))
            update<V>(a, pair, f);
    });
}

/// The window that requests go to: the active main window, else the front-most one.
template <class V> std::optional<Pair<V>> front(ui::App& app)
{
    auto all = views<V>(app, std::nullopt);
    if (all.empty())
        return std::nullopt;
    if (auto active = platform(app).active_window())
        for (auto& pair : all)
            if (pair.first == *active)
                return pair;
    return all.front();
}

/// A view type whose window may keep the saved workspaces, through free functions found by
/// argument-dependent lookup: keeps_workspaces(v), set_keeps_workspaces(v) and
/// persist_workspaces(v, cx).
template <class V>
concept KeepsWorkspaces = requires(V& v, const V& cv, ui::Context<V>& cx)
{
    {
        keeps_workspaces(cv)
        } -> std::convertible_to<bool>;
    set_keeps_workspaces(v);
    persist_workspaces(v, cx);
};

/// After a window closed: forget it, then (at the end of the update) hand the keeping of the
/// workspaces to the front-most remaining window when no remaining window keeps them.
template <KeepsWorkspaces V> void closed(ui::App& app, WindowHandle window)
{
    auto* registry = app.try_global<Registry<V>>();
    if (!registry)
        return;
    std::erase_if(registry->entries, [&](const auto& e) { return e.window == window; });
    app.defer([](ui::App& a) {
        auto all = views<V>(a, std::nullopt);
        for (auto& [w, view] : all)
            if (keeps_workspaces(view.read(a)))
                return;
        if (all.empty())
            return;
        update<V>(a, all.front(), [](V& v, ui::Window&, ui::Context<V>& cx) {
            set_keeps_workspaces(v);
            persist_workspaces(v, cx);
        });
    });
}

/// Moves everything of every other main window into `self` and closes them; `self` then keeps
/// the workspaces. `self` is being updated by the caller, so the others are reached each in an
/// update of its own. A view without hand_over and adopt only has the others closed.
template <KeepsWorkspaces V> void absorb_others(V& self, ui::Context<V>& cx, WindowHandle own)
{
    ui::App& app = cx;
    for (auto& pair : views<V>(app, own)) {
        if (auto* host = platform(app).find(pair.first))
            host->remove();
        if constexpr (requires(V & v, ui::Context<V> & c) { self.adopt(v.hand_over(c), c); }) {
            auto moved = update<V>(
                app, pair, [](V& v, ui::Window&, ui::Context<V>& vcx) { return v.hand_over(vcx); });
            if (moved)
                self.adopt(std::move(*moved), cx);
        }
    }
    set_keeps_workspaces(self);
}

} // namespace tarvo_ui::windows
