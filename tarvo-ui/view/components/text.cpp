/*
 * Turns texts, colours and a Look into display elements that take no input. Lengths go through the
 * look's zoom while the borders stay at 1, and each text is copied or moved into its element, so a
 * caller's string_view need only last for the call. The two catalogue tiles work out their colours
 * and end in the one general tile; the bounded notice likewise gets its text from the shortening
 * function. Nothing is kept between calls.
 */
#include "tarvo-ui/view/components/text.hpp"

#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-ui/theme/window_theme.hpp"

#include <cctype>

namespace tarvo_ui::view::components {

namespace {
    ui::Hsla hex(std::string_view text)
    {
        // The inner name is qualified because a plain `hex` here would find this very function and
        // recurse without end.
        return col(tarvo_ui::theme::hex(text));
    }
} // namespace

ui::Div caption(const Look& look, std::string_view text)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .text_size(sz(11.5F))
        .text_color(col(theme.foreground.secondary))
        .child(std::string(text));
}

std::string notice_text(std::string_view text)
{
    // The size counts bytes: 240 bytes hold at most 240 characters, so such a text passes
    // unchanged. Text with multi-byte characters can go to `excerpt` with fewer than 240 of them.
    if (text.size() <= NOTICE_CHARS)
        return std::string(text);
    return tarvo_base::text::excerpt(text, NOTICE_CHARS);
}

ui::Div notice_lines(const Look& look, std::string_view text, float size)
{
    // At size 12 the cap is 12 * 1.3 * 2 = 31.2 before zoom. `min_w(0)` lets the notice become
    // narrower than its text inside a flex row, so that it wraps instead of pushing its
    // neighbours.
    const auto& sz = look.sz;
    // Two lines at the text's line height (1.3 of its size): a third line is not begun.
    return ui::div()
        .min_w(0)
        .max_h(sz(size * 1.3F * 2.0F))
        .overflow_hidden()
        .text_size(sz(size))
        .child(notice_text(text));
}

ui::Svg icon(const Look& look, std::string_view path, ui::Hsla color, float size)
{
    const auto& sz = look.sz;
    return ui::svg()
        .path(std::string(path))
        .size(sz(size))
        .text_color(color)
        .flex_none()
        .flex_basis(ui::Length());
}

ui::Div field_label(const Look& look, std::string_view text)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .text_size(sz(10.5F))
        .font_weight(600)
        .text_color(col(theme.foreground.placeholder))
        .child(std::string(text));
}

ui::Div page_heading(const Look& look, std::string_view title, std::string_view subtitle)
{
    const auto& [theme, sz] = look;
    return ui::div()
        .flex()
        .flex_col()
        .gap(sz(4))
        .child(ui::div()
                   .text_size(sz(18))
                   .font_weight(600)
                   .text_color(col(theme.foreground.emphasis))
                   .child(std::string(title)))
        .child(ui::div()
                   .text_size(sz(12.5F))
                   .text_color(col(theme.foreground.secondary))
                   .child(std::string(subtitle)));
}

ui::Div code_block(
    const Look& look, std::string text, ui::Hsla text_color, ui::Hsla background, ui::Hsla border)
{
    const auto& sz = look.sz;
    // At 100 % a single line makes the box 41 high: 19 of line height, 20 of padding and 2 of
    // border.
    return ui::div()
        .px(sz(12))
        .py(sz(10))
        .rounded(sz(7))
        .bg(background)
        .border(1)
        .border_color(border)
        .font_family(MONO_FAMILY)
        .text_size(sz(12))
        .line_height(ui::px(sz(19)))
        .text_color(text_color)
        .child(std::move(text));
}

ui::Div tile(const Look& look, std::string_view text, std::string_view text_color,
    std::string_view background, std::string_view border, float side)
{
    // Radius and text follow the side, so a tile keeps its proportions at each size: a side of 30
    // gives a radius of 8.1 and text of 12. A badge too long for the side is not wrapped, so
    // callers keep it to a few characters.
    const auto& sz = look.sz;
    return ui::div()
        .flex()
        .items_center()
        .justify_center()
        .flex_none()
        .size(sz(side))
        .rounded(sz(0.27F * side))
        .bg(hex(background))
        .border(1)
        .border_color(hex(border))
        .font_family(MONO_FAMILY)
        .text_size(sz(0.4F * side))
        .font_weight(600)
        .whitespace_nowrap()
        .text_color(hex(text_color))
        .child(std::string(text));
}

ui::Div os_tile(const Look& look, const tarvo_state::terminal_themes::OsTile& t, float side)
{
    return tile(look, t.badge, t.text_color, t.fill, t.border, side);
}

ui::Div engine_tile(const Look& look, tarvo_core::model::DbEngine engine, float side)
{
    const auto& row = tarvo_state::databases::engine(engine);
    // A std::string so that two alpha digits can be appended: 1c is 28/255, about 11 %, for the
    // fill, and 4d is 77/255, about 30 %, for the border. This needs the catalogue colour in the
    // six-digit form. The joined strings last until `tile` returns, which has converted them by
    // then.
    const std::string colour = row.color;
    return tile(look, row.badge, colour, colour + "1c", colour + "4d", side);
}

ui::Div tint_badge(const Look& look, std::string_view colour, std::string_view label)
{
    // The label is near-black in light and dark themes alike, so `colour` must be light enough to
    // read it on.
    const auto& sz = look.sz;
    const std::string upper = tarvo_base::text::ascii_upper(label);
    return ui::div()
        .flex()
        .flex_none()
        .items_center()
        .h(sz(18))
        .px(sz(7))
        .rounded(sz(4))
        .text_size(sz(10.5F))
        .font_weight(600)
        .text_color(hex("#0d0f12"))
        .bg(hex(colour))
        .child(std::move(upper));
}

ui::Div theme_swatch(const Look& look, const tarvo_state::terminal_themes::TerminalTheme& preset)
{
    const auto& sz = look.sz;
    // The bars stand for words of terminal text. With their gaps the rows are 20 and 19 wide,
    // which fits the 26 left between the paddings; a wider bar has to keep within that.
    auto bar = [&sz](float width, std::string_view colour) {
        return ui::div().w(sz(width)).h(sz(3)).rounded_full().bg(hex(colour));
    };
    // Fill, bars and border come from the preset, its own `light` flag choosing the border; `look`
    // gives only the zoom, so a swatch looks the same under either interface theme.
    return ui::div()
        .flex()
        .flex_col()
        .flex_none()
        .w(sz(34))
        .h(sz(24))
        .p(sz(4))
        .gap(sz(3))
        .rounded(sz(5))
        .bg(hex(preset.background))
        .border(1)
        .border_color(hex(preset.light ? "#c8d0d8" : "#2a3540"))
        .child(ui::div()
                   .flex()
                   .flex_row()
                   .gap(sz(2))
                   .child(bar(10, preset.green))
                   .child(bar(8, preset.blue)))
        .child(ui::div()
                   .flex()
                   .flex_row()
                   .gap(sz(2))
                   .child(bar(6, preset.foreground))
                   .child(bar(5, preset.magenta))
                   .child(bar(4, preset.yellow)));
}

} // namespace tarvo_ui::view::components
