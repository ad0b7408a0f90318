// Console runs: the statements a Run means, run one after another on the tab's session, each
// result kept as a run and a history entry, the summary, the question asked before a drop or
// delete that cannot be rolled back, the Cancel of the statement in flight, the marks of
// Ctrl+click, and the History panel's keys.

#include "db/core/query/language_service.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-state/activity/activity.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/db_tab/db_source.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/memory_release.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/internal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace tarvo_ui::view::db_session {

namespace {

    using Range = std::pair<std::size_t, std::size_t>;
    using Ran = tarvo_db::RunResult<tarvo_db::RunOutcome>;
    /// A statement's outcome and the time it waited for it, also when it went unanswered.
    struct Timed {
        Ran result;
        std::uint64_t ms = 0;
    };
    using Known = std::shared_ptr<const std::vector<std::string>>;
    constexpr std::string_view statement_left_running
        = "The statement goes on: it shares the connection with the tab's other work";
    using RunText = std::shared_ptr<const std::string>;
    /// One statement of a run: a part of the run's text, shared by the task that sends it and
    /// its history entry.
    using Statement = StatementText;

    InnerKind::Console* console_of(DbWindow& w, TabId id, InnerId inner)
    {
        DbTab* tab = w.db_tab(id);
        InnerTab* i = tab ? tab->inner(inner) : nullptr;
        return i ? i->kind.console() : nullptr;
    }

    void finish(DbWindow& w, TabId id, InnerId inner_id)
    {
        DbTab* tab = w.db_tab(id);
        InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
        auto* c = inner ? inner->kind.console() : nullptr;
        if (!c)
            return;
        c->running = false;
        c->cancelling = false;
        inner->busy = false;
        const bool reread = std::exchange(c->schema_changed, false);
        std::vector<tarvo_state::db_tab::RunFacts> facts;
        for (const auto& r : c->runs)
            facts.push_back({ r.message, r.elapsed_ms, r.ok, r.unanswered });
        auto summary = tarvo_state::db_tab::summarise(facts);
        const bool whole = !summary.failed && !summary.unknown;
        c->summary = std::move(summary.text);
        c->summary_failed = summary.failed;
        c->summary_unknown = summary.unknown;
        if (std::exchange(inner->announce_reload, false) && whole)
            db_toast(w, id, "Reloaded", ToastKind::Success);
        // The last statement shows.
        if (!c->runs.empty()) {
            c->selected_run = c->runs.size() - 1;
            inner->grid = c->runs.back().grid;
        }
        if (reread) // the statements changed what the tree lists or counts
            db_refresh_tree(w, id);
        // What the run held on its way (its statement as sent, the rows before the grid) is
        // freed: its pages go back.
        release_freed_memory_soon(w.app());
        w.redraw();
    }

    void run_next(DbWindow& w, TabId id, InnerId inner_id, RunText run_text, Known known);

    // What a history entry keeps of a statement, so that it holds no more than the statement
    // once its console is closed: the shared console text while the statement is most of it,
    // a copy of its own where the text around it is large, nothing past the limit.
    StatementText history_statement(const StatementText& statement)
    {
        if (statement.size > HISTORY_STATEMENT_LIMIT || !statement.text)
            return {};
        if (statement.text->size() <= 2 * statement.size + 4096)
            return statement;
        return { std::make_shared<const std::string>(statement.view()), 0, statement.size };
    }

    // The log marks a statement whose outcome is unknown, by its time alone (its text may hold
    // values the log must not keep).
    void log_unanswered(std::uint64_t ms)
    {
        activity_log::logger("tarvo_ui::view::db_session")
            ->info("console statement's outcome unknown after {} ms", ms);
    }

    // A statement's entry at the front of the tab's history.
    void remember(
        DbTab& tab, const Statement& statement, std::uint64_t ms, bool ok, bool unanswered)
    {
        HistoryEntry entry;
        entry.statement = history_statement(statement);
        entry.preview = tarvo_state::db_panels::one_line_preview(statement.view(), 300);
        entry.read = tarvo_state::databases::statement_kind(tab.engine, statement.view())
            == tarvo_state::databases::StatementKind::Read;
        entry.at = tarvo_state::activity::clock_now();
        entry.elapsed_ms = ms;
        entry.ok = ok;
        entry.unanswered = unanswered;
        if (!entry.statement.text)
            entry.cut = statement.size;
        tab.history.insert(tab.history.begin(), std::move(entry));
        if (tab.history.size() > HISTORY_LIMIT)
            tab.history.resize(HISTORY_LIMIT);
    }

