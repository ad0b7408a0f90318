// The Appearance and Terminal & themes pages: the accent and background swatches, the colour
// schemes, the font, the cursor and the terminal themes, drawn from the preferences and what
// the controller listed for them.

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/settings/render.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"
#include "widget-kit/theme/font_preferences.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::settings {

namespace {

    using components::col;
    namespace sp = tarvo_state::settings_page;
    namespace tt = tarvo_state::terminal_themes;
    using tarvo_state::session::CursorShape;

    // Gives stop_press one fixed signature that the builders below can hand to on_mouse_down. It
    // deals only with the press; the choice itself is made in each element's on_click.
    void stop(const ui::MouseDownEvent& e, ui::Window& w, ui::App& app)
    {
        stop_press(e, w, app);
    }

    // ----- appearance -----

    struct Presets {
        // The four arrays run in parallel: index i is the same preset position in each, and
        // swatch_row and the label lookups rely on that. The views own no text, so the strings
        // behind the preset tables must live as long as this struct.
        std::array<std::string_view, 6> accent_dark, accent_light, background_dark,
            background_light;
    };
    const Presets& presets()
    {
        // Built once, on the first call, and shared by reference afterwards; the initialisation of
        // a local static is thread-safe.
        static const Presets p = [] {
            Presets out;
            // The bound of 6 has to equal the array size above, and both preset tables must hold
            // at least that many entries. A seventh preset would not appear until the arrays and
            // this bound grow together.
            for (std::size_t i = 0; i < 6; ++i) {
                out.accent_dark[i] = theme::accent_presets()[i].dark;
                out.accent_light[i] = theme::accent_presets()[i].light;
                out.background_dark[i] = theme::window_background_presets()[i].dark;
                out.background_light[i] = theme::window_background_presets()[i].light;
            }
            return out;
        }();
        return p;
    }

    // Turns a stored colour into a preset position, or nothing when it is not a preset. The
    // callers use the result twice, to mark the swatch and to look up the label, so the two agree.
    std::optional<std::size_t> preset_index(std::string_view stored, bool dark)
    {
        const auto& p = presets();
        // The order matters: the lists of the mode being drawn come first in each pair, accent
        // before background. In light mode that is accent_light, accent_dark, background_light,
        // background_dark. Passing both modes keeps a colour picked in dark mode among the
        // candidates after a switch to light.
        sp::PresetLists lists { dark ? p.accent_dark : p.accent_light,
            dark ? p.accent_light : p.accent_dark, dark ? p.background_dark : p.background_light,
            dark ? p.background_light : p.background_dark };
        // The stored text is lowered before the lookup, so a value such as "#AABBCC" is searched
        // for as "#aabbcc".
        return sp::swatch_index(sp::lowered(stored), lists);
    }

