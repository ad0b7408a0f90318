// The settings pages of preferences, workspaces, snippet sorting, linked apps, devices, updates
// and the about page, drawn from the preferences and what the controller listed for them.

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/settings/render.hpp"
#include "widget-kit/theme/font_preferences.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::settings {

namespace {

    using components::col;
    namespace sp = tarvo_state::settings_page;
    namespace tt = tarvo_state::terminal_themes;
    using tarvo_state::session::CursorShape;
    using tarvo_state::session::WorkspaceLayout;

    // Shared left-press handler for the clickable parts of these pages. It has the signature
    // on_mouse_down expects, so it can be passed by name, and it leaves the work to stop_press.
    // The action itself belongs in on_click; this handler changes no preference.
    void stop(const ui::MouseDownEvent& e, ui::Window& w, ui::App& app)
    {
        stop_press(e, w, app);
    }

    // Root column of the pages here. Callers append the heading first and then the finished
    // groups, so the gap of 26, scaled by look.sz, is the only spacing between groups, and a group
    // needs no outer margin of its own.
    ui::Div page_column(const components::Look& look)
    {
        return ui::div().flex().flex_col().gap(look.sz(26));
    }

    // ----- appearance -----

    struct Presets {
        // Each array holds one colour per preset, and the same index means the same preset in the
        // dark and light arrays of a kind. These are views, not copies, so the text behind the
        // theme's preset tables must stay alive as long as this struct does.
        std::array<std::string_view, 6> accent_dark, accent_light, background_dark,
            background_light;
    };
    // Turns the theme's preset records, which pair a dark and a light value, into separate lists
    // per kind and mode. swatch_row and preset_index both need that shape, and sharing one source
    // keeps the drawn swatches and the looked-up index in agreement.
    const Presets& presets()
    {
        // Built on the first call and kept for the rest of the run, so later changes to the preset
        // tables would not show up here. Initialisation of a function-local static happens once
        // even if two threads arrive together.
        static const Presets p = [] {
            Presets out;
            // The count 6 is tied to the array size in Presets, and both preset tables must hold
            // at least six entries. Adding a seventh preset means changing the arrays, this loop
            // and the swatch_row parameter type together.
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

    // Finds which preset a stored colour belongs to, or nothing when the lookup has no match,
    // which the appearance page shows as "Custom". The index is good for the theme's preset tables
    // as well as the swatch rows, because presets() copies them in the same order.
    std::optional<std::size_t> preset_index(std::string_view stored, bool dark)
    {
        const auto& p = presets();
        // The lists go in as accents of the drawn mode, accents of the other mode, then
        // backgrounds in the same order. With dark true that is accent_dark, accent_light,
        // background_dark, background_light. A swatch saves the hex of the mode drawn at the time
        // of the click, so after a switch the stored value can come from the other mode's list,
        // which is why both modes are passed.
        sp::PresetLists lists { dark ? p.accent_dark : p.accent_light,
            dark ? p.accent_light : p.accent_dark, dark ? p.background_dark : p.background_light,
            dark ? p.background_light : p.background_dark };
        // The stored text goes through sp::lowered first, so the comparison works on the lowered
        // form and not on the spelling kept in the preferences. The result is an index and holds
        // no view into that temporary string.
        return sp::swatch_index(sp::lowered(stored), lists);
    }

    // Draws one row of preset colours. The caller supplies the colours for the current mode, an id
    // prefix that must differ between rows on the same page, and the setter to run on a click.
    // choose is a plain function pointer, so only a function or a lambda without captures can be
    // passed.
    ui::Div swatch_row(const Look& look, const SettingsActions& a,
        const std::array<std::string_view, 6>& colours, const char* prefix,
        std::optional<std::size_t> selected, bool round,
        void (*choose)(UiSession&, std::string_view))
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        auto row = ui::div().flex().flex_row().flex_none().items_center().gap(sz(10));
        for (std::size_t i = 0; i < colours.size(); ++i) {
            // Comparing an empty optional with a number gives false, so a custom colour leaves the
            // whole row unmarked without a separate check.
            const bool on = selected == i;
            // round picks between two shapes of equal height: 24 by 24 with radius 12, which is a
            // full circle, or 34 by 24 with radius 6. The border is 2 wide in both states and only
            // its colour changes, so selecting a swatch does not shift its neighbours.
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
                          // hex is an owned string captured by the handler, so the click does not
                          // depend on the colours array still being there. The setter receives a
                          // view of it and has to copy the text into the session, as the
                          // assignments on the appearance page do.
                          choose(s, hex);
                      }));
            // The tick sits on top of the swatch colour, so its own colour depends on the row:
            // round swatches are accents and take the tint meant for text on an accent, while
            // background swatches take the emphasised foreground.
            if (on)
                swatch.child(components::icon(
                    look, "icons/check.svg", round ? tints.on_accent : t.foreground.emphasis, 12));
            row.child(std::move(swatch));
        }
        return row;
    }

    // Radio-style mark at the end of a choice row: a 14 wide ring that gains a dot of 7 when on.
    // The ring is drawn in both states, so the text beside it keeps the same width. It has no
    // click handler, as the row around it takes the click.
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
                // The callback receives the element by value and must return it; moving it through
                // avoids a copy and keeps everything set on it so far.
                return std::move(d).child(
                    ui::div().size(sz(7)).rounded_full().bg(col(t.accent.solid)));
            });
    }

    // Frame shared by the colour scheme and terminal theme lists. It sets the id, size and
    // selected look but no click action and no content, so the caller has to add on_click, the
    // preview, the text and the selection mark. The id must be distinct within the page, which
    // both callers ensure with a prefix and the row index.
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
                    // Hover is added only to unselected rows, otherwise it would replace the
                    // selected background under the pointer. The colour is captured by value
                    // because the style callback can run after this function has returned.
                    return std::move(d).hover(
                        [h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); });
                })
            .on_mouse_down(ui::MouseButton::Left, stop);
    }

    // Lists the dark and the light colour schemes together, while the preferences keep one choice
    // for each mode. Only the choice for the mode now on screen is marked, and picking a row can
    // therefore change the mode as well as the scheme.
    ui::Div scheme_list(const Look& look, const UiSession& prefs, const SettingsActions& a)
    {
        const auto& [t, sz] = look;
        // The mode comes from the theme being drawn, not from prefs.window_theme, because that
        // setting may be Automatic and then does not say which of the two is showing.
        const bool dark = t.dark;
        const std::string& current = dark ? prefs.dark_scheme : prefs.light_scheme;
        auto list = ui::div().flex().flex_col().gap(sz(4)).pt(sz(8));
        const auto& schemes = theme::color_schemes();
        for (std::size_t i = 0; i < schemes.size(); ++i) {
            const auto& scheme = schemes[i];
            // Both tests are needed. The id is compared with the choice for the drawn mode, and
            // the mode check keeps a scheme of the other mode from being marked if it shares that
            // id. In a dark window the saved light scheme stays unmarked until the window is drawn
            // light.
            const bool selected = scheme.id == current && scheme.dark == dark;
            // Resolves the full palette of the row's own scheme, so the preview shows what a click
            // would give. Only the preview uses own; the row's text and frame stay in the current
            // theme t and remain readable next to a light preview in a dark window.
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
            // The handler copies the id and the mode out of the scheme, so it needs neither the
            // list nor the loop variables later. The writes happen inside on_prefs, the route
            // these pages use for preference edits.
            list.child(choice_row(
                look, ui::ElementId("app_scheme", static_cast<std::int64_t>(i)), selected)
                           .on_click(on_prefs(a,
                               [id = std::string(scheme.id), is_dark = scheme.dark](UiSession& s) {
                                   (is_dark ? s.dark_scheme : s.light_scheme) = id;
                                   // The scheme goes into the slot of its own mode and the window
                                   // is then set to that mode, so the pick is visible at once. The
                                   // other slot is untouched: choosing a light scheme from a dark
                                   // window keeps the dark choice for later. Picking any row also
                                   // ends Automatic, since this overwrites it.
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
        // One half of the font size stepper; up selects the direction. dimmed affects the text
        // colour only, so the button still reacts to the pointer and to clicks, and the resulting
        // size is whatever sp::font_size_step returns.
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
                    // Steps from the size in the session at the time of the click, not from the
                    // one the button was drawn with, so two quick clicks before a redraw add up
                    // instead of setting the same value twice.
                    s.terminal_font_size = sp::font_size_step(s.terminal_font_size, up);
                }))
            .child(glyph);
    }

    // The font button and, while d.font_menu_open is set, the menu beneath it. The open state
    // lives in the data passed in, not here: a click on the button only calls a.toggle_font_menu,
    // and the menu appears when the page is drawn again with the flag changed.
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
        // The closed state ends here, before any row is built, so the font list costs nothing
        // while the menu is hidden.
        if (!d.font_menu_open)
            return stack;
        // The menu is a normal child of the column, so opening it makes the settings row taller.
        // Height is capped at 220 and the rest scrolls: six rows need 6 × 32 plus 5 gaps of 2 plus
        // 8 of padding, which is 210, and a seventh would pass the cap.
        auto menu = ui::div()
                        .id("terminal_font_menu")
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
            // flex_none keeps each row at its height of 32; without it a long list could squeeze
            // the rows to fit the capped menu instead of scrolling. The label may shrink and is
            // cut short, so a long family name does not push the tick out.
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
            // The comparison uses the stored family name, as the click handler does; display_label
            // is for showing only. If the current family is not in the list, no row gets a tick,
            // while the button above still shows its name.
            if (entry == d.font_family)
                row.child("\u2713");
            menu.child(std::move(row));
        }
        stack.child(std::move(menu));
        return stack;
    }

    // Chooses the default terminal theme. Unlike scheme_list there is a single stored id
    // regardless of window mode, so a click changes prefs.terminal_theme and nothing else.
    ui::Div theme_list(const Look& look, const UiSession& prefs, const SettingsActions& a)
    {
        const auto& [t, sz] = look;
        auto list = ui::div().flex().flex_col().gap(sz(4)).pt(sz(8));
        auto themes = tt::themes();
        for (std::size_t i = 0; i < themes.size(); ++i) {
            const auto& theme = themes[i];
            // Matching is by id, so the display name can change without losing the saved choice. A
            // stored id that matches no listed theme leaves every row unmarked.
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

    // Shows the hosts that override the default theme as small wrapping chips. They are links, not
    // editors: a click hands the host's id to a.show_host, and the theme is changed there.
    ui::Div themed_hosts(const Look& look, const SettingsData& d, const SettingsActions& a)
    {
        const auto& [t, sz] = look;
        auto row = ui::div().flex().flex_row().flex_wrap().gap(sz(8)).pt(sz(8));
        for (std::size_t n = 0; n < d.themed_hosts.size(); ++n) {
            const ThemedHost& host = d.themed_hosts[n];
            // The element id is the position in the list, while the click carries host.id. The two
            // must not be mixed up, since the position of a host changes when another one gains or
            // loses a theme.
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
        // The loop adds nothing for an empty list, so the hint becomes the only child of the row
        // and the group is not left blank.
        if (d.themed_hosts.empty())
            row.child(components::caption(look,
                "No host has its own theme yet. Choose one in a host's inspector or from a "
                "session's side panel."));
        return row;
    }

} // namespace

// Composes the appearance page. The groups are built first and moved into the column at the end,
// so the order on screen is set by the final chain and not by the order of the code above it.
// d.prefs must point at a session, as it is dereferenced without a check.
ui::Div render_appearance_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    const UiSession& prefs = *d.prefs;
    const auto& t = look.theme;
    const bool dark = t.dark;
    // Looked up once per colour and used twice, for the name in the row title and for the marked
    // swatch, so the two cannot disagree.
    auto accent_at = preset_index(prefs.accent, dark);
    auto background_at = preset_index(prefs.window_background, dark);
    const auto& p = presets();
    // One index fits both modes because each preset record holds its dark and light value under
    // one label. A colour found at index 2 shows the label of entry 2 in either mode, and an empty
    // result must be tested before the index is dereferenced.
    std::string accent_name
        = accent_at ? theme::accent_presets()[*accent_at].label : std::string("Custom");
    std::string background_name
        = background_at ? theme::window_background_presets()[*background_at].label : "Custom";

    std::vector<components::Segment> modes;
    // A segment is active when its value equals the stored string exactly. scheme_list writes
    // "dark" and "light" into the same field, so those two spellings have to stay among the values
    // listed by sp::window_themes(), or picking a scheme would leave no segment active.
    for (const auto& c : sp::window_themes())
        modes.push_back({ std::string(c.label),
            on_prefs(a, [key = std::string(c.value)](UiSession& s) { s.window_theme = key; }),
            prefs.window_theme == c.value });

    auto accent = group(look, "ACCENT");
    // The row shows and saves the accent variant of the mode being drawn. The setter takes a view
    // and assigns it to the session's own string, which makes the copy that outlives the click.
    accent.child(components::setting_row(look, "Accent \u00B7 " + accent_name,
        "Buttons, selection and the terminal caret.",
        ui::into_element(swatch_row(look, a, dark ? p.accent_dark : p.accent_light, "accent_swatch",
            accent_at, true, [](UiSession& s, std::string_view hex) { s.accent = hex; }))));
    // Same row builder as the accent, with its own id prefix so the two sets of swatches do not
    // share ids, and with round false for the wider shape.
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

    // The groups are moved here and must not be used afterwards. The preview comes before the
    // controls, so the effect of a change stays in view above them.
    return page_column(look)
        .child(components::page_heading(look, "Appearance",
            "Window colours used across Torvane. Terminal colours come from themes, under "
            "Terminal."))
        .child(render_theme_preview(look, *d.prefs, d.preview))
        .child(std::move(accent))
        .child(std::move(schemes));
}

// Composes the terminal page from the text settings, the default theme and the hosts that override
// it. As on the appearance page, d.prefs must be set.
ui::Div render_terminal_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    const UiSession& prefs = *d.prefs;
    const auto& sz = look.sz;
    // Read once, so the number shown and the dimming of both buttons describe the same size within
    // one drawing.
    const float size = prefs.terminal_font_size;
    // The limits 10 and 24 decide only when a button looks dimmed: at 10 the minus is dimmed, at
    // 11 neither is, at 24 the plus is. The step itself is computed by sp::font_size_step, so a
    // change of range has to be made there too. The value sits in a box 48 wide, which keeps the
    // buttons still when the text changes length.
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
    text.child(components::setting_row(look, "Font",
        fmt::format("A monospace family installed on {}. Lilex and Fira Code ship with Torvane.",
            sp::THIS_COMPUTER),
        ui::into_element(font_control(look, d, a))));
    text.child(
        components::setting_row(look, "Size", "Every open terminal takes the new size at once.",
            ui::into_element(std::move(size_control))));
    // The template argument makes the choices and the setter use the CursorShape enum directly, so
    // no string has to be parsed back into a shape.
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
    hosts.child(themed_hosts(look, d, a));

    return page_column(look)
        .child(components::page_heading(look, "Terminal & themes",
            "How every terminal renders. A host or a session can still pick its own theme."))
        .child(render_theme_preview(look, *d.prefs, d.preview))
        .child(std::move(text))
        .child(std::move(themes))
        .child(std::move(hosts));
}