    void apply_result(DbWindow& w, TabId id, InnerId inner_id, Range range, Statement statement,
        std::string label, std::uint64_t line, RunText run_text, Known known, Timed timed)
    {
        DbTab* tab = w.db_tab(id);
        if (!tab)
            return;
        Ran& result = timed.result;
        const bool ok = result.has_value();
        // A statement whose connection ended before the server answered may have run: it did
        // not fail, and shows how long it waited. A failed statement counts no time.
        const bool unanswered = !ok && result.error().unanswered;
        const std::uint64_t ms = ok ? result->elapsed_ms : unanswered ? timed.ms : 0;
        remember(*tab, statement, ms, ok, unanswered);
        if (InnerTab* inner = tab->inner(inner_id)) {
            inner->page = 0;
            inner->selected_cell.reset();
            inner->selected_row.reset();
            inner->page_ms = ms;
            if (auto* c = inner->kind.console()) {
                StatementRun run;
                run.start = range.first;
                run.end = range.second;
                const std::size_t ran = c->runs.size();
                run.number = ran < c->run_numbers.size() ? c->run_numbers[ran] : ran + 1;
                run.ok = ok;
                if (ok) {
                    if (result->grid)
                        run.grid = std::make_shared<const tarvo_db::Grid>(std::move(*result->grid));
                    run.label = std::move(label);
                    run.message = result->status;
                    run.reply = std::move(result->reply);
                    run.elapsed_ms = ms;
                    if (!result->notifications.empty() || !result->notifications_dropped.empty())
                        run.notifications = std::make_shared<const std::vector<std::string>>(
                            std::move(result->notifications));
                    run.notifications_dropped = std::move(result->notifications_dropped);
                } else if (unanswered) {
                    run.label = "Outcome unknown";
                    run.message = result.error().message;
                    run.unanswered = true;
                    run.elapsed_ms = ms;
                } else {
                    run.label = "Error";
                    run.message = result.error().message;
                    run.elapsed_ms = ms;
                }
                if (ok && tarvo_state::db_tab::changes_tree(tab->engine, statement.view()))
                    c->schema_changed = true;
                c->runs.push_back(std::move(run));
                c->selected_run = c->runs.size() - 1;
                inner->grid = c->runs.back().grid;
                c->cancelling = false;
            }
        }
        if (!ok)
            db_failed(w, id, result.error().message,
                tarvo_state::activity::QueryLine { std::string(statement.view()), line });
        if (unanswered) {
            log_unanswered(ms);
            db_toast(w, id, std::string(tarvo_db_core::core::unanswered_text), ToastKind::Warning);
        }
        run_next(w, id, inner_id, std::move(run_text), std::move(known));
        w.redraw();
    }