    // One builder for both colour rows. The prefix keeps their element ids apart, and choose
    // writes the colour to the right preference. As choose is a plain function pointer, callers
    // can pass only functions or lambdas without captures.
    ui::Div swatch_row(const Look& look, const SettingsActions& a,
        const std::array<std::string_view, 6>& colours, const char* prefix,
        std::optional<std::size_t> selected, bool round,
        void (*choose)(UiSession&, std::string_view))
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        auto row = ui::div().choice().flex().flex_row().flex_none().items_center().gap(sz(10));
        for (std::size_t i = 0; i < colours.size(); ++i) {
            // Compares an optional with an index: an empty optional equals no index, so a custom
            // colour leaves every swatch unmarked.
            const bool on = selected == i;
            // A round swatch is 24 by 24 with a radius of 12, which makes a full circle; the other
            // kind is 34 by 24 with corners of 6. The border is 2 wide in either state and only
            // its colour changes, so selecting a swatch does not shift the row.
            auto swatch
                = ui::div()
                      .id(ui::ElementId(prefix, static_cast<std::int64_t>(i)))
                      .flex()
                      .items_center()
                      .justify_center()
                      .w(sz(round ? 24 : 34))
                      .h(sz(24))
                      .rounded(sz(round ? 12 : 6))
                      .border(2)
                      .border_color(col(on ? t.foreground.emphasis : t.stroke.control))
                      .bg(col(theme::hex(colours[i])))
                      .cursor_pointer()
                      .on_mouse_down(ui::MouseButton::Left, stop)
                      .on_click(on_prefs(a, [choose, hex = std::string(colours[i])](UiSession& s) {
                          // The handler owns hex as a string, and choose receives a view of it
                          // that is valid only during the call. A setter must copy the text, as
                          // assigning it to a string preference does.
                          choose(s, hex);
                      }));
            // The mark takes the colour meant for text on the accent when the swatch is an accent,
            // and the strongest foreground when it is a window background.
            if (on)
                swatch.child(components::icon(
                    look, "icons/check.svg", round ? tints.on_accent : t.foreground.emphasis, 12));
            row.child(std::move(swatch));
        }
        return row;
    }

    // A ring of 14 with a dot of 7 centred in it when selected. It has no click handler, because
    // the whole row around it is the target.
    ui::Div selection_mark(const components::Look& look, bool on)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(14))
            .rounded_full()
            .border(1)
            .border_color(col(on ? t.accent.solid : t.stroke.control))
            .when(on, [&](ui::Div d) {
                return std::move(d).child(
                    ui::div().size(sz(7)).rounded_full().bg(col(t.accent.solid)));
            });
    }

    // Returns the shell shared by the colour schemes and the terminal themes. The caller must
    // still add the click handler and the content; without the handler the row shows a pointer but
    // does nothing.
    ui::Div choice_row(const components::Look& look, ui::ElementId id, bool selected)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(12))
            .h(sz(40))
            .px(sz(10))
            .rounded(sz(8))
            .border(1)
            .border_color(col(selected ? t.accent.solid : t.stroke.default_))
            .cursor_pointer()
            .when(selected,
                [&](ui::Div d) { return std::move(d).bg(col(t.interaction.selected_background)); })
            .when(!selected,
                [&](ui::Div d) {
                    // Only rows that are not selected get a hover fill; on a selected row it would
                    // cover the background that marks the choice.
                    return std::move(d).hover(
                        [h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); });
                })
            .on_mouse_down(ui::MouseButton::Left, stop);
    }

    // Lists the schemes of both modes together, whatever mode the window is in. The preferences
    // keep one scheme for dark and one for light, and a row writes only the slot of its own mode.
    ui::Div scheme_list(const Look& look, const UiSession& prefs, const SettingsActions& a)
    {
        const auto& [t, sz] = look;
        const bool dark = t.dark;
        // The mode comes from the theme being drawn, not from the window_theme preference, so this
        // is the slot in use even when that preference follows the system.
        const std::string& current = dark ? prefs.dark_scheme : prefs.light_scheme;
        auto list = ui::div().choice().flex().flex_col().gap(sz(4)).pt(sz(8));
        const auto& schemes = theme::color_schemes();
        for (std::size_t i = 0; i < schemes.size(); ++i) {
            const auto& scheme = schemes[i];
            // Both tests are needed: if a dark and a light scheme had the same id, the id alone
            // would mark two rows.
            const bool selected = scheme.id == current && scheme.dark == dark;
            // Each row gets a palette built from its own scheme, so the small preview shows that
            // scheme's canvas, panel and raised colours while the rest of the row keeps the
            // window's theme.
            auto own
                = theme::schemed(theme::bundle(scheme.dark, theme::SystemAppearance::Dark), scheme);
            auto preview = ui::div()
                               .flex()
                               .flex_row()
                               .flex_none()
                               .gap(sz(3))
                               .p(sz(4))
                               .rounded(sz(6))
                               .border(1)
                               .border_color(col(own.stroke.control))
                               .bg(col(own.surface.canvas))
                               .child(ui::div().size(sz(12)).bg(col(own.surface.panel)))
                               .child(ui::div().size(sz(12)).bg(col(own.surface.raised)));
            list.child(choice_row(
                look, ui::ElementId("app_scheme", static_cast<std::int64_t>(i)), selected)
                           .on_click(on_prefs(a,
                               [id = std::string(scheme.id), is_dark = scheme.dark](UiSession& s) {
                                   (is_dark ? s.dark_scheme : s.light_scheme) = id;
                                   // Picking a scheme also fixes the mode, otherwise a light
                                   // scheme chosen in a dark window would be stored without being
                                   // seen. With dark "a" and light "b" stored, picking light "c"
                                   // gives light "c" and mode "light" and leaves dark at "a". Both
                                   // words must match values offered by window_themes, or no
                                   // segment of the Theme control would be selected.
                                   s.window_theme = is_dark ? "dark" : "light";
                               }))
                           .child(std::move(preview))
                           .child(ui::div()
                                      .flex()
                                      .flex_col()
                                      .flex_1()
                                      .min_w(0)
                                      .child(ui::div()
                                                 .text_size(sz(13))
                                                 .text_color(col(t.foreground.primary))
                                                 .child(std::string(scheme.label)))
                                      .child(components::caption(look,
                                          fmt::format("{} \u00B7 {}",
                                              scheme.dark ? "Dark" : "Light", scheme.description))))
                           .child(selection_mark(look, selected)));
        }
        return list;
    }

    // ----- terminal -----

    ui::Div size_button(const Look& look, const SettingsActions& a, const char* id,
        const char* glyph, bool dimmed, bool up)
    {
        // The dimmed flag changes only the glyph's colour. The click handler stays attached, and
        // the resulting size is whatever font_size_step returns.
        const auto& [t, sz] = look;
        return ui::div()
            .id(id)
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(26))
            .rounded(sz(6))
            .border(1)
            .border_color(col(t.stroke.control))
            .text_size(sz(14))
            .text_color(col(dimmed ? t.foreground.placeholder : t.foreground.primary))
            .cursor_pointer()
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop)
            .on_click(on_prefs(a,
                [up](UiSession& s) {
                    // The step starts from the size in the session when the edit runs, so several
                    // quick clicks add up even if the page has not been drawn again between them.
                    s.terminal_font_size = sp::font_size_step(s.terminal_font_size, up);
                }))
            .child(glyph);
    }

    // The button and its menu share one column aligned to the right. The open menu is laid out
    // below the button as an ordinary child, so it makes the settings row taller instead of
    // floating over the rows beneath.
    ui::Div font_control(const Look& look, const SettingsData& d, const SettingsActions& a)
    {
        const auto& [t, sz] = look;
        auto stack = ui::div().flex().flex_col().flex_none().items_end().gap(sz(6));
        stack.child(
            ui::div()
                .id("terminal_font")
                .flex()
                .flex_row()
                .items_center()
                .justify_center()
                .gap(sz(6))
                .h(sz(30))
                .px(sz(12))
                .rounded(sz(8))
                .border(1)
                .border_color(col(t.stroke.control))
                .text_size(sz(12.5F))
                .text_color(col(t.foreground.primary))
                .cursor_pointer()
                .on_mouse_down(ui::MouseButton::Left, stop)
                .on_click(click(a.toggle_font_menu))
                .child(widget_kit::font_preferences::display_label(d.font_family) + "  \u25BE"));
        // Whether the menu is open is decided by the data; the button only asks for the toggle.
        // When closed, no option rows are built.
        if (!d.font_menu_open)
            return stack;
        // The height limit of 220 shows six rows in full: 6 times 32, five gaps of 2 and a padding
        // of 4 at each end make 210. A seventh row brings that to 244, and the list scrolls.
        auto menu = ui::div()
                        .id("terminal_font_menu")
                        .choice()
                        .flex()
                        .flex_col()
                        .w(sz(240))
                        .max_h(sz(220))
                        .overflow_y_scroll()
                        .gap(sz(2))
                        .p(sz(4))
                        .rounded(sz(8))
                        .border(1)
                        .border_color(col(t.stroke.control))
                        .bg(col(t.surface.raised));
        for (std::size_t i = 0; i < d.font_families.size(); ++i) {
            const std::string& entry = d.font_families[i];
            // The row must not shrink, or a long list would be squeezed into the menu's limited
            // height instead of scrolling. The name inside takes the free width and is truncated,
            // which leaves room for the tick.
            auto row
                = ui::div()
                      .id(ui::ElementId("terminal_font_option", static_cast<std::int64_t>(i)))
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(12))
                      .h(sz(32))
                      .px(sz(12))
                      .rounded(sz(6))
                      .text_size(sz(13))
                      .text_color(col(t.foreground.primary))
                      .cursor_pointer()
                      .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                      .on_mouse_down(ui::MouseButton::Left, stop)
                      .on_click(click<std::string>(a.font_family, entry))
                      .child(ui::div().flex_1().min_w(0).truncate().child(
                          widget_kit::font_preferences::display_label(entry)));
            // The comparison uses the stored family name and not its display label. If the chosen
            // family is not in the list, no row is ticked.
            if (entry == d.font_family)
                row.child("\u2713");
            menu.child(std::move(row));
        }
        stack.child(std::move(menu));
        return stack;
    }

    // Marks the default theme by id. An id that matches no listed theme leaves every row unmarked,
    // and the preference stays as it is until a row is clicked.
    ui::Div theme_list(const Look& look, const UiSession& prefs, const SettingsActions& a)
    {
        const auto& [t, sz] = look;
        auto list = ui::div().choice().flex().flex_col().gap(sz(4)).pt(sz(8));
        auto themes = tt::themes();
        for (std::size_t i = 0; i < themes.size(); ++i) {
            const auto& theme = themes[i];
            const bool selected = theme.id == prefs.terminal_theme;
            list.child(
                choice_row(
                    look, ui::ElementId("terminal_theme", static_cast<std::int64_t>(i)), selected)
                    .on_click(on_prefs(
                        a, [id = std::string(theme.id)](UiSession& s) { s.terminal_theme = id; }))
                    .child(components::theme_swatch(look, theme))
                    .child(ui::div()
                               .flex()
                               .flex_col()
                               .flex_1()
                               .min_w(0)
                               .child(ui::div()
                                          .text_size(sz(13))
                                          .text_color(col(t.foreground.primary))
                                          .child(std::string(theme.name)))
                               .child(components::caption(look, theme.source)))
                    .child(selection_mark(look, selected)));
        }
        return list;
    }

    // Draws one chip per host, wrapping to further lines when the width runs out. The element id
    // uses the position in the list, while the click passes the host's own id, so reordering the
    // list cannot open the wrong host.
    ui::Div themed_hosts(const Look& look, const SettingsData& d, const SettingsActions& a)
    {
        const auto& [t, sz] = look;
        auto row = ui::div().flex().flex_row().flex_wrap().gap(sz(8)).pt(sz(8));
        for (std::size_t n = 0; n < d.themed_hosts.size(); ++n) {
            const ThemedHost& host = d.themed_hosts[n];
            row.child(
                ui::div()
                    .id(ui::ElementId("themed_host", static_cast<std::int64_t>(n)))
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(6))
                    .h(sz(24))
                    .px(sz(9))
                    .rounded(sz(7))
                    .border(1)
                    .border_color(col(t.stroke.control))
                    .text_size(sz(12))
                    .text_color(col(t.foreground.secondary))
                    .cursor_pointer()
                    .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                    .on_mouse_down(ui::MouseButton::Left, stop)
                    .on_click(click<tarvo_core::model::HostId>(a.show_host, host.id))
                    .child(ui::div().size(sz(7)).rounded_full().bg(col(theme::hex(host.dot))))
                    .child(host.text));
        }
        // The hint goes into the same row the chips would fill, so the group is never left blank.
        if (d.themed_hosts.empty())
            row.child(components::caption(look,
                "No host has its own theme yet. Choose one in a host's inspector or from a "
                "session's side panel."));
        return row;
    }

} // namespace

