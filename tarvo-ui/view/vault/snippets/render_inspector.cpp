// The Snippets page's inspector (name, script, category and group, the hosts it runs on, and
// Save, Delete and Run) and the shell-history dialog.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/list_inspector.hpp"
#include "tarvo-ui/view/vault/snippets/render.hpp"

namespace tarvo_ui::view::vault::snippets {

namespace {

    using components::col;
    namespace sp = tarvo_state::snippet_page;

    // Starts a titled block of the inspector and returns it open: the callers append their own
    // children, which all get the same gap of 8 under the heading.
    ui::Div section_column(const Look& look, std::string_view heading)
    {
        return ui::div()
            .flex()
            .flex_col()
            .gap(look.sz(8))
            .child(components::field_label(look, heading));
    }

    // Draws one row of the category menu. The current row carries the same fill that hovering
    // gives, so the check mark at its end is what sets it apart from a row under the pointer.
    ui::Div menu_row(const Look& look, ui::ElementId id, std::optional<std::string_view> color,
        std::string_view label, bool current, components::ClickHandler on_click)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        auto row = ui::div()
                       .id(std::move(id))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(30))
                       .px(sz(10))
                       .rounded(sz(6))
                       .cursor_pointer()
                       .text_size(sz(12.5F))
                       .text_color(col(t.foreground.primary))
                       .when(current,
                           [c = col(tints.menu_highlight_fill)](
                               ui::Div d) { return std::move(d).bg(c); })
                       .hover([h = col(tints.menu_highlight_fill)](ui::Style& s) { s.bg(h); })
                       .on_click(std::move(on_click));
        // Without a colour there is no dot and no space kept for one, so the label of such a row
        // starts further left.
        if (color)
            row.child(ui::div().size(sz(7)).flex_none().rounded_full().bg(col(theme::hex(*color))));
        // The label takes all the free width, which pushes the check mark to the right edge.
        row.child(ui::div().flex_1().child(std::string(label)));
        if (current)
            row.child(components::icon(look, "icons/check.svg", t.accent.foreground, 12));
        return row;
    }

    // Builds the suggestion line, the category picker, its menu while open, and the group select,
    // in that order. Whether the menu is open is not remembered here; it is read from the data on
    // each call, so the toggle action has to change the state behind it.
    ui::Div category_block(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        auto block = section_column(look, "CATEGORY AND GROUP");
        block.child(
            ui::div()
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(6))
                .child(components::icon(look, "icons/sparkles.svg", col(theme::hex("#e0b552")), 12))
                .child(ui::div()
                           .text_size(sz(11.5F))
                           .text_color(col(t.foreground.secondary))
                           .child(d.suggestion)));
        // The picker is a plain element dressed as an input: it shows the category's text and
        // takes clicks, but nothing can be typed into it. The click runs the same toggle whether
        // the menu is open or closed.
        block.child(ui::div()
                        .id("snippet_category_picker")
                        .tab_stop()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(8))
                        .h(sz(32))
                        .px(sz(10))
                        .rounded(sz(8))
                        .border(1)
                        .border_color(col(t.stroke.control))
                        .bg(col(t.surface.input))
                        .cursor_pointer()
                        .focus(components::focus_ring(t))
                        .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
                        .on_click(click(a.toggle_category_menu))
                        .child(ui::div()
                                   .flex_1()
                                   .text_size(sz(13))
                                   .text_color(col(t.foreground.primary))
                                   .child(d.category))
                        .child(components::icon(
                            look, "icons/chevron_down.svg", t.foreground.secondary, 11)));
        // The menu's rows are built only while it is open. It goes into the block right after the
        // picker and before the group select.
        if (d.category_menu_open) {
            auto menu = components::menu_surface(look).id("snippet_category_menu");
            for (std::size_t i = 0; i < d.categories.size(); ++i) {
                const CategoryRow& row = d.categories[i];
                // Row 0 is the automatic choice and has an id of its own, so the numbered ids
                // start at the first real category: row 3 gets option 2. Only the id is shifted.
                // The click below still reports 3, the index into d.categories.
                ui::ElementId id = i == 0
                    ? ui::ElementId("snippet_category_auto")
                    : ui::ElementId("snippet_category_option", static_cast<std::int64_t>(i - 1));
                // The view borrows the text in d.categories. That is enough, because menu_row
                // turns it into a colour before it returns and keeps no reference to it.
                std::optional<std::string_view> color;
                if (row.color)
                    color = *row.color;
                // Binds the row's index to the action, so the receiver must look it up in a list
                // of the same order as d.categories, with the automatic row counted as 0.
                menu.child(menu_row(look, std::move(id), color, row.label, row.current,
                    click<std::size_t>(a.category, i)));
            }
            block.child(std::move(menu));
        }
        block.child(pickers::group_select(look, d.group, a.group));
        return block;
    }

    // Draws one host the snippet runs on. The click handler is on the whole chip, so pressing the
    // name removes the target just as pressing the cross does; the cross is only a drawing. The
    // index serves the element id, while the action gets the host's id.
    ui::Div target_chip(
        const Look& look, const TargetChip& chip, std::int64_t index, const InspectorActions& a)
    {
        const auto& [t, sz] = look;
        // One colour serves twice: at full strength for the dot and at 12 percent for the chip's
        // background, which keeps the name readable on it.
        auto c = col(theme::hex(chip.color));
        return ui::div()
            .id({ "snippet_target", index })
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(6))
            .h(sz(24))
            .pl(sz(9))
            .pr(sz(6))
            .rounded(sz(7))
            .bg(c.opacity(0.12F))
            .text_size(sz(12))
            .text_color(col(t.foreground.primary))
            .cursor_pointer()
            .on_click(click<HostId>(a.remove_target, chip.id))
            .child(ui::div().size(sz(7)).flex_none().rounded_full().bg(c))
            .child(chip.name)
            .child(components::icon(look, "icons/close.svg", t.foreground.secondary, 10));
    }

    // Builds everything about where the snippet runs, from top to bottom: the chosen hosts, the
    // hosts that can be added, the notice and the report of the last run. Adding and removing only
    // call the actions; the chips change when the next call brings new data.
    ui::Div targets_block(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        auto block = section_column(look, "RUN ON");
        if (d.targets.empty()) {
            block.child(
                components::caption(look, "No target yet. Pick the hosts this snippet runs on."));
        } else {
            // The chips wrap onto further lines, so many targets make the block taller and not
            // wider than the pane.
            auto chips = ui::div().flex().flex_row().flex_wrap().gap(sz(6));
            for (std::size_t i = 0; i < d.targets.size(); ++i)
                chips.child(target_chip(look, d.targets[i], static_cast<std::int64_t>(i), a));
            block.child(std::move(chips));
        }
        block.child(components::field_label(look, "Add a target"));
        // The caller decides whether the list is long enough to need a search by passing the field
        // or null. The filtering is not done here either: the candidates below are drawn as they
        // come.
        if (d.target_search)
            block.child(components::input_frame(look, *d.target_search,
                ui::into_element(
                    components::icon(look, "icons/search.svg", t.foreground.placeholder, 13))));
        auto candidates = ui::div().flex().flex_row().flex_wrap().gap(sz(6));
        // All candidates given are drawn, so the limit on their number has to be kept by whoever
        // fills the list.
        for (std::size_t i = 0; i < d.candidates.size(); ++i) {
            const auto& [id, name] = d.candidates[i];
            // The position i only names the element. The click carries the host's id, so it adds
            // the right host even if the candidates have been filtered anew since this frame.
            candidates.child(ui::div()
                                 .id({ "snippet_add_target", static_cast<std::int64_t>(i) })
                                 .tab_stop()
                                 .flex()
                                 .items_center()
                                 .gap(sz(6))
                                 .h(sz(30))
                                 .px(sz(12))
                                 .rounded(sz(8))
                                 .bg(col(tints.chip_fill))
                                 .text_size(sz(12.5F))
                                 .text_color(col(t.foreground.primary))
                                 .cursor_pointer()
                                 .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
                                 .focus(components::focus_ring(t))
                                 .on_click(click<HostId>(a.add_target, id))
                                 .child("+ " + name));
        }
        block.child(std::move(candidates));
        // The notice always has the check mark and the success colour, so it suits good news only.
        // Failures belong in the run report below, which picks its icon by outcome.
        if (d.notice)
            block.child(ui::div()
                            .id("snippet_notice")
                            .flex()
                            .flex_row()
                            .items_center()
                            .gap(sz(6))
                            .child(components::icon(
                                look, "icons/check.svg", t.status.success.foreground, 12))
                            .child(ui::div()
                                       .text_size(sz(11.5F))
                                       .text_color(col(t.foreground.primary))
                                       .child(*d.notice)));
        // The report is skipped as a whole when it is empty, which avoids an empty child that
        // would still take up one gap of the block.
        if (!d.run_report.empty()) {
            auto lines = ui::div().id("snippet_run_report").flex().flex_col().gap(sz(4));
            for (const auto& line : d.run_report) {
                // Sorts each outcome into three looks: sent gets the check mark in the success
                // colour, failed the warning sign in the danger colour, and what is neither gets
                // the clock in the warning colour. An outcome added later lands with the clock
                // unless run_line_failed reports it as failed.
                const bool sent = line.outcome == sp::RunOutcome::Sent;
                const bool failed = sp::run_line_failed(line.outcome);
                const auto tone = sent ? t.status.success.foreground
                    : failed           ? t.status.danger.foreground
                                       : t.status.warning.foreground;
                // Icon and tone use the same order of tests, sent before failed, so they cannot
                // disagree. The text takes the tone only for a failed line; for the others the
                // icon alone carries the colour.
                lines.child(ui::div()
                                .flex()
                                .flex_row()
                                .items_center()
                                .gap(sz(6))
                                .child(components::icon(look,
                                    sent         ? "icons/check.svg"
                                        : failed ? "icons/warning.svg"
                                                 : "icons/clock.svg",
                                    tone, 12))
                                .child(ui::div()
                                           .text_size(sz(11.5F))
                                           .text_color(col(failed ? tone : t.foreground.primary))
                                           .child(sp::run_line_text(line))));
            }
            block.child(std::move(lines));
        }
        return block;
    }

    // Draws the row of buttons under the scrolling body. A saved snippet gets Delete at the left
    // and Save and Run at the right. A new draft gets Save alone, since Delete and Run are offered
    // only for a snippet that exists.
    ui::Div footer(const Look& look, const InspectorData& d, const InspectorActions& a)
    {
        const auto& [t, sz] = look;
        auto row = ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(8))
                       .py(sz(12))
                       .px(sz(14))
                       .border_t(1)
                       .border_color(col(t.stroke.default_));
        // Both branches build Save through this lambda, which keeps its id and look the same for a
        // draft and a saved snippet. It captures by reference, which holds because it is called
        // only before this function returns.
        auto save = [&] { return text_button(look, "snippet_save", "Save", false, a.save); };
        if (d.existing) {
            row.child(text_button(look, "snippet_delete", "Delete", false, a.remove));
            row.child(ui::div().flex_1());
            row.child(save());
            // The label comes from d.run in both cases, so its wording can change with the state
            // while the enabled flag alone decides whether there is a click to receive.
            if (d.run.enabled)
                row.child(text_button(look, "snippet_run", d.run.label, true, a.run));
            else
                row.child(components::disabled_button(look, d.run.label));
        } else {
            // The stretching gap stands in for the Delete button's side of the row, so Save sits
            // at the right here too.
            row.child(ui::div().flex_1());
            // Blank, the same button shows dimmed: typing the first line moves nothing.
            if (d.blank)
                row.child(inert_text_button(look, "Save"));
            else
                row.child(save());
        }
        return row;
    }

} // namespace

