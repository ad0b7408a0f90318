/*
 * Builds the small mock window that previews the chosen terminal theme, font size, cursor shape
 * and accent colour, with sample sessions in place of live ones. The session preferences supply
 * the default theme and the look, while the preview data supplies names and, when present, a host
 * that has its own theme. Text helpers first turn titles into prompts and initials; these become
 * coloured pieces, then lines, then the bodies of two panes under a title strip. Nothing is kept
 * between calls, so a changed preference shows up when the preview is built again. Finished
 * elements are moved into their parents, so each must be complete before it is handed on.
 */
#include "tarvo-ui/view/vault/settings/theme_preview.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-ui/shortcuts/table.hpp"
#include "tarvo-ui/theme/window_theme.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>

namespace tarvo_ui::view::vault::settings {

namespace tt = tarvo_state::terminal_themes;
using components::col;

namespace {

    // Used for the terminal lines when no terminal font is chosen, and for the shortcut hint in
    // the title strip whatever font is chosen.
    constexpr const char* PREVIEW_FONT = "IBM Plex Mono";

    // Themes hold their colours as hex text; this is the one step from that text to the colour
    // type the elements take.
    ui::Hsla hex(std::string_view text)
    {
        return col(tarvo_ui::theme::hex(text));
    }

    // Goes by Unicode category, so letters and digits of any script count. Combining marks are not
    // listed: an "e" followed by a separate accent mark keeps the "e" and drops the mark.
    // Punctuation, spaces and symbols are dropped too.
    bool letter_or_digit(char32_t c)
    {
        switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
        }
    }

    // Lays coloured pieces side by side as one terminal line that never wraps. The line height is
    // 1.55 times the text size, so 10 gives 15.5 before zoom. Pieces touch without a gap, so any
    // space between them must be in their text.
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
        // The vector is this function's own copy, and the binding is by reference, so the text can
        // be moved out of it.
        for (auto& [text, colour] : pieces)
            line.child(ui::div().text_color(colour).child(std::move(text)));
        return line;
    }

} // namespace

// Makes "user@host" from a display title by taking its last word in lower case: "Build Server "
// with an empty user and the fallback "ubuntu" gives "ubuntu@server".
std::string preview_prompt(std::string_view label, std::string_view user, std::string_view fallback)
{
    // Stays as it is when the label is empty or all blanks, since no last word is found then.
    std::string host(label);
    std::size_t end = label.size();
    // Trailing blanks go first; otherwise the search for the start of the word would stop at once
    // and yield an empty host.
    while (end > 0 && (label[end - 1] == ' ' || label[end - 1] == '\t' || label[end - 1] == '\n'))
        --end;
    if (end > 0) {
        std::size_t start = end;
        while (start > 0 && label[start - 1] != ' ' && label[start - 1] != '\t'
            && label[start - 1] != '\n')
            --start;
        host = std::string(label.substr(start, end - start));
    }
    // Lowers ASCII letters only. Bytes of multi-byte UTF-8 characters fall outside A to Z, so they
    // pass through unbroken.
    for (char& c : host)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return fmt::format("{}@{}", user.empty() ? fallback : user, host);
}

// Splits a shell prompt into pieces coloured from the given theme, so the same text shows how two
// themes differ. With an empty command the last piece is "$ ", whose trailing space keeps a caret
// added after it off the dollar sign; "uptime" gives "$ uptime".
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

// Takes the first two letters or digits of the title, not the first of each word: "Microserver"
// gives "MI" and "- 7 zip" gives "7Z". A title without any gives an empty string.
std::string preview_initials(std::string_view title)
{
    std::string out;
    int kept = 0;
    // Walks code points rather than bytes, so a character outside ASCII is kept whole and counts
    // as one of the two.
    for (char32_t c : tarvo_base::utf8::decode_all(title)) {
        if (kept == 2)
            break;
        if (!letter_or_digit(c))
            continue;
        // Only ASCII letters are raised; others keep the case they have in the title.
        if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
        tarvo_base::utf8::append(out, c);
        ++kept;
    }
    return out;
}

