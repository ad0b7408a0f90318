/*
 * Builds the element trees of a tab's content area, a database tab's frame and the find bar from
 * plain data, without asking the window for anything. A session tab is a header above a row; the
 * row holds a column of banner, connect log, notice and terminal, with the side panel beside it.
 * Optional parts are added when their data is present, so an absent one takes no space. Lengths go
 * through the look's scale, apart from the one-unit borders. Click handlers copy the callbacks
 * they need, because the actions arrive by reference and may be gone once the tree is built.
 */
#include "tarvo-ui/view/sessions/session_area_view.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "terminal/view/background_fill.hpp"
#include "terminal/view/styled_text.hpp"

#include <cctype>

namespace tarvo_ui::view::sessions {

namespace {

    namespace area = tarvo_state::session_area;
    using components::Look;

    // Shortens the conversion from the theme's Rgba to the Hsla that the elements are given
    // throughout this code.
    ui::Hsla c(ui::Rgba rgba)
    {
        return ui::to_hsla(rgba);
    }
    // Reads a colour written as hex digits, with or without a leading '#', in either case. Nothing
    // is checked: the caller must pass six hex digits, as the constants here do.
    ui::Hsla hex(std::string_view text)
    {
        unsigned v = 0;
        // Each digit shifts the value by four bits and adds its own: 'f' is 'a' + 5, so it adds
        // 15. "#0f1d29" ends as 0x0f1d29, which is red 0x0f, green 0x1d and blue 0x29.
        for (char ch : text.substr(text.starts_with('#') ? 1 : 0))
            v = v * 16
                + unsigned(std::isdigit(static_cast<unsigned char>(ch))
                        ? ch - '0'
                        : (tarvo_base::text::ascii_lower(ch) - 'a' + 10));
        return ui::rgb(v);
    }

    // The square badge at the left of the header. flex_none keeps its 22 units when a long title
    // competes for the width.
    ui::Div tile(const Look& l, const tarvo_state::terminal_themes::OsTile& t)
    {
        return ui::div()
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(l.sz(22))
            .rounded(l.sz(6))
            .border(1)
            .border_color(hex(t.border))
            .bg(hex(t.fill))
            .text_color(hex(t.text_color))
            .text_size(l.sz(10))
            .font_weight(600)
            .font_family("IBM Plex Mono")
            .child(ui::text(std::string(t.badge)));
    }

    // Text in the fixed-width font for details and key chords. It must stay on one line, because
    // the rows that hold it have a fixed height.
    ui::Div mono(const Look& l, std::string text)
    {
        return ui::div()
            .font_family("IBM Plex Mono")
            .text_size(l.sz(11.5f))
            .text_color(c(l.theme.foreground.secondary))
            .whitespace_nowrap()
            .child(ui::text(std::move(text)));
    }

    /// A banner's button: primary for a choice that goes on ("Connect again"), secondary for
    /// one that stops ("Cancel").
    ui::Div action_button(const Look& l, ui::ElementId id, std::string label,
        std::function<void(ui::App&)> click, bool primary = true)
    {
        // Copied into a local because the hover handler runs long after this function has
        // returned, when the reference to the look may no longer be valid.
        bool dark = l.theme.dark;
        auto b = ui::div()
                     .id(std::move(id))
                     .flex()
                     .items_center()
                     .justify_center()
                     .gap(l.sz(6))
                     .h(l.sz(30))
                     .px(l.sz(12))
                     .rounded(l.sz(8))
                     .cursor_pointer()
                     .text_size(l.sz(12.5f))
                     .font_weight(500)
                     .border(1)
                     .child(ui::text(std::move(label)));
        // The primary colours are fixed pairs for dark and light, while the secondary button takes
        // its colours from the theme. A change of theme colours therefore reaches the second kind
        // alone.
        if (primary)
            b.bg(hex(dark ? "#1f5f8b" : "#2283e8"))
                .text_color(hex(dark ? "#e6f3fc" : "#ffffff"))
                .border_color(hex(dark ? "#3a7fae" : "#1f7ae0"))
                .hover([dark](ui::Style& st) { st.bg(hex(dark ? "#1e3e59" : "#1667c4")); });
        else
            b.text_color(c(l.theme.foreground.primary))
                .border_color(c(l.theme.stroke.control))
                .hover([hover = c(l.theme.interaction.hover_background)](
                           ui::Style& st) { st.bg(hover); });
        // Adapts the element's three-argument click to a callback that takes the app alone. The
        // callback must be set: calling an empty std::function throws.
        b.on_click([click = std::move(click)](
                       const ui::ClickEvent&, ui::Window&, ui::App& app) { click(app); });
        return b;
    }