// Assembles the pane from a fixed header, a scrolling body with the three blocks, and the footer.
// It holds no state: the fields are entities owned elsewhere, and the rest is read from the data
// anew on each call.
ui::Div render_inspector(const Look& look, const InspectorData& d, const InspectorActions& a)
{
    const auto& [t, sz] = look;
    auto tints = theme::tints(t);
    auto pane = components::inspector_column(look, "snippet_inspector_pane");
    // The name and the script are dereferenced below, so without either one the bare pane is
    // returned, with no header and no buttons. The search field for targets is not part of this
    // test because targets_block checks it itself.
    if (!d.name || !d.script)
        return pane;
    // Header and footer are flex_none, so a low window takes its height from the body between
    // them, and the close button and Save stay in view. The title depends on d.existing, the same
    // flag that picks the footer's buttons.
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(8))
                      .h(sz(44))
                      .px(sz(14))
                      .border_b(1)
                      .border_color(col(t.stroke.default_))
                      .child(ui::div()
                                 .flex_1()
                                 .text_size(sz(13.5F))
                                 .font_weight(600)
                                 .text_color(col(t.foreground.emphasis))
                                 .child(d.existing ? "Edit snippet" : "New snippet"))
                      .child(ui::div()
                                 .id("snippet_inspector_close")
                                 .size(sz(28))
                                 .flex()
                                 .items_center()
                                 .justify_center()
                                 .rounded(sz(7))
                                 .cursor_pointer()
                                 .hover([h = col(tints.hover_fill)](ui::Style& s) { s.bg(h); })
                                 .on_click(click(a.close))
                                 .child(components::icon(
                                     look, "icons/close.svg", t.foreground.secondary, 13)));
    // The name uses the ready input frame. The script is placed as a view in a box that repeats
    // the look of an input, with padding above and below in place of a fixed height, so the box
    // can grow with the lines of the script.
    auto snippet = section_column(look, "SNIPPET")
                       .child(components::input_frame(look, *d.name))
                       .child(ui::div()
                                  .id("snippet_script")
                                  .pt(sz(6))
                                  .pb(sz(6))
                                  .px(sz(10))
                                  .rounded(sz(8))
                                  .bg(col(t.surface.input))
                                  .border(1)
                                  .border_color(col(t.stroke.control))
                                  .font_family("IBM Plex Mono")
                                  .text_size(sz(12))
                                  .child(ui::into_element(ui::AnyView(*d.script))));
    // Only this part scrolls. The larger gap of 18 separates the blocks, against the 8 that
    // section_column puts between the items inside one.
    auto body = components::scroll_column("snippet_inspector")
                    .flex()
                    .flex_col()
                    .p(sz(14))
                    .gap(sz(18))
                    .child(std::move(snippet))
                    .child(category_block(look, d, a))
                    .child(targets_block(look, d, a));
    return pane.child(std::move(header)).child(std::move(body)).child(footer(look, d, a));
}