// Composes the workspace page: preferences that affect how workspaces are built, then a list of
// those now open. The first group writes to the session through a, while the second only displays
// d.workspaces.
ui::Div render_workspaces_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    const UiSession& prefs = *d.prefs;
    const auto& [t, sz] = look;
    auto building = group(look, "BUILDING");
    // The toggles name their preference by pointer to member, so the row works on a session field
    // without a setter lambda here. The string id is separate from the field name and must be
    // unique on the page.
    building.child(toggle_row(look, d, a, "workspaces_by_drag", "Drag to build",
        "Dropping a tab on a terminal splits it on the side you drop on. Tabs reorder in the tab "
        "bar either way.",
        &UiSession::workspaces_by_drag));
    // Sets the layout that new workspaces start with. It writes only this preference and does not
    // touch the entries of d.workspaces listed below.
    building.child(components::setting_row(look, "Default layout",
        "How a new workspace arranges its panes. Each workspace can be rearranged from its header.",
        ui::into_element(segmented_setting<WorkspaceLayout>(look, a, "workspace_default_layout",
            sp::workspace_layouts(), prefs.workspace_layout,
            [](UiSession& s, WorkspaceLayout l) { s.workspace_layout = l; }))));
    building.child(toggle_row(look, d, a, "workspace_tint", "Tint panes by group",
        "Each pane carries a thin line in its host's group colour.", &UiSession::workspace_tint));
    building.child(toggle_row(look, d, a, "restore_workspaces", "Restore on launch",
        "Reopen the workspaces that were open when Torvane quit.", &UiSession::restore_workspaces));

    auto open = group(look, "OPEN NOW");
    auto list = ui::div().flex().flex_col().gap(sz(4));
    if (d.workspaces.empty()) {
        list.child(
            components::caption(look, "No workspaces yet. Drag one tab onto another to make one.")
                .pt(sz(8)));
    } else {
        // The counter exists for element ids only and goes up once per row. Ids follow position,
        // so when a workspace closes, the ones after it take over lower numbers. The rows have no
        // click handler and serve as a plain list.
        std::int64_t i = 0;
        for (const auto& ws : d.workspaces)
            list.child(
                ui::div()
                    .id(ui::ElementId("open_workspace", i++))
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(sz(8))
                    .h(sz(36))
                    .px(sz(10))
                    .rounded(sz(8))
                    .border(1)
                    .border_color(col(t.stroke.default_))
                    .child(ui::div().size(sz(8)).rounded_full().bg(col(theme::hex(ws.color))))
                    .child(ui::div()
                               .flex_1()
                               .min_w(0)
                               .truncate()
                               .text_size(sz(13))
                               .text_color(col(t.foreground.primary))
                               .child(ws.name))
                    .child(components::caption(look, ws.panes)));
    }
    open.child(std::move(list));
    return page_column(look)
        .child(components::page_heading(
            look, "Workspaces", "Several sessions side by side in one tab."))
        .child(std::move(building))
        .child(std::move(open));
}

