// The Devices dialogs' frame, their shared pieces and the vault list.

#include "tarvo-ui/view/vault/devices/render.hpp"

#include "tarvo-ui/theme/window_theme.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::devices {

using components::col;

// ----- the frame -----

ui::AnyElement render_frame(const Look& look, Parts parts)
{
    const auto& [t, px] = look;
    ui::Hsla scrim = ui::rgb(0x0D0F12);
    // Two thirds opaque, so the window behind still shows through dimly.
    scrim.a = 2.0F / 3.0F;
    // The header does not shrink (`flex_none`), so a tall body cannot squeeze the title. The step
    // caption follows the title on the same line and has its own id.
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(px(10))
                      .h(px(52))
                      .flex_none()
                      .px(px(20))
                      .border_b(1)
                      .border_color(col(t.stroke.default_))
                      .child(ui::div()
                                 .text_size(px(15))
                                 .font_weight(600)
                                 .text_color(col(t.foreground.emphasis))
                                 .child(std::move(parts.title)))
                      .child(ui::div()
                                 .id("devices_step")
                                 .text_size(px(12))
                                 .text_color(col(t.foreground.placeholder))
                                 .child(std::move(parts.step)));
    // The footer is built before the panel because the buttons are moved out of `parts`. Each part
    // is moved once, so `parts` is spent after this function.
    auto footer = components::dialog_footer(look,
        { .buttons = std::move(parts.buttons), .place = components::FooterPlace::WideDialog });
    // Only the width is set; the height follows from header, body and footer. Clipping the
    // overflow keeps the square corners of the children inside the rounded border.
    auto panel = ui::div()
                     .id("devices_dialog")
                     .w(px(parts.width))
                     .flex()
                     .flex_col()
                     .rounded(px(14))
                     .bg(col(t.surface.panel))
                     .border(1)
                     .border_color(col(t.stroke.control))
                     .shadow(components::large_shadow())
                     .overflow_hidden()
                     .on_mouse_down(ui::MouseButton::Left, stop_press)
                     .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                         app.stop_propagation();
                     })
                     .child(std::move(header))
                     .child(std::move(parts.body))
                     .child(std::move(footer));
    // A click on the backdrop does nothing: a stray click must not throw away typed passwords.
    return ui::into_element(ui::div()
                                .id("devices_scrim")
                                .absolute()
                                .inset(0)
                                .flex()
                                .items_center()
                                .justify_center()
                                .bg(scrim)
                                .on_click([](const ui::ClickEvent&, ui::Window&, ui::App&) {})
                                .child(std::move(panel)));
}

// ----- shared pieces -----

ui::Div vault_box(const Look& look, std::string id)
{
    const auto& [t, px] = look;
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_col()
        .rounded(px(10))
        .border(1)
        .border_color(col(t.stroke.default_));
}

// The caller shapes `body`. To push the figures to the right end it must take the free width
// itself, as the name in `render_choices` does with `flex_1`; the dot and the figures keep their
// own size.
ui::Div vault_row(const Look& look, std::string_view id, std::size_t i, bool selected, ui::Hsla dot,
    ui::AnyElement body, std::string meta, Action flip)
{
    const auto& [t, px] = look;
    // The id pairs the list's name with the row index, and the checkbox adds "_check" to the name,
    // so the two stay distinct within one row. `flip` is copied for both handlers, because the row
    // and its checkbox each call it.
    auto row = ui::div()
                   .id(ui::ElementId(std::string(id), static_cast<std::int64_t>(i)))
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(px(12))
                   .h(px(48))
                   .px(px(14))
                   .cursor_pointer()
                   .on_click(click(flip))
                   .child(components::checkbox(look,
                       ui::ElementId(fmt::format("{}_check", id), static_cast<std::int64_t>(i)),
                       selected,
                       [flip](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                           // The checkbox flips the vault itself and then stops the click. If the
                           // click went on to the row, the row would flip the vault a second time
                           // and the tick would end up where it began.
                           flip(app);
                           app.stop_propagation();
                       }).hover([accent = col(t.accent.solid)](ui::Style& s) {
                       s.border_color(accent);
                   }))
                   .child(ui::div().w(px(9)).h(px(9)).flex_none().rounded(px(3)).bg(dot))
                   .child(std::move(body))
                   .child(ui::div()
                              .flex_none()
                              .font_family(components::MONO_FAMILY)
                              .text_size(px(12))
                              .text_color(col(t.foreground.secondary))
                              .child(std::move(meta)));
    // Draws the rule on the lower of two neighbours: three rows get two rules, above rows 1 and 2.
    if (i > 0)
        row = std::move(row).border_t(1).border_color(col(t.stroke.default_));
    return row;
}