    void run_next(DbWindow& w, TabId id, InnerId inner_id, RunText run_text, Known known)
    {
        DbTab* tab = w.db_tab(id);
        InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
        auto* c = inner ? inner->kind.console() : nullptr;
        if (!c)
            return;
        if (!c->runs.empty() && !c->runs.back().ok)
            c->queue.clear();
        if (c->queue.empty()) {
            finish(w, id, inner_id);
            return;
        }
        const Range range = c->queue.front();
        c->queue.pop_front();
        c->in_flight = range;
        c->in_flight_since = w.app().now();
        const std::uint64_t serial = c->run_serial;
        const std::string& t = *run_text;
        const std::string_view trimmed = tarvo_base::text::trim(
            std::string_view(t).substr(range.first, range.second - range.first));
        const Statement statement { run_text, static_cast<std::size_t>(trimmed.data() - t.data()),
            trimmed.size() };
        std::string label
            = tarvo_state::db_tab::run_label(statement.view(), *known, c->runs.size());
        const std::uint64_t line = tarvo_state::db_tab::line_of(t, range.first);
        if (!tab->session) {
            // Nothing can run without a session: the run ends at once, and says why.
            c->queue.clear();
            finish(w, id, inner_id);
            if (auto* again = console_of(w, id, inner_id); again && again->runs.empty()) {
                again->summary = "The tab has no connection to run it on.";
                again->summary_failed = true;
            }
            return;
        }
        // An InfluxDB console runs over the database and the window its row holds now.
        auto source = c->source;
        if (c->fields && source) {
            const auto& fields = *c->fields;
            ui::App& app = w.app();
            const auto container = std::string(
                tarvo_base::text::trim(components::input_text(app, fields.container)));
            source->groups.clear();
            if (!container.empty())
                source->groups.push_back(container);
            const auto spec = tab->session->connection().source_context_spec();
            auto window = tarvo_state::db_source::window_of(
                components::input_text(app, fields.start), components::input_text(app, fields.end),
                spec ? spec->start_label : "Start", spec ? spec->end_label : "End");
            if (!window) {
                c->queue.clear();
                finish(w, id, inner_id);
                if (auto* again = console_of(w, id, inner_id)) {
                    again->summary = window.error();
                    again->summary_failed = true;
                }
                w.redraw();
                return;
            }
            source->start_ms = window->start_ms;
            source->end_ms = window->end_ms;
        }
        c->run_work = db_task<Timed>(
            w, id,
            [statement, source = std::move(source)](tarvo_db::DbSession& s) {
                const auto start = std::chrono::steady_clock::now();
                auto result = s.run(statement.view(), 500, source ? &*source : nullptr);
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
                return Timed { std::move(result), static_cast<std::uint64_t>(took.count()) };
            },
            [=](DbWindow& again, Timed timed) mutable {
                // The tab ended this run itself when it closed the connection under it.
                const auto* now = console_of(again, id, inner_id);
                if (!now || !now->running || now->run_serial != serial)
                    return;
                apply_result(again, id, inner_id, range, statement, std::move(label), line,
                    run_text, known, std::move(timed));
            });
    }

} // namespace

std::vector<std::pair<std::size_t, std::size_t>> console_targets(
    DbWindow& w, const DbTab& tab, const InnerKind::Console& console, WhileIndexing behind)
{
    auto state = internal::editor_state(w.app(), console.editor);
    const auto& text = *state.text;
    const auto& ct = *console.text;
    // A MongoDB console may hold JavaScript, whose semicolons do not end console statements.
    if (tab.engine == DbEngine::Mongo)
        return tarvo_db::syntax::statements_to_run(tarvo_db::syntax::script_statements(text),
            console.marks, state.selection_start, state.selection_end, state.caret);
    if (!ct.pending && ct.model_id == state.model_id && ct.revision == state.revision
        && ct.size == text.size())
        return ct.index.to_run(
            text, console.marks, state.selection_start, state.selection_end, state.caret);
    // The index is behind (a large change being indexed): the whole text is split once.
    if (behind == WhileIndexing::none)
        return {};
    return tarvo_db::syntax::statements_to_run(tarvo_db::syntax::statements(text, ct.backslash),
        console.marks, state.selection_start, state.selection_end, state.caret);
}

namespace {

    // The place of each range among the statements of the text, from 1 (its place in the run
    // where a range starts no statement of the text).
    std::vector<std::size_t> statement_numbers(const DbTab& tab, const InnerKind::Console& console,
        const std::string& text, const std::vector<Range>& ranges)
    {
        std::vector<Range> all;
        const auto& ct = *console.text;
        if (tab.engine == DbEngine::Mongo)
            all = tarvo_db::syntax::script_statements(text);
        else if (!ct.pending && ct.size == text.size())
            all = ct.index.statements(text);
        else
            all = tarvo_db::syntax::statements(text, ct.backslash);
        std::vector<std::size_t> out;
        out.reserve(ranges.size());
        for (const auto& r : ranges) {
            auto it = std::lower_bound(all.begin(), all.end(), r,
                [](const Range& a, const Range& b) { return a.first < b.first; });
            out.push_back(it != all.end() && it->first == r.first
                    ? static_cast<std::size_t>(it - all.begin()) + 1
                    : out.size() + 1);
        }
        return out;
    }

