// The operations of the results grid: selection and its keys, the inline editor and the pending
// changes, their submission, and paging. Each looks its tab and
// inner tab up again by id and does nothing (but redraw) when either is gone.

#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"
#include "tarvo-ui/view/db_session/grid/parts.hpp"
#include "tarvo-ui/view/db_session/grid/render.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvo_ui::view::db_session::grid {

// Carries out the grid's actions by changing the InnerTab that find() looks up from a tab id and
// an inner id. Clicks and moving keys meet in db_select, which first stores the text of an open
// editor through db_commit_edit. Edits, new rows and delete marks gather in the inner tab, and
// reach the database only when db_submit turns them into row changes and hands them to a session
// task. Row numbers share one scheme throughout: below the page's row_count() they name a loaded
// row, and from there on an entry of new_rows. Page changes clear the selection, because its
// numbers belong to the page being left.
InnerTab* find(DbWindow& w, TabId id, InnerId inner, DbTab** tab_out)
{
    DbTab* tab = w.db_tab(id);
    if (tab_out)
        *tab_out = tab;
    return tab ? tab->inner(inner) : nullptr;
}

// Called where the stored row numbers stop naming the same rows: after a new row is removed and
// before the page changes.
void clear_selection(InnerTab& inner)
{
    inner.selected_cell.reset();
    inner.selected_row.reset();
}

namespace {

    // The height at 100 %, before the window's scale. db_grid_key multiplies it by the scale for
    // its page step, while reveal() does so itself for the position.
    float row_height(DbWindow& w)
    {
        return row_height_of(w.session().grid_look.density);
    }

    // Rows of an engine the grid does not write cannot be edited: a warning says so.
    bool rows_editable(DbWindow& w, TabId id, const DbTab& tab)
    {
        if (tarvo_state::db_tab::rows_editable(tab.engine))
            return true;
        db_toast(w, id,
            fmt::format(
                "{} rows are read-only here", tarvo_state::databases::engine(tab.engine).name),
            ToastKind::Warning);
        return false;
    }

    // True means the toast has been shown and the caller should just return. A missing tab is not
    // refused, so callers still have to check the tab themselves.
    bool refused(DbWindow& w, TabId id)
    {
        DbTab* tab = w.db_tab(id);
        if (tab && tab->read_only) {
            db_toast(w, id, "Read-only connection: editing is turned off", ToastKind::Warning);
            return true;
        }
        return false;
    }

    // Scrolls one axis of the handle so that [start, start + size) (px at 100 %) shows, clear of
    // `covered` px at the viewport's end.
    void reveal(
        ui::ScrollHandle& h, bool vertical, float start, float size, float scale, float covered = 0)
    {
        const auto b = h.bounds().size;
        auto o = h.offset();
        const float extent = vertical ? b.height : b.width;
        // Positions are scaled here, the offset already is. The covered strip comes off only when
        // the viewport is larger than it: 400 px with 50 covered at scale 1.5 leaves 325, while a
        // viewport not laid out yet stays at 0 instead of going negative.
        auto to = reveal_offset(vertical ? o.y : o.x,
            extent > covered * scale ? extent - covered * scale : extent, start * scale,
            size * scale);
        if (!to)
            return;
        (vertical ? o.y : o.x) = *to;
        h.set_offset(o);
    }

} // namespace

// ---- selection and keys ----

void db_select(DbWindow& w, TabId id, InnerId inner_id, std::size_t data,
    std::optional<std::size_t> column, bool extend)
{
    // Must come before the selection moves, so that text typed in an open editor is kept as a
    // pending change when another cell is chosen.
    db_commit_edit(w, id, inner_id);
    DbTab* tab = nullptr;
    InnerTab* inner = find(w, id, inner_id, &tab);
    if (inner) {
        const GridPos at { data, column };
        // selected_cell is the anchor and selected_row the head of a range. A plain select on row
        // 3 sets the anchor and drops the head; extending to row 7 then leaves the anchor at 3 and
        // sets the head to 7. Extending with no anchor acts as a plain select.
        if (!extend || !inner->selected_cell) {
            inner->selected_cell = at;
            inner->selected_row.reset();
        } else {
            inner->selected_row = at;
        }
        if (inner->grid_menu == GridMenu::Column)
            inner->grid_menu = GridMenu::None;
        tab->pending_focus = inner->grid_focus;
    }
    w.redraw();
}

