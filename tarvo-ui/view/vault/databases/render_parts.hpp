#pragma once

// The small pieces the Databases page's builders share: click handlers over the page's actions,
// colours, text lines, the engine badge, square buttons, section headings, the tile grid, the
// measured width, the empty card, the search field and the on/off switch.
// Threading: UI thread only.

#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/vault/databases/render.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault::databases::parts {

using components::stop_press;
components::ClickHandler on(Action action);
template <class T> components::ClickHandler on(const With<T>& action, T value)
{
    return [action, value](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        if (action)
            action(app, value);
    };
}

ui::Hsla hex(std::string_view text);
ui::Hsla with_alpha(ui::Hsla c, float a);
ui::Div mono_text(const Look& look, std::string_view text, float size, ui::Hsla color);
/// One line of text cut with an ellipsis where it does not fit.
ui::Div line(const Look& look, std::string_view text, float size, ui::Hsla color);
/// The engine's square badge: its letters in its colour on a faint fill of that colour.
ui::Div engine_badge(const Look& look, DbEngine engine, float side);
ui::Div square_button(const Look& look, std::string id, std::string_view icon, bool active,
    float icon_size, Action action);
ui::Div swatch(const Look& look, float side, float radius, ui::Hsla fill);
/// The line above a section: fold chevron, colour swatch, title, count and a rule.
ui::Div section_heading(const Look& look, std::string_view color, std::string_view title,
    std::size_t count, std::optional<bool> folded);
/// Tiles in equal columns: 3 before the first measurement, else as many 240-wide tiles as
/// fit; the last line is padded so its tiles keep the column width.
ui::Div tile_grid(const Look& look, std::vector<ui::Div> tiles, float width);
/// Writes the laid-out width of its child into the cell and redraws when it moved.
ui::Div measured(const std::shared_ptr<float>& cell, ui::Div child);
ui::Div empty_card(const Look& look, std::string_view title, std::string_view text);
ui::Div search_field(const Look& look, const ui::Entity<TextInput>* input, std::string_view count,
    std::string_view badge);
/// The 30 by 18 on/off switch; the row it sits in takes the click.
ui::Div switch_look(const Look& look, bool on_state);
/// A setting turned on and off by a click anywhere on its row (a tab stop): its title over a
/// caption, `line_gap` apart, and the switch at the end.
ui::Div switch_row(const Look& look, std::string id, std::string_view title,
    std::string_view caption, float line_gap, bool on_state, Action toggle);

} // namespace tarvo_ui::view::vault::databases::parts