    // Starts a run of these statements of the console's text.
    void start_run(DbWindow& w, TabId id, InnerId inner_id, std::vector<Range> ranges, RunText text,
        Known known)
    {
        DbTab* tab = w.db_tab(id);
        InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
        auto* c = inner ? inner->kind.console() : nullptr;
        if (!c || c->running)
            return;
        c->running = true;
        ++c->run_serial;
        c->cancelling = false;
        c->runs.clear();
        c->run_text = text;
        c->selected_run.reset();
        c->queue.assign(ranges.begin(), ranges.end());
        c->run_numbers = statement_numbers(*tab, *c, *text, ranges);
        c->summary.reset();
        c->marks.clear();
        inner->busy = true;
        inner->grid.reset();
        w.redraw();
        run_next(w, id, inner_id, std::move(text), std::move(known));
    }

    // The first statement to run that drops or deletes on an engine where that takes effect at
    // once and cannot be rolled back (InfluxDB), as its language service judges it.
    std::optional<std::string> irreversible_statement(
        const DbTab& tab, const std::string& text, const std::vector<Range>& ranges)
    {
        if (tab.engine != tarvo_core::model::DbEngine::Influx || !tab.session)
            return std::nullopt;
        const auto& service = tab.session->connection().language_service();
        for (const auto& [start, end] : ranges) {
            std::string statement(
                tarvo_base::text::trim(std::string_view(text).substr(start, end - start)));
            if (service.detect_dangerous(statement))
                return statement;
        }
        return std::nullopt;
    }

    // The tab closes the connection of the statement in flight, whose server has not answered:
    // the run ends with a statement whose outcome is unknown (it may have run), its time the
    // time it ran until now, and `cause` says why the connection was closed.
    void end_unanswered(DbWindow& w, TabId id, InnerId inner_id, const std::string& cause)
    {
        auto* c = console_of(w, id, inner_id);
        if (!c)
            return;
        StatementRun run;
        run.start = c->in_flight.first;
        run.end = c->in_flight.second;
        const std::size_t ran = c->runs.size();
        run.number = ran < c->run_numbers.size() ? c->run_numbers[ran] : ran + 1;
        run.ok = false;
        run.unanswered = true;
        run.label = "Outcome unknown";
        const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0,
            std::chrono::duration_cast<std::chrono::milliseconds>(
                w.app().now() - c->in_flight_since)
                .count()));
        run.elapsed_ms = ms;
        // The statement enters the history as one whose outcome is unknown.
        if (DbTab* tab = w.db_tab(id); tab && c->run_text) {
            const std::string& t = *c->run_text;
            const std::string_view trimmed = tarvo_base::text::trim(
                std::string_view(t).substr(run.start, run.end - run.start));
            remember(*tab,
                Statement { c->run_text, static_cast<std::size_t>(trimmed.data() - t.data()),
                    trimmed.size() },
                ms, false, true);
        }
        run.message = fmt::format(
            "{}. {}", tarvo_db_core::core::unanswered_text, db_connection_severed(w, id, cause));
        if (auto* again = console_of(w, id, inner_id)) {
            again->runs.push_back(std::move(run));
            again->queue.clear();
            finish(w, id, inner_id);
        }
        log_unanswered(ms);
        db_toast(w, id, std::string(tarvo_db_core::core::unanswered_text), ToastKind::Warning);
    }

    // The statement still runs a while after its cancel: the tab closes the connection.
    void sever_unstopped(DbWindow& w, TabId id, InnerId inner_id, std::uint64_t serial,
        const std::weak_ptr<tarvo_db::DbSession>& cancelled)
    {
        auto* c = console_of(w, id, inner_id);
        const DbTab* tab = w.db_tab(id);
        // Only the session the cancel went to: a tab connected again since keeps its new one.
        if (!c || !c->running || !c->cancelling || c->run_serial != serial || !tab
            || tab->session != cancelled.lock())
            return;
        end_unanswered(w, id, inner_id, std::string(internal::unstopped_text(c->cancel_delivered)));
    }

} // namespace

