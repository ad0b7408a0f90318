// The Shortcuts page's drawing: the header with the count, the search and the two pills, the
// rows by section with their scope badges, chords and icon buttons, and the footer.

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/settings/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace tarvo_ui::view::vault::settings {

namespace {

    using components::col;
    namespace sc = tarvo_ui::shortcuts;

    /// The section title upper-cased with thin spaces between its characters.
    std::string spaced_title(std::string_view title)
    {
        std::string out;
        for (char c : title) {
            // An empty result marks the first character, so the thin space goes between characters
            // and never at the ends: "App" becomes A, P, P with two spaces. The loop walks bytes,
            // so titles must be plain ASCII; a multi-byte character would be split by the spaces.
            if (!out.empty())
                out += "\u2009";
            out += tarvo_base::text::ascii_upper(c);
        }
        return out;
    }

    // ----- drawing -----

    ui::Div keycap(const components::Look& look, std::string text)
    {
        // The cap has a fixed height but no fixed width: the padding of 7 on each side lets a
        // single letter and a longer key name both fit, and flex_none keeps a crowded row from
        // squeezing it.
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_none()
            .items_center()
            .h(sz(22))
            .px(sz(7))
            .rounded(sz(5))
            .border(1)
            .border_color(col(t.stroke.control))
            .bg(col(t.surface.canvas))
            .font_family(components::MONO_FAMILY)
            .text_size(sz(11.5F))
            .text_color(col(t.foreground.primary))
            .child(std::move(text));
    }

    /// The row's small square button (reset, remove): its icon at 10, a ground on hover.
    ui::Div row_icon_button(
        const Look& look, std::string id, const char* icon, components::ClickHandler on_click)
    {
        // The hover callback runs after this function has returned, so it holds the computed
        // colour by value instead of a reference to the theme. The id must differ for each row and
        // purpose, which is why callers put the shortcut's id into it.
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(22))
            .rounded(sz(5))
            .cursor_pointer()
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(std::move(on_click))
            .child(components::icon(look, icon, t.foreground.secondary, 10));
    }

    /// The scope's badge: Terminal and Database share a colour, the others have their own.
    ui::Div scope_badge(const Look& look, const ShortcutRow& row)
    {
        const auto& [t, sz] = look;
        // These two colours are what the App scope ends up with, since its case changes nothing.
        // The switch has no default branch, so a new scope would also be drawn in them until it
        // gets a case.
        ui::Hsla text = col(t.foreground.secondary);
        ui::Hsla ground = col(t.surface.raised);
        switch (row.spec->scope) {
        case sc::ShortcutScope::System:
            text = col(t.accent.foreground), ground = col(t.accent.subtle_background);
            break;
        case sc::ShortcutScope::Terminal:
        case sc::ShortcutScope::Database:
            text = col(t.status.success.foreground), ground = col(t.status.success.background);
            break;
        case sc::ShortcutScope::Sftp:
            text = col(t.status.info.foreground), ground = col(t.status.info.background);
            break;
        case sc::ShortcutScope::App:
            break;
        }
        return ui::div()
            .id("shortcut_scope_" + std::string(row.spec->id))
            .flex()
            .flex_none()
            .items_center()
            .h(sz(18))
            .px(sz(6))
            .rounded(sz(4))
            .bg(ground)
            .text_size(sz(10.5F))
            .font_weight(500)
            .text_color(text)
            .child(std::string(scope_name(row.spec->scope)));
    }

    /// The key button: the chord's key caps, or the recording hint; its look says whether the
    /// row records, shares its chord with another, or was changed by the user.
    ui::Div key_button(const Look& look, const ShortcutRow& row, const SettingsActions& a)
    {
        // One button covers four looks and three contents. The border and ground are chosen first,
        // the content second, and the click handler last, so a fixed shortcut goes through the
        // same drawing and merely stays inert.
        const auto& [t, sz] = look;
        const std::string id(row.spec->id);
        // The transparent border holds its one pixel from the start, so the row does not shift
        // when a state below colours it. The minimum height of 26 keeps the button's size steady
        // between key caps, which are 22 high, and plain text.
        auto keys = ui::div()
                        .id("shortcut_keys_" + id)
                        .flex()
                        .flex_row()
                        .flex_none()
                        .items_center()
                        .gap(sz(4))
                        .px(sz(4))
                        .min_h(sz(26))
                        .rounded(sz(6))
                        .border(1)
                        .border_color(ui::transparent_black());
        // The order sets the priority: recording, then conflict, then changed. A changed row that
        // also shares its chord gets the warning colours here, and its change still shows in the
        // label's colour and the reset button that render_row adds.
        if (row.recording)
            keys.border_color(col(t.accent.solid)).bg(col(t.accent.subtle_background));
        else if (!row.conflicts.empty())
            keys.border_color(col(t.status.warning.border)).bg(col(t.status.warning.background));
        else if (row.changed)
            keys.border_color(col(t.accent.solid));
        // A missing chord and one that does not parse both end up empty, so both read "Not set"
        // below. The remove button in render_row tests the stored text instead, so it is still
        // offered for a chord that does not parse.
        auto parsed = row.keystroke ? sc::parse_keystroke(*row.keystroke) : std::nullopt;
        // Recording is tested first, so the old chord is hidden while a new one is awaited, even
        // though row.keystroke may still hold it.
        if (row.recording)
            keys.child(ui::div()
                           .text_size(sz(12))
                           .text_color(col(t.accent.foreground))
                           .child("Press keys\u2026  esc to cancel"));
        else if (!parsed)
            keys.child(ui::div()
                           .text_size(sz(12))
                           .text_color(col(t.foreground.placeholder))
                           .child("Not set"));
        else
            for (auto& cap : sc::keycaps_for(*parsed))
                keys.child(keycap(look, std::move(cap)));
        // Fixed shortcuts get neither the pointer cursor nor a handler, so recording cannot be
        // started from their row. The handler is bound to the shortcut's id, not to the row, and
        // so does not depend on the row object outliving this draw.
        if (row.spec->dispatch.kind != sc::DispatchKind::Fixed)
            keys.cursor_pointer()
                .on_mouse_down(ui::MouseButton::Left, stop_press)
                .on_click(click<std::string>(a.record, id));
        return keys;
    }

    // Lays out one shortcut from left to right: the text column, the scope badge, the key button,
    // then the reset and remove buttons when they apply. The text column takes the spare width and
    // may shrink to nothing, so long texts do not push the controls out. The caller decides on the
    // divider, because only it knows whether another row follows.
    ui::Div render_row(
        const Look& look, const ShortcutRow& row, bool divider, const SettingsActions& a)
    {
        const auto& [t, sz] = look;
        const auto& spec = *row.spec;
        const std::string id(spec.id);
        const bool fixed = spec.dispatch.kind == sc::DispatchKind::Fixed;
        // A changed row's label stands out in the accent's text colour.
        auto text = ui::div().flex().flex_col().flex_1().min_w(0).gap(sz(2)).child(
            ui::div()
                .id("shortcut_label_" + id)
                .text_size(sz(13))
                .text_color(col(row.changed ? t.accent.foreground : t.foreground.primary))
                .child(std::string(spec.label)));
        if (spec.description)
            text.child(components::caption(look, *spec.description));
        // The separator is added only once something has been joined, so two conflicts "Copy" and
        // "Find" give "Also used by Copy, Find" and one gives just its name.
        if (!row.conflicts.empty()) {
            std::string joined;
            for (auto c : row.conflicts)
                joined += (joined.empty() ? "" : ", ") + std::string(c);
            text.child(ui::div()
                           .id("shortcut_conflict_" + id)
                           .text_size(sz(11.5F))
                           .text_color(col(t.status.warning.foreground))
                           .child("Also used by " + joined));
        }
        // This is separate from the conflicts: a row can show both warnings, one under the other.
        if (row.system_problem)
            text.child(ui::div()
                           .id("shortcut_system_" + id)
                           .text_size(sz(11.5F))
                           .text_color(col(t.status.warning.foreground))
                           .child(*row.system_problem));

        // The row's id is the position of its spec in sc::SPECS, found by pointer subtraction. It
        // therefore stays the same when a filter hides other rows: the spec at index 7 is row 7
        // even when it is the first one shown. row.spec must point into that array; a pointer to a
        // copied spec would make the subtraction undefined.
        auto line
            = ui::div()
                  .id(ui::ElementId(
                      "shortcut_row", static_cast<std::int64_t>(row.spec - sc::SPECS.data())))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(10))
                  .px(sz(14))
                  .py(sz(9))
                  .when(divider,
                      [&](ui::Div d) {
                          return std::move(d).border_b(1).border_color(col(t.stroke.default_));
                      })
                  .child(std::move(text))
                  .child(scope_badge(look, row))
                  .child(key_button(look, row, a));
        // Both side buttons disappear while the row records, leaving the key button as its only
        // control. Reset needs a change to undo, so a row at its default does not have it.
        if (row.changed && !row.recording)
            line.child(row_icon_button(look, "shortcut_reset_" + id, "icons/undo.svg",
                click<std::string>(a.reset_shortcut, id)));
        // Remove needs a stored chord and a shortcut that is not fixed. A row whose chord the user
        // has removed therefore shows reset alone, provided it counts as changed.
        if (row.keystroke && !fixed && !row.recording)
            line.child(row_icon_button(look, "shortcut_remove_" + id, "icons/close.svg",
                click<std::string>(a.remove_shortcut, id)));
        return line;
    }

    // Draws a toggle whose look depends only on the given state; the click handler has to change
    // that state and cause the redraw. The count's element has a fixed id, so only one pill on the
    // page may pass a count, or two elements would share it.
    ui::Div pill_button(const Look& look, std::string id, const char* icon, std::string_view text,
        bool on, components::ClickHandler on_click, std::optional<std::string> count = {})
    {
        const auto& [t, sz] = look;
        // One colour serves the icon and the text, so they change together when the pill is
        // switched on.
        auto fg = col(on ? t.accent.foreground : t.foreground.primary);
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(7))
            .h(sz(32))
            .px(sz(12))
            .rounded(sz(8))
            .border(1)
            .border_color(col(on ? t.accent.solid : t.stroke.control))
            .bg(on ? col(t.accent.subtle_background) : ui::transparent_black())
            .text_size(sz(12.5F))
            .font_weight(500)
            .text_color(fg)
            .cursor_pointer()
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop_press)
            .on_click(std::move(on_click))
            .child(components::icon(look, icon, fg, 14))
            .child(std::string(text))
            .when(count.has_value(), [&](ui::Div d) {
                // The count is captured by reference and moved out, so this callback may run only
                // once and must do so before pill_button returns.
                return std::move(d).child(ui::div()
                                              .id("shortcuts_global_count")
                                              .font_family(components::MONO_FAMILY)
                                              .text_size(sz(11))
                                              .text_color(col(theme::tints(t).muted_text))
                                              .child(std::move(*count)));
            });
    }

} // namespace