// Draws the dialog in which commands of the shell history are ticked for import, on a scrim that
// covers the page. Ticks, count and summary all come in with the data, so a click shows its effect
// only once the state has changed and the dialog is drawn again.
ui::Div render_history(const Look& look, const HistoryData& h, const HistoryActions& a)
{
    const auto& [t, sz] = look;
    auto tints = theme::tints(t);
    auto header = ui::div()
                      .flex()
                      .flex_col()
                      .flex_none()
                      .gap(sz(4))
                      .pt(sz(16))
                      .px(sz(16))
                      .pb(sz(10))
                      .child(ui::div()
                                 .text_size(sz(15))
                                 .font_weight(600)
                                 .text_color(col(t.foreground.emphasis))
                                 .child("Import from shell history"))
                      .child(components::caption(look, h.summary));
    auto rows = components::scroll_column("history_rows").flex().flex_col().px(sz(10)).py(sz(6));
    for (std::size_t i = 0; i < h.rows.size(); ++i) {
        const auto& r = h.rows[i];
        // The tick box is only drawn and has no handler of its own; the click belongs to the whole
        // row. Border and fill change together, so a ticked box appears as one solid square behind
        // its check mark.
        auto box = ui::div()
                       .size(sz(14))
                       .flex_none()
                       .flex()
                       .items_center()
                       .justify_center()
                       .rounded(sz(3))
                       .border(1)
                       .border_color(col(r.ticked ? t.accent.solid : t.stroke.control))
                       .bg(col(r.ticked ? t.accent.solid : t.surface.input));
        if (r.ticked)
            box.child(components::icon(look, "icons/check.svg", t.accent.on_solid, 10));
        // The rows are flex_none, so a long history keeps them at their height of 32 and scrolls
        // where it would otherwise squeeze them. The action gets the row's index, so the receiver
        // must hold the commands in the order of h.rows. A long command is cut short before its
        // count is.
        rows.child(ui::div()
                       .id({ "history_row", static_cast<std::int64_t>(i) })
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(10))
                       .h(sz(32))
                       .px(sz(8))
                       .rounded(sz(6))
                       .cursor_pointer()
                       .hover([c = col(tints.row_hover_fill)](ui::Style& s) { s.bg(c); })
                       .on_click(click<std::size_t>(a.toggle, i))
                       .child(std::move(box))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .truncate()
                                  .font_family("IBM Plex Mono")
                                  .text_size(sz(12))
                                  .text_color(col(t.foreground.primary))
                                  .child(r.command))
                       .child(ui::div()
                                  .flex_none()
                                  .text_size(sz(11))
                                  .text_color(col(t.foreground.secondary))
                                  .child(r.count)));
    }
    auto foot = ui::div()
                    .flex()
                    .flex_row()
                    .flex_none()
                    .items_center()
                    .gap(sz(8))
                    .px(sz(16))
                    .py(sz(12))
                    .border_t(1)
                    .border_color(col(t.stroke.default_));
    // With no rows there is nothing to select, so both buttons are left out. Cancel stays at the
    // right because the gap before it is added in either case.
    if (!h.rows.empty()) {
        foot.child(text_button(look, "history_all", "Select all", false, a.all));
        foot.child(text_button(look, "history_none", "None", false, a.none));
    }
    foot.child(ui::div().flex_1());
    foot.child(text_button(look, "history_cancel", "Cancel", false, a.cancel));
    // The number is taken from h.ticked and not counted from the rows, so the caller has to keep
    // the two in step. With 3 ticked the button reads "Import 3"; with 0 it reads "Import" and is
    // disabled, so an empty import cannot be started from here.
    if (h.ticked == 0)
        foot.child(components::disabled_button(look, "Import"));
    else
        foot.child(text_button(
            look, "history_import", "Import " + std::to_string(h.ticked), true, a.import));
    // The height is fixed, so the dialog keeps its size whether the history has two commands or
    // hundreds, and the footer does not move while rows are ticked.
    auto dialog = components::dialog_surface(look, 560)
                      .id("history_dialog")
                      .h(sz(520))
                      .flex()
                      .flex_col()
                      .child(std::move(header))
                      .child(std::move(rows))
                      .child(std::move(foot));
    // Being absolute with inset(0), the scrim fills the relative root that render_page sets up. It
    // dims the page to a third of its strength, since its own opacity is two thirds, and centres
    // the dialog. A click on it runs the same action as the Cancel button.
    return ui::div()
        .id("history_scrim")
        .absolute()
        .inset(0)
        .flex()
        .items_center()
        .justify_center()
        .bg(col(theme::hex("#0d0f12")).opacity(2.0F / 3.0F))
        .on_click(click(a.cancel))
        .child(std::move(dialog));
}

} // namespace tarvo_ui::view::vault::snippets
