// The live preview of the Appearance and Terminal & themes sections: a small window with its
// title strip and two terminal panes, the left in the default terminal theme and the right in
// the theme of the first host that sets its own (render_theme_preview draws it
// from tarvo-state's theme_preview texts).
// It only draws: nothing in it reacts to the pointer or the keyboard.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/settings/render.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::vault::settings {

namespace tt = tarvo_state::terminal_themes;
using components::col;

namespace {

    // The panes fall back to this font when the preferences name none. The chord in the title
    // strip uses it always, whatever font the user has chosen for the terminal.
    constexpr const char* PREVIEW_FONT = "IBM Plex Mono";

    // Turns a theme's colour text into the colour type the drawing calls take. The inner call has
    // to stay qualified: a bare hex would find this function again and call itself.
    ui::Hsla hex(std::string_view text)
    {
        return col(tarvo_ui::theme::hex(text));
    }

    // Draws one terminal line from pieces that each carry their own colour. Line height is 1.55
    // times the text size, so size 10 gives 15.5 before zoom. Lines do not wrap; text that is too
    // long for a pane is cut off by the clipping of the pane and its body.
    ui::Div preview_line(const components::Zoom& sz, const std::string& family,
        std::vector<Piece> pieces, float size)
    {
        auto line = ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .whitespace_nowrap()
                        .font_family(family)
                        .text_size(sz(size))
                        .line_height(sz(size * 1.55F));
        // The pieces were taken by value, and the loop binds them by non-const reference, so each
        // text can be moved into its element instead of copied.
        for (auto& [text, colour] : pieces)
            line.child(ui::div().text_color(colour).child(std::move(text)));
        return line;
    }

} // namespace

// Splits a shell prompt into four coloured pieces. With the prompt "me@box" and the command
// "uptime" they read "me@box:~$ uptime". An empty command leaves "$ " with its trailing space,
// which is where caret_line puts the caret. This function and preview_pane stand outside the
// unnamed namespaces, so other files can link to them.
std::vector<Piece> prompt_segments(
    const tt::TerminalTheme& theme, const std::string& prompt, const std::string& command)
{
    return {
        { prompt, hex(theme.green) },
        { ":", hex(theme.foreground) },
        { "~", hex(theme.blue) },
        { command.empty() ? std::string("$ ") : "$ " + command, hex(theme.foreground) },
    };
}

// Returns a pane that holds only its title bar; the caller appends the body as a further child,
// which then lies below the bar. The border's colour and width are parameters because they are
// what sets the active pane apart from the other.
ui::Div preview_pane(const components::Look& look, const tt::TerminalTheme& theme,
    const std::string& title, const std::string& caption, ui::Hsla border, float border_width)
{
    const auto& sz = look.sz;
    // A basis of zero with equal growth gives panes in the same row equal widths whatever their
    // text, and the zero minimum width keeps a long line from forcing its pane wider. The overflow
    // is clipped to the rounded corners.
    return ui::div()
        .flex_grow(1)
        .flex_shrink(1)
        .flex_basis(0)
        .min_w(0)
        .flex()
        .flex_col()
        .rounded(sz(8))
        .overflow_hidden()
        .bg(hex(theme.background))
        .border(sz(border_width))
        .border_color(border)
        .child(ui::div()
                   .h(sz(24))
                   .flex_none()
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(sz(7))
                   .px(sz(9))
                   .border_b(sz(1))
                   .border_color(hex(theme.muted))
                   .child(ui::div()
                              .text_size(sz(10.5F))
                              .font_weight(600)
                              .text_color(hex(theme.foreground))
                              .child(title))
                   .child(ui::div().flex_1())
                   .child(ui::div()
                              .text_size(sz(10))
                              .text_color(hex(theme.muted))
                              .whitespace_nowrap()
                              .child(caption)));
}

namespace {

    using Shape = tarvo_state::session::CursorShape;
    using tarvo_state::theme_preview::Preview;

    /// The terminal text of the panes: the preferences' font, a little smaller.
    struct PaneText {
        std::string family;
        float size = 0;
    };

    /// A tab of the preview's title strip: 22 high, rounded, 11 text.
    ui::Div strip_tab(const components::Zoom& sz)
    {
        // Padding, text size and colours are left to the caller, since the two tabs built on this
        // differ: the session tab has 6 on both sides, the workspace tab 4 before its icon and 8
        // after its text.
        return ui::div().flex().flex_row().items_center().gap(sz(6)).h(sz(22)).rounded(sz(6));
    }