ui::Div render_appearance_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    // The pointer is dereferenced without a test, and SettingsData starts with it null, so the
    // caller must set prefs before drawing this page. The fallback in page_element leads here too
    // and has the same need.
    const UiSession& prefs = *d.prefs;
    const auto& t = look.theme;
    const bool dark = t.dark;
    // Both lookups use the mode in effect, the same one that selects the swatch lists below; with
    // different modes an index could be paired with the wrong list.
    auto accent_at = preset_index(prefs.accent, dark);
    auto background_at = preset_index(prefs.window_background, dark);
    const auto& p = presets();
    // The optional is dereferenced only in the branch where it holds an index. A colour outside
    // the presets is titled "Custom".
    std::string accent_name
        = accent_at ? theme::accent_presets()[*accent_at].label : std::string("Custom");
    std::string background_name
        = background_at ? theme::window_background_presets()[*background_at].label : "Custom";

    // The segments compare against window_theme, which scheme_list also writes, so picking a
    // scheme above or below this control moves the selected segment on the next draw. Each handler
    // owns its key as a string.
    std::vector<components::Segment> modes;
    for (const auto& c : sp::window_themes())
        modes.push_back({ std::string(c.label),
            on_prefs(a, [key = std::string(c.value)](UiSession& s) { s.window_theme = key; }),
            prefs.window_theme == c.value });

    auto accent = group(look, "ACCENT");
    // The colours passed must be the list for the current mode, in preset order, since accent_at
    // is a position in it. The lambda captures nothing and so converts to the function pointer
    // swatch_row takes.
    accent.child(components::setting_row(look, "Accent \u00B7 " + accent_name,
        "Buttons, selection and the terminal caret.",
        ui::into_element(swatch_row(look, a, dark ? p.accent_dark : p.accent_light, "accent_swatch",
            accent_at, true, [](UiSession& s, std::string_view hex) { s.accent = hex; }))));
    accent.child(components::setting_row(look, "Window background \u00B7 " + background_name,
        "Behind the panels and the vault. Default is the theme's own canvas.",
        ui::into_element(swatch_row(look, a, dark ? p.background_dark : p.background_light,
            "background_swatch", background_at, false,
            [](UiSession& s, std::string_view hex) { s.window_background = hex; }))));
    accent.child(
        components::setting_row(look, "Theme", "Dark is the design; Automatic follows the system.",
            ui::into_element(components::segmented(look, "window_theme", std::move(modes)))));

    auto schemes = group(look, "COLOUR SCHEME");
    schemes.child(components::caption(look,
        "How the window's panels, strips and rows are painted. Picking a dark scheme switches to "
        "Dark, a light one to Light; Automatic keeps one of each."));
    schemes.child(scheme_list(look, prefs, a));

    // The preview is drawn from the same preferences as the controls and comes before them, so an
    // applied edit shows there on the next draw. The groups are moved in and must not be used
    // after this.
    return page_column(look)
        .child(components::page_heading(look, "Appearance",
            "Window colours used across Torvane. Terminal colours come from themes, under "
            "Terminal."))
        .child(render_theme_preview(look, *d.prefs, d.preview))
        .child(std::move(accent))
        .child(std::move(schemes));
}

