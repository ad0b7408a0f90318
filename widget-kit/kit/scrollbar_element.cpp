// The scrollbar as an element: prepaint (driver queries, geometry, hit area) and paint (state,
// markers, thumb, cursor and the window mouse listeners of the frame).

#include "ui/canvas.hpp"
#include "ui/div.hpp"
#include "ui/window.hpp"
#include "widget-kit/kit/scrollbar.hpp"

namespace widget_kit::kit {

namespace {

    // Carries the geometry from prepaint to paint. Without a state the hitbox stays as
    // constructed, and paint returns before using it.
    struct Prepainted {
        std::optional<ScrollbarPrepaintState> state;
        ui::Hitbox hitbox;
    };

    using StateRef = std::shared_ptr<ScrollbarInteractionState>;

    ui::Hsla hsla(Color c)
    {
        return ui::to_hsla(c);
    }

} // namespace

ui::AnyElement Scrollbar::render(const AppTheme& theme) const
{
    // The callbacks run after this call, so they hold their own copy of the configuration, which
    // also shares ownership of the driver.
    const Scrollbar config = *this;
    auto prepaint = [config](ui::Bounds b, ui::Window& w, ui::App&) {
        Prepainted p;
        p.state = scrollbar_prepaint(b, config.axis, *config.driver);
        // Things beneath stop counting as hovered; the wheel still reaches them.
        if (p.state)
            p.hitbox = w.insert_hitbox(b, ui::HitboxBehavior::BlockMouseExceptScroll);
        return p;
    };
    auto paint = [config, theme](ui::Bounds, Prepainted& pre, ui::Window& w, ui::App& app) {
        StateRef& slot = w.with_element_state<StateRef>("scrollbar_interaction");
        if (!slot)
            slot = std::make_shared<ScrollbarInteractionState>();
        // The listeners below keep this shared pointer, so they change the same state that later
        // frames read.
        StateRef state = slot;
        // Compared before the early return, so that a bar which stops being scrollable is recorded
        // as well.
        if (state->scrollable != pre.state.has_value()) {
            state->scrollable = pre.state.has_value();
            w.refresh();
        }
        if (!pre.state)
            return;
        const ScrollbarPrepaintState frame = *pre.state;
        for (const auto& q : scrollbar_marker_quads(frame, config.axis, config.markers, theme))
            w.paint_quad({ q.rect, {}, hsla(q.color), {}, {} });

        const bool hovered = w.is_hovered(pre.hitbox);
        const bool dragging = state->drag_offset.has_value();
        bool draw_thumb = true;
        // Checked before update_auto_hide, so the frame in which the hide falls due is already
        // drawn without the thumb. The cast relies on hide_task holding a ui::Instant, the type
        // stored below.
        if (!config.always_visible) {
            // The pending hide is a deadline; the window repaints when it is due.
            if (auto deadline = std::static_pointer_cast<ui::Instant>(state->hide_task);
                deadline && app.now() >= *deadline)
                if (on_hide_timer(*state))
                    w.refresh();
            auto decision = update_auto_hide(*state, frame.offset, hovered);
            // Storing the deadline stops later paints from asking again. The deadline is looked at
            // only while painting, so a repaint is requested for that time. If a scroll at 400 ms
            // moves a deadline from 1000 to 1400 ms, a repaint at 1000 hides nothing.
            if (decision.start_hide_task) {
                const auto delay = std::chrono::milliseconds(scrollbar_metrics::hide_delay_ms);
                state->hide_task = std::make_shared<ui::Instant>(app.now() + delay);
                w.refresh_after(delay);
            }
            draw_thumb = decision.draw_thumb;
        }
        if (draw_thumb)
            w.paint_quad({ frame.thumb, ui::Corners::all(scrollbar_metrics::thumb_radius),
                hsla(thumb_color(theme, hovered, dragging)), {}, {} });
        w.set_cursor_style(ui::CursorStyle::Arrow, pre.hitbox);

        // During a drag the listeners act in the capture phase, ahead of the elements that handle
        // events while bubbling. The phase is fixed per paint, and the phase test in each listener
        // keeps it from acting twice on one event.
        const auto phase = dragging ? ui::DispatchPhase::Capture : ui::DispatchPhase::Bubble;
        w.on_mouse_event<ui::MouseDownEvent>(
            [config, frame, state, phase](
                const ui::MouseDownEvent& e, ui::DispatchPhase ph, ui::Window& win, ui::App& a) {
                if (ph != phase)
                    return;
                if (!scrollbar_press(
                        frame, config, *state, e.position, e.button == ui::MouseButton::Left)
                         .handled)
                    return;
                // The claim is made only for a handled press. The refresh then registers the
                // listeners again, in the capture phase if a drag has begun.
                set_claimed(a);
                win.refresh();
                a.stop_propagation();
            });
        w.on_mouse_event<ui::MouseMoveEvent>(
            [config, frame, state, phase](
                const ui::MouseMoveEvent& e, ui::DispatchPhase ph, ui::Window& win, ui::App& a) {
                if (ph != phase)
                    return;
                // The button is read from the move event itself, so a move without the left button
                // leaves the scroll position alone.
                if (!scrollbar_move(frame, config, *state, e.position,
                        e.pressed_button == ui::MouseButton::Left)
                         .handled)
                    return;
                win.refresh();
                a.stop_propagation();
            });
        w.on_mouse_event<ui::MouseUpEvent>([config, state, phase](const ui::MouseUpEvent& e,
                                               ui::DispatchPhase ph, ui::Window& win, ui::App& a) {
            if (ph != phase)
                return;
            if (!scrollbar_release(config, *state, e.button == ui::MouseButton::Left).handled)
                return;
            // The repaint takes the thumb out of its pressed colour and lets the auto-hide delay
            // start.
            win.refresh();
            a.stop_propagation();
        });
    };
    // One thickness serves both directions: the width of a vertical bar and the height of a
    // horizontal one.
    const auto thickness = ui::px(scrollbar_metrics::vertical_container_width);
    auto container = axis == Axis::Vertical
        ? ui::div().id(id).absolute().top(ui::px(0)).right(ui::px(0)).bottom(ui::px(0)).w(thickness)
        : ui::div().id(id).absolute().left(ui::px(0)).right(ui::px(0)).bottom(ui::px(0)).h(
            thickness);
    return ui::into_element(
        std::move(container).child(ui::into_element(ui::canvas(prepaint, paint).size_full())));
}

} // namespace widget_kit::kit