    /// The group's tab with the right pane's session in it.
    ui::Div group_tab(const Look& look, ui::Hsla accent, const Preview& p)
    {
        const auto& [t, sz] = look;
        const auto tints = tarvo_ui::theme::tints(t);
        // The strip has a theme of its own derived from the window's. Text and borders on it must
        // come from this one and not from t, or they may not suit the strip's background.
        const auto strip = tarvo_ui::theme::strip_theme(t);
        // The same theme id is looked up in panes for the right-hand terminal, so the session's
        // tile carries the colours of the pane it stands for.
        const auto& right = tt::theme_by_id(p.right_theme);
        // A group without a colour of its own takes the accent. The result is used twice, for the
        // line under the tab and for the ground of the group's name, which ties the two together.
        const ui::Hsla colour = p.group_color ? hex(*p.group_color) : accent;
        auto session_tab = strip_tab(sz)
                               .px(sz(6))
                               .text_size(sz(11))
                               .text_color(col(strip.foreground.secondary))
                               .child(components::tile(look, p.right_initials, right.muted,
                                   right.background, right.muted, 15))
                               .child(p.right_title);
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(6))
            .h(sz(26))
            .px(sz(3))
            .border_b(sz(2))
            .border_color(colour)
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .h(sz(16))
                       .px(sz(6))
                       .rounded(sz(4))
                       .bg(colour)
                       .text_size(sz(10))
                       .font_weight(600)
                       .text_color(col(tints.on_accent))
                       .child(p.group))
            .child(std::move(session_tab));
    }

    // Draws the tab raised, bordered and in the primary text colour, while the session tab next to
    // it has no ground and secondary text, so this one reads as the selected tab. The icon uses
    // the tint meant for drawing on the accent, since the accent fills the square behind it.
    ui::Div workspace_tab(const Look& look, ui::Hsla accent, const Preview& p)
    {
        const auto& [t, sz] = look;
        const auto tints = tarvo_ui::theme::tints(t);
        const auto strip = tarvo_ui::theme::strip_theme(t);
        return strip_tab(sz)
            .pl(sz(4))
            .pr(sz(8))
            .bg(col(strip.surface.raised))
            .border(sz(1))
            .border_color(col(strip.stroke.control))
            .text_size(sz(11))
            .text_color(col(strip.foreground.primary))
            .child(ui::div()
                       .size(sz(15))
                       .rounded(sz(4))
                       .bg(accent)
                       .flex()
                       .items_center()
                       .justify_center()
                       .child(components::icon(look, "icons/columns.svg", col(tints.on_accent), 9)))
            .child(p.workspace);
    }

    /// The strip over the panes: the window dots, the tabs and the palette's chord.
    ui::Div title_strip(const Look& look, ui::Hsla accent, const PreviewData& d)
    {
        // The children go in from left to right, with an empty growing element between the tabs
        // and the chord. That spacer takes up the free width and so holds the chord at the right
        // edge.
        const auto& [t, sz] = look;
        const auto strip = tarvo_ui::theme::strip_theme(t);
        // The three dots share the strip's control stroke colour and have no handlers; they only
        // suggest window buttons. The extra margin of 4 separates them from the tabs beyond the
        // strip's normal gap.
        auto dots = ui::div().flex().flex_row().gap(sz(5)).mr(sz(4));
        for (int i = 0; i < 3; ++i)
            dots.child(ui::div().size(sz(8)).rounded_full().bg(col(strip.stroke.control)));
        return ui::div()
            .h(sz(34))
            .flex_none()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .px(sz(10))
            .bg(col(strip.surface.chrome))
            .border_b(sz(1))
            .border_color(col(strip.stroke.default_))
            .child(std::move(dots))
            .child(group_tab(look, accent, d.texts))
            .child(workspace_tab(look, accent, d.texts))
            .child(ui::div().flex_1())
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .h(sz(18))
                       .px(sz(6))
                       .rounded(sz(5))
                       .border(sz(1))
                       .border_color(col(strip.stroke.default_))
                       .font_family(PREVIEW_FONT)
                       .text_size(sz(9.5F))
                       .text_color(col(strip.foreground.secondary))
                       .child(d.palette_chord));
    }

    // The padding lives here and not in preview_pane, so that the pane's title bar can reach from
    // edge to edge.
    ui::Div pane_body(const components::Zoom& sz)
    {
        return ui::div().flex().flex_col().px(sz(10)).py(sz(8)).overflow_hidden();
    }

    /// The left pane's last line: the prompt and the caret in the preferences' shape.
    ui::Div caret_line(const components::Zoom& sz, const UiSession& prefs, const PaneText& text,
        const tt::TerminalTheme& theme, const std::string& prompt, ui::Hsla accent)
    {
        // These values are the block caret, and each other shape changes one side of it: the bar
        // becomes 1.5 by 12, the underline 6 by 2. A shape not named below is drawn as the block.
        // The caret scales with the zoom but not with the terminal font size.
        float caret_w = 6, caret_h = 12;
        if (prefs.cursor == Shape::bar)
            caret_w = 1.5F;
        else if (prefs.cursor == Shape::underline)
            caret_h = 2;
        // The empty command makes the line end in "$ ", so the caret added as the last child
        // stands where typing would begin.
        auto line = preview_line(sz, text.family, prompt_segments(theme, prompt, ""), text.size);
        auto caret = ui::div().w(sz(caret_w)).h(sz(caret_h)).bg(accent);
        // preview_line centres its children, which would put a caret only 2 high through the
        // middle of the line. Aligning to the end moves it to the bottom, and the margin of 2
        // lifts it slightly towards the text.
        if (prefs.cursor == Shape::underline) {
            line = std::move(line).items_end();
            caret = std::move(caret).mb(sz(2));
        }
        return line.child(std::move(caret));
    }

    /// The two terminal panes side by side: the default theme, then the host's own.
    ui::Div panes(const Look& look, const UiSession& prefs, ui::Hsla accent, const Preview& p)
    {
        const auto& sz = look.sz;
        const auto& base = tt::theme_by_id(p.left_theme);
        const auto& right = tt::theme_by_id(p.right_theme);
        // The text is 0.85 of the preferred size but never below 9: a preference of 13 gives
        // 11.05, while 10 would give 8.5 and is raised to 9. Changes among sizes under about 10.6
        // are therefore not visible in the preview.
        const PaneText text { prefs.terminal_font_family.value_or(PREVIEW_FONT),
            std::max(0.85F * prefs.terminal_font_size, 9.0F) };
        // The lambda fixes the font and size for both panes, so their lines match. It captures by
        // reference and must not outlive this call.
        auto line = [&](std::vector<Piece> pieces) {
            return preview_line(sz, text.family, std::move(pieces), text.size);
        };
        // The accent border, the wider edge and the caret together mark the left pane as the one
        // with the focus. Its prompt is drawn twice, once with a command and once waiting for
        // input.
        auto left
            = preview_pane(look, base, p.left_title, p.left_caption, accent, 1.5F)
                  .child(pane_body(sz)
                             .child(line(prompt_segments(base, p.left_prompt, "uptime")))
                             .child(line(
                                 { { " 15:21:07 up 12 days, load 0.08", hex(base.foreground) } }))
                             .child(caret_line(sz, prefs, text, base, p.left_prompt, accent)));
        // The right pane has a thin muted border and no caret. Its last line uses the theme's
        // yellow, so the preview shows a status colour as well as the prompt's green and blue.
        auto right_pane
            = preview_pane(look, right, p.right_title, p.right_caption, hex(right.muted), 1)
                  .child(pane_body(sz)
                             .child(line(prompt_segments(right, p.right_prompt, "docker ps")))
                             .child(line({ { "nextcloud   Up 12 days", hex(right.foreground) } }))
                             .child(line({ { "plex        Restarting", hex(right.yellow) } })));
        // The fixed height keeps the preview the same size whatever the font setting; lines that
        // no longer fit at a large size are clipped by the panes.
        return ui::div()
            .flex()
            .flex_row()
            .gap(sz(8))
            .p(sz(8))
            .h(sz(164))
            .child(std::move(left))
            .child(std::move(right_pane));
    }

} // namespace

