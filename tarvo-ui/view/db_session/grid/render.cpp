// The results grid's builders: cells, row numbers, rows, the header, the pager and the whole grid,
// from `GridData` and `GridActions` alone.

#include "tarvo-ui/view/db_session/grid/render.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/grid_headers.hpp"
#include "ui/overlay.hpp"
#include "ui/uniform_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tarvo_ui::view::db_session::grid {

namespace {

    using components::col;
    using components::Look;
    using tarvo_state::databases::NullDisplay;

    // A cell shows at most this much of its text: a huge value never reaches the text shaper.
    constexpr std::size_t CELL_CHARS = 400;
    // The cells' text size and line height (a fraction of it), px at 100 %.
    constexpr float CELL_TEXT = GRID_CELL_TEXT;
    // Used twice in data_cell, as the line height given to the text and in the padding that
    // centres it, so both stay in step when this changes.
    constexpr float LINE_HEIGHT = 1.3F;
    constexpr float TYPE_TEXT = GRID_TYPE_TEXT;
    constexpr const char* SANS_FAMILY = "IBM Plex Sans";

    // A value shown on one line: its first characters as they are; tabs, line breaks and other
    // control characters stay, for the text system draws them as marks (a key "user:1\r\n" is
    // not shown as "user:1").
    std::string one_line(std::string_view text)
    {
        return std::string(tarvo_base::text::first_chars(text, CELL_CHARS));
    }

    // Element ids here are made from signed 64-bit numbers, while rows and columns are counted in
    // size_t.
    std::int64_t as_id(std::size_t n)
    {
        return static_cast<std::int64_t>(n);
    }

    // What the rows need while they are built, shared by the rows built while scrolling.
    struct RowPaint {
        // Held by value: the list builds its rows during layout, after render_grid has returned,
        // so a reference to the caller's data could not be relied on.
        GridData data;
        GridActions actions;
        // The colour of negative numbers. It comes from the window theme, not from the grid's
        // palette, so it is carried beside the data.
        ui::Hsla danger;
        // Window px for one px at 100 %. Sizes in the view are unscaled and are multiplied by this
        // where they are drawn; pointer and scroll positions are divided by it.
        float factor = 1;
    };

    // The anchor is where the selection began and the head where it reached, in either order:
    // anchor 7 and head 3 select rows 3 to 7. Without a head the anchor's row alone is selected.
    bool row_selected(const GridData& p, std::size_t data)
    {
        if (!p.anchor)
            return false;
        const std::size_t a = p.anchor->data;
        const std::size_t b = p.head ? p.head->data : a;
        return data >= std::min(a, b) && data <= std::max(a, b);
    }

    // The selection is the rectangle between anchor and head. Columns are compared by their
    // position in the data, not on screen, so callers pass the data column: anchor column 4 and
    // head column 2 select columns 2 to 4.
    bool cell_selected(const GridData& p, std::size_t data, std::size_t column)
    {
        if (!row_selected(p, data))
            return false;
        const auto& a = *p.anchor;
        const GridPos& b = p.head ? *p.head : a;
        // An end without a column lies on a row number, and then the selected rows count whole,
        // whatever column the other end has.
        if (!a.column || !b.column)
            return true;
        return column >= std::min(*a.column, *b.column) && column <= std::max(*a.column, *b.column);
    }

    // The visible columns whose span meets [from, to) (px at 100 %).
    std::pair<std::size_t, std::size_t> columns_near(const Shown& v, float from, float to)
    {
        // The lefts must ascend. With lefts 50, 150, 250, widths of 100 and the span 160 to 260,
        // the first column ends at 150 and is passed over, while the third starts at 250 and is
        // taken: the result is { 1, 3 }, its end exclusive.
        std::size_t first = 0;
        while (first < v.lefts.size() && v.lefts[first] + v.widths[first] < from)
            ++first;
        // Starting from `first` keeps the range from ever being inverted: a span past the last
        // column gives an empty range at the end of the list.
        std::size_t end = first;
        while (end < v.lefts.size() && v.lefts[end] < to)
            ++end;
        return { first, end };
    }

    // The columns built this frame: the viewport and one viewport on each side, so that a
    // horizontal scroll between two renders never shows an empty strip.
    std::pair<std::size_t, std::size_t> built_columns(
        const Shown& v, const ui::ScrollHandle& x, float factor)
    {
        // The scroll handle measures in window px and the view in px at 100 %. At factor 1.5 a
        // viewport of 1200 scrolled by 300 becomes 800 and 200, so columns are built from -600 to
        // 1800.
        const float width = x.bounds().size.width / factor;
        const float left = x.offset().x / factor;
        // With no width known there is no viewport to measure by, so a fixed span from the left
        // edge is built; otherwise the range would shrink to almost nothing.
        if (width <= 0)
            return columns_near(v, 0, 4000);
        return columns_near(v, left - width, left + 2 * width);
    }