// Stacks a header, a scrolling list and a footer. Filtering is already done when this runs:
// d.visible holds indices into d.rows, each of which must be in range, and this function only
// groups them by section. Clicks leave through the callbacks in SettingsActions, so nothing drawn
// here changes the data itself.
ui::Div render_shortcuts_page(const Look& look, const SettingsData& data, const SettingsActions& a)
{
    const auto& [t, sz] = look;
    const ShortcutsData& d = data.shortcuts;
    const auto tints = theme::tints(t);

    // Header: title and count, search, the two pills.
    auto title = ui::div()
                     .flex()
                     .flex_col()
                     .flex_1()
                     .min_w(sz(220))
                     .gap(sz(6))
                     .child(ui::div()
                                .text_size(sz(19))
                                .font_weight(600)
                                .text_color(col(t.foreground.emphasis))
                                .child("Shortcuts"))
                     .child(ui::div()
                                .id("shortcuts_count")
                                .text_size(sz(13))
                                .text_color(col(t.foreground.secondary))
                                .child(d.count));
    // Wrapping lets the search field and the pills move to a further line in a narrow window,
    // since the title will not go below its minimum width of 220. Aligning to the end lines the
    // controls up with the bottom of the two-line title.
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .flex_wrap()
                      .items_end()
                      .gap(sz(10))
                      .pt(sz(28))
                      .px(sz(28))
                      .pb(sz(18))
                      .child(std::move(title));
    // Without a search input the whole field is left out, clear button included, and the pills
    // follow the title directly.
    if (d.search) {
        auto frame = components::input_frame(look, *d.search,
            ui::into_element(components::icon(look, "icons/search.svg", tints.muted_text, 13)));
        // The sizing calls are made on the moved frame and their result is assigned back, while
        // the child call below changes the frame in place. Both must come before the frame is
        // moved into the header.
        frame = std::move(frame).w(sz(250)).h(sz(32));
        // The clear button exists only while there is text to clear, and it sits inside the
        // input's frame, after the text.
        if (!d.search_empty)
            frame.child(
                ui::div()
                    .id("shortcuts_clear_search")
                    .flex()
                    .flex_none()
                    .items_center()
                    .justify_center()
                    .size(sz(20))
                    .rounded(sz(5))
                    .cursor_pointer()
                    .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                    .on_mouse_down(ui::MouseButton::Left, stop_press)
                    .on_click(click(a.clear_search))
                    .child(components::icon(look, "icons/close.svg", t.foreground.secondary, 9)));
        header.child(ui::div().id("shortcuts_search").child(std::move(frame)));
    }
    // The count runs over the whole table of specs and not over d.visible, so the number on the
    // pill stays the same while a search or the filter narrows the list.
    const auto globals = std::count_if(sc::SPECS.begin(), sc::SPECS.end(),
        [](const auto& spec) { return spec.scope == sc::ShortcutScope::System; });
    header.child(
        pill_button(look, "shortcuts_global_only", "icons/globe.svg", "Only global shortcuts",
            d.global_only, click(a.toggle_global_only), std::to_string(globals)));
    // When key search is on, the label itself turns into the prompt to press keys, so the page
    // needs no separate hint.
    header.child(pill_button(look, "shortcuts_by_keys", "icons/keyboard.svg",
        d.by_keys ? "Press keys\u2026" : "Search by keys", d.by_keys, click(a.toggle_by_keys)));

    // The list, by section.
    auto column = ui::div().flex().flex_col().max_w(sz(1100)).gap(sz(22)).pb(sz(8));
    // No early return is needed: with nothing visible every section below comes out empty and is
    // skipped, which leaves this message as the column's only child.
    if (d.visible.empty()) {
        column.child(ui::div()
                         .py(sz(30))
                         .flex()
                         .justify_center()
                         .text_size(sz(13))
                         .text_color(col(tints.muted_text))
                         .child(fmt::format("No shortcut matches \u201C{}\u201D.", d.query)));
    }
    // Sections appear in the order of SECTION_TITLES, and a spec's section number is an index into
    // that table. A row whose number lies beyond the table would match no pass and not be drawn,
    // so a new section needs its title added there.
    for (std::uint8_t section = 0; section < sc::SECTION_TITLES.size(); ++section) {
        // Collecting the rows first shows whether the section has any and which is last. The
        // pointers refer into d.rows, which must not change during the draw. Rows keep the order
        // they have in d.visible.
        std::vector<const ShortcutRow*> in;
        for (auto index : d.visible)
            if (d.rows[index].spec->section == section)
                in.push_back(&d.rows[index]);
        // Skipping here drops the heading together with the card, so a search leaves no titles
        // standing over nothing.
        if (in.empty())
            continue;
        // Clipping the overflow keeps the rows and their divider lines inside the card's rounded
        // corners.
        auto card = ui::div()
                        .flex()
                        .flex_col()
                        .rounded(sz(10))
                        .border(1)
                        .border_color(col(t.stroke.default_))
                        .bg(col(t.surface.panel))
                        .overflow_hidden();
        // Every row but the last gets a divider: of three rows, 0 and 1 have one, and a single row
        // has none. The card's own border closes the bottom, so a line there would be doubled.
        for (std::size_t i = 0; i < in.size(); ++i)
            card.child(render_row(look, *in[i], i + 1 < in.size(), a));
        column.child(ui::div()
                         .flex()
                         .flex_col()
                         .child(ui::div()
                                    .pl(sz(2))
                                    .pb(sz(8))
                                    .text_size(sz(11))
                                    .font_weight(600)
                                    .text_color(col(tints.muted_text))
                                    .child(spaced_title(sc::SECTION_TITLES[section])))
                         .child(std::move(card)));
    }
    // Only this part scrolls; the header and footer are siblings outside it and stay in view.
    auto list = components::scroll_column("shortcuts_list").px(sz(28)).child(std::move(column));

    // Footer: the message, reset all, import and export.
    auto footer = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(8))
                      .py(sz(12))
                      .px(sz(28))
                      .border_t(1)
                      .border_color(col(t.stroke.default_))
                      .bg(col(t.surface.canvas))
                      .child(ui::div()
                                 .id("shortcuts_message")
                                 .flex_1()
                                 .min_w(0)
                                 // Two lines at most: a long notice never covers the buttons.
                                 .max_h(sz(34))
                                 .overflow_hidden()
                                 .text_size(sz(12.5F))
                                 .text_color(col(t.foreground.secondary))
                                 .child(d.message));
    // With nothing changed the button stays visible but has no handler, so the footer keeps its
    // layout and a reset is offered only when there is something to undo.
    if (d.changed == 0)
        footer.child(components::disabled_button(look, "Reset all to defaults"));
    else
        footer.child(action_button(
            look, "shortcuts_reset_all", "Reset all to defaults", a.reset_all_shortcuts));
    // Import and export do not depend on the number of changes, so they are available even when
    // all shortcuts are at their defaults.
    footer.child(action_button(look, "shortcuts_import", "Import\u2026", a.import_shortcuts));
    footer.child(action_button(look, "shortcuts_export", "Export\u2026", a.export_shortcuts));

    // The zero minimum height lets this column become smaller than its content. Without it the
    // list could grow to its full length and push the footer out of the window instead of
    // scrolling.
    return ui::div()
        .id("shortcuts_page")
        .flex()
        .flex_col()
        .flex_1()
        .min_w(0)
        .min_h(0)
        .child(std::move(header))
        .child(std::move(list))
        .child(std::move(footer));
}

} // namespace tarvo_ui::view::vault::settings