// Maps a tone to the theme's foreground colour, so that status dots follow the theme in use.
ui::Hsla tone_colour(const Look& look, Tone tone)
{
    const auto& t = look.theme;
    switch (tone) {
    case Tone::Success:
        return col(t.status.success.foreground);
    case Tone::Warning:
        return col(t.status.warning.foreground);
    case Tone::Danger:
        return col(t.status.danger.foreground);
    case Tone::Info:
        return col(t.status.info.foreground);
    case Tone::Secondary:
        return col(t.foreground.secondary);
    }
    // Reached only by a value outside the listed tones; it falls back to the quiet secondary
    // colour. The switch has no default, which lets a compiler warn when a new tone is added
    // without a case.
    return col(t.foreground.secondary);
}

ui::Div file_card(const Look& look, std::string name, std::string subtitle,
    std::optional<ui::AnyElement> trailing, ui::Hsla border)
{
    const auto& [t, px] = look;
    // One colour for two uses: the card's background and the letters on the badge, which therefore
    // look cut out of the accent block.
    const auto fill = col(t.surface.input);
    // The text column takes the free width, and its minimum width of 0 lets it become narrower
    // than the name. Without that a long file name would widen the card instead of being
    // truncated. The caller picks the border colour.
    auto card = ui::div()
                    .id("devices_file_card")
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(px(14))
                    .p(px(14))
                    .rounded(px(10))
                    .bg(fill)
                    .border(1)
                    .border_color(border)
                    .child(ui::div()
                               .w(px(42))
                               .h(px(50))
                               .flex_none()
                               .rounded(px(6))
                               .bg(col(t.accent.solid))
                               .flex()
                               .flex_col()
                               .justify_end()
                               .items_center()
                               .pb(px(6))
                               .child(ui::div()
                                          .font_family(components::MONO_FAMILY)
                                          .text_size(px(9))
                                          .font_weight(600)
                                          .text_color(fill)
                                          .child("TVV")))
                    .child(ui::div()
                               .flex()
                               .flex_col()
                               .flex_1()
                               .min_w(0)
                               .gap(px(3))
                               .child(ui::div()
                                          .id("devices_file_name")
                                          .font_family(components::MONO_FAMILY)
                                          .text_size(px(14))
                                          .text_color(col(t.foreground.emphasis))
                                          .truncate()
                                          .child(std::move(name)))
                               .child(ui::div()
                                          .id("devices_file_subtitle")
                                          .text_size(px(12))
                                          .text_color(col(t.foreground.secondary))
                                          .child(std::move(subtitle))));
    // Added last, after the column that takes the free width, so it sits at the right end. Without
    // a trailing element the column runs to the card's padding.
    if (trailing)
        card = std::move(card).child(std::move(*trailing));
    return card;
}

// The danger colour is set on the wrapper, while `notice_lines` lays out the message at size 12.5.
ui::Div error_line(const Look& look, std::string message)
{
    const auto& [t, px] = look;
    return ui::div()
        .id("devices_error")
        .text_color(col(t.status.danger.foreground))
        .child(components::notice_lines(look, message, 12.5F));
}

// The same text size as `error_line` but in the secondary colour, for a remark that is no error.
ui::Div note(const Look& look, std::string text)
{
    const auto& [t, px] = look;
    return ui::div()
        .id("devices_note")
        .text_size(px(12.5F))
        .text_color(col(t.foreground.secondary))
        .child(std::move(text));
}

// `trailing` is taken by value because its elements are moved into the rows; a caller has to build
// new ones for each drawing.
ui::Div status_rows(const Look& look, const std::vector<tarvo_state::devices_page::StatusRow>& rows,
    std::vector<std::optional<ui::AnyElement>> trailing)
{
    const auto& [t, px] = look;
    auto box = ui::div()
                   .id("devices_status")
                   .flex()
                   .flex_col()
                   .rounded(px(10))
                   .border(1)
                   .border_color(col(t.stroke.default_));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        // A minimum height with padding above and below, not a fixed height, so a row can grow
        // when its detail needs more room.
        auto row = ui::div()
                       .id(ui::ElementId("devices_status_row", static_cast<std::int64_t>(i)))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(px(12))
                       .min_h(px(46))
                       .py(px(8))
                       .px(px(14))
                       .child(ui::div().w(px(8)).h(px(8)).flex_none().rounded_full().bg(
                           tone_colour(look, r.tone)))
                       .child(ui::div()
                                  .flex()
                                  .flex_col()
                                  .flex_1()
                                  .min_w(0)
                                  .gap(px(2))
                                  .child(ui::div()
                                             .text_size(px(13.5F))
                                             .text_color(col(t.foreground.primary))
                                             .child(r.title))
                                  .child(ui::div()
                                             .text_size(px(12))
                                             .text_color(col(t.foreground.secondary))
                                             .child(r.detail)));
        if (i > 0)
            row = std::move(row).border_t(1).border_color(col(t.stroke.default_));
        // `trailing` may be shorter than `rows` or have gaps. For three rows, a list of {none,
        // button} puts the button on row 1 and leaves rows 0 and 2 without one.
        if (i < trailing.size() && trailing[i])
            row = std::move(row).child(std::move(*trailing[i]));
        box = std::move(box).child(std::move(row));
    }
    return box;
}