    // The strip shared by connection banners and notices, so both have the same padding and lower
    // border. The caller picks the text colour, which children inherit unless they set their own.
    ui::Div banner_row(const Look& l, ui::Hsla colour)
    {
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(l.sz(10))
            .px(l.sz(14))
            .py(l.sz(8))
            .bg(c(l.theme.surface.raised))
            .border_b(1)
            .border_color(c(l.theme.stroke.default_))
            .text_size(l.sz(12.5f))
            .text_color(colour);
    }

    // Height 38, side padding 14 and gap 10 are repeated in the header of render_db_tab_area.
    // Change both together, or the content will jump when the user switches between a session and
    // a database tab.
    ui::Div header_row(const Look& l)
    {
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(l.sz(10))
            .h(l.sz(38))
            .px(l.sz(14))
            .bg(c(l.theme.surface.chrome))
            .border_b(1)
            .border_color(c(l.theme.stroke.default_));
    }

    // min_w(0) lets the title shrink below the width of its text; without it a flex child keeps
    // its full width and truncate() would have nothing to cut.
    ui::Div title_text(const Look& l, const std::string& title)
    {
        return ui::div()
            .text_size(l.sz(13))
            .font_weight(500)
            .text_color(c(l.theme.foreground.emphasis))
            .min_w(0)
            .truncate()
            .child(ui::text(title));
    }