void db_run(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    tab->autocomplete.reset();
    auto known = std::make_shared<const std::vector<std::string>>(tab->object_names());
    InnerTab* inner = tab->active();
    auto* c = inner ? inner->kind.console() : nullptr;
    if (!c || c->running)
        return;
    internal::sync_index(w, id, inner->id, *c);
    auto state = internal::editor_state(w.app(), c->editor);
    auto ranges = console_targets(w, *tab, *c);
    if (ranges.empty()) {
        c->summary = "Nothing to run";
        c->summary_failed = false;
        w.redraw();
        return;
    }
    const InnerId inner_id = inner->id;
    // The run keeps a copy of its own: were it to share the editor's text, the next key typed
    // would have to copy that whole text, however long, before the editor could change it.
    RunText text = std::make_shared<const std::string>(*state.text);
    state.text.reset();
    if (auto statement = irreversible_statement(*tab, *text, ranges)) {
        w.ask_confirm("Run this statement?",
            fmt::format("{} takes effect at once and cannot be undone.", *statement), "Run",
            [id, inner_id, ranges, text, known](
                DbWindow& again) { start_run(again, id, inner_id, ranges, text, known); });
        w.redraw();
        return;
    }
    start_run(w, id, inner_id, std::move(ranges), std::move(text), std::move(known));
}

void db_cancel(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->active() : nullptr;
    if (inner && inner->kind.table()) {
        db_cancel_page(w, id, inner->id);
        return;
    }
    auto* c = inner ? inner->kind.console() : nullptr;
    if (!c || !c->running || !tab->session)
        return;
    c->cancelling = true;
    c->cancel_delivered = false;
    w.redraw();
    // The cancel goes beside the statement in flight, never behind it.
    using Cancelled = tarvo_db::Outcome<tarvo_db::Cancelled>;
    auto session = tab->session;
    ui::App* app = &w.app();
    const InnerId inner_id = inner->id;
    auto& d = app->dispatcher();
    d.post_at(d.now() + internal::unstopped_after,
        [ref = w.weak(), app, id, inner_id, serial = c->run_serial,
            cancelled = std::weak_ptr<tarvo_db::DbSession>(session)] {
            ref(*app,
                [&](DbWindow& again) { sever_unstopped(again, id, inner_id, serial, cancelled); });
        });
    run_blocking([session, ref = w.weak(), app, dispatcher = app->dispatcher_ptr(), id, inner_id,
                     serial = c->run_serial, unit = c->run_work]() {
        auto result = std::make_shared<Cancelled>(session->cancel(unit));
        dispatcher->post([result, ref, app, id, inner_id, serial] {
            ref(*app, [&](DbWindow& again) {
                auto* running = console_of(again, id, inner_id);
                if (!running || !running->running || running->run_serial != serial)
                    return;
                // The console now says that it waits for the server to stop the statement.
                if (*result && **result == tarvo_db::Cancelled::Asked) {
                    running->cancel_delivered = true;
                    again.redraw();
                    return;
                }
                // Not sent, the statement shares its connection with other work: closing the
                // connection would end that too. It runs on, and Cancel is offered again.
                if (*result && **result == tarvo_db::Cancelled::LeftRunning) {
                    running->cancelling = false;
                    db_toast(again, id, std::string(statement_left_running), ToastKind::Warning);
                    return;
                }
                // A request that did not reach the server leaves the statement to the tab's
                // own close of the connection.
                if (*result)
                    return;
                // A refused cancel leaves the statement running: the toolbar offers Cancel
                // again instead of showing a cancel in progress.
                running->cancelling = false;
                db_toast(again, id, result->error(), ToastKind::Error);
            });
        });
    });
}

void db_close_cancelled(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->active() : nullptr;
    const auto* c = inner ? inner->kind.console() : nullptr;
    if (!c || !c->running || !c->cancelling || !tab->session)
        return;
    end_unanswered(w, id, inner->id, std::string(internal::closed_while_cancelling));
}

