// The two background jobs of the search dialog: the column load, a batch of 8 tables' details at
// a time, and the run, one statement per ticked table; and opening a result as a filtered table.

#include "tarvo-base/text.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/fts/fts.hpp"

#include <algorithm>
#include <utility>

namespace tarvo_ui::view::db_session::fts {

namespace df = tarvo_state::db_fts;

namespace {

    // Looks the tab and its dialog up afresh, since either can be gone by the time a background
    // job answers. A given serial must match as well, so a load started for one dialog finds
    // nothing once a dialog with another serial has taken its place.
    FtsDialog* dialog_of(DbWindow& w, TabId id, std::optional<std::uint64_t> serial = {})
    {
        DbTab* tab = w.db_tab(id);
        if (!tab || !tab->fts_dialog || (serial && tab->fts_dialog->serial != *serial))
            return nullptr;
        return &*tab->fts_dialog;
    }

    // Clearing `loading` is what lets `db_fts_run` start a search.
    void end_load(DbWindow& w, FtsDialog& d)
    {
        d.loading = false;
        w.redraw();
    }

} // namespace

df::FtsOptions fts_options(ui::App& app, const FtsDialog& d)
{
    return { df::parse_limit(components::input_text(app, d.limit)), d.mode, d.match_case,
        d.all_columns };
}

std::string fts_term(ui::App& app, const FtsDialog& d)
{
    return std::string(tarvo_base::text::trim(components::input_text(app, d.term)));
}

// Takes up to 8 objects off the front of the queue, reads their details in a task and calls itself
// with the remainder from the answer, so one batch is under way at a time. A queue of 20 goes as
// 8, 8 and 4, and the call with the empty queue then ends the load.
void db_fts_load(
    DbWindow& w, TabId id, std::uint64_t serial, std::deque<tarvo_db::ObjectSummary> queue)
{
    FtsDialog* d = dialog_of(w, id, serial);
    if (!d)
        return;
    if (queue.empty()) {
        end_load(w, *d);
        return;
    }
    const std::size_t n = std::min<std::size_t>(8, queue.size());
    std::vector<tarvo_db::ObjectSummary> batch(queue.begin(), queue.begin() + n);
    queue.erase(queue.begin(), queue.begin() + n);
    // The tab exists here because `dialog_of` has just found it. Without a session the rest of the
    // queue is given up, while details read by earlier batches stay in the dialog.
    if (!w.db_tab(id)->session) {
        end_load(w, *d);
        return;
    }
    using Answer = std::vector<std::pair<std::string, tarvo_db::TableDetail>>;
    // The answer needs what is left of the queue, and moving it out through a shared pointer also
    // works from a callback whose captures are const.
    auto rest = std::make_shared<std::deque<tarvo_db::ObjectSummary>>(std::move(queue));
    db_task<Answer>(
        w, id,
        [batch = std::move(batch)](tarvo_db::DbSession& s) {
            Answer out;
            // An object with no details is left out of the answer.
            for (const auto& o : batch)
                if (auto detail = s.details(o))
                    out.emplace_back(o.name, std::move(*detail));
            return out;
        },
        [id, serial, n, rest](DbWindow& again, Answer answer) {
            // When the dialog was closed or replaced in the meantime the answer is dropped, and so
            // is the rest of the queue, as no further batch is asked for.
            FtsDialog* dd = dialog_of(again, id, serial);
            if (!dd)
                return;
            for (auto& [name, detail] : answer)
                dd->details.insert_or_assign(std::move(name), std::move(detail));
            // Counts the objects asked for, not those that answered: a batch of 8 with 2 lacking
            // details still adds 8.
            dd->loaded += n;
            db_fts_load(again, id, serial, std::move(*rest));
            again.redraw();
        });
}

// Gathers the whole search on the UI thread before the task starts, and does nothing while an
// earlier run is still marked as running.
void db_fts_run(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->fts_dialog || tab->fts_dialog->running)
        return;
    FtsDialog& d = *tab->fts_dialog;
    // The choice of tables below reads `details`, which is incomplete until the load has ended.
    if (d.loading) {
        db_toast(w, id, "Still reading the tables' columns", ToastKind::Warning);
        return;
    }
    df::FtsWork work;
    work.engine = tab->engine;
    work.term = fts_term(w.app(), d);
    // The term is already trimmed, so one made of spaces alone counts as empty.
    if (work.term.empty()) {
        db_toast(w, id, "Type something to find", ToastKind::Warning);
        return;
    }
    work.options = fts_options(w.app(), d);
    work.tables = df::searchable(tab->objects, d.details, d.excluded, work.options.all_columns);
    if (work.tables.empty()) {
        db_toast(w, id, "Pick a table to search", ToastKind::Warning);
        return;
    }
    // Checked before `running` is set; otherwise the flag would stay on with no job to clear it.
    if (!tab->session)
        return;
    d.running = true;
    using Answer = std::pair<std::vector<df::FtsTable>, std::uint64_t>;
    // Copied out because `work` is moved into the job, while the answer still needs both.
    const std::string term = work.term;
    const df::FtsOptions options = work.options;
    db_task<Answer>(
        w, id,
        [work = std::move(work), stop = tab->fts_stop](
            tarvo_db::DbSession& s) { return df::run_search(s, work, stop.get()); },
        [id, term, options](DbWindow& again, Answer answer) {
            FtsDialog* dd = dialog_of(again, id);
            if (!dd)
                return;
            dd->show_results = true;
            dd->running = false;
            // The run is stored with the term and options it was made with, so later edits in the
            // dialog do not change what the results describe.
            dd->run = df::FtsRun { term, std::move(answer.first), options, answer.second };
            again.redraw();
        });
    w.redraw();
}

void db_fts_open_filtered(DbWindow& w, TabId id, std::size_t t)
{
    FtsDialog* d = dialog_of(w, id);
    if (!d || !d->run || d->run->tables.size() <= t)
        return;
    // Copies, not references: resetting the dialog below destroys the run that holds them.
    const tarvo_db::ObjectSummary object = d->run->tables[t].object;
    const std::string predicate = d->run->tables[t].predicate;
    w.db_tab(id)->fts_dialog.reset();
    w.redraw();
    db_open_object(w, id, object);
    // Looked up again, since opening the object works on the whole window and the earlier state
    // cannot be relied on.
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    // Name and schema must both match, so a table of the same name in another schema is passed
    // over.
    for (auto& inner : tab->inner_tabs) {
        auto* table = inner.kind.table();
        if (!table || table->object.name != object.name || table->object.schema != object.schema)
            continue;
        // The stored filter and the text of its box are set together so that the box shows what is
        // browsed. The page goes back to the first, as the old number belonged to another set of
        // rows.
        table->filter_text = predicate;
        components::set_input_text(w.app(), table->filter_input, predicate);
        inner.page = 0;
        db_browse(w, id, inner.id);
        return;
    }
}

} // namespace tarvo_ui::view::db_session::fts
