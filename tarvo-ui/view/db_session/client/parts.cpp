// The small parts of the database tab's layout: the pane dividers, the caption label, the
// labelled filter fields and the completion popup.

#include "tarvo-base/text.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/client/client.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

namespace tarvo_ui::view::db_session::client {

namespace {
    using components::col;
    using components::Look;
} // namespace

// The text is drawn as given, so a caller that wants capitals has to upper-case it first, as the
// source row does. It is copied, which lets callers pass a view of a temporary. The result is a
// plain Div, so a caller can still add a margin or other style to it.
ui::Div label_caps(const Look& look, std::string_view text)
{
    return ui::div()
        .flex_none()
        .text_size(look.sz(11))
        .font_weight(600)
        .text_color(col(look.theme.foreground.placeholder))
        .child(std::string(text));
}

// Side 2 is the divider between stacked panes, dragged up and down; other values give one between
// panes side by side. The side also goes into the element id and the drag payload, so two dividers
// drawn together need different sides.
ui::AnyElement pane_divider(const Look& look, std::uint8_t side)
{
    // This binding needs Look to keep exactly two members, the theme first and the size scale
    // second; a third would stop it compiling.
    const auto& [t, sz] = look;
    const bool across_x = side != 2;
    auto line = ui::div().absolute().bg(col(t.stroke.default_));
    auto grip = ui::div().rounded(9999).bg(col(t.stroke.control));
    auto outer = ui::div()
                     .id(ui::ElementId("db_divider", static_cast<std::int64_t>(side)))
                     .relative()
                     .flex()
                     .flex_none()
                     .items_center()
                     .justify_center()
                     .cursor(across_x ? ui::CursorStyle::ResizeColumn : ui::CursorStyle::ResizeRow);
    // The outer box is the 5-unit strip that takes the pointer, while the visible line is a single
    // pixel in its middle: 2 before it, 1 for the line, 2 after. The line's thickness is given in
    // raw pixels, so it stays a hairline when the interface is scaled, and the grip grows with the
    // rest.
    if (across_x) {
        std::move(outer).w(sz(5));
        std::move(line).left(sz(2)).top(0).bottom(0).w(ui::px(1));
        std::move(grip).w(sz(2)).h(sz(28));
    } else {
        std::move(outer).h(sz(5));
        std::move(line).top(sz(2)).left(0).right(0).h(ui::px(1));
        std::move(grip).w(sz(28)).h(sz(2));
    }
    // No ghost follows the pointer: only the panes move.
    return ui::into_element(std::move(outer)
                                .on_mouse_down(ui::MouseButton::Left,
                                    [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                                        // Keeps the press that starts a drag from also reaching
                                        // handlers behind the divider.
                                        app.stop_propagation();
                                    })
                                .on_drag<PaneDrag>(PaneDrag { side },
                                    [](const PaneDrag&, ui::Point, ui::Window&, ui::App&) {
                                        return ui::into_element(ui::div());
                                    })
                                .child(std::move(line))
                                .child(std::move(grip)));
}

// Draws the caption and the input in one row. With a list, the popup hangs from the same row as an
// absolute child, so opening it does not change the row's layout; without one, the caret column
// and the widths in the data go unread.
ui::AnyElement filter_field(
    const Look& look, const FieldData& d, std::optional<ui::AnyElement> list)
{
    const auto& sz = look.sz;
    auto row = ui::div()
                   .relative()
                   .flex()
                   .flex_row()
                   .flex_1()
                   .min_w(0)
                   .items_center()
                   .gap(sz(9))
                   .px(sz(12))
                   .child(label_caps(look, d.label))
                   .child(ui::div()
                              .flex_1()
                              .min_w(0)
                              .font_family(components::MONO_FAMILY)
                              .text_size(sz(12.5F))
                              .child(ui::AnyView(d.input)));
    if (list) {
        // Under the caret, kept inside the row.
        const float caret = d.label_width + 12 + 9 + 7.5F * static_cast<float>(d.caret_column);
        // Sizes here are unscaled, and sz is applied once at the end. The caret offset adds the
        // caption, the row's padding of 12, the gap of 9 and 7.5 a column, which goes with the
        // 12.5 mono text above. With a caption of 40 and a row of 600, column 10 gives 136, under
        // the limit of 172, and is used; column 20 gives 211 and is held at 172. A row under 428
        // gives 0. The 420 has to match the width set in completion_popup.
        const float limit = std::max(d.row_width - 420 - 8, 0.0F);
        // Deferred drawing puts the popup over the elements that follow the row, which would
        // otherwise paint on top of it.
        row.child(ui::deferred(ui::div()
                                   .absolute()
                                   .left(sz(std::min(caret, limit)))
                                   .top(sz(34))
                                   .child(std::move(*list)))
                      .priority(1));
    }
    return ui::into_element(std::move(row));
}

// Draws one row for each completion, with the typed part of the label in the accent colour, then a
// footer of key hints. It only reports a press through the callback, by the item's index in the
// list; inserting the text is left to the caller.
ui::AnyElement completion_popup(const Look& look, const CompletionData& data,
    const std::function<void(ui::App&, std::size_t)>& pick)
{
    const auto& [t, sz] = look;
    const Autocomplete& list = data.list;
    const std::string& label = data.database_label;
    const std::string& name = data.connection_name;
    auto rows = ui::div().flex().flex_col().p(sz(4)).max_h(sz(240)).overflow_hidden();
    // Building stops at 64 rows, so a long list does not slow each redraw.
    for (std::size_t i = 0; i < list.items.size() && i < 64; ++i) {
        const auto& item = list.items[i];
        const std::size_t matched = tarvo_state::db_tab::matched_prefix(item.label, list.prefix);
        const std::string shown(tarvo_base::text::first_chars(item.label, 120));
        // The match is measured on the full label but the text shown is cut, so the split has to
        // be clamped: substr throws when its start lies past the end. For a plain ASCII label of
        // 200 characters with 130 matched, 120 are shown, the cut is 120, and the second part is
        // empty.
        const std::size_t cut = std::min(matched, shown.size());
        auto label_el
            = ui::div()
                  .flex()
                  .flex_row()
                  .flex_none()
                  .font_family(components::MONO_FAMILY)
                  .text_size(sz(12.5F))
                  .whitespace_nowrap()
                  .child(ui::div().text_color(col(t.accent.foreground)).child(shown.substr(0, cut)))
                  .child(ui::div().text_color(col(t.foreground.emphasis)).child(shown.substr(cut)));
        // An item with a detail is drawn as a column: the pair's second half, lower-cased, stands
        // beside the label and its first half at the right edge. So a pair of "orders" and
        // "INTEGER" shows "integer" and then "orders". An item without one is drawn as a table,
        // with the database label in brackets and the connection's name.
        const std::string detail
            = item.detail ? tarvo_base::text::lower(item.detail->second) : "(" + label + ")";
        const std::string source = item.detail ? item.detail->first : name;
        rows.child(ui::div()
                       .id(ui::ElementId("db_ac", static_cast<std::int64_t>(i)))
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(9))
                       .h(sz(28))
                       .px(sz(9))
                       .rounded(sz(6))
                       .cursor_pointer()
                       .when(i == list.selected,
                           [&](ui::Div d) {
                               return std::move(d).bg(col(t.interaction.selected_background));
                           })
                       .on_mouse_down(ui::MouseButton::Left,
                           [pick, i](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                               // The pick happens on the press, without waiting for the release,
                               // and the same press must not go on to the elements under the
                               // popup.
                               app.stop_propagation();
                               // The callback may be empty, and calling an empty std::function
                               // throws.
                               if (pick)
                                   pick(app, i);
                           })
                       .child(components::icon(look,
                           item.detail ? "icons/db_column.svg" : "icons/db_table.svg",
                           col(t.foreground.secondary), 12))
                       .child(std::move(label_el))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .overflow_hidden()
                                  .whitespace_nowrap()
                                  .text_ellipsis()
                                  .font_family(components::MONO_FAMILY)
                                  .text_size(sz(11))
                                  .text_color(col(t.foreground.placeholder))
                                  .child(std::string(tarvo_base::text::first_chars(detail, 80))))
                       .child(ui::div()
                                  .flex_none()
                                  .whitespace_nowrap()
                                  .font_family(components::MONO_FAMILY)
                                  .text_size(sz(11))
                                  .text_color(col(t.foreground.placeholder))
                                  // Bounded past the popup's width only: what shows is whole.
                                  .child(std::string(tarvo_base::text::first_chars(source, 120)))));
    }
    // The width is fixed at 420 because filter_field counts on it when it keeps the popup inside
    // the row. Hiding the overflow also clips a highlighted row to the rounded corners.
    return ui::into_element(ui::div()
                                .id("db_ac_list")
                                .flex()
                                .flex_col()
                                .w(sz(420))
                                .rounded(sz(9))
                                .bg(col(t.surface.raised))
                                .border(1)
                                .border_color(col(t.stroke.control))
                                .shadow(components::large_shadow())
                                .overflow_hidden()
                                .child(std::move(rows))
                                .child(ui::div()
                                           .flex()
                                           .flex_row()
                                           .items_center()
                                           .gap(sz(14))
                                           .h(sz(26))
                                           .px(sz(12))
                                           .border_t(1)
                                           .border_color(col(t.stroke.default_))
                                           .text_size(sz(11))
                                           .text_color(col(t.foreground.placeholder))
                                           .child("\u2191 \u2193 move")
                                           .child("\u21b5 or tab insert")
                                           .child("esc close")));
}