void db_toggle_mark(DbWindow& w, TabId id, InnerId inner_id, std::size_t offset)
{
    auto* c = console_of(w, id, inner_id);
    if (!c)
        return;
    internal::sync_index(w, id, inner_id, *c);
    auto state = internal::editor_state(w.app(), c->editor);
    std::optional<std::pair<std::size_t, std::size_t>> hit;
    const DbTab* tab = w.db_tab(id);
    if (tab && tab->engine == DbEngine::Mongo) {
        for (const auto& r : tarvo_db::syntax::script_statements(*state.text))
            if (r.first <= offset && offset <= r.second) {
                hit = r;
                break;
            }
    } else if (!c->text->pending && c->text->revision == state.revision)
        hit = c->text->index.statement_at(*state.text, offset);
    else
        for (const auto& r : tarvo_db::syntax::statements(*state.text, c->text->backslash))
            if (r.first <= offset && offset <= r.second) {
                hit = r;
                break;
            }
    if (!hit)
        return;
    if (!c->marks.erase(hit->first))
        c->marks.insert(hit->first);
    w.redraw();
}

tarvo_state::db_panels::HistoryRows history_rows_of(DbWindow& w, const DbTab& tab)
{
    const std::string& typed = *tab.history_filter.read(w.app()).text();
    const std::string search = tarvo_base::text::lower(tarvo_base::text::trim(typed));
    std::vector<tarvo_state::db_panels::HistoryRun> runs;
    for (const auto& h : tab.history) {
        // A statement is searched once for each search typed, not at every drawing.
        if (!search.empty() && (!h.searched || h.searched->first != search))
            h.searched = std::pair { search,
                tarvo_base::text::lower(h.cut ? std::string_view(h.preview) : h.statement.view())
                        .find(search)
                    != std::string::npos };
        runs.push_back({ h.statement.view(), h.ok, h.read,
            search.empty() ? std::nullopt : std::optional<bool>(h.searched->second) });
    }
    return tarvo_state::db_panels::history_rows(tab.engine, runs, typed, tab.history_mode);
}

void db_history_refuse_cut(DbWindow& w, TabId id)
{
    db_toast(w, id,
        fmt::format("The history keeps statements of up to {} MB: this one is not kept",
            HISTORY_STATEMENT_LIMIT / (1000 * 1000)),
        ToastKind::Error);
    w.redraw();
}

bool db_history_key(DbWindow& w, TabId id, const std::string& key)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return false;
    // The panel's own list, so that the keys move over exactly the entries it draws.
    const auto rows = history_rows_of(w, *tab);
    const std::string& search = rows.search;
    std::vector<StatementText> visible;
    for (auto i : rows.visible)
        visible.push_back(tab->history[i].statement);
    std::optional<std::size_t> run;
    auto answer
        = tarvo_state::db_tab::history_key(tab->history_cursor, search, visible.size(), key, run);
    if (run && tab->history[rows.visible[*run]].cut) {
        db_history_refuse_cut(w, id);
        return true;
    }
    if (run) {
        db_new_console(w, id, std::string(visible[*run].view()));
        db_run(w, id);
        return true;
    }
    if (answer == tarvo_state::db_tab::KeyAnswer::Taken)
        w.redraw();
    return answer == tarvo_state::db_tab::KeyAnswer::Taken;
}

void db_toggle_tx(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->session)
        return;
    const bool wanted = !tab->manual_tx;
    using Switched = tarvo_db::Outcome<void>;
    db_task<Switched>(
        w, id, [wanted](tarvo_db::DbSession& s) { return s.set_manual_transactions(wanted); },
        [id, wanted](DbWindow& again, Switched result) {
            if (!result) {
                db_toast(again, id, result.error(), ToastKind::Error);
            } else if (DbTab* tb = again.db_tab(id)) {
                tb->manual_tx = wanted;
            }
            again.redraw();
        });
}

void db_finish_tx(DbWindow& w, TabId id, bool commit)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->session)
        return;
    using Finished = tarvo_db::Outcome<tarvo_db::TxEnded>;
    std::string statement(
        commit ? tab->session->descriptor().commit : tab->session->descriptor().rollback);
    db_task<Finished>(
        w, id, [statement](tarvo_db::DbSession& s) { return s.finish_transaction(statement); },
        [id](DbWindow& again, Finished result) {
            if (!result)
                db_toast(again, id, result.error(), ToastKind::Error);
            else
                // Nothing ended (an earlier statement had committed it): a warning that says so.
                db_toast(again, id, std::move(result->message),
                    result->acted ? ToastKind::Success : ToastKind::Warning);
            again.redraw();
        });
}

} // namespace tarvo_ui::view::db_session