ui::Div render_snippet_sorting_page(
    const Look& look, const SettingsData& d, const SettingsActions& a)
{
    const auto& [t, sz] = look;
    const std::size_t moved = d.snippet_moves;
    // With no moves there is nothing to undo, so a disabled button without a callback takes the
    // place of the working one. Both branches of the conditional have to yield a common type,
    // because the result is stored in one variable and turned into an element later.
    auto undo = moved == 0
        ? components::disabled_button(look, "Undo moves")
        : action_button(look, "undo_snippet_moves", "Undo moves", a.undo_snippet_moves);

    auto zemry = group(look, "ZEMRY");
    zemry.child(toggle_row(look, d, a, "zemry_enabled", "Sort snippets with Zemry",
        "Off, the Snippets view groups by vault group instead.", &UiSession::zemry_enabled));
    zemry.child(toggle_row(look, d, a, "zemry_learns", "Learn from my moves",
        "A snippet you drag to another category teaches Zemry where similar ones go.",
        &UiSession::zemry_learns));
    // The caption and the button state both come from the same count, so the text cannot announce
    // moves while the button is disabled.
    zemry.child(components::setting_row(
        look, "Manual moves", sp::manual_moves_text(moved), ui::into_element(std::move(undo))));

    auto current = group(look, "CURRENT CATEGORIES");
    current.child(components::caption(look, "Where your snippets sit right now."));
    auto chips = ui::div().flex().flex_row().flex_wrap().gap(sz(8)).pt(sz(8));
    // Numbers the chips for their ids. The click passes no category, so every chip calls the same
    // a.show_snippets and the category is not preselected from here.
    std::int64_t i = 0;
    for (const auto& chip : d.categories)
        chips.child(ui::div()
                        .id(ui::ElementId("snippet_category", i++))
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
                        .hover([c = col(t.foreground.emphasis)](ui::Style& s) { s.text_color(c); })
                        .on_mouse_down(ui::MouseButton::Left, stop)
                        .on_click(click(a.show_snippets))
                        .child(ui::div().size(sz(7)).rounded_full().bg(col(theme::hex(chip.color))))
                        .child(chip.text));
    // Fills the chip row with a hint when the loop had nothing to add.
    if (d.categories.empty())
        chips.child(components::caption(look, "No snippets yet."));
    current.child(std::move(chips));

    // The heading is laid out by hand here instead of through page_heading, so a change to that
    // helper's sizes or spacing does not reach this page and has to be repeated.
    return page_column(look)
        .child(ui::div()
                   .flex()
                   .flex_col()
                   .gap(sz(4))
                   .child(ui::div()
                              .text_size(sz(18))
                              .font_weight(600)
                              .text_color(col(t.foreground.emphasis))
                              .child("Snippet sorting"))
                   .child(ui::div()
                              .text_size(sz(12.5F))
                              .text_color(col(t.foreground.secondary))
                              .child(fmt::format(
                                  "Zemry files snippets into categories on {}. Nothing leaves it.",
                                  sp::THIS_COMPUTER))))
        .child(std::move(zemry))
        .child(std::move(current));
}