// Keeps no state: `on` decides the look, and a click only runs the action. The switch moves once
// the caller has changed its value and draws again.
ui::Div toggle_box(const Look& look, std::string id, bool on, Action action)
{
    const auto& [t, px] = look;
    const auto tints = tarvo_ui::theme::tints(t);
    // The knob is placed by alignment alone: at the start when off, at the end when on. The
    // padding of 2 leaves 30 of the 34 across, so the 14-wide knob shifts by 16, and in height 18
    // less 4 fits it exactly.
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_row()
        .items_center()
        .w(px(34))
        .h(px(18))
        .p(px(2))
        .flex_none()
        .rounded_full()
        .cursor_pointer()
        .bg(on ? col(tints.toggle_fill) : col(t.stroke.control))
        .when(on, [](ui::Div x) { return std::move(x).justify_end(); })
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(click(std::move(action)))
        .child(ui::div().w(px(14)).h(px(14)).rounded_full().bg(
            on ? col(tints.toggle_knob) : col(t.foreground.secondary)));
}

// `primary` picks only the kind of button; the availability is left at its default.
components::FooterButton footer_action(
    std::string id, std::string label, bool primary, Action action)
{
    return { .id = std::move(id),
        .label = std::move(label),
        .kind
        = primary ? components::FooterButtonKind::Primary : components::FooterButtonKind::Secondary,
        .on_click = click(std::move(action)) };
}

// Has neither an id nor a click handler, so there is no action behind it to run.
components::FooterButton footer_inert(std::string label)
{
    return { .label = std::move(label), .availability = components::Availability::Disabled };
}

// ----- the vault list -----

ui::Div render_choices(const Look& look, const std::vector<ChoiceData>& choices,
    const std::function<void(ui::App&, std::size_t)>& toggle)
{
    const auto& [t, px] = look;
    // Rows and password blocks are added to this one box in the order of `choices`, so the index
    // given to `toggle` is the position in that list.
    auto box = vault_box(look, "device_vaults");
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto& c = choices[i];
        // Holds its own copy of `toggle` and the index, since the click comes after this function
        // has returned. The test is needed because calling an empty `std::function` throws.
        Action flip = [toggle, i](ui::App& app) {
            if (toggle)
                toggle(app, i);
        };
        // Takes the free width and may shrink to 0, so a long name is truncated and the figures at
        // the end stay visible.
        auto name = ui::div()
                        .flex_1()
                        .min_w(0)
                        .text_size(px(13.5F))
                        .text_color(col(t.foreground.primary))
                        .truncate()
                        .child(c.name);
        // The dot's colour is worked out from the name alone, so it does not depend on the row's
        // position or on whether the vault is open. A vault without a summary shows "Locked" in
        // place of its figures.
        auto row = vault_row(look, "device_vault", i, c.selected,
            col(tarvo_ui::theme::hex(tarvo_state::devices_page::dot_colour(c.name))),
            ui::into_element(std::move(name)), c.meta ? *c.meta : std::string("Locked"), flip);
        box = std::move(box).child(std::move(row));
        // The field shows only while it is of use: the vault is chosen, has no summary yet and
        // comes with an input. Unticking the vault hides the field together with its error.
        if (c.selected && !c.meta && c.password) {
            auto block = ui::div().flex().flex_col().flex_1().gap(px(4)).child(
                components::input_frame(look, *c.password)
                    .id(fmt::format("device_vault_password_{}", i)));
            // The message goes in the same column as the field, directly under it, so with several
            // locked vaults it is clear which password it is about.
            if (c.error)
                block = std::move(block).child(ui::div()
                                                   .text_size(px(12))
                                                   .text_color(col(t.status.danger.foreground))
                                                   .child(*c.error));
            // Added to the box after the row, not inside it, so a click on the field does not
            // reach the row's handler and flip the vault. It has no rule above it and is set in by
            // 44 against the row's 14, which makes it read as part of the row above.
            box = std::move(box).child(ui::div()
                                           .flex()
                                           .flex_row()
                                           .items_center()
                                           .gap(px(10))
                                           .pl(px(44))
                                           .pr(px(14))
                                           .pb(px(10))
                                           .child(std::move(block)));
        }
    }
    return box;
}

} // namespace tarvo_ui::view::vault::devices