    // The columns of the rows built this frame: only those in the viewport (the rows are built
    // while the frame is laid out, at the scroll offset it shows), and the column of the cell
    // being edited wherever it is, so that its editor stays drawn.
    std::pair<std::size_t, std::size_t> row_columns(const RowPaint& p)
    {
        // Asked from the list's callback and not from render_grid, so it reads the scroll offset
        // at the time the rows are built. The result is a range of positions in `visible`, not of
        // data columns.
        const Shown& v = *p.data.view;
        const ui::ScrollHandle& x = *p.data.scroll_x;
        const float width = x.bounds().size.width / p.factor;
        // With no width, built_columns falls back to its fixed span, so rows and header then cover
        // the same columns.
        if (width <= 0)
            return built_columns(v, x, p.factor);
        const float left = x.offset().x / p.factor;
        auto cols = columns_near(v, left, left + width);
        // The range stays contiguous, so the columns between the viewport and the edited cell are
        // built too: { 5, 9 } with the editor at position 2 becomes { 2, 9 }, and with it at 12
        // becomes { 5, 13 }.
        if (p.data.editing) {
            // The edit names a data column, so its place on screen has to be looked up. A hidden
            // column is not found and leaves the range as it is.
            const auto it = std::find(v.visible.begin(), v.visible.end(), p.data.editing->second);
            if (it != v.visible.end()) {
                const auto vi = static_cast<std::size_t>(it - v.visible.begin());
                cols = { std::min(cols.first, vi), std::max(cols.second, vi + 1) };
            }
        }
        return cols;
    }

    // What a cell shows of its value when no edit is pending.
    struct CellText {
        std::string text;
        ui::Hsla colour;
        bool italic = false;
    };
    // Text, colour and slant are chosen from the kind of the stored value. data_cell asks for this
    // after pending_text has found nothing, so the colours here mean a value as it was loaded.
    CellText value_text(const RowPaint& p, const tarvo_db::GridColumn& column, tarvo_db::Cell cell)
    {
        const auto& pal = p.data.palette;
        switch (cell.kind) {
        case tarvo_db::Cell::Kind::Null:
            return { std::string(tarvo_state::databases::null_display_json(p.data.null_as)),
                pal.muted_text, p.data.null_as == NullDisplay::Null };
        case tarvo_db::Cell::Kind::Bool:
            return { cell.flag ? "true" : "false", cell.flag ? pal.true_text : pal.muted_text };
        // The minus sign is looked for in the text itself, and the danger colour also needs the
        // column to be numeric: a number cell in another kind of column keeps the plain number
        // colour.
        case tarvo_db::Cell::Kind::Number:
            return { one_line(cell.text),
                column.numeric && cell.text.starts_with('-') ? p.danger : pal.number_text };
        case tarvo_db::Cell::Kind::Text:
            return { one_line(cell.text), pal.cell_text };
        }
        // Each case above returns; this gives the function a result for a kind outside the listed
        // ones.
        return { {}, pal.cell_text };
    }

    // The pending value of a cell: an edit of a page row, or a value typed into a new row. An
    // edit that sets the cell to NULL shows as NULL does, in the pending colour.
    std::optional<CellText> pending_text(const RowPaint& p, std::size_t data, std::size_t c)
    {
        // Rows share one numbering: indexes below the grid's row count are rows of the page, and
        // those from it upward are new rows. No result means the caller shows the stored value.
        const auto& d = p.data;
        const auto& pal = d.palette;
        const std::size_t rows = d.grid->row_count();
        if (data < rows) {
            // There are two levels of absence here. No entry means no edit, while an entry holding
            // no value is an edit to NULL, which must still show as pending.
            auto it = d.edits.find({ data, c });
            if (it == d.edits.end())
                return std::nullopt;
            if (it->second)
                return CellText { one_line(*it->second), pal.pending_text };
            return CellText { std::string(tarvo_state::databases::null_display_json(d.null_as)),
                pal.pending_text, d.null_as == NullDisplay::Null };
        }
        // With 100 rows in the page, data row 102 is the third new row, index 2.
        const std::size_t i = data - rows;
        // A new row may hold fewer values than there are columns, and a value may be unset. Either
        // way nothing is pending, and data_cell goes on to show the cell as NULL.
        if (i < d.new_rows.size() && c < d.new_rows[i].size() && d.new_rows[i][c])
            return CellText { one_line(*d.new_rows[i][c]), pal.pending_text };
        return std::nullopt;
    }