ui::Div render_terminal_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    // As on the Appearance page, prefs must be set before this is called.
    const UiSession& prefs = *d.prefs;
    const auto& sz = look.sz;
    const float size = prefs.terminal_font_size;
    // The buttons are dimmed at the ends of the range: a size of 10 or less dims the minus, 24 or
    // more dims the plus, and 12 dims neither. The value between them has a fixed width of 48, so
    // the buttons stay in place when the text changes length.
    auto size_control
        = ui::div()
              .flex()
              .flex_row()
              .flex_none()
              .items_center()
              .gap(sz(8))
              .child(size_button(look, a, "font_size_down", "\u2212", size <= 10, false))
              .child(ui::div()
                         .id("font_size_value")
                         .w(sz(48))
                         .flex()
                         .justify_center()
                         .text_size(sz(12.5F))
                         .text_color(col(look.theme.foreground.primary))
                         .child(sp::font_size_text(size)))
              .child(size_button(look, a, "font_size_up", "+", size >= 24, true));

    auto text = group(look, "TEXT");
    // The row's description doubles as the place for the fallback message: when one is set it
    // replaces the usual text, so the reason stands beside the control that can change it.
    text.child(components::setting_row(look, "Font",
        d.font_fallback
            ? *d.font_fallback
            : fmt::format("A monospace family installed on {}. {} and Fira Code ship with Torvane.",
                sp::THIS_COMPUTER, widget_kit::bundled_fonts::TERMINAL_FAMILY),
        ui::into_element(font_control(look, d, a))));
    text.child(
        components::setting_row(look, "Size", "Every open terminal takes the new size at once.",
            ui::into_element(std::move(size_control))));
    // The cursor type is named explicitly, and the setter receives the session and one value of
    // that type. segmented_setting wraps it in on_prefs, so the choice takes the same path as the
    // other preference edits.
    text.child(
        components::setting_row(look, "Cursor", "The shape of the caret; its colour is the accent.",
            ui::into_element(
                segmented_setting<CursorShape>(look, a, "cursor_shape", sp::cursor_shapes(),
                    prefs.cursor, [](UiSession& s, CursorShape c) { s.cursor = c; }))));

    auto themes = group(look, "DEFAULT THEME");
    themes.child(components::caption(
        look, "Used by local terminals and by hosts without a theme of their own."));
    themes.child(theme_list(look, prefs, a));

    auto hosts = group(look, "HOSTS WITH THEIR OWN THEME");
    hosts.child(
        components::caption(look, "These hosts ignore the default. Click one to open Hosts."));
    // These chips only lead to a host through show_host; nothing in this group edits the
    // preferences.
    hosts.child(themed_hosts(look, d, a));

    return page_column(look)
        .child(components::page_heading(look, "Terminal & themes",
            "How every terminal renders. A host or a session can still pick its own theme."))
        .child(render_theme_preview(look, *d.prefs, d.preview))
        .child(std::move(text))
        .child(std::move(themes))
        .child(std::move(hosts));
}

} // namespace tarvo_ui::view::vault::settings