// Returns whether the key was used. Enter opens the editor on the cell, other keys go to
// grid_move, and the result is applied through db_select, so a move by key commits an open editor
// just as a click does.
bool db_grid_key(DbWindow& w, TabId id, const std::string& key, bool shift)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->active() : nullptr;
    if (!inner || !inner->grid || !inner->selected_cell)
        return false;
    const auto view = shown_of(w, *inner);
    if (view->rows.empty() || view->visible.empty())
        return false;
    // With shift the move starts from the head, so repeated presses keep stretching the range;
    // without it the move starts from the anchor, even when a range is selected.
    const GridPos start
        = shift && inner->selected_row ? *inner->selected_row : *inner->selected_cell;
    if (key == "enter") {
        // A selection without a column has no cell to edit, so Enter is left unused.
        if (!start.column)
            return false;
        db_edit_cell(w, id, inner->id, start.data, *start.column);
        return true;
    }
    const float scale = w.look().sz.factor;
    const float rh = row_height(w);
    auto& vertical = *inner->grid_scrolls.second;
    const float viewport = vertical.bounds().size.height;
    // Whole rows that fit in the viewport: 600 px with rows of 28 at scale 1.25 gives 600 / 35, so
    // 17. A viewport lower than one row still steps by 1, and one without a height yet steps by
    // 10.
    const std::size_t step = viewport > 0
        ? std::max<std::size_t>(1, static_cast<std::size_t>(viewport / (rh * scale)))
        : 10;
    auto move = grid_move(view->rows, view->visible, start, key, step);
    if (!move)
        return false;
    const InnerId inner_id = inner->id;
    // grid_move answers with positions in the shown rows and visible columns, while the selection
    // holds data numbers. With column 1 hidden, visible position 1 may be data column 2. The
    // positions themselves are used again below for scrolling.
    const std::optional<std::size_t> column
        = move->column ? std::optional(view->visible[*move->column]) : std::nullopt;
    db_select(w, id, inner_id, view->rows[move->row].data, column, shift);
    // Looked up again because db_select changes the inner tab's state; the key still counts as
    // used when the tab is gone.
    inner = find(w, id, inner_id);
    if (!inner)
        return true;
    // The pager floats over the foot of the rows: the row moved to stays above it.
    reveal(vertical, true, static_cast<float>(move->row) * rh, rh, scale, PAGER_CLEARANCE);
    if (move->column) {
        const std::size_t c = *move->column;
        // A column without a measured position falls back to the start of the cells, right after
        // the row numbers, with width 0.
        const float left = c < view->lefts.size() ? view->lefts[c] : view->number_width;
        const float width = c < view->widths.size() ? view->widths[c] : 0;
        reveal(*inner->grid_scrolls.first, false, left, width, scale);
    }
    return true;
}

// ---- editing ----

namespace {

    // The table browse whose cells may change, with its page; else none. A console result
    // is refused without a word, a read-only connection with its toast.
    InnerTab* editable(DbWindow& w, TabId id, InnerId inner_id, DbTab** tab_out)
    {
        InnerTab* inner = find(w, id, inner_id, tab_out);
        if (!inner || !inner->kind.table())
            return nullptr;
        if (refused(w, id) || !inner->grid)
            return nullptr;
        return inner;
    }

} // namespace