// Returns a pane with its header alone; the caller adds the body as the next child. Both panes
// grow from a basis of zero with no minimum width, so they share the row equally however long
// their titles are. The header's empty stretching child pushes the caption to the right edge.
ui::Div preview_pane(const components::Look& look, const tt::TerminalTheme& theme,
    const std::string& title, const std::string& caption, ui::Hsla border, float border_width)
{
    const auto& sz = look.sz;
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

// Works out themes, names and fallbacks first, then builds the strip and the panes from them. The
// left pane stands for the default theme. The right pane shows the themed host, or the default
// theme again when there is none.
ui::Div render_theme_preview(const Look& look, const UiSession& prefs, const PreviewData& d)
{
    const auto& [t, sz] = look;
    const auto tints = tarvo_ui::theme::tints(t);
    const auto strip = tarvo_ui::theme::strip_theme(t);
    const ui::Hsla accent = hex(prefs.accent);
    const auto& base = tt::theme_by_id(prefs.terminal_theme);

    // Without a group, a sample name is drawn in the accent colour, so the tab still looks
    // complete.
    const std::string group_name = d.group ? d.group->name : std::string("Home Servers");
    const ui::Hsla group_colour = d.group ? hex(d.group->color) : accent;
    const std::string workspace = d.workspace.value_or("Deploy");
    const std::string& left_title = d.left_title;
    const std::string& left_user = d.left_user;
    const auto& right = d.themed ? tt::theme_by_id(d.themed->theme) : base;
    const std::string right_title = d.themed ? d.themed->name : std::string("Microserver");
    // Left empty when no host is themed or the host has no user; the prompt then takes its
    // fallback name.
    const std::string right_user = d.themed ? d.themed->user : std::string();
    const std::string word = d.themed ? "host theme" : "default";
    const std::string note = d.themed
        ? fmt::format("Live preview. The left pane uses your default theme; {} keeps the theme "
                      "set on its host.",
            d.themed->name)
        : std::string("Live preview. Both panes use your default theme until a host sets its own "
                      "in its details.");
    const std::string family = prefs.terminal_font_family.value_or(PREVIEW_FONT);
    // Text is drawn at 85 percent of the terminal size but not below 9: a setting of 14 gives
    // 11.9, while 10 would give 8.5 and is raised to 9.
    const float size = std::max(0.85F * prefs.terminal_font_size, 9.0F);
    // Starts as a block of 6 by 12. A bar narrows it to 1.5 by 12 and an underline flattens it to
    // 6 by 2. These sizes follow the zoom but not the terminal font size.
    float caret_w = 6, caret_h = 12;
    using Shape = tarvo_state::session::CursorShape;
    if (prefs.cursor == Shape::bar)
        caret_w = 1.5F;
    else if (prefs.cursor == Shape::underline)
        caret_h = 2;
    // Stays empty when the table has no such entry or its chord has no label; the box in the strip
    // is drawn either way. The text comes from the default chord.
    std::string hint;
    if (const auto* spec = shortcuts::find_spec("palette"))
        hint = shortcuts::label(spec->default_chord).value_or(std::string());

    // The title strip.
    auto dots = ui::div().flex().flex_row().gap(sz(5)).mr(sz(4));
    for (int i = 0; i < 3; ++i)
        dots.child(ui::div().size(sz(8)).rounded_full().bg(col(strip.stroke.control)));
    // The session tab stands for the right pane, so its tile takes that pane's title and theme
    // colours.
    const std::string initials = preview_initials(right_title);
    auto session_tab = ui::div()
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(sz(6))
                           .h(sz(22))
                           .px(sz(6))
                           .rounded(sz(6))
                           .text_size(sz(11))
                           .text_color(col(strip.foreground.secondary))
                           .child(components::tile(
                               look, initials, right.muted, right.background, right.muted, 15))
                           .child(right_title);
    // One colour fills the name's pill and draws the line beneath, which spans the session tab as
    // well and so ties the session to its group.
    auto group_tab = ui::div()
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(sz(6))
                         .h(sz(26))
                         .px(sz(3))
                         .border_b(sz(2))
                         .border_color(group_colour)
                         .child(ui::div()
                                    .flex()
                                    .flex_row()
                                    .items_center()
                                    .h(sz(16))
                                    .px(sz(6))
                                    .rounded(sz(4))
                                    .bg(group_colour)
                                    .text_size(sz(10))
                                    .font_weight(600)
                                    .text_color(col(tints.on_accent))
                                    .child(group_name))
                         .child(std::move(session_tab));
    auto workspace_tab
        = ui::div()
              .flex()
              .flex_row()
              .items_center()
              .gap(sz(6))
              .h(sz(22))
              .pl(sz(4))
              .pr(sz(8))
              .rounded(sz(6))
              .bg(col(strip.surface.raised))
              .border(sz(1))
              .border_color(col(strip.stroke.control))
              .text_size(sz(11))
              .text_color(col(strip.foreground.primary))
              .child(
                  ui::div()
                      .size(sz(15))
                      .rounded(sz(4))
                      .bg(accent)
                      .flex()
                      .items_center()
                      .justify_center()
                      .child(components::icon(look, "icons/columns.svg", col(tints.on_accent), 9)))
              .child(workspace);
    // The stretching child between the tabs and the hint keeps the hint at the right end.
    auto title_strip = ui::div()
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
                           .child(std::move(group_tab))
                           .child(std::move(workspace_tab))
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
                                      .child(hint));

    // The two panes.
    auto body_of
        = [&] { return ui::div().flex().flex_col().px(sz(10)).py(sz(8)).overflow_hidden(); };
    // Shared by the finished command and the waiting prompt beneath the output, so both lines read
    // as one session.
    const std::string left_prompt = preview_prompt(left_title, left_user, "ubuntu");
    auto caret_line = preview_line(sz, family, prompt_segments(base, left_prompt, ""), size);
    auto caret = ui::div().w(sz(caret_w)).h(sz(caret_h)).bg(accent);
    // The line centres its children, which would leave a 2 high underline floating at mid-height.
    // It is aligned to the bottom instead, with a small margin to lift it towards the text.
    if (prefs.cursor == Shape::underline) {
        caret_line = std::move(caret_line).items_end();
        caret = std::move(caret).mb(sz(2));
    }
    // Must come after the prompt pieces, so that the caret stands where typing would continue.
    caret_line.child(std::move(caret));
    // The accent border, thicker than the right pane's, and the caret mark this pane as the
    // focused one.
    auto left
        = preview_pane(
            look, base, left_title, fmt::format("{} \u00B7 default", base.name), accent, 1.5F)
              .child(body_of()
                         .child(preview_line(
                             sz, family, prompt_segments(base, left_prompt, "uptime"), size))
                         .child(preview_line(sz, family,
                             { { " 15:21:07 up 12 days, load 0.08", hex(base.foreground) } }, size))
                         .child(std::move(caret_line)));
    const std::string right_prompt = preview_prompt(right_title, right_user, "pelvor");
    auto right_pane
        = preview_pane(look, right, right_title, fmt::format("{} \u00B7 {}", right.name, word),
            hex(right.muted), 1)
              .child(body_of()
                         .child(preview_line(
                             sz, family, prompt_segments(right, right_prompt, "docker ps"), size))
                         .child(preview_line(sz, family,
                             { { "nextcloud   Up 12 days", hex(right.foreground) } }, size))
                         .child(preview_line(sz, family,
                             { { "plex        Restarting", hex(right.yellow) } }, size)));

    // Clips its content so that the strip and panes follow the rounded corners. The pane row has a
    // fixed height, so a larger terminal font is cut off inside the panes and does not make the
    // preview taller.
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
                      .child(std::move(title_strip))
                      .child(ui::div()
                                 .flex()
                                 .flex_row()
                                 .gap(sz(8))
                                 .p(sz(8))
                                 .h(sz(164))
                                 .child(std::move(left))
                                 .child(std::move(right_pane)));
    // The note sits below the mock window, outside its frame, so it reads as page text.
    return ui::div()
        .flex()
        .flex_col()
        .gap(sz(10))
        .child(std::move(window))
        .child(components::caption(look, note));
}

} // namespace tarvo_ui::view::vault::settings