    // Dereferences the editor, so the caller must know there is one; data_cell checks that in
    // `edited`. The id comes from the inner tab and not from the cell, as one cell at most is
    // edited at a time.
    ui::Div cell_editor(const RowPaint& p)
    {
        const auto& pal = p.data.palette;
        auto sz = [&](float v) { return v * p.factor; };
        return ui::div()
            .id(ui::ElementId("db_cell_editor", p.data.inner))
            .flex()
            .flex_row()
            .items_center()
            .w_full()
            .h(sz(24))
            .px(sz(6))
            .rounded(sz(4))
            .border(1)
            .border_color(pal.cursor_line)
            .bg(pal.grid_ground)
            .text_color(pal.cell_text)
            .overflow_hidden()
            .child(*p.data.editor);
    }

    // The cell under a point of a row, `x` px at 100 % from the row's left edge: none on the row
    // number, and none past the last column.
    struct RowHit {
        // Tells a miss from a row number, since both have no column: a miss leaves this false, and
        // the row number sets it.
        bool any = false;
        std::optional<std::size_t> column;
    };
    // A binary search for the last column starting at or before x, so the lefts must ascend. With
    // a number width of 50 and lefts 50 and 150, x = 160 gives the second column and x = 30 the
    // row number.
    RowHit hit_in_row(const Shown& v, float x)
    {
        if (x < v.number_width)
            return { true, std::nullopt };
        const auto past = std::upper_bound(v.lefts.begin(), v.lefts.end(), x);
        // No column starts at or before x, which is also the case with no visible columns. Without
        // this return the subtraction below would wrap round.
        if (past == v.lefts.begin())
            return {};
        const auto vi = static_cast<std::size_t>(past - v.lefts.begin()) - 1;
        // The search looks at left edges alone, so a point beyond the right edge of the last
        // column still finds that column; comparing with its width turns it into a miss.
        if (vi >= v.visible.size() || vi >= v.widths.size() || x >= v.lefts[vi] + v.widths[vi])
            return {};
        // Turns the place on screen into the data column, which is what the actions and the
        // selection work with.
        return { true, v.visible[vi] };
    }

    // The press, drag and double-click listeners of a row, for its row number and its cells at
    // once: the cell is found from the pointer's place in the row, so that a frame registers a
    // few listeners a row instead of a few a cell. They hold the frame's shared paint, not
    // copies of its actions.
    using Paint = std::shared_ptr<const RowPaint>;
    // The pointer's row is settled by which row's listener runs, and its column by hit_in_row.
    // `data` is the row's index in the data, so what is handed to the actions does not depend on
    // where the row is on screen.
    void row_listeners(ui::Div& row, const Paint& p, std::size_t data)
    {
        row.interactivity().mouse.push_back(
            [p, data](const ui::MouseEvent& e, ui::DispatchPhase phase,
                const ui::ListenerScope& scope, ui::Window& w, ui::App& app) {
                // Each row built has such a listener, so one that is not under the pointer must
                // drop the event, or a press would reach the actions once for each of those rows.
                if (phase != ui::DispatchPhase::Bubble || !scope.hovered(w))
                    return;
                const auto& a = p->actions;
                // Measured from the row's own left edge and then unscaled: a pointer at 460 over a
                // row starting at 100, at factor 1.5, is at 240.
                const auto at = [&](ui::Point pos) {
                    return hit_in_row(*p->data.view, (pos.x - scope.bounds.origin.x) / p->factor);
                };
                if (const auto* down = std::get_if<ui::MouseDownEvent>(&e)) {
                    if (down->button != ui::MouseButton::Left)
                        return;
                    // The column matters for a repeated press: on a cell it is left to the
                    // release, but on a row number, which has no editor, it selects again.
                    const RowHit h = at(down->position);
                    // A cell's second press opens its editor on the release instead.
                    if (!h.any || (h.column && down->click_count >= 2))
                        return;
                    if (a.press)
                        a.press(app, data, h.column, down->modifiers.shift);
                } else if (const auto* move = std::get_if<ui::MouseMoveEvent>(&e)) {
                    // A move counts as a drag while the left button is held. Nothing here
                    // remembers that a drag began; render_grid's end_drag tells the controller
                    // when the button is let go.
                    if (move->pressed_button != ui::MouseButton::Left || !a.drag_over)
                        return;
                    if (const RowHit h = at(move->position); h.any)
                        a.drag_over(app, data, h.column);
                } else if (const auto* up = std::get_if<ui::MouseUpEvent>(&e)) {
                    // The editor opens on the release of a second or later click, and hit_in_row
                    // must name a column, so a double click on the row number opens nothing.
                    if (up->button != ui::MouseButton::Left || up->click_count < 2 || !a.edit)
                        return;
                    if (const RowHit h = at(up->position); h.column)
                        a.edit(app, data, *h.column);
                }
            });
    }

