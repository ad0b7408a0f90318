/*
 * Builds the small parts the inspector's forms are put together from: header, footer, cards,
 * framed rows, switch and buttons. Each function takes the look (theme colours and a size scale)
 * and returns a new element, so no state is kept between frames. What is on, enabled or listed
 * comes from the arguments, and clicks go to the handler passed in. Larger parts reuse smaller
 * ones: the header holds an icon button, a toggle row holds the switch, and the used-by card
 * starts from the plain card.
 */
#include "tarvo-state/keychain/keychain.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/vault/keychain/render.hpp"

namespace tarvo_ui::view::vault::keychain {

using components::col;

// The button keeps its 30 square when the header gets narrow, because it may not shrink.
ui::Div header_icon_button(
    const Look& look, std::string id, std::string_view icon, ClickHandler on_click)
{
    // `sz` scales design sizes, while the icon takes its plain 15 along with the look. The hover
    // colour is worked out now and captured by value, since the callback runs after this
    // function's locals are gone.
    const auto& [t, sz] = look;
    return ui::div()
        .id(std::move(id))
        .tab_stop()
        .size(sz(30))
        .flex_none()
        .flex()
        .items_center()
        .justify_center()
        .rounded(sz(8))
        .cursor_pointer()
        .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
        .focus(components::focus_ring(t))
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(std::move(on_click))
        .child(components::icon(look, icon, t.foreground.secondary, 15));
}

// The title takes the free width and, with its minimum at zero, is cut short instead of pushing
// the buttons out. Buttons a caller appends land to the right of the collapse button.
ui::Div inspector_header(const Look& look, std::string_view title, ClickHandler on_collapse)
{
    const auto& [t, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(6))
        .h(sz(44))
        .px(sz(14))
        .border_b(1)
        .border_color(col(t.stroke.default_))
        .child(ui::div()
                   .flex_1()
                   .min_w(0)
                   .truncate()
                   .text_size(sz(13.5F))
                   .font_weight(600)
                   .text_color(col(t.foreground.emphasis))
                   .child(std::string(title)))
        .child(header_icon_button(look, "collapse_keychain_inspector", "icons/chevrons_right.svg",
            std::move(on_collapse)));
}

ui::Div inspector_footer(const Look& look, std::string_view label, ClickHandler on_click)
{
    // Must be read before the handler is moved into the button below. The initializers run in
    // order, so testing `on_click` at `availability` would look at a moved-from handler.
    const bool enabled = static_cast<bool>(on_click);
    return components::dialog_footer(look,
        { .buttons = { { .id = "inspector_cta",
              .label = std::string(label),
              .kind = components::FooterButtonKind::Primary,
              .on_click = std::move(on_click),
              .availability = enabled ? components::Availability::Enabled
                                      : components::Availability::Disabled } },
            .place = components::FooterPlace::Inspector });
}

// Sets the 14 padding and the 12 gap between cards, so the cards need no outer margins of their
// own.
ui::Div inspector_body(std::string id, const Look& look)
{
    const auto& sz = look.sz;
    return components::scroll_column(std::move(id)).flex().flex_col().p(sz(14)).gap(sz(12));
}

// Not allowed to shrink: in a body shorter than its content the cards keep their height and the
// column scrolls. Callers may override the spacing, as used_by_card does.
ui::Div inspector_card(const Look& look)
{
    const auto& [t, sz] = look;
    return ui::div()
        .flex()
        .flex_col()
        .flex_none()
        .p(sz(14))
        .gap(sz(8))
        .rounded(sz(10))
        .border(1)
        .border_color(col(t.stroke.default_));
}

// The font is set on the frame because the input arrives as a finished element that can no longer
// be styled here.
ui::Div mono_frame(const Look& look, ui::AnyElement input)
{
    const auto& [t, sz] = look;
    return ui::div()
        .pt(sz(6))
        .pb(sz(6))
        .px(sz(10))
        .rounded(sz(8))
        .bg(col(t.surface.input))
        .border(1)
        .border_color(col(t.stroke.control))
        .font_family(components::MONO_FAMILY)
        .text_size(sz(11.5F))
        .child(std::move(input));
}

// Icon, accent and label all come from the same `kind`, so they cannot disagree. The accent
// colours the icon only; the label keeps the primary text colour.
ui::Div type_row(const Look& look, const tarvo_state::keys::KeyKind& kind)
{
    const auto& [t, sz] = look;
    auto accent = theme::hex(tarvo_state::keychain::kind_accent(kind));
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(sz(8))
        .h(sz(32))
        .px(sz(10))
        .rounded(sz(8))
        .bg(col(t.surface.input))
        .border(1)
        .border_color(col(t.stroke.control))
        .child(components::icon(look, tarvo_state::keychain::kind_icon(kind), accent, 13))
        .child(ui::div()
                   .font_family(components::MONO_FAMILY)
                   .text_size(sz(12))
                   .text_color(col(t.foreground.primary))
                   .child(tarvo_state::keys::kind_label(kind)));
}

// Draws the state it is given and does not flip itself: the handler has to change the state and
// cause a redraw. The 34 by 18 track less 2 of padding on each side leaves 30 by 14, so the 14
// knob fills the height and has 16 to travel.
ui::Div switch_track(const Look& look, std::string id, bool on, ClickHandler on_toggle)
{
    const auto& [t, sz] = look;
    auto tints = theme::tints(t);
    auto track = ui::div()
                     .id(std::move(id))
                     .tab_stop()
                     .w(sz(34))
                     .h(sz(18))
                     .p(sz(2))
                     .flex_none()
                     .flex()
                     .flex_row()
                     .items_center()
                     .rounded_full()
                     .cursor_pointer()
                     .bg(on ? col(t.accent.solid) : col(tints.toggle_fill))
                     .focus(components::focus_ring(t))
                     .on_mouse_down(ui::MouseButton::Left, stop_press)
                     .on_click(std::move(on_toggle));
    // Moves the knob to the right end; without it the row's default start alignment puts it at the
    // left, the off position.
    if (on)
        track.justify_end();
    return std::move(track).child(ui::div().size(sz(14)).rounded_full().bg(
        on ? col(t.accent.on_solid) : col(tints.toggle_knob)));
}

// Only the switch carries the id and the handler, so a click on the label or caption does not
// toggle. The text column takes the free width, which keeps the switch at the right edge.
ui::Div toggle_row(const Look& look, std::string id, std::string_view label,
    std::string_view caption, bool on, ClickHandler on_toggle)
{
    const auto& [t, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(sz(10))
        .py(sz(6))
        .child(ui::div()
                   .flex_1()
                   .min_w(0)
                   .flex()
                   .flex_col()
                   .gap(sz(2))
                   .child(ui::div()
                              .text_size(sz(13))
                              .text_color(col(t.foreground.primary))
                              .child(std::string(label)))
                   .child(components::caption(look, caption)))
        .child(switch_track(look, std::move(id), on, std::move(on_toggle)));
}

// The width follows the label plus 12 of padding on each side. There is no disabled look, unlike
// inspector_footer, so an empty handler would still draw a button that seems active.
ui::Div small_button(
    const Look& look, std::string id, std::string_view label, ClickHandler on_click)
{
    const auto& [t, sz] = look;
    auto tints = theme::tints(t);
    return ui::div()
        .id(std::move(id))
        .tab_stop()
        .flex()
        .flex_none()
        .items_center()
        .justify_center()
        .h(sz(30))
        .px(sz(12))
        .rounded(sz(8))
        .border(1)
        .border_color(col(t.stroke.control))
        .bg(col(tints.card_fill))
        .text_size(sz(12.5F))
        .font_weight(500)
        .text_color(col(t.foreground.primary))
        .cursor_pointer()
        .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
        .focus(components::focus_ring(t))
        .on_mouse_down(ui::MouseButton::Left, stop_press)
        .on_click(std::move(on_click))
        .child(std::string(label));
}

// The label's box grows to fill the row, and that pushes the trailing element to the right end;
// without one, the label has the row to itself.
ui::Div label_row(const Look& look, std::string_view label, std::optional<ui::AnyElement> trailing)
{
    auto row = ui::div()
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(look.sz(8))
                   .child(ui::div().flex_1().min_w(0).child(components::field_label(look, label)));
    if (trailing)
        row.child(std::move(*trailing));
    return row;
}

// Takes the rows by value because it moves their handlers and texts into the elements.
ui::Div used_by_card(const Look& look, std::vector<UsedByRow> rows, std::string_view empty_text)
{
    const auto& [t, sz] = look;
    // The gap of 4 replaces the card's usual 8 to keep the hosts close together. The count comes
    // from the rows, so three hosts read "USED BY · 3" and none reads "USED BY · 0" above the
    // empty caption.
    auto card = inspector_card(look).gap(sz(4)).child(
        components::field_label(look, "USED BY \u00B7 " + std::to_string(rows.size())));
    if (rows.empty())
        return std::move(card).child(components::caption(look, empty_text));
    // The index goes into the element id so that rows sharing the "used_by" name stay distinct,
    // even when two hosts have the same name and address.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A mutable reference, since the handler and both strings are moved out below; the row
        // must not be read after that.
        auto& r = rows[i];
        card.child(
            ui::div()
                .id(ui::ElementId { "used_by", static_cast<std::int64_t>(i) })
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(8))
                .h(sz(32))
                .px(sz(8))
                .rounded(sz(7))
                .cursor_pointer()
                .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                .on_click(std::move(r.on_click))
                .child(components::icon(look, "icons/server.svg", t.foreground.secondary, 13))
                .child(ui::div()
                           .flex_1()
                           .min_w(0)
                           .truncate()
                           .text_size(sz(12.5F))
                           .text_color(col(t.foreground.primary))
                           .child(std::move(r.name)))
                .child(ui::div()
                           .font_family(components::MONO_FAMILY)
                           .text_size(sz(10.5F))
                           .text_color(col(t.foreground.secondary))
                           .child(std::move(r.user_at_address))));
    }
    return card;
}

// The colour is set on the wrapper, around the lines notice_lines lays out at size 11.5.
ui::Div danger_text(const Look& look, std::string_view text)
{
    const auto& [t, sz] = look;
    return ui::div()
        .text_color(col(t.status.danger.foreground))
        .child(components::notice_lines(look, text, 11.5F));
}

} // namespace tarvo_ui::view::vault::keychain