    /// A serial line's pill: filled in the highlight colours while its line is raised.
    ui::Div line_pill(const Look& l, const char* id, const char* label, bool on,
        std::function<void(ui::App&)> click)
    {
        // The pill keeps no state of its own. A click just calls back, and the colours change when
        // the header is built again with a new value of `on`.
        auto pill
            = ui::div()
                  .id(id)
                  .flex()
                  .items_center()
                  .justify_center()
                  .h(l.sz(22))
                  .px(l.sz(8))
                  .rounded(l.sz(6))
                  .font_family("IBM Plex Mono")
                  .text_size(l.sz(11))
                  .cursor_pointer()
                  .border(1)
                  .border_color(c(on ? l.theme.accent.foreground : l.theme.stroke.control))
                  .text_color(c(on ? l.theme.accent.foreground : l.theme.foreground.secondary))
                  .when(on, [&](ui::Div d) { return d.bg(c(l.theme.accent.subtle_background)); })
                  .hover(
                      [bg = c(l.theme.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
                  .child(ui::text(label));
        pill.on_click([click = std::move(click)](
                          const ui::ClickEvent&, ui::Window&, ui::App& app) { click(app); });
        return pill;
    }

    // Lays the header out from left to right: tile, title, detail, then the optional origin and
    // branch, a spacer, the serial controls and the side panel switch.
    ui::AnyElement render_header(const Look& l, const SessionHeader& h, const SessionAreaActions& a)
    {
        auto row = header_row(l);
        row.child(tile(l, h.tile));
        row.child(title_text(l, h.title));
        row.child(mono(l, h.detail));
        // The origin chip carries the new-tab chord beside its text. header_of fills both for a
        // local tab, so they appear together.
        if (h.origin)
            row.child(ui::div()
                          .flex()
                          .items_center()
                          .gap(l.sz(6))
                          .h(l.sz(22))
                          .px(l.sz(8))
                          .rounded(l.sz(6))
                          .bg(c(l.theme.accent.subtle_background))
                          .text_size(l.sz(11.5f))
                          .text_color(c(l.theme.accent.foreground))
                          .child(ui::text("Opened from " + *h.origin))
                          .child(mono(l, h.new_tab_chord)));
        if (h.branch)
            row.child(ui::div()
                          .flex()
                          .items_center()
                          .gap(l.sz(5))
                          .font_family("IBM Plex Mono")
                          .text_size(l.sz(11.5f))
                          .text_color(c(l.theme.foreground.secondary))
                          .child(ui::svg().path("icons/branch.svg").size(l.sz(11)))
                          .child(ui::text(*h.branch)));
        // An empty child that takes all the spare width and so pushes whatever is added after it
        // to the right edge.
        row.child(ui::div().flex_1());
        if (h.kind == SessionHeader::Kind::Serial) {
            // `control` refers to the actions, which is fine since it is used while this function
            // runs. The function it returns lives on in the pill, so that one holds its own copy
            // of the callback and the chosen control.
            auto control = [&a](SerialControl which) {
                return [f = a.serial_control, which](ui::App& app) { f(app, which); };
            };
            // Break is passed `false` because the header data has no on state for it, unlike DTR
            // and RTS, whose pills follow the values in the header.
            row.child(
                ui::div()
                    .flex()
                    .items_center()
                    .gap(l.sz(6))
                    .child(
                        line_pill(l, "serial_break", "Break", false, control(SerialControl::Break)))
                    .child(line_pill(l, "serial_dtr", "DTR", h.dtr, control(SerialControl::Dtr)))
                    .child(line_pill(l, "serial_rts", "RTS", h.rts, control(SerialControl::Rts))));
        }
        row.child(components::side_panel_toggle(l, h.side_panel_open,
            [toggle = a.toggle_side_panel](
                const ui::ClickEvent&, ui::Window&, ui::App& app) { toggle(app); }));
        return ui::into_element(std::move(row));
    }

    ui::Rgba tone_colour(const Look& l, area::Tone tone)
    {
        const auto& t = l.theme;
        // There is no default label, so a compiler that warns about unhandled enum values can
        // point out a new tone here. Muted leaves the switch and shares the fallback colour below
        // it.
        switch (tone) {
        case area::Tone::Accent:
            return t.accent.foreground;
        case area::Tone::Warning:
            return t.status.warning.foreground;
        case area::Tone::Danger:
            return t.status.danger.foreground;
        case area::Tone::Muted:
            break;
        }
        return t.foreground.secondary;
    }

    /// The buttons of a banner carry the tab's id: each tab keeps its own hover and press.
    ui::AnyElement render_banner(
        const Look& l, const area::Banner& banner, const SessionAreaActions& a, std::uint64_t tab)
    {
        const auto id = [tab](const char* name) {
            return ui::ElementId(name, static_cast<std::int64_t>(tab));
        };
        // The text takes the free width and may shrink, so a long message gives way to the button
        // and caption instead of pushing them out of the row.
        auto b = banner_row(l, c(tone_colour(l, banner.tone)))
                     .child(ui::div().flex_1().min_w(0).child(ui::text(banner.text)));
        // The three tests compare one value, so a banner gets one button at most, and none when
        // the value matches no test.
        if (banner.retry == area::Retry::ConnectAgain)
            // The first stop of Tab on the tab; Enter or Space presses it.
            b.child(action_button(l, id("ssh_retry"), "Connect again", a.connect_again)
                        .tab_stop(-1)
                        .focus(components::focus_ring(l.theme)));
        // The last argument makes this the secondary button, as it stops an attempt instead of
        // starting one.
        if (banner.retry == area::Retry::Cancel)
            b.child(action_button(l, id("ssh_cancel"), "Cancel", a.cancel_connect, false));
        // The serial line has no reconnect callback of its own: the request goes through
        // serial_control, the same callback that the Break, DTR and RTS pills use, with a
        // different control value.
        if (banner.retry == area::Retry::Reconnect)
            b.child(action_button(l, id("serial_reconnect"), "Reconnect",
                [f = a.serial_control](ui::App& app) { f(app, SerialControl::Reconnect); }));
        if (banner.caption)
            b.child(ui::div()
                        .text_size(l.sz(11.5f))
                        .text_color(c(l.theme.foreground.secondary))
                        .child(ui::text(*banner.caption)));
        return ui::into_element(std::move(b));
    }

    /// The connect log's lines, coloured by level, each cut where the row ends.
    ui::AnyElement render_connect_log(const Look& l, std::vector<area::LogLine> lines)
    {
        using tarvo_core::events::LogLevel;
        const auto& t = l.theme;
        auto column = ui::div()
                          .id("ssh_log")
                          .flex()
                          .flex_col()
                          .flex_none()
                          .gap(l.sz(3))
                          .px(l.sz(14))
                          .py(l.sz(10))
                          .border_b(1)
                          .border_color(c(t.stroke.default_))
                          .font_family("IBM Plex Mono")
                          .text_size(l.sz(11.5f));
        // The lines were passed by value, so each text can be moved into its element. A level
        // other than success, warning or error gets the secondary colour.
        for (auto& [level, text] : lines) {
            ui::Rgba colour = level == LogLevel::Success ? t.status.success.foreground
                : level == LogLevel::Warning             ? t.status.warning.foreground
                : level == LogLevel::Error               ? t.status.danger.foreground
                                                         : t.foreground.secondary;
            column.child(ui::div().text_color(c(colour)).min_w(0).truncate().child(
                ui::text(std::move(text))));
        }
        return ui::into_element(std::move(column));
    }

    // A notice is drawn like a banner, in the warning colour for an error and in the accent colour
    // otherwise.
    ui::AnyElement render_notice(
        const Look& l, const TabNotice& n, const SessionAreaActions& a, std::uint64_t tab)
    {
        auto row = banner_row(
            l, c(n.error ? l.theme.status.warning.foreground : l.theme.accent.foreground))
                       .child(ui::div().flex_1().min_w(0).child(
                           components::notice_lines(l, n.text, 12.5F)));
        // Only an error gets a Dismiss button. A progress notice cannot be closed from this row,
        // so it stays until the tab's notice is changed by other means.
        if (n.error) {
            auto b = ui::div()
                         .id(ui::ElementId("paste_notice_dismiss", static_cast<std::int64_t>(tab)))
                         .flex()
                         .items_center()
                         .justify_center()
                         .gap(l.sz(6))
                         .h(l.sz(30))
                         .px(l.sz(12))
                         .rounded(l.sz(8))
                         .cursor_pointer()
                         .text_size(l.sz(12.5f))
                         .font_weight(500)
                         .text_color(c(l.theme.foreground.primary))
                         .border(1)
                         .border_color(c(l.theme.stroke.control))
                         .hover([bg = c(l.theme.interaction.hover_background)](
                                    ui::Style& st) { st.bg(bg); })
                         .child(ui::text("Dismiss"));
            // The handler holds a copy of the callback, which clears the notice on the tab and
            // asks for a redraw; the row itself is not changed here.
            b.on_click([clear = a.dismiss_notice](
                           const ui::ClickEvent&, ui::Window&, ui::App& app) { clear(app); });
            row.child(std::move(b));
        }
        return ui::into_element(std::move(row));
    }

    // Takes the box by value because the popup is moved out of it. The order of the children is
    // the stacking order: background fill first, then the terminal view, then the popup on top.
    ui::AnyElement render_terminal_box(const Look& l, TerminalBox t)
    {
        // The fill is absolute with inset 0, so it ignores the padding of 14 and colours the whole
        // box, the margin around the text included. The id holds the tab, which keeps the boxes of
        // different tabs apart.
        auto box = ui::div()
                       .id(ui::ElementId("terminal_box", std::int64_t(t.tab)))
                       .relative()
                       .flex()
                       .flex_1()
                       .min_w(0)
                       .min_h(0)
                       .p(l.sz(14))
                       .text_size(l.sz(terminal::view::text_size_for_font(t.font_size)))
                       .key_context("Terminal")
                       .child(ui::div().absolute().inset(0).child(
                           terminal::view::hole_aware_fill(t.background, 0)));
        // The handler sits on the box, so a press on the padding focuses the terminal as well. The
        // test avoids setting a focus that is already there.
        box.on_mouse_down(ui::MouseButton::Left,
            [focus = t.focus](const ui::MouseDownEvent&, ui::Window& w, ui::App&) {
                if (!w.is_focused(focus))
                    w.focus(focus);
            });
        box.child(ui::AnyView(t.view));
        if (t.popup)
            box.child(std::move(*t.popup));
        return ui::into_element(std::move(box));
    }

} // namespace

ui::AnyElement render_session_area(
    const Look& look, SessionAreaData data, const SessionAreaActions& actions)
{
    // Parts are added from top to bottom. Banner and notice read the tab id from data.terminal, so
    // they must be built before the terminal data is moved away below. min_w(0) and min_h(0) let
    // the column shrink inside the window instead of growing with its content.
    auto column = ui::div().flex().flex_col().flex_1().min_w(0).min_h(0);
    if (data.banner)
        column.child(render_banner(look, *data.banner, actions, data.terminal.tab));
    // Skipped when empty, since the log element would still draw its padding and lower border
    // without any lines.
    if (!data.connect_log.empty())
        column.child(render_connect_log(look, std::move(data.connect_log)));
    if (data.notice)
        column.child(render_notice(look, *data.notice, actions, data.terminal.tab));
    // This relative wrapper is the reference box for absolute children. The drop zones are added
    // to it after the terminal, so they lie above the terminal and leave banner, log and notice
    // uncovered.
    auto terminal = ui::div().relative().flex().flex_1().min_h(0).child(
        render_terminal_box(look, std::move(data.terminal)));
    if (data.drop_zones)
        terminal.child(std::move(*data.drop_zones));
    column.child(std::move(terminal));
    // The side panel is a sibling of the whole column, so it starts right below the header and
    // stands beside the banner and log too, not just beside the terminal.
    auto body = ui::div().flex().flex_row().flex_1().min_h(0).child(std::move(column));
    if (data.side_panel)
        body.child(std::move(*data.side_panel));
    return ui::into_element(ui::div()
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_h(0)
                                .child(render_header(look, data.header, actions))
                                .child(std::move(body)));
}

ui::AnyElement render_db_tab_area(const components::Look& look, const DbHeaderData& header,
    ui::AnyElement body, std::optional<ui::AnyElement> drop_zones)
{
    // Binds the two members of the look by name, so lengths are written sz(10) here where the
    // helpers above write l.sz(10).
    const auto& [theme, sz] = look;
    // The chrome surface moved 14 % of the way towards the environment's colour.
    ui::Rgba background = theme.surface.chrome;
    if (header.environment) {
        // The theme's hex is named in full because the local one returns Hsla, and the mix needs
        // red, green and blue. A channel at 0.10 with a tint of 0.60 becomes 0.10 + 0.14 * 0.50 =
        // 0.17. Alpha keeps the value of the chrome surface.
        const ui::Rgba tint = tarvo_ui::theme::hex(header.environment->second);
        background.r += 0.14F * (tint.r - background.r);
        background.g += 0.14F * (tint.g - background.g);
        background.b += 0.14F * (tint.b - background.b);
    }
    auto row = ui::div()
                   .id("db_tab_header")
                   .flex()
                   .flex_row()
                   .flex_none()
                   .items_center()
                   .gap(sz(10))
                   .h(sz(38))
                   .px(sz(14))
                   .border_b(1)
                   .border_color(c(theme.stroke.default_))
                   .bg(c(background))
                   .child(components::engine_tile(look, header.engine, 22))
                   .child(ui::div()
                              .id("db_tab_title")
                              .flex_none()
                              .whitespace_nowrap()
                              .text_size(sz(13))
                              .font_weight(500)
                              .text_color(c(theme.foreground.emphasis))
                              .child(header.title));
    // The pair holds the label first and the colour second, while the badge takes the colour
    // first; keep the crossed order.
    if (header.environment)
        row.child(
            components::tint_badge(look, header.environment->second, header.environment->first));
    // The address is the part that gives way in a narrow window: it may shrink and ends in an
    // ellipsis, while the title is flex_none and keeps its width.
    if (!header.address.empty())
        row.child(ui::div()
                      .id("db_tab_address")
                      .min_w(0)
                      .overflow_hidden()
                      .whitespace_nowrap()
                      .text_ellipsis()
                      .font_family(components::MONO_FAMILY)
                      .text_size(sz(11))
                      .text_color(c(theme.foreground.secondary))
                      .child(tarvo_base::text::printable(header.address)));
    row.child(ui::div().flex_1());
    // The drop zones cover the client only, not the header above it.
    auto client
        = ui::div().relative().flex().flex_col().flex_1().min_w(0).min_h(0).child(std::move(body));
    // Added after the body so that the zones lie above it; the relative client is the box they are
    // placed in.
    if (drop_zones)
        client.child(std::move(*drop_zones));
    return ui::into_element(ui::div()
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_w(0)
                                .min_h(0)
                                .child(std::move(row))
                                .child(std::move(client)));
}

// Lays out the search field, the match count, the two step buttons, a line of key hints and the
// close button. It names the keys but binds none of them; the clicks go to the two callbacks in
// the actions.
ui::AnyElement render_find_bar(
    const components::Look& look, FindBarData data, const FindBarActions& actions)
{
    const auto& [theme, sz] = look;
    auto hsla = [](ui::Rgba c) { return ui::to_hsla(c); };
    // Builds one of the two arrows. The lambda captures by reference and is called before this
    // function returns.
    auto step_button = [&](const char* id, const char* icon, int direction) {
        auto b = ui::div()
                     .id(id)
                     .flex()
                     .items_center()
                     .justify_center()
                     .size(sz(26))
                     .rounded(sz(6))
                     .cursor_pointer()
                     .hover([bg = hsla(theme.interaction.hover_background)](
                                ui::Style& st) { st.bg(bg); })
                     .child(ui::svg().path(icon).size(sz(13)).text_color(
                         hsla(theme.foreground.secondary)));
        // The step callback and the direction are copied into the handler, which outlives both.
        // The direction is -1 for the previous match and +1 for the next.
        b.on_click([step = actions.step, direction](
                       const ui::ClickEvent&, ui::Window&, ui::App& app) { step(app, direction); });
        return b;
    };
    auto close = ui::div()
                     .id("find_close")
                     .flex()
                     .items_center()
                     .justify_center()
                     .size(sz(28))
                     .rounded(sz(7))
                     .cursor_pointer()
                     .text_color(hsla(theme.foreground.secondary))
                     .hover([bg = hsla(theme.interaction.hover_background),
                                fg = hsla(theme.foreground.primary)](
                                ui::Style& st) { st.bg(bg).text_color(fg); })
                     .child(ui::svg().path("icons/close.svg").size(sz(11)));
    close.on_mouse_down(ui::MouseButton::Left, components::stop_press);
    close.on_click(
        [f = actions.close](const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); });
    // The field has a fixed width and does not shrink, so the controls after it stay in place
    // whatever is typed. Setting min_h together with h holds the height at 28 from both sides.
    auto field = components::input_frame(look, data.input,
        ui::into_element(components::icon(
            look, "icons/search.svg", tarvo_ui::theme::tints(theme).muted_text, 13)))
                     .id("find_query")
                     .flex_none()
                     .w(sz(280))
                     .h(sz(28))
                     .min_h(sz(28));
    // Used for the count and for the key hints, so the two share size and font and differ in
    // colour alone.
    auto caption = [&](std::string text, ui::Rgba colour) {
        return ui::div()
            .text_size(sz(11.5f))
            .text_color(hsla(colour))
            .whitespace_nowrap()
            .child(ui::text(std::move(text)));
    };
    // The count sits in a box of fixed width, 90, so the arrows do not move under the pointer when
    // its text gets longer or shorter. Its colour turns to the warning one when `missing` is set.
    // The spacer after the arrows pushes the hints and the close button to the right edge.
    return ui::into_element(
        ui::div()
            .id("find_bar")
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(8))
            .h(sz(40))
            .px(sz(12))
            .bg(hsla(theme.surface.panel))
            .border_b(1)
            .border_color(hsla(theme.stroke.default_))
            .child(std::move(field))
            .child(ui::div()
                       .id("find_count")
                       .flex_none()
                       .w(sz(90))
                       .child(caption(std::move(data.count),
                           data.missing ? theme.status.warning.foreground
                                        : theme.foreground.secondary)))
            .child(step_button("find_previous", "icons/chevron_up.svg", -1))
            .child(step_button("find_next", "icons/chevron_down.svg", +1))
            .child(ui::div().flex_1())
            .child(caption("Return next \u00b7 Shift+Return previous \u00b7 Esc closes",
                theme.foreground.secondary))
            .child(std::move(close)));
}

} // namespace tarvo_ui::view::sessions