// Composes the page for the companion program: whether it was found, what to do with terminals it
// hands over, and which apps are linked. The three groups are independent, so linked apps are
// listed even when the program is not found.
ui::Div render_mirelock_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    const auto& [t, sz] = look;
    // The pair is taken by value, which is what allows title to be moved into its element below.
    // Text and status pill both derive from d.mirelock, so they change together.
    auto [title, caption] = sp::mirelock_texts(d.mirelock);
    auto connection = group(look, "CONNECTION");
    // The pill colours are fixed pairs of text and background and do not come from the theme, so
    // they look the same in dark and light windows. The middle column has min_w(0) so that a long
    // caption shrinks before the icon or the pill does.
    connection.child(
        ui::div()
            .id("mirelock_connection")
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(12))
            .py(sz(12))
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(ui::img("mirelock-icon.png").size(sz(28)).rounded(sz(7)).flex_none())
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .flex_1()
                       .min_w(0)
                       .gap(sz(3))
                       .child(ui::div()
                                  .text_size(sz(13))
                                  .text_color(col(t.foreground.primary))
                                  .child(std::move(title)))
                       .child(components::caption(look, caption)))
            .child(d.mirelock.found ? pill(look, "Connected", "#5fd0a0", "#0f2a1f")
                                    : pill(look, "Not installed", "#8c98a6", "#141b23")));
    auto handoff = group(look, "HAND-OFF");
    handoff.child(toggle_row(look, d, a, "mirelock_handoff", "Open Mirelock terminals here",
        "A terminal opened from Mirelock becomes a Torvane tab with its branch and folder.",
        &UiSession::mirelock_handoff));
    handoff.child(toggle_row(look, d, a, "mirelock_groups", "Keep Mirelock groups",
        "Handed-off tabs keep the group and colour Mirelock gave them.",
        &UiSession::mirelock_groups));

    auto linked = group(look, "LINKED APPS");
    // Only adds the hint; the loop below then has nothing to do. Once one app is linked, the hint
    // is left out.
    if (d.linked_apps.empty())
        linked.child(components::caption(look,
            "No app is linked. Mirelock links from its Preferences, under Integrations and "
            "Terminal hosts.")
                         .py(look.sz(10)));
    // Needed because each row has the same button. action_button is given a fixed id, which the
    // later id call replaces with one that includes this counter, so two unlink buttons do not
    // share an id.
    std::int64_t i = 0;
    for (const auto& app : d.linked_apps)
        linked.child(components::setting_row(look, app.name, app.line,
            ui::into_element(action_button(look, "unlink_app", "Unlink",
                [unlink = a.unlink, client = app.client](ui::App& ui_app) {
                    // The callback may be unset, and calling an empty one would fail, so the click
                    // then does nothing. client is the key handed to the callback; the name and
                    // line are for display only. Both captures are copies, so the handler does not
                    // rely on d or a after drawing.
                    if (unlink)
                        unlink(ui_app, client);
                }).id(ui::ElementId("unlink_app", i++)))));

    return page_column(look)
        .child(components::page_heading(look, "Mirelock",
            "Mirelock opens its branch terminals in Torvane when both are installed."))
        .child(std::move(connection))
        .child(std::move(handoff))
        .child(std::move(linked));
}

