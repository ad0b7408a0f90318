// The results list of the search dialog, with the matched part of each value highlighted, and the
// small segmented control of its switches.

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/fts/render.hpp"
#include "ui/view.hpp"

#include <algorithm>

namespace tarvo_ui::view::db_session::fts {

namespace df = tarvo_state::db_fts;
using components::col;

namespace {

    using components::stop_press;

    // Takes the box by value and hands it back, so a builder chain can be wrapped in place. The
    // three settings work together: without `whitespace_nowrap` the text would wrap, and without
    // `overflow_hidden` nothing would be cut for the ellipsis to mark.
    ui::Div one_line(ui::Div d)
    {
        return std::move(d).overflow_hidden().whitespace_nowrap().text_ellipsis();
    }

    // The value with the first occurrence of the term on the highlight background.
    ui::Div highlighted(const components::Look& look, const std::string& value,
        const std::string& term, bool match_case)
    {
        const auto& [t, sz] = look;
        auto cell = one_line(ui::div().flex_1().min_w(0).text_color(col(t.foreground.primary)));
        // The split is made on the raw value and `printable` is applied to each piece afterwards,
        // so the term is looked for in the value itself and not in its drawn form. Without a match
        // the whole value is drawn plain.
        const auto h = df::highlight(value, term, match_case);
        if (!h)
            return std::move(cell).child(tarvo_base::text::printable(value));
        auto line = ui::div().flex().flex_row().whitespace_nowrap();
        // Empty parts are left out: for "Hello World" and the term "World", `before` is "Hello ",
        // `match` is "World" and `after` is empty, so two children are added. Each piece keeps its
        // width and the surrounding cell cuts off what does not fit.
        if (!h->before.empty())
            line.child(ui::div().flex_none().child(tarvo_base::text::printable(h->before)));
        line.child(ui::div()
                       .flex_none()
                       .rounded(sz(2))
                       .bg(col(t.editor.search_match_background))
                       .text_color(col(t.editor.search_match_foreground))
                       .child(tarvo_base::text::printable(h->match)));
        if (!h->after.empty())
            line.child(ui::div().flex_none().child(tarvo_base::text::printable(h->after)));
        return std::move(cell).child(std::move(line));
    }

} // namespace

// Draws one card per table, a header with its hits below. A null run leaves the scroll column
// empty. The run is only read while the elements are built: the click handlers keep a position in
// `run.tables`, not a reference into the run.
ui::AnyElement fts_results(const components::Look& look, const df::FtsRun* shown,
    const std::function<void(ui::App&, std::size_t table)>& open_filtered)
{
    const auto& [t, sz] = look;
    const auto tints = theme::tints(t);
    auto content = ui::div().flex().flex_col().pt(sz(10)).px(sz(12)).pb(sz(16)).gap(sz(12));
    if (shown) {
        const df::FtsRun& run = *shown;
        // A failed table counts as something to show. With three tables, no hits and one error,
        // the "No matches" text is left out and the loop below draws a single card, that of the
        // failed table.
        const bool failed = std::ranges::any_of(
            run.tables, [](const df::FtsTable& x) { return x.error.has_value(); });
        if (run.total_hits() == 0 && !failed) {
            content.child(
                ui::div()
                    .id("db_fts_empty")
                    .flex()
                    .flex_col()
                    .items_center()
                    .gap(sz(6))
                    .py(sz(48))
                    .child(ui::div()
                               .text_size(sz(13.5F))
                               .text_color(col(tints.strong_text))
                               .child("No matches for \u201c"
                                   + tarvo_base::text::printable(run.term) + "\u201d"))
                    .child(ui::div()
                               .text_size(sz(12))
                               .text_color(col(t.foreground.secondary))
                               .child("Try Contains instead of an exact match, or turn off Match "
                                      "case.")));
        }
        for (std::size_t i = 0; i < run.tables.size() && (run.total_hits() || failed); ++i) {
            const df::FtsTable& table = run.tables[i];
            // A table with neither hits nor an error gets no card, but `i` still counts it, so
            // `open_filtered` receives the position in `run.tables`. If table 0 is empty and table
            // 1 has hits, the first card opens 1.
            if (!table.error && table.hits.empty())
                continue;
            const auto ti = static_cast<std::int64_t>(i);
            // One handler per table, copied to the "Open filtered" button and to each hit, so a
            // click on a hit opens the same filtered table and not that single row. `i` is
            // captured by value because the loop goes on changing it.
            auto open = [open_filtered, i](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                if (open_filtered)
                    open_filtered(app, i);
            };
            auto header = ui::div()
                              .flex()
                              .flex_row()
                              .items_center()
                              .gap(sz(9))
                              .h(sz(38))
                              .pl(sz(12))
                              .pr(sz(8))
                              .child(components::icon(
                                  look, "icons/db_table.svg", col(t.foreground.secondary), 13))
                              .child(ui::div()
                                         .flex_none()
                                         .font_family(components::MONO_FAMILY)
                                         .text_size(sz(12.5F))
                                         .font_weight(600)
                                         .text_color(col(t.foreground.primary))
                                         .child(tarvo_base::text::printable(table.object.name)))
                              .child(one_line(
                                  ui::div()
                                      .min_w(0)
                                      .text_size(sz(11.5F))
                                      .text_color(col(table.error ? t.status.danger.foreground
                                                                  : t.foreground.secondary))
                                      .child(table.error ? tarvo_base::text::printable(*table.error)
                                                         : df::match_count(table.hits.size()))))
                              .child(ui::div().flex_1());
            // A failed table's header ends with its error and gets no button to open it.
            if (!table.error)
                header.child(ui::div()
                                 .id(ui::ElementId("db_fts_open", ti))
                                 .flex()
                                 .flex_none()
                                 .items_center()
                                 .h(sz(26))
                                 .px(sz(10))
                                 .rounded(sz(6))
                                 .text_size(sz(12))
                                 .bg(col(tints.chip_fill))
                                 .text_color(col(t.foreground.primary))
                                 .cursor_pointer()
                                 .on_mouse_down(ui::MouseButton::Left, stop_press)
                                 .on_click(open)
                                 .child("Open filtered"));
            auto card = ui::div()
                            .flex()
                            .flex_col()
                            .flex_none()
                            .border(1)
                            .border_color(col(t.stroke.default_))
                            .rounded(sz(10))
                            .bg(col(tints.card_fill))
                            .overflow_hidden()
                            .child(std::move(header));
            for (std::size_t h = 0; h < table.hits.size(); ++h) {
                const df::FtsHit& hit = table.hits[h];
                // The id joins table and hit in one number: table 2, hit 5 gives 2005, and table 3
                // begins at 3000. It stays unique as long as a table has at most 1000 hits. The
                // row number and column name have fixed widths, so they line up from card to card,
                // and the value takes the rest.
                auto row
                    = ui::div()
                          .id(ui::ElementId("db_fts_hit", ti * 1000 + static_cast<std::int64_t>(h)))
                          .flex()
                          .flex_row()
                          .items_center()
                          .gap(sz(12))
                          .min_h(sz(30))
                          .py(sz(4))
                          .px(sz(12))
                          .font_family(components::MONO_FAMILY)
                          .text_size(sz(12))
                          .cursor_pointer()
                          .hover([c = col(tints.row_hover_fill)](ui::Style& s) { s.bg(c); })
                          .on_click(open)
                          .child(one_line(ui::div()
                                              .flex_none()
                                              .w(sz(64))
                                              .text_color(col(t.foreground.secondary))
                                              .child("#" + tarvo_base::text::printable(hit.row))))
                          .child(one_line(ui::div()
                                              .flex_none()
                                              .w(sz(170))
                                              .text_color(col(t.foreground.secondary))
                                              .child(tarvo_base::text::printable(hit.column))))
                          .child(highlighted(look, hit.value, run.term, run.options.match_case));
                // The line goes above each row but the first, so three hits get two lines and the
                // card does not end in one.
                if (h > 0)
                    row.border_t(1).border_color(col(t.stroke.subtle));
                card.child(std::move(row));
            }
            content.child(std::move(card));
        }
    }
    return ui::into_element(components::scroll_column(ui::ElementId("db_fts_results"))
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_h(0)
                                .child(std::move(content)));
}

// `items` is taken by value because its labels, badges and handlers are moved into the elements.
// Which segment is lit is the caller's choice: nothing here makes sure that it is exactly one, and
// a click shows only once the caller passes new items. Segment ids start at 0 in each control, so
// `id` has to tell the controls apart.
ui::Div segments(
    const components::Look& look, std::string id, std::vector<FtsSegment> items, float height)
{
    const auto& [t, sz] = look;
    const auto tints = theme::tints(t);
    // `height` is that of a segment, not of the whole control: the padding of 2 and the border of
    // 1 come on top at both edges, so 22 gives 28 at 100 %. The radii follow the height, a third
    // for the bar and a quarter for its segments; a height of 24 gives 8 and 6.
    auto bar = ui::div()
                   .id(std::move(id))
                   .flex()
                   .flex_row()
                   .flex_none()
                   .p(sz(2))
                   .gap(sz(2))
                   .rounded(sz(height) / 3)
                   .border(1)
                   .border_color(col(t.stroke.control))
                   .bg(col(t.surface.input));
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        // The side padding steps with the height: the status bar's switch of 22 gets 9, the scope
        // switch of 26 gets 10.
        auto seg = ui::div()
                       .id(ui::ElementId("segment", static_cast<std::int64_t>(i)))
                       .flex()
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .gap(sz(6))
                       .h(sz(height))
                       .px(sz(height <= 24 ? 9 : 10))
                       .rounded(sz(height) / 4)
                       .cursor_pointer()
                       .text_size(sz(12))
                       .text_color(col(item.selected ? tints.strong_text : tints.muted_text))
                       .on_click(std::move(item.on_click))
                       .child(std::move(item.label));
        if (item.selected)
            seg.bg(col(tints.active_fill));
        // Added after the label, so it stands to its right. The moves above took only the handler
        // and the label, so `selected` and `badge` can still be read here.
        if (item.badge)
            seg.child(ui::div()
                          .font_family(components::MONO_FAMILY)
                          .text_size(sz(10.5F))
                          .child(std::move(*item.badge)));
        bar.child(std::move(seg));
    }
    return bar;
}

} // namespace tarvo_ui::view::db_session::fts
