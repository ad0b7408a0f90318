/*
 * Builds the input's element tree on each render, a text box inside a field inside a root, with
 * listeners that reach the input through a weak handle. Focus is synced before the tree is built,
 * since that step may drop the context menu and start the caret's blink loop. Loop and render
 * share the focus and caret flags: each tick updates the caret and notifies, until it finds the
 * input gone or unfocused.
 */
#include "widget-kit/kit/text_input/render.hpp"

#include "ui/div.hpp"
#include "ui/image_element.hpp"
#include "ui/window.hpp"
#include "widget-kit/kit/text_input/actions.hpp"
#include "widget-kit/kit/text_input/element.hpp"
#include "widget-kit/kit/text_input/hit_test.hpp"
#include "widget-kit/kit/text_input/mouse.hpp"

namespace widget_kit::kit::text_input {

namespace {

    // Scales a size given for a 16-pixel rem to the window's own: 13 at a rem size of 20 gives
    // 16.25 pixels.
    ui::Length at_rem(float px_at_16, const ui::Window& w)
    {
        return ui::px(w.rem_size() * px_at_16 / 16.f);
    }

    // Holds the input weakly, so a running loop does not keep it alive. The wait comes first, so a
    // caret just shown by a focus change stays on for a full interval.
    ui::Task<void> blink_loop(ui::WeakEntity<TextInput> weak, ui::App& app)
    {
        for (;;) {
            co_await ui::timer(blink_interval);
            bool go_on = false;
            bool alive = weak.update(app, [&](TextInput& t, ui::Context<TextInput>& cx) {
                if (t.was_focused) {
                    // A non-empty selection pins the caret flag to true; with an empty one it
                    // flips.
                    t.cursor_visible
                        = t.selected_range.start != t.selected_range.end ? true : !t.cursor_visible;
                    go_on = true;
                } else {
                    // Leaves the flag on as the loop ends, so the caret is not stuck in its off
                    // phase.
                    t.cursor_visible = true;
                }
                cx.notify();
            });
            // The loop's own slot is not cleared from inside it: a finished task counts as none.
            if (!alive || !go_on)
                co_return;
        }
    }

} // namespace

void sync_focus_and_cursor_blink(TextInput& t, ui::Window& window, ui::Context<TextInput>& cx)
{
    bool focused = window.is_focused(t.focus_handle);
    // Acts on a change only: setting the caret flag on each render would undo the blink, whose
    // ticks themselves ask for renders.
    if (focused != t.was_focused) {
        t.was_focused = focused;
        t.cursor_visible = true;
        if (!focused) {
            t.blink_task.reset();
            t.context_menu.reset();
        }
    }
    // Renders repeat while the input is focused, so a loop is spawned only when none is running;
    // otherwise each tick's render would replace it.
    if (focused && (!t.blink_task || t.blink_task->ready()))
        t.blink_task = cx.spawn(
            [](ui::WeakEntity<TextInput> w, ui::App& a) { return blink_loop(std::move(w), a); });
}

ui::AnyElement TextInput::render(ui::Window& window, ui::Context<TextInput>& cx)
{
    install_text_input_hit_testing();
    sync_focus_and_cursor_blink(*this, window, cx);
    bool focused = window.is_focused(focus_handle);
    // Wide mode lets long lines run past the field's width, so it is off when soft wrap bounds
    // them.
    bool wide = multiline && horizontal_scroll && !soft_wrap;
    float frame_pad = frameless ? 0.f : 8.f;
    // The vertical padding setting counts only for a framed multi-line input; others get 0.
    float v_pad = multiline && !frameless ? vertical_padding.value_or(8.f) : 0.f;
    float lh = line_height_override.value_or(window.line_height());
    auto entity = cx.entity();
    auto weak = cx.weak_entity();
    ui::EntityId id = cx.entity_id();

    // With a leading icon the frame padding moves to the icon's box, and the text keeps a 6-pixel
    // gap instead; the inset is added either way.
    auto text_box = ui::div()
                        .pl(ui::px((leading_icon ? 6.f : frame_pad) + text_inset))
                        .pr(ui::px(frame_pad))
                        .pt(ui::px(v_pad))
                        .pb(ui::px(v_pad))
                        .child(TextElement(entity));
    if (wide)
        std::move(text_box).flex_shrink_0().min_w(ui::pct(1));
    else
        std::move(text_box).w(ui::pct(1)).min_w(ui::px(0)).overflow_hidden();

    // The entity id keeps the fields of two inputs from sharing an element id.
    ui::Div field = ui::div()
                        .id(ui::ElementId("text_input_field", id, ""))
                        .flex()
                        .flex_row()
                        .track_focus(focus_handle)
                        .key_context(kKeyContext)
                        .cursor(ui::CursorStyle::IBeam)
                        .text_size(at_rem(13, window));
    if (line_height_override)
        std::move(field).line_height(ui::px(*line_height_override));
    if (wide)
        std::move(field).min_w(ui::pct(1));
    else
        std::move(field).w(ui::pct(1)).min_w(ui::px(0));
    if (!multiline && !frameless)
        std::move(field).h(at_rem(30, window));
    // A minimum, so the field can still grow: 3 rows of 20 pixels with 8 of padding above and
    // below give 76.
    if (multiline && rows > 0)
        std::move(field).min_h(ui::px(2 * v_pad + float(rows) * lh));
    if (multiline)
        std::move(field).items_start();
    else
        std::move(field).items_center();
    if (!frameless) {
        ui::Hsla border_c = ui::to_hsla(focused ? style.border_focused : style.border);
        ui::Hsla hover_c = ui::to_hsla(style.border_hover());
        ui::Hsla focus_c = ui::to_hsla(style.border_focused);
        std::move(field)
            .bg(ui::to_hsla(style.background))
            .border(1)
            .rounded(style.radius())
            .border_color(border_c)
            .focus([focus_c](ui::Style& s) { s.border_color(focus_c); });
        // Left out while focused, so hovering cannot replace the focus border colour.
        if (!focused)
            std::move(field).hover([hover_c](ui::Style& s) { s.border_color(hover_c); });
    }
    field = attach_action_handlers(std::move(field), weak);
    std::move(field)
        .on_mouse_down(ui::MouseButton::Left,
            [weak](const ui::MouseDownEvent& e, ui::Window& w, ui::App& app) {
                weak.update(app,
                    [&](TextInput& t, ui::Context<TextInput>& c) { on_mouse_down(t, e, w, c); });
            })
        .on_mouse_up(ui::MouseButton::Left,
            [weak](const ui::MouseUpEvent&, ui::Window&, ui::App& app) {
                weak.update(app, [&](TextInput& t, ui::Context<TextInput>&) { on_mouse_up(t); });
            })
        .on_mouse_up_out(ui::MouseButton::Left,
            [weak](const ui::MouseUpEvent&, ui::Window&, ui::App& app) {
                // A drag may end outside the field; without this listener the selecting flag would
                // stay set and later moves would go on selecting.
                weak.update(app, [&](TextInput& t, ui::Context<TextInput>&) { on_mouse_up(t); });
            })
        .on_mouse_move([weak](const ui::MouseMoveEvent& e, ui::Window&, ui::App& app) {
            weak.update(app,
                [&](TextInput& t, ui::Context<TextInput>& c) { on_mouse_move(t, e.position, c); });
        })
        .on_mouse_down(ui::MouseButton::Right,
            [weak](const ui::MouseDownEvent& e, ui::Window& w, ui::App& app) {
                weak.update(app, [&](TextInput& t, ui::Context<TextInput>& c) {
                    on_mouse_down_right(t, e, w, c);
                });
            });
    if (leading_icon) {
        float icon = window.rem_size() * 14.f / 16.f;
        std::move(field).child(
            ui::div()
                .flex_none()
                .pl(ui::px(frame_pad))
                .child(ui::svg().path(*leading_icon).size(ui::px(icon)).text_color(style.muted())));
    }
    std::move(field).child(std::move(text_box));

    auto root = ui::div()
                    .id(ui::ElementId("text_input_root", id, focused ? "focused" : "blurred"))
                    .flex()
                    .flex_col();
    if (wide)
        std::move(root).min_w(ui::pct(1)).items_start();
    else
        std::move(root).w(ui::pct(1)).min_w(ui::px(0));
    std::move(root).child(std::move(field));
    // The menu is a child of the root, not the field, so it takes no part in the field's row
    // layout.
    if (context_menu) {
        auto& scale = cx.app().default_global<AppUiScale>();
        if (auto menu = render_context_menu(scale.percent, cx))
            std::move(root).child(std::move(*menu));
    }
    return ui::into_element(std::move(root));
}

} // namespace widget_kit::kit::text_input