// Adds the connection's names to the list and wires a press on a row to db_pick_completion.
ui::AnyElement render_db_ac_list(DbWindow& w, TabId id, const Autocomplete& list)
{
    CompletionData d { list, {}, {} };
    const DbTab* tab = w.db_tab(id);
    // With the tab or its saved connection gone, both names stay empty and the list is still
    // drawn.
    if (const auto* saved = tab ? saved_connection(w.vault_data(), tab->database_id) : nullptr) {
        d.database_label = tarvo_state::db_tab::database_label(*saved);
        d.connection_name = saved->name;
    }
    // The callback outlives this draw, so it holds a weak window reference and the tab's id
    // instead of pointers, and the tab is looked up again when a row is pressed.
    return completion_popup(w.look(), d, [ref = w.weak(), id](ui::App& app, std::size_t i) {
        ref(app, [&](DbWindow& again) { db_pick_completion(again, id, i); });
    });
}

// Fields can all be handed the same list: only the one whose target the list names shows the
// popup. The list may be null, and the widths are unscaled, as filter_field expects.
ui::AnyElement render_db_field(DbWindow& w, TabId id, std::string_view label, AcTarget target,
    const Input& input, float label_width, float row_width, const Autocomplete* list)
{
    const bool listed = list && list->target == target;
    // The column belongs to the list's own field. For the others 0 is a filler that filter_field
    // does not read, since they pass no list.
    const FieldData d { std::string(label), input, label_width, row_width,
        listed ? list->column : 0 };
    return filter_field(
        w.look(), d, listed ? std::optional(render_db_ac_list(w, id, *list)) : std::nullopt);
}

} // namespace tarvo_ui::view::db_session::client
