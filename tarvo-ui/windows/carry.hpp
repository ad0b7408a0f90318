#pragma once

// Moving a tab, a workspace or a group between windows while it is dragged out of a tab
// strip. The window where the drag started keeps the carry state and receives every pointer
// event; each movement moves the item live into the strip of the window under the pointer and
// back out, and the release leaves it there, closing the window it came from once empty.
// Threading: UI thread only; every step is deferred to the end of the update that handled the
// pointer event and touches each window in its own update.

#include "tarvo-state/workspaces/workspaces.hpp"
#include "tarvo-ui/windows/registry.hpp"

#include <span>
#include <variant>

namespace tarvo_ui::windows {

using StripItem = tarvo_state::workspaces::StripItem;

/// One carried item: the window that holds it when it is in no other window's strip, and the
/// window whose strip holds it now.
struct Carry {
    StripItem item;
    WindowHandle source;
    std::optional<WindowHandle> over;
};

/// The carry state of the drag window's main view.
struct CarryIdle { };
struct CarryWaiting { };
using CarryState = std::variant<CarryIdle, CarryWaiting, Carry>;

/// A main window's screen geometry for hit testing; `strip` is its title strip's height.
struct WindowFrame {
    float x = 0, y = 0, width = 0, height = 0, strip = 0;
};

/// The height of the title strip at a zoom percentage: 44 px scaled.
inline float strip_height(std::uint32_t zoom_percent)
{
    return 44.0F * float(zoom_percent) / 100.0F;
}
/// The drag ghost's x for a pointer at `x` in the target window.
inline float ghost_x(float x, std::uint32_t zoom_percent)
{
    return x - 40.0F * float(zoom_percent) / 100.0F;
}

/// The frame (front to back) whose strip band, widened by 28 px above and below, holds the
/// pointer; the body of a window in front hides the windows behind it.
std::optional<std::size_t> carry_target(std::span<const WindowFrame> frames, ui::Point pointer);

/// Whether a pointer relative to a target window is still within its strip's band: 56 px above
/// and below the strip, across the window's width.
bool within_strip_band(ui::Point relative, float width, std::uint32_t zoom_percent);

/// What the carry needs of a main view, as free functions found by argument-dependent lookup:
///   CarryState& carry_state(V&);
///   std::optional<M> release_item(V&, const StripItem&, Context<V>&);
///   void adopt(V&, M, ui::Window&, Context<V>&);
///   M hand_over(V&, Context<V>&);
///   bool has_tabs(const V&);
///   bool remote_drag_move(V&, ui::Window&, Context<V>&, float x, float y);
///   void set_remote_drag(V&, const StripItem&, float ghost_x);
///   bool clear_remote_drag(V&);  (true when there was one)
///   void focus_active_tab(V&, ui::Window&, Context<V>&);
///   std::uint32_t zoom_percent(const V&);
template <class V>
concept CarryView = KeepsWorkspaces<V> && requires(
    V& v, const V& cv, ui::Window& w, ui::Context<V>& cx, const StripItem& item)
{
    {
        carry_state(v)
        } -> std::same_as<CarryState&>;
    release_item(v, item, cx);
    adopt(v, *release_item(v, item, cx), w, cx);
    adopt(v, hand_over(v, cx), w, cx);
    {
        has_tabs(cv)
        } -> std::convertible_to<bool>;
    {
        remote_drag_move(v, w, cx, 0.0F, 0.0F)
        } -> std::convertible_to<bool>;
    set_remote_drag(v, item, 0.0F);
    {
        clear_remote_drag(v)
        } -> std::convertible_to<bool>;
    focus_active_tab(v, w, cx);
    {
        zoom_percent(cv)
        } -> std::convertible_to<std::uint32_t>;
};

/// Runs f(CarryState&) on the carry state of that window's main view inside its update.
template <CarryView V, class F> void update_carry(ui::App& app, WindowHandle window, F f)
{
    if (auto pair = window_of<V>(app, window))
        update<V>(app, *pair, [&](V& v, ui::Window&, ui::Context<V>&) { f(carry_state(v)); });
}

/// Every main window except `except` on the display `display` (both unknown counts as equal),
/// front to back, with its frame.
template <CarryView V>
std::vector<std::pair<Pair<V>, WindowFrame>> frames(
    ui::App& app, WindowHandle except, const std::optional<std::string>& display)
{
    std::vector<std::pair<Pair<V>, WindowFrame>> out;
    for (auto& pair : views<V>(app, except)) {
        HostWindow* host = platform(app).find(pair.first);
        if (!host)
            continue;
        auto d = host->display();
        std::optional<std::string> id = d ? std::optional<std::string>(d->id) : std::nullopt;
        if (id != display)
            continue;
        auto b = host->screen_bounds();
        auto zoom = zoom_percent(pair.second.read(app));
        out.push_back(
            { pair, { b.origin.x, b.origin.y, b.size.width, b.size.height, strip_height(zoom) } });
    }
    return out;
}

/// One pointer movement (screen coordinates) while the drag window carries an item.
template <CarryView V> void carry_moved(ui::App& app, WindowHandle drag_window, ui::Point pointer)
{
    auto drag = window_of<V>(app, drag_window);
    if (!drag)
        return;
    auto current
        = update<V>(app, *drag, [](V& v, ui::Window&, ui::Context<V>&) -> std::optional<Carry> {
              if (auto* c = std::get_if<Carry>(&carry_state(v)))
                  return *c;
              return std::nullopt;
          });
    if (!current || !*current)
        return;
    Carry carry = **current;

    if (!carry.over) {
        HostWindow* host = platform(app).find(drag_window);
        std::optional<std::string> display;
        if (host)
            if (auto d = host->display())
                display = d->id;
        auto candidates = frames<V>(app, carry.source, display);
        std::vector<WindowFrame> geometry;
        for (auto& [pair, frame] : candidates)
            geometry.push_back(frame);
        auto hit = carry_target(geometry, pointer);
        if (!hit)
            return;
        auto& [target, frame] = candidates[*hit];
        ui::Point rel { pointer.x - frame.x, pointer.y - frame.y };
        auto source = window_of<V>(app, carry.source);
        if (!source)
            return;
        auto taken = update<V>(app, *source,
            [&](V& v, ui::Window&, ui::Context<V>& cx) { return release_item(v, carry.item, cx); });
        if (!taken || !*taken)
            return;
        update<V>(app, target, [&](V& v, ui::Window& w, ui::Context<V>& cx) {
            adopt(v, std::move(**taken), w, cx);
            set_remote_drag(v, carry.item, ghost_x(rel.x, zoom_percent(v)));
            remote_drag_move(v, w, cx, rel.x, rel.y);
        });
        WindowHandle over = target.first;
        update_carry<V>(app, drag_window, [&](CarryState& s) {
            if (auto* c = std::get_if<Carry>(&s))
                c->over = over;
        });
        return;
    }

    auto target = window_of<V>(app, *carry.over);
    HostWindow* target_host = target ? platform(app).find(target->first) : nullptr;
    if (!target || !target_host) {
        // The window that showed the item closed with it: later moves look for another one.
        update_carry<V>(app, drag_window, [](CarryState& s) {
            if (auto* c = std::get_if<Carry>(&s))
                c->over.reset();
        });
        return;
    }
    auto origin = target_host->screen_bounds().origin;
    ui::Point rel { pointer.x - origin.x, pointer.y - origin.y };
    auto still_over = update<V>(app, *target, [&](V& v, ui::Window& w, ui::Context<V>& cx) {
        return remote_drag_move(v, w, cx, rel.x, rel.y);
    });
    if (!still_over || *still_over)
        return;
    auto taken = update<V>(app, *target, [&](V& v, ui::Window&, ui::Context<V>& cx) {
        clear_remote_drag(v);
        cx.notify();
        return release_item(v, carry.item, cx);
    });
    if (taken && *taken)
        if (auto source = window_of<V>(app, carry.source))
            update<V>(app, *source, [&](V& v, ui::Window& w, ui::Context<V>& cx) {
                adopt(v, std::move(**taken), w, cx);
            });
    update_carry<V>(app, drag_window, [](CarryState& s) {
        if (auto* c = std::get_if<Carry>(&s))
            c->over.reset();
    });
}

/// The end of a carry: the item stays where it is; an emptied source window that does not keep
/// the workspaces closes and hands what is left to the window the item went to.
template <CarryView V> void carry_released(ui::App& app, Carry carry)
{
    if (!carry.over)
        return;
    auto target = window_of<V>(app, *carry.over);
    if (!target)
        return;
    bool several = views<V>(app, std::nullopt).size() >= 2;
    using Moved = decltype(hand_over(std::declval<V&>(), std::declval<ui::Context<V>&>()));
    std::optional<Moved> rest;
    if (auto source = window_of<V>(app, carry.source)) {
        update<V>(app, *source, [&](V& v, ui::Window&, ui::Context<V>& cx) {
            if (several && !has_tabs(v) && !keeps_workspaces(v)) {
                if (auto* host = platform(app).find(carry.source))
                    host->remove();
                rest = hand_over(v, cx);
            }
        });
    }
    update<V>(app, *target, [&](V& v, ui::Window& w, ui::Context<V>& cx) {
        if (rest)
            adopt(v, std::move(*rest), w, cx);
        clear_remote_drag(v);
        focus_active_tab(v, w, cx);
        cx.notify();
    });
    if (auto* host = platform(app).find(target->first))
        host->activate();
    platform(app).activate_app();
}

} // namespace tarvo_ui::windows