// Composes the page for moving vaults elsewhere. The buttons pass their callbacks straight on, so
// the transfer, export and import work happens outside this page, and only an optional notice
// comes back through d.
ui::Div render_devices_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    auto phone = group(look, "PHONE");
    phone.child(components::setting_row(look, "Send to a phone",
        "A looping QR code for Torvane on iPhone, unlocked with a one-time code.",
        ui::into_element(
            action_button(look, "devices_send_phone", "Send to a phone\u2026", a.send_to_phone))));
    auto computer = group(look, "ANOTHER COMPUTER");
    computer.child(components::setting_row(look, "Export vaults to a file",
        "An encrypted .tvvault file for Torvane on Mac, Windows or Linux.",
        ui::into_element(action_button(look, "devices_export", "Export\u2026", a.export_vaults))));
    computer.child(components::setting_row(look, "Import from a file",
        "Opens a .tvvault file. You can also drop one on the window.",
        ui::into_element(action_button(look, "devices_import", "Import\u2026", a.import_vaults))));
    // Kept in a variable instead of being returned directly, because the notice may still have to
    // be added, and it belongs below both groups.
    auto column = page_column(look)
                      .child(components::page_heading(look, "Devices",
                          "Move vaults to your phone or to another computer. Session logs and "
                          "workspaces stay on this one."))
                      .child(std::move(phone))
                      .child(std::move(computer));
    // The last import's result, until another dialog opens.
    if (d.devices_notice)
        column = std::move(column).child(
            ui::div()
                .id("devices_notice")
                .text_size(look.sz(12))
                .text_color(components::col(look.theme.status.success.foreground))
                .child(*d.devices_notice));
    return column;
}