// Opens the inline editor on one cell, with a starting text taken from where the cell lives: a new
// row's value, else a pending edit, else the loaded value. Nothing is stored until db_commit_edit;
// the refusals before that leave the selection and any open editor as they are.
void db_edit_cell(DbWindow& w, TabId id, InnerId inner_id, std::size_t data, std::size_t column)
{
    DbTab* tab = nullptr;
    InnerTab* inner = editable(w, id, inner_id, &tab);
    if (!inner)
        return;
    const auto& g = *inner->grid;
    // A value the client could not read shows as its placeholder; editing that text would write
    // the placeholder over the stored value. A pending edit of the cell is its own text.
    if (data < g.row_count() && !inner->edits.contains({ data, column })
        && g.values.value(data, column).kind() == tarvo_db_core::core::ValueKind::Unsupported) {
        db_toast(w, id, "This value cannot be edited here", ToastKind::Warning);
        return;
    }
    std::string text;
    // Row numbers past the page belong to new_rows: with 100 loaded rows, row 102 is new_rows[2].
    // A value not set yet opens as empty text.
    if (data >= g.row_count()) {
        const std::size_t i = data - g.row_count();
        if (i < inner->new_rows.size() && column < inner->new_rows[i].size()
            && inner->new_rows[i][column])
            text = *inner->new_rows[i][column];
    } else if (auto it = inner->edits.find({ data, column }); it != inner->edits.end()) {
        text = it->second.value_or("");
    } else if (column < g.values.row_size(data)) {
        const tarvo_db::Cell cell = g.cell(data, column);
        if (cell.full_size) {
            // Saving the part would replace the value with its first megabyte.
            db_toast(w, id, tarvo_db::ops::cut_cell_refusal(cell.full_size), ToastKind::Warning);
            return;
        }
        text = cell.edit_text().value_or("");
    }
    ui::App& app = w.app();
    Input input = db_input(app, w.look().theme, "", false);
    // The whole text is selected, so typing replaces it at once.
    input.update(app, [&](TextInput& in, ui::Context<TextInput>& cx) {
        in.set_text(text, cx);
        in.select_all(cx);
    });
    // Held weakly, so that the observer does not keep alive the input it watches.
    auto weak = input.downgrade();
    auto subscription
        = app.observe_raw(input.id(), [ref = w.weak(), id, inner_id, weak](ui::App& a) {
              auto in = weak.upgrade();
              if (!in)
                  return;
              // Both flags are read and cleared in one step, so one press of Enter or Escape is
              // acted on once, although the observer runs again on later changes.
              auto [enter, escape] = in->update(a, [](TextInput& t, ui::Context<TextInput>&) {
                  return std::pair { std::exchange(t.submitted, false),
                      std::exchange(t.escape_pressed, false) };
              });
              if (!enter && !escape)
                  return;
              // The observer carries ids instead of pointers, since the tab may be closed while
              // the editor is open; the commit and the Escape branch both look it up anew.
              ref(a, [&](DbWindow& again) {
                  if (enter) {
                      db_commit_edit(again, id, inner_id);
                      return;
                  }
                  DbTab* tb = nullptr;
                  if (InnerTab* it = find(again, id, inner_id, &tb)) {
                      // Escape drops the editor without reading its text, so an earlier pending
                      // edit of the cell stays as it was.
                      it->cell_edit.reset();
                      // The editor goes: its keys go back to the grid, not nowhere.
                      tb->pending_focus = it->grid_focus;
                  }
                  again.redraw();
              });
          });
    tab->pending_focus = input.read(app).focus_handle;
    inner->selected_cell = GridPos { data, column };
    // The subscription is kept beside the input, so resetting cell_edit lets go of both together.
    inner->cell_edit.emplace(CellEdit { input, std::move(subscription), data, column });
    w.redraw();
}

// Moves the editor's text into the pending changes; nothing is written to the database. Without an
// open editor it returns at once, which lets db_select and db_submit call it unconditionally.
void db_commit_edit(DbWindow& w, TabId id, InnerId inner_id)
{
    DbTab* tab = nullptr;
    InnerTab* inner = find(w, id, inner_id, &tab);
    if (!inner || !inner->cell_edit)
        return;
    CellEdit edit = std::move(*inner->cell_edit);
    // The editor leaves the inner tab before its text is stored, so a further call finds none and
    // cannot commit the same text twice.
    inner->cell_edit.reset();
    std::string text = components::input_text(w.app(), edit.input);
    // The editor goes: the grid's keys (the arrows to the next cell) work at once.
    tab->pending_focus = inner->grid_focus;
    if (inner->grid) {
        const auto& g = *inner->grid;
        if (edit.row < g.row_count()) {
            const auto loaded = edit.column < g.values.row_size(edit.row)
                ? g.cell(edit.row, edit.column).edit_text()
                : std::nullopt;
            // Typing the loaded text back removes the pending edit, so the cell no longer counts
            // as changed. A column the loaded row does not have compares as no value, and its text
            // is kept as an edit.
            if (loaded && *loaded == text)
                inner->edits.erase({ edit.row, edit.column });
            else
                inner->edits[{ edit.row, edit.column }] = std::move(text);
        } else if (const std::size_t i = edit.row - g.row_count();
                   i < inner->new_rows.size() && edit.column < inner->new_rows[i].size()) {
            // Reached only while the new row still exists; otherwise the text is dropped.
            inner->new_rows[i][edit.column] = std::move(text);
        }
    }
    w.redraw();
}