// Draws the sample window with a note below it. The two colour sources stay separate: the frame
// and the note use the current window theme, while the accent comes from the preferences passed
// in, so it follows these even where they differ from the theme's own accent.
ui::Div render_theme_preview(const Look& look, const UiSession& prefs, const PreviewData& d)
{
    const auto& [t, sz] = look;
    // The accent is parsed once here and handed down, so the tabs, the active pane's border and
    // the caret cannot drift apart.
    const ui::Hsla accent = hex(prefs.accent);
    // The strip and the panes have square outer corners of their own, and clipping here is what
    // rounds them to the window's shape.
    auto window = ui::div()
                      .id("theme_preview")
                      .flex()
                      .flex_col()
                      .rounded(sz(12))
                      .overflow_hidden()
                      .bg(col(t.surface.canvas))
                      .border(sz(1))
                      .border_color(col(t.stroke.control))
                      .shadow(components::medium_shadow())
                      .child(title_strip(look, accent, d))
                      .child(panes(look, prefs, accent, d.texts));
    // The note is a sibling of the window and not its child, so it lies outside the border and the
    // shadow and is not clipped with the sample.
    return ui::div()
        .flex()
        .flex_col()
        .gap(sz(10))
        .child(std::move(window))
        .child(components::caption(look, d.texts.note));
}

} // namespace tarvo_ui::view::vault::settings