namespace {

    // Maps the update step to the one button that makes sense in it. The steps that wait for
    // something give a disabled button, so a second check or download cannot be started from here
    // while one is running.
    ui::AnyElement update_action(const Look& look, const UpdatesData& u, const SettingsActions& a)
    {
        using Step = UpdatesData::Step;
        // Each case returns except Check, which leaves the switch and reaches the final return.
        // Without a default label, a compiler with the usual enum warning can point out a newly
        // added step here; at run time such a step would get the "Check now" button.
        switch (u.step) {
        case Step::Checking:
            return ui::into_element(components::disabled_button(look, "Checking\u2026"));
        case Step::Downloading:
            return ui::into_element(components::disabled_button(look, "Downloading\u2026"));
        case Step::Download:
            // This step offers the download and the Downloading step replaces it with a disabled
            // button, so the label follows u.step and not the click itself.
            return ui::into_element(
                action_button(look, "download_update", "Download", a.download_update));
        case Step::Restart:
            return ui::into_element(
                action_button(look, "restart_to_update", "Restart to update", a.restart_to_update));
        case Step::Check:
            break;
        }
        return ui::into_element(
            action_button(look, "check_for_updates", "Check now", a.check_updates));
    }

} // namespace

ui::Div render_updates_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    // Without update data the page is a single line, with no heading or groups. This test has to
    // stay ahead of the dereference below, which relies on it.
    if (!d.updates)
        return page_column(look).child(
            components::caption(look, "Updates are not available in this build."));
    const UpdatesData& u = *d.updates;
    auto build = group(look, "THIS BUILD");
    // The channel is a fixed word filled in here, while the last check and the running version
    // come from the update data. The version is set in the monospace family, with the button's
    // place in the row taken by plain text.
    build.child(components::setting_row(look, "Version",
        fmt::format("Channel: {}. Last check: {}.", "Stable", u.last_check),
        ui::into_element(ui::div()
                             .font_family(components::MONO_FAMILY)
                             .text_size(look.sz(12.5F))
                             .text_color(col(look.theme.foreground.primary))
                             .child(u.running))));
    // The sentence comes from u.state_line and the button from u.step. Whoever fills UpdatesData
    // has to set both together, or the row could describe one state and offer the action of
    // another.
    build.child(components::setting_row(look, "Status", u.state_line, update_action(look, u, a)));
    return page_column(look)
        .child(components::page_heading(look, "Updates",
            "Torvane looks for a newer build shortly after launch and every six hours. A "
            "downloaded build is installed when you restart or quit."))
        .child(std::move(build));
}