    // `vi` is the place among the visible columns and serves for widths; `c`, taken from it, is
    // the data column and serves for values, edits and selection. Mixing them up shows wrong cells
    // as soon as a column is hidden.
    ui::AnyElement data_cell(const Paint& paint, const ScreenRow& r, std::size_t vi)
    {
        const RowPaint& p = *paint;
        const auto& v = *p.data.view;
        const std::size_t c = v.visible[vi];
        const auto& g = *p.data.grid;
        const auto& column = g.columns[c];
        const bool is_new = r.data >= g.row_count();
        const bool deleted = p.data.deleted.contains(r.data);
        const auto& pal = p.data.palette;
        auto sz = [&](float x) { return x * p.factor; };

        // A pending value wins over the stored one, so that the user sees what was typed before it
        // is saved.
        auto pending = pending_text(p, r.data, c);
        CellText shown;
        if (pending) {
            shown = std::move(*pending);
        } else {
            // A new row has nothing stored, and a stored row can be shorter than the list of
            // columns. Both read as NULL here instead of reaching past the row's values.
            const tarvo_db::Cell cell = !is_new && c < g.values.row_size(r.data)
                ? g.cell(r.data, c)
                : tarvo_db::Cell::null();
            shown = value_text(p, column, cell);
        }
        const bool selected = cell_selected(p.data, r.data, c);
        // The row's place on screen is worked out from its address, so `r` must be an element of
        // `v.rows` itself and never a copy. Stripes follow this place and not the data index, so
        // they alternate whatever order the rows are in.
        const std::size_t screen = static_cast<std::size_t>(&r - v.rows.data());
        const bool striped = p.data.zebra && screen % 2 == 1;
        const auto& anchor = p.data.anchor;
        // An anchor set on a row number has no column and so equals no cell: the cursor outline is
        // then not drawn.
        const bool at_anchor = anchor && anchor->data == r.data && anchor->column == c;
        const auto& editing = p.data.editing;
        // The editor itself is part of the test: while there is none, the cell draws its value as
        // usual.
        const bool edited
            = editing && editing->first == r.data && editing->second == c && p.data.editor;
        auto d = ui::div()
                     .flex_none()
                     .w(sz(v.widths[vi]))
                     .h_full()
                     .px(sz(10))
                     .min_w(0)
                     .border_r(1)
                     .border_b(1)
                     .border_color(pal.grid_line);
        // The order is the precedence: a pending, new or deleted cell keeps its ground even when
        // selected, and a selection covers the stripe.
        if (pending || is_new || deleted)
            std::move(d).bg(pal.pending_ground);
        else if (selected)
            std::move(d).bg(pal.selection_ground);
        else if (striped)
            std::move(d).bg(pal.stripe_ground);
        // Replaces the right and bottom lines with a border on all four sides, which is why the
        // height left for the text below is two px less than the row, not one.
        if (at_anchor)
            std::move(d).border(1).border_color(pal.cursor_line);
        // Returns before the text is styled, so the editor stands in the cell alone and is centred
        // by the flex row instead of by padding.
        if (edited) {
            std::move(d).flex().flex_row().items_center().overflow_hidden().child(cell_editor(p));
            return ui::into_element(std::move(d));
        }
        // The value is the cell's only child: one line laid out at the cell's width, so that the
        // layout never shapes it, put in the middle of the row by the padding above it. The
        // line is cut to the cell with an ellipsis, so the cell needs no clip of its own: its
        // text then scrolls with the rows' clip, and a scroll frame moves its pixels instead of
        // painting it again.
        const float inner = p.data.row_height * p.factor - (at_anchor ? 2.0F : 1.0F);
        // The padding is half of what the line leaves free. For example, a row of 28 at factor 1
        // has 27 px inside its bottom border; with text of 12 the line is 15.6 high, so 5.7 goes
        // above it. A row lower than its line gets no padding instead of a negative one.
        std::move(d)
            .pt(std::max(0.0F, (inner - CELL_TEXT * LINE_HEIGHT * p.factor) / 2))
            .line_height(ui::pct(LINE_HEIGHT))
            .whitespace_nowrap()
            .text_ellipsis()
            .text_color(shown.colour)
            .child(std::move(shown.text));
        // A pending value stays at the left even in a numeric column; the stored one is aligned
        // right.
        if (!pending && column.numeric)
            std::move(d).text_align(ui::TextAlign::Right);
        if (shown.italic)
            std::move(d).italic();
        // Drawn in the text's own colour, so the line matches a NULL, a negative number or a
        // pending value alike.
        if (deleted)
            std::move(d).line_through({ shown.colour, 1 });
        return ui::into_element(std::move(d));
    }

