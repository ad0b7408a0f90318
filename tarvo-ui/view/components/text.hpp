#pragma once

// Display-only building blocks: captions, icons, field labels, page headings, code blocks,
// bounded notices, badge tiles, OS tiles and terminal theme swatches.
// Threading: UI thread only; each call builds a fresh element.

#include "tarvo-core/model/database.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "ui/div.hpp"
#include "ui/image_element.hpp"

#include <string>
#include <string_view>

namespace tarvo_ui::view::components {

inline constexpr const char* MONO_FAMILY = "IBM Plex Mono";

/// A line of small secondary text (11.5).
ui::Div caption(const Look& look, std::string_view text);
/// A tinted SVG icon, a square of `size` that neither grows nor shrinks.
ui::Svg icon(const Look& look, std::string_view path, ui::Hsla color, float size);
inline ui::Svg icon(
    const Look& look, std::string_view path, const widget_kit::theme::Color& color, float size)
{
    return icon(look, path, col(color), size);
}
/// The small label above a form field (10.5, weight 600, placeholder colour).
ui::Div field_label(const Look& look, std::string_view text);
/// A page's title (18, 600) above its subtitle (12.5).
ui::Div page_heading(const Look& look, std::string_view title, std::string_view subtitle);
/// Monospace text in a framed box; the text wraps.
ui::Div code_block(
    const Look& look, std::string text, ui::Hsla text_color, ui::Hsla background, ui::Hsla border);
/// The most characters of a notice a page shows: a message that quotes outside text (a
/// server's error, a file's value) is cut there with its length said.
inline constexpr std::size_t NOTICE_CHARS = 240;
/// The text as a notice shows it: itself when short, else its first NOTICE_CHARS characters on
/// one line and "… (204,800 characters)".
std::string notice_text(std::string_view text);
/// A notice of `size` text on at most two lines (what does not fit is hidden), so that no
/// message grows over the controls around it; the text is `notice_text` of `text`.
ui::Div notice_lines(const Look& look, std::string_view text, float size);
/// A square badge of side `side`; the colours are "#rrggbb" texts.
ui::Div tile(const Look& look, std::string_view text, std::string_view text_color,
    std::string_view background, std::string_view border, float side);
ui::Div os_tile(const Look& look, const tarvo_state::terminal_themes::OsTile& tile, float side);
/// The tile of a database engine: its catalogue badge on its colour (a faint fill and border of
/// the same colour), `side` long.
ui::Div engine_tile(const Look& look, tarvo_core::model::DbEngine engine, float side);
/// A small pill with the label in upper case on `colour` ("#rrggbb").
ui::Div tint_badge(const Look& look, std::string_view colour, std::string_view label);
/// A small preview of a terminal colour theme.
ui::Div theme_swatch(const Look& look, const tarvo_state::terminal_themes::TerminalTheme& preset);

} // namespace tarvo_ui::view::components