// Composes the about page. Its header with icon, version and line of text stands in for the usual
// page heading, and the group below offers the activity log and the reset of preferences. It does
// not read d.prefs.
ui::Div render_about_page(const Look& look, const SettingsData& d, const SettingsActions& a)
{
    const auto& [t, sz] = look;
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(sz(14))
                      .child(ui::img("torvane-icon.png").size(sz(44)).flex_none())
                      .child(ui::div()
                                 .flex()
                                 .flex_col()
                                 .gap(sz(3))
                                 .child(ui::div()
                                            .text_size(sz(18))
                                            .font_weight(600)
                                            .text_color(col(t.foreground.emphasis))
                                            .child(fmt::format("Torvane {}", d.program_version)))
                                 .child(components::caption(look, d.about_line)));
    auto machine = group(look, "THIS MAC");
    // log_summary is appended after a full stop and a space, so it has to read as a sentence of
    // its own.
    machine.child(components::setting_row(look, "Activity log",
        fmt::format("Connections, host keys, transfers and port forwards on {}. {}",
            sp::THIS_COMPUTER, d.log_summary),
        ui::into_element(
            action_button(look, "open_activity_log", "Open log", a.open_activity_log))));
    // The button only calls a.reset_preferences; no default values are known here, so what counts
    // as a default is decided by that callback.
    machine.child(components::setting_row(look, "Reset preferences",
        "Appearance, terminal and workspace settings go back to their defaults. The vault is not "
        "touched.",
        ui::into_element(action_button(look, "reset_preferences", "Reset", a.reset_preferences))));
    return page_column(look).child(std::move(header)).child(std::move(machine));
}

} // namespace tarvo_ui::view::vault::settings