    ui::AnyElement number_cell(const Paint& paint, const ScreenRow& r)
    {
        const RowPaint& p = *paint;
        const auto& pal = p.data.palette;
        auto sz = [&](float v) { return v * p.factor; };
        // The number is marked when its row has any part of the selection, even if that is a
        // single cell.
        const bool selected = row_selected(p.data, r.data);
        // A new row has no number of its own yet and shows a plus sign instead.
        const bool is_new = r.data >= p.data.grid->row_count();
        auto d = ui::div()
                     .id(ui::ElementId("db_rownum", as_id(r.data)))
                     .flex()
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .justify_end()
                     .w(sz(p.data.view->number_width))
                     .h_full()
                     .px(sz(10))
                     .text_size(sz(GRID_NUMBER_TEXT))
                     .cursor_pointer()
                     .border_r(1)
                     .border_b(1)
                     .border_color(pal.grid_line)
                     .bg(selected ? pal.selection_ground : pal.gutter_ground)
                     .text_color(selected ? pal.cell_text : pal.muted_text)
                     .child(is_new ? std::string("+") : std::to_string(r.number));
        return ui::into_element(std::move(d));
    }

    // `cols` is a range of places among the visible columns, worked out once by the list for all
    // the rows it builds together. The row is as wide as the whole content, however few cells it
    // holds.
    ui::AnyElement grid_row(
        const Paint& paint, const ScreenRow& r, std::pair<std::size_t, std::size_t> cols)
    {
        const RowPaint& p = *paint;
        const auto& v = *p.data.view;
        auto row = ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .w(v.content_width * p.factor)
                       .h(ui::px(p.data.row_height * p.factor));
        // Registered on the row and not on its cells, so presses on the row number and on blank
        // space where no cell was built are handled here too.
        row_listeners(row, paint, r.data);
        row.child(number_cell(paint, r));
        // A blank block stands in for the columns left out on the left, or the cells would slide
        // over to the row number. With a number width of 50 and a first built column at 250 it is
        // 200 wide. The right side needs none, as the row has its full width already.
        if (cols.first < v.lefts.size() && cols.first > 0)
            row.child(ui::div().flex_none().w((v.lefts[cols.first] - v.number_width) * p.factor));
        for (std::size_t vi = cols.first; vi < cols.second; ++vi)
            row.child(data_cell(paint, r, vi));
        return ui::into_element(std::move(row));
    }