void db_add_row(DbWindow& w, TabId id)
{
    if (refused(w, id))
        return;
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->active() : nullptr;
    if (!inner || !inner->kind.table() || !rows_editable(w, id, *tab) || !inner->grid)
        return;
    // One unset value for each column of the page, to be filled by the cell editor.
    inner->new_rows.emplace_back(inner->grid->columns.size());
    // New rows are numbered after the loaded ones: with 100 loaded rows and a third new row this
    // is 100 + 3 - 1 = 102.
    inner->selected_cell = GridPos { inner->grid->row_count() + inner->new_rows.size() - 1, 0 };
    inner->selected_row.reset();
    db_toast(w, id, "Row added. Submit to write it.", ToastKind::Success);
    w.redraw();
}

// Acts on the anchor's row alone, whatever range is selected. A loaded row is only marked, and a
// second call takes the mark off; a new row, which the database has never seen, is removed
// outright.
void db_delete_row(DbWindow& w, TabId id)
{
    if (refused(w, id))
        return;
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->active() : nullptr;
    if (!inner || !inner->kind.table() || !rows_editable(w, id, *tab))
        return;
    if (!inner->selected_cell) {
        db_toast(w, id, "Select a row first", ToastKind::Warning);
        return;
    }
    const std::size_t d = inner->selected_cell->data;
    const std::size_t rows = inner->grid ? inner->grid->row_count() : 0;
    if (inner->grid && d < rows) {
        // erase() returns 0 when the row had no mark, and then the mark is set. The toast counts
        // from 1, so row 4 is reported as "Row 5".
        const bool marked = inner->deleted_rows.erase(d) == 0;
        if (marked)
            inner->deleted_rows.insert(d);
        db_toast(w, id, fmt::format("Row {} {}", d + 1, marked ? "marked for delete" : "kept"),
            ToastKind::Success);
    } else {
        if (d >= rows && d - rows < inner->new_rows.size()) {
            // Later new rows move down by one: with 100 loaded rows, removing row 101 turns row
            // 102 into 101. The selection is cleared below for the same reason.
            inner->new_rows.erase(inner->new_rows.begin() + static_cast<std::ptrdiff_t>(d - rows));
            // An open editor on a new row would now point at another row.
            if (inner->cell_edit && inner->cell_edit->row >= rows)
                inner->cell_edit.reset();
        }
        clear_selection(*inner);
        db_toast(w, id, "New row removed", ToastKind::Success);
    }
    w.redraw();
}

void db_revert(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (InnerTab* inner = tab ? tab->active() : nullptr)
        inner->clear_pending();
    w.redraw();
}

namespace {

    using Written = tarvo_db::WriteOutcome<std::uint64_t>;
    using tarvo_db::WriteError;

} // namespace

