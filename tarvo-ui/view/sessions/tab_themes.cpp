/*
 * Picks a theme for each tab and pushes its palette and caret shape into the tab's terminal view.
 * apply_tab_theme is the centre: chosen_theme_id names the theme, theme_palette turns its hex
 * strings into colours, caret_style maps the preference, and the view is redrawn only if something
 * differs. The two functions at the end repeat this for the whole window; after a font change the
 * cached text is dropped as well.
 */
#include "tarvo-ui/view/sessions/tab_themes.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "terminal/core/term.hpp"
#include "terminal/view/viewport_view.hpp"

#include <cctype>

namespace tarvo_ui::view::sessions {

namespace themes = tarvo_state::terminal_themes;
using terminal::view::TerminalThemeColors;

namespace {

    using tarvo_base::text::hex_digit;

    /// "#rgb", "#rrggbb" or "#rrggbbaa"; black for anything else.
    ui::Hsla parse_hex(std::string_view text)
    {
        // The leading "#" is optional. Three digits are doubled one by one, so "#1af" becomes
        // "11aaff"; any other length than 6 or 8 after that gives black.
        if (!text.empty() && text.front() == '#')
            text.remove_prefix(1);
        std::string full;
        if (text.size() == 3)
            for (char c : text)
                full += { c, c };
        else
            full = std::string(text);
        if (full.size() != 6 && full.size() != 8)
            return ui::black();
        // Alpha starts at 1 and is overwritten only when there is a fourth pair. Each pair is
        // scaled to 0..1: "80" gives 8 * 16 + 0 = 128, and 128 / 255 is about 0.5.
        float v[4] = { 0, 0, 0, 1 };
        for (std::size_t i = 0; i < full.size() / 2; ++i) {
            int hi = hex_digit(full[2 * i]), lo = hex_digit(full[2 * i + 1]);
            if (hi < 0 || lo < 0)
                return ui::black();
            v[i] = float(hi * 16 + lo) / 255.0f;
        }
        return ui::to_hsla(ui::Rgba { v[0], v[1], v[2], v[3] });
    }

} // namespace

std::string chosen_theme_id(const SessionTab& tab, const tarvo_state::app_state::VaultData* data,
    const std::string& default_theme)
{
    // An empty theme id counts as no choice, here and for the host, so the search goes on to the
    // next source.
    if (tab.theme && !tab.theme->empty())
        return *tab.theme;
    // Only SSH and serial tabs can take a theme from a saved host. With the vault closed data is
    // null, and the default applies to them too.
    bool host_kind = tab.kind.as<TabKind::Ssh>() || tab.kind.as<TabKind::Serial>();
    if (host_kind && data)
        if (auto host = tab.saved_host())
            for (const auto& h : data->hosts)
                if (h.id == *host && h.theme && !h.theme->empty())
                    return *h.theme;
    return default_theme;
}

TerminalThemeColors theme_palette(const themes::TerminalTheme& t, const std::string& accent)
{
    TerminalThemeColors c;
    ui::Hsla bg = parse_hex(t.background), fg = parse_hex(t.foreground), muted = parse_hex(t.muted);
    ui::Hsla red = parse_hex(t.red), green = parse_hex(t.green), yellow = parse_hex(t.yellow);
    ui::Hsla blue = parse_hex(t.blue), magenta = parse_hex(t.magenta);
    // The sixteen ANSI colours, normal ones first. The theme has no cyan, so blue fills slots 6
    // and 14, and the bright colours repeat the normal ones. Slots 0 and 15 depend on the theme: a
    // dark one uses its background and foreground there, a light one its muted colour and
    // background.
    c.ansi = { t.light ? muted : bg, red, green, yellow, blue, magenta, blue, fg, muted, red, green,
        yellow, blue, magenta, blue, t.light ? bg : fg };
    c.background = bg;
    c.foreground = fg;
    c.cursor = parse_hex(accent);
    c.selection = blue.alpha(0.32f);
    return c;
}

terminal::core::CursorStyle caret_style(tarvo_state::session::CursorShape shape)
{
    using tarvo_state::session::CursorShape;
    using Core = terminal::core::CursorShape;
    // The view blinks the caret itself: the emulator's own blinking stays off.
    switch (shape) {
    case CursorShape::block:
        return { Core::Block, false };
    case CursorShape::bar:
        return { Core::Beam, false };
    case CursorShape::underline:
        return { Core::Underline, false };
    }
    // Reached only by a value that is none of the enumerators.
    return { Core::Block, false };
}

void apply_tab_theme(SessionWindow& window, TabId id)
{
    SessionTab* tab = window.tab(id);
    if (!tab || !tab->view)
        return;
    const auto& theme = themes::theme_by_id(
        chosen_theme_id(*tab, window.vault_data(), window.default_terminal_theme()));
    TerminalThemeColors colours = theme_palette(theme, window.accent());
    const auto caret = caret_style(window.cursor_shape());
    tab->view.update(window.app(), [&](terminal::view::TerminalViewportView& v, auto& vcx) {
        // The emulator options are set on every call; only the caret can differ from those
        // every terminal is made with (terminal::core::terminal_config). A caret a program
        // chose for itself stays.
        bool caret_changed = false;
        if (v.viewport.term)
            caret_changed = v.viewport.term->lock()->set_default_cursor_style(caret);
        // The first test guards the others: a view that has no colours yet counts as different and
        // gets the palette.
        bool same = v.theme_colors && v.theme_colors->ansi == colours.ansi
            && v.theme_colors->background == colours.background
            && v.theme_colors->foreground == colours.foreground
            && v.theme_colors->cursor == colours.cursor
            && v.theme_colors->selection == colours.selection;
        if (!same) {
            v.theme_colors = colours;
            v.discard_cached_text();
        }
        if (!same || caret_changed)
            vcx.notify();
    });
}

void apply_all_tab_themes(SessionWindow& window)
{
    // The ids are collected first, so the tab list is not being walked while the views are
    // updated; each id is looked up afresh.
    std::vector<TabId> ids;
    for (const auto& t : window.tabs())
        ids.push_back(t.id);
    for (TabId id : ids)
        apply_tab_theme(window, id);
}

void apply_terminal_settings(SessionWindow& window)
{
    // Needed in addition to the theme pass, which drops cached text only when the palette changed,
    // and a font change leaves the palette as it was.
    for (auto& t : window.tabs())
        if (t.view)
            t.view.update(window.app(),
                [](terminal::view::TerminalViewportView& v, auto&) { v.discard_cached_text(); });
    apply_all_tab_themes(window);
    window.redraw();
}

} // namespace tarvo_ui::view::sessions