    // Returned as a Div, not as a finished element, so that header_cell can still add its press
    // handler. `size` is the icon's; the area that takes the press is fixed.
    ui::Div small_button(
        const Look& look, ui::ElementId id, std::string_view icon, ui::Hsla colour, float size)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(18))
            .rounded(sz(4))
            .cursor_pointer()
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .child(components::icon(look, icon, colour, size));
    }

    // A press handler that hands a column and the press point (px at 100 %) to an action.
    template <class F> auto at_column(F action, std::size_t c, float factor)
    {
        // Holds copies of the action and the factor, as the handler runs after the header was
        // built. At factor 1.25 a press at (500, 50) is handed on as (400, 40), the unit the
        // popups are placed in.
        return [action, c, factor](const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
            // Done before the action is looked at, so even without an action a press on a header
            // button does not go on to the header cell around it.
            app.stop_propagation();
            if (action)
                action(app, c, ui::Point { e.position.x / factor, e.position.y / factor });
        };
    }

    ui::AnyElement header_cell(
        const Look& look, const GridData& d, const GridActions& a, std::size_t vi)
    {
        const auto& [t, sz] = look;
        const auto& v = *d.view;
        const auto& pal = d.palette;
        // The ids, filter and sort below go by the data column, so a header keeps its id when
        // other columns are hidden or shown; the width goes by the place on screen.
        const std::size_t c = v.visible[vi];
        const auto& column = d.grid->columns[c];
        auto cell = ui::div()
                        .id(ui::ElementId("db_head", as_id(c)))
                        .flex()
                        .flex_row()
                        .flex_none()
                        .items_center()
                        .gap(sz(7))
                        .w(v.widths[vi] * sz.factor)
                        .h_full()
                        .pl(sz(10))
                        .pr(sz(8))
                        .border_r(1)
                        .border_color(pal.grid_line)
                        .cursor_pointer();
        if (column.key)
            cell.child(
                components::icon(look, "icons/key.svg", col(t.status.warning.foreground), 12));
        // The name does not shrink, while the type beside it does: in a narrow column the type is
        // the first to be cut.
        cell.child(ui::div()
                       .flex_none()
                       .overflow_hidden()
                       .whitespace_nowrap()
                       .text_color(pal.header_text)
                       .child(header_name(column)));
        // Built even when types are switched off: with empty text it still takes up the free width
        // and so keeps the buttons at the right edge.
        cell.child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .overflow_hidden()
                       .whitespace_nowrap()
                       .text_ellipsis()
                       .text_size(sz(TYPE_TEXT))
                       .text_color(pal.muted_text)
                       .child(d.types ? header_type(column) : std::string()));
        const bool filtered = d.filtered.contains(c);
        cell.child(
            small_button(look, ui::ElementId("db_head_filter", as_id(c)), "icons/filter.svg",
                filtered ? col(t.accent.foreground) : pal.muted_text, 11)
                .on_mouse_down(ui::MouseButton::Left, at_column(a.filter_menu, c, sz.factor)));
        // Where the browse orders by some columns only, the others offer no sort and say why.
        const auto refusal = d.sortable ? d.grid->sort_refusal(column.name) : std::nullopt;
        if (!refusal) {
            const char* sort_icon = "icons/db_sort.svg";
            ui::Hsla sort_colour = pal.muted_text;
            // The accent colour and the arrow mark the column the grid is sorted by now; the
            // others show the neutral icon.
            if (d.sorted && d.sorted->column == c) {
                sort_icon
                    = d.sorted->descending ? "icons/db_sort_down.svg" : "icons/db_sort_up.svg";
                sort_colour = col(t.accent.foreground);
            }
            cell.child(ui::div()
                           .id(ui::ElementId("db_head_sort", as_id(c)))
                           .flex_none()
                           .child(components::icon(look, sort_icon, sort_colour, 11)));
        } else {
            std::move(cell).tooltip(components::tooltip(look, *refusal));
        }
        cell.child(
            small_button(look, ui::ElementId("db_head_menu", as_id(c)), "icons/chevron_down.svg",
                pal.muted_text, 10)
                .on_mouse_down(ui::MouseButton::Left, at_column(a.column_menu, c, sz.factor)));
        // A right press anywhere on the header opens the same menu as the chevron, placed at the
        // pointer.
        std::move(cell).on_mouse_down(
            ui::MouseButton::Right, at_column(a.column_menu, c, sz.factor));
        // The refusal is empty for a grid that cannot be sorted as well, so `sortable` has to be
        // asked again here. The action gets just the column; which direction comes next is decided
        // by the controller.
        if (d.sortable && !refusal)
            std::move(cell).on_click(
                [sort = a.sort, c](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (sort)
                        sort(app, c);
                });
        return ui::into_element(std::move(cell));
    }

    // `cols` is fixed when the grid is rendered, unlike that of the rows, which are built again
    // while scrolling. That is why it reaches a viewport beyond each side: the header must already
    // hold what a scroll brings in.
    ui::AnyElement header(const Look& look, const GridData& d, const GridActions& a,
        std::pair<std::size_t, std::size_t> cols)
    {
        const auto& sz = look.sz;
        const auto& v = *d.view;
        const auto& pal = d.palette;
        auto row = ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .w(v.content_width * sz.factor)
                       .h(sz(32))
                       .bg(pal.header_ground)
                       .border_b(1)
                       .border_color(pal.frame_line)
                       .child(ui::div()
                                  .flex_none()
                                  .w(sz(v.number_width))
                                  .h_full()
                                  .border_r(1)
                                  .border_color(pal.frame_line));
        if (cols.first < v.lefts.size() && cols.first > 0)
            row.child(ui::div().flex_none().w((v.lefts[cols.first] - v.number_width) * sz.factor));
        for (std::size_t vi = cols.first; vi < cols.second; ++vi)
            row.child(header_cell(look, d, a, vi));
        return ui::into_element(std::move(row));
    }

    // A disabled button is drawn in the disabled colour and given no click handler, so `go` is
    // dropped and its target may then be out of range.
    ui::AnyElement page_button(const Look& look, ui::ElementId id, std::string_view icon,
        bool enabled, std::function<void(ui::App&)> go)
    {
        const auto& [t, sz] = look;
        auto d = ui::div()
                     .id(std::move(id))
                     .flex()
                     .flex_none()
                     .items_center()
                     .justify_center()
                     .w(sz(28))
                     .h(sz(26))
                     .rounded(sz(6))
                     .cursor_pointer()
                     .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                     .child(components::icon(look, icon,
                         col(enabled ? t.foreground.primary : t.foreground.disabled), 12));
        if (enabled)
            std::move(d).on_click([go = std::move(go)](const ui::ClickEvent&, ui::Window&,
                                      ui::App& app) { go(app); });
        return ui::into_element(std::move(d));
    }

    ui::Div page_size_button(const Look& look, const GridData& d, const GridActions& a)
    {
        const auto& [t, sz] = look;
        const float factor = sz.factor;
        auto button
            = ui::div()
                  .id(ui::ElementId("db_page_size", d.inner))
                  .flex()
                  .flex_row()
                  .flex_none()
                  .items_center()
                  .gap(sz(5))
                  .h(sz(26))
                  .pl(sz(8))
                  .pr(sz(6))
                  .rounded(sz(6))
                  .cursor_pointer()
                  .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                  .child(ui::div()
                             .font_family(components::MONO_FAMILY)
                             .text_size(sz(12))
                             .text_color(col(t.foreground.emphasis))
                             .child(shown_range(d.total, d.page, d.page_size)))
                  .child(components::icon(
                      look, "icons/chevron_down.svg", col(t.foreground.placeholder), 9))
                  .on_mouse_down(ui::MouseButton::Left,
                      [menu = a.page_menu, factor](
                          const ui::MouseDownEvent& e, ui::Window&, ui::App& app) {
                          // The press opens the menu and goes no further, so nothing around the
                          // button handles it too.
                          app.stop_propagation();
                          if (menu)
                              menu(app, { e.position.x / factor, e.position.y / factor });
                      });
        // Keeps the button marked for as long as its menu is open, when the pointer has usually
        // left it.
        if (d.page_menu_open)
            std::move(button).bg(col(t.interaction.selected_background));
        return button;
    }

    // Pages count from 0. render_grid draws the pager when the total is not zero; the buttons hand
    // a target page to `go_page` and change nothing themselves.
    ui::AnyElement pager(const Look& look, const GridData& d, const GridActions& a)
    {
        const auto& [t, sz] = look;
        const std::uint32_t pages = page_count(d.total, d.page_size);
        const std::uint32_t page = d.page;
        // The reference to the actions is used just while the pager is built: each function
        // returned has its own copy of `go_page` and can run later.
        auto go = [&a](std::uint32_t target) {
            return [go_page = a.go_page, target](ui::App& app) {
                if (go_page)
                    go_page(app, target);
            };
        };
        // With 3 pages, page 0 can go forward alone and page 2 back alone, since 2 + 1 is not
        // below 3. A single page disables all four buttons.
        const bool back = page != 0;
        const bool forward = page + 1 < pages;
        auto pill
            = ui::div()
                  .id(ui::ElementId("db_pager", d.inner))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(2))
                  .h(sz(36))
                  .px(sz(6))
                  .rounded(sz(10))
                  .bg(col(t.surface.raised))
                  .border(1)
                  .border_color(col(t.stroke.control))
                  .shadow(components::large_shadow())
                  .child(page_button(look, ui::ElementId("db_page_first", d.inner),
                      "icons/db_first.svg", back, go(0)))
                  .child(page_button(look, ui::ElementId("db_page_prev", d.inner),
                      "icons/db_prev.svg", back, go(page == 0 ? 0 : page - 1)))
                  .child(page_size_button(look, d, a))
                  .child(ui::div()
                             .text_size(sz(12))
                             .text_color(col(t.foreground.secondary))
                             .child(fmt::format("of {}", tarvo_state::db_tab::thousands(d.total))));
        pill.child(ui::div().flex_none().w(sz(6)));
        // On the last page this target lies past the end, but `forward` is then false and
        // page_button drops it.
        pill.child(page_button(look, ui::ElementId("db_page_next", d.inner), "icons/db_next.svg",
            forward, go(page + 1)));
        pill.child(page_button(look, ui::ElementId("db_page_last", d.inner), "icons/db_last.svg",
            forward, go(pages - 1)));
        // A strip over the full width of the grid whose one job is to centre the pill. It floats
        // above the rows, so the list has to leave room below the last one.
        return ui::into_element(ui::div()
                                    .absolute()
                                    .left(ui::px(0))
                                    .right(ui::px(0))
                                    .bottom(ui::px(sz(14)))
                                    .flex()
                                    .flex_row()
                                    .justify_center()
                                    .font_family(SANS_FAMILY)
                                    .child(std::move(pill)));
    }

    // Laid over the grid and not put in place of it, so the column headers stay visible; the top
    // distance is twice the header's height and clears it.
    ui::AnyElement empty_line(const Look& look, std::string text)
    {
        const auto& [t, sz] = look;
        return ui::into_element(ui::div()
                                    .absolute()
                                    .left(ui::px(0))
                                    .right(ui::px(0))
                                    .top(ui::px(sz(64)))
                                    .flex()
                                    .flex_row()
                                    .justify_center()
                                    .font_family(SANS_FAMILY)
                                    .text_size(sz(12.5F))
                                    .text_color(col(t.foreground.secondary))
                                    .child(std::move(text)));
    }

    // The rows, built only where they are in sight, with blank rows after the last one so that
    // it can be scrolled clear of the pager.
    ui::UniformList rows_list(const Paint& paint)
    {
        const float row_h = paint->data.row_height;
        // Both lengths are in px at 100 %, so the factor plays no part. A clearance of 60 with
        // rows of 28 would give 3 blank rows. The row height must be above zero.
        const std::size_t tail = static_cast<std::size_t>(std::ceil(PAGER_CLEARANCE / row_h));
        const std::size_t count = paint->data.view->rows.size();
        // The callback holds the shared paint, so the frame's data and actions live as long as the
        // list that may still ask for rows.
        return ui::uniform_list(ui::ElementId("db_grid_y", paint->data.inner), count + tail,
            [paint](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                std::vector<ui::AnyElement> out;
                out.reserve(end - first);
                const auto& view = *paint->data.view;
                // Asked once for each batch, so all its rows show the same columns.
                const auto built = row_columns(*paint);
                for (std::size_t r = first; r < end; ++r) {
                    // Indexes past the real rows are the blank tail. Those rows have the same
                    // height as the others, because a uniform list places its rows by one common
                    // height.
                    if (r < view.rows.size())
                        out.push_back(grid_row(paint, view.rows[r], built));
                    else
                        out.push_back(ui::into_element(ui::div().flex_none().h(
                            ui::px(paint->data.row_height * paint->factor))));
                }
                return out;
            });
    }

} // namespace