// Sends the pending changes of the active table to its session. The first lambda works on the
// session and returns an outcome; the second gets that outcome with the window and reports it.
void db_submit(DbWindow& w, TabId id)
{
    if (refused(w, id))
        return;
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->active() : nullptr;
    const auto* table = inner ? inner->kind.table() : nullptr;
    if (!table || !inner->grid)
        return;
    // Comes before the count, so that text still in an open editor is submitted too, even when it
    // is the only change.
    db_commit_edit(w, id, inner->id);
    if (inner->pending_count() == 0 || !tab->session)
        return;
    // Built here with the page the user saw, which the session finds the rows in.
    auto changes = row_changes(*inner->grid, inner->edits, inner->deleted_rows, inner->new_rows);
    // The task gets copies of what it needs, so what the user does in the tab meanwhile does not
    // reach it. `seen` holds the very page the changes were built from, even if the tab shows
    // another by then.
    const bool manual = tab->manual_tx;
    const InnerId inner_id = inner->id;
    const bool read_only = tab->read_only;
    const DbEngine engine = tab->engine;
    const SharedGrid seen = inner->grid;
    db_task<Written>(
        w, id,
        [object = table->object, changes = std::move(changes), read_only, engine, seen](
            tarvo_db::DbSession& s) -> Written {
            if (read_only)
                return tarvo_base::fail(
                    WriteError::refusal("Read-only connection: editing is turned off"));
            // The engine is tested only here, so an engine without row editing ends in the error
            // toast of the failed outcome.
            if (!tarvo_state::db_tab::rows_editable(engine))
                return tarvo_base::fail(
                    WriteError::refusal("Editing rows is available for SQL tables"));
            // The page the user edited is sent with the changes; the session need only have
            // read this table, not last of all.
            if (!s.fetched(object))
                return tarvo_base::fail(
                    WriteError::refusal("Reload the table before submitting changes"));
            return s.write_changes(object, *seen, changes);
        },
        [id, inner_id, manual](DbWindow& again, Written written) {
            if (!written) {
                // A database's error may quote row values: it is only shown.
                if (written.error().loggable())
                    spdlog::info("grid: {}", written.error().message);
                else
                    spdlog::info("grid: the database refused the changes");
                // The pending changes stay, to be corrected and submitted again or reverted.
                db_toast(again, id, std::move(written.error().message), ToastKind::Error);
                again.redraw();
                return;
            }
            const std::uint64_t n = *written;
            // One change gives "1 change written", three give "3 changes written"; with manual
            // transactions ", transaction still open" follows, as the rows are not committed yet.
            std::string text = fmt::format("{} change{} written{}", n, n == 1 ? "" : "s",
                manual ? ", transaction still open" : "");
            spdlog::info("grid: {}", text);
            db_toast(again, id, std::move(text), ToastKind::Success);
            db_browse(again, id, inner_id);
        });
}

// ---- pages ----

void db_go_page(DbWindow& w, TabId id, InnerId inner_id, std::uint32_t target)
{
    InnerTab* inner = find(w, id, inner_id);
    if (!inner || !inner->grid) {
        w.redraw();
        return;
    }
    // A table's known total covers rows that are not loaded; a console result, or a table without
    // a total, counts the rows at hand.
    const std::uint64_t rows = inner->kind.table() && inner->grid->total ? *inner->grid->total
                                                                         : inner->grid->row_count();
    // Pages count from 0, so a target past the end lands on the last one: 250 rows at 100 a page
    // make 3 pages, and target 9 becomes 2. The subtraction relies on page_count() being at least
    // 1.
    const std::uint32_t page = std::min(target, page_count(rows, inner->page_size) - 1);
    if (page == inner->page)
        return;
    clear_selection(*inner);
    // A table's page has to be browsed from the database, whereas a console result already holds
    // its rows and only changes which page is shown.
    if (inner->kind.table()) {
        db_browse_page(w, id, inner_id, page, inner->page_size);
        return;
    }
    inner->page = page;
    w.redraw();
}

void db_set_default_page_size(DbWindow& w, TabId id, InnerId inner_id)
{
    InnerTab* inner = find(w, id, inner_id);
    if (!inner) {
        w.redraw();
        return;
    }
    inner->grid_menu = GridMenu::None;
    // The default is taken from the page size this inner tab uses now; the session is changed
    // first and then persisted.
    const std::uint32_t size = inner->page_size;
    w.session().db_page_size = size;
    w.persist_session();
    db_toast(w, id,
        fmt::format("Tables open with {} rows a page", tarvo_state::db_tab::thousands(size)),
        ToastKind::Success);
    w.redraw();
}

} // namespace tarvo_ui::view::db_session::grid