// Without a grid and its view there is just a message. Otherwise the header is built here and now,
// while the rows are left to the list, which calls back during layout with the paint made below.
ui::AnyElement render_grid(const Look& look, const GridData& d, const GridActions& a)
{
    const auto& [t, sz] = look;
    const auto& pal = d.palette;
    if (!d.grid || !d.view) {
        auto empty = ui::div()
                         .flex()
                         .flex_row()
                         .flex_1()
                         .justify_center()
                         .pt(sz(64))
                         .bg(pal.grid_ground)
                         .text_size(sz(12.5F))
                         .text_color(col(t.foreground.secondary));
        // Loading goes before the empty text, so an old message is not shown while a result is on
        // its way. With neither, the ground stays blank.
        if (d.loading)
            std::move(empty).child("Loading\u2026");
        else if (d.empty_text)
            std::move(empty).child(*d.empty_text);
        return ui::into_element(std::move(empty));
    }
    const float factor = sz.factor;
    auto paint = std::make_shared<RowPaint>();
    paint->data = d;
    paint->actions = a;
    paint->danger = col(t.status.danger.foreground);
    paint->factor = factor;

    // For the header alone; the rows work out their own columns when the list builds them.
    const auto cols = built_columns(*d.view, *d.scroll_x, factor);
    // The list scrolls up and down by itself and lies inside the area that scrolls sideways. With
    // the header above it in that same area, the header follows the columns but stays put when the
    // rows scroll.
    auto rows = rows_list(paint).track_scroll(d.scroll_y).flex_1().min_h(0);
    // Attached both inside and outside the area: a drag may end with the pointer beyond the grid,
    // and without the second handler the controller would go on selecting.
    auto end_drag = [end = a.end_drag](const ui::MouseUpEvent&, ui::Window&, ui::App& app) {
        if (end)
            end(app);
    };
    auto area = ui::div()
                    .id(ui::ElementId("db_grid_x", d.inner))
                    .flex()
                    .flex_1()
                    .min_w(0)
                    .overflow_x_scroll()
                    .track_scroll(d.scroll_x)
                    .on_mouse_up(ui::MouseButton::Left, end_drag)
                    .on_mouse_up_out(ui::MouseButton::Left, end_drag)
                    .child(ui::div()
                               .flex()
                               .flex_col()
                               .flex_none()
                               .w(d.view->content_width * factor)
                               .h_full()
                               .child(header(look, d, a, cols))
                               .child(std::move(rows)));
    // Positioned as relative, so that the pager and the empty line, both absolute, are placed
    // against the grid's own edges. They come after the area and so lie above it, and they do not
    // scroll with it.
    auto outer = ui::div()
                     .id(ui::ElementId("db_grid", d.inner))
                     .relative()
                     .flex()
                     .flex_row()
                     .flex_1()
                     .min_h(0)
                     .min_w(0)
                     .overflow_hidden()
                     .bg(pal.grid_ground)
                     .font_family(components::MONO_FAMILY)
                     .text_size(sz(CELL_TEXT))
                     .text_color(pal.cell_text)
                     .track_focus(d.focus)
                     .child(std::move(area));
    // Decided by the total and not by the rows in view, so a page that shows no rows out of a
    // larger result keeps its pager and the user can still leave it.
    if (d.total != 0)
        outer.child(pager(look, d, a));
    else if (d.empty_text)
        outer.child(empty_line(look, *d.empty_text));
    return ui::into_element(std::move(outer));
}

} // namespace tarvo_ui::view::db_session::grid
