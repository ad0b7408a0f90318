// Table browses: the page fetch with its count and column metadata and its cancel, order, page
// size and its prompt, opening objects with their filter and order inputs, and table details.

#include "tarvo-db/ops/browse.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-db/syntax/sql_complete.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/grid_headers.hpp"
#include "tarvo-ui/view/db_session/internal.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"

#include <fmt/format.h>

#include <chrono>
#include <future>

namespace tarvo_ui::view::db_session {

namespace {

    namespace databases = tarvo_state::databases;
    using Page = tarvo_db::Outcome<tarvo_db::Grid>;

    bool same_object(const tarvo_db::ObjectSummary& a, const tarvo_db::ObjectSummary& b)
    {
        return a.name == b.name && a.schema == b.schema;
    }

    std::string trimmed(std::string_view s)
    {
        return std::string(tarvo_base::text::trim(s));
    }

    // The threads that count a large page's cells.
    constexpr unsigned COUNTING_THREADS = 4;

    /// A fetched page, and the character counts of its cells for the columns' widths.
    struct Fetched {
        Page page;
        std::shared_ptr<const tarvo_state::db_grid::PageLengths> lengths;
    };

    Fetched fetch_page(tarvo_db::DbSession& s, const tarvo_db::BrowseRequest& r)
    {
        const auto start = std::chrono::steady_clock::now();
        auto page = s.browse_page(r);
        if (!page)
            return { std::move(page), nullptr };
        if (s.descriptor().sql)
            if (auto cols = s.columns_impl(r.object))
                tarvo_db::ops::merge_columns(*page, *cols);
        // The cells are counted while the server counts the rows, and off the UI thread: on a
        // page of 100,000 rows that is most of the time until it is drawn.
        const tarvo_db::Grid& counted = *page;
        auto counting = std::async(std::launch::async, [&counted] {
            return std::make_shared<const tarvo_state::db_grid::PageLengths>(
                tarvo_state::db_grid::page_lengths(counted, COUNTING_THREADS));
        });
        page->total = s.count(r);
        auto lengths = counting.get();
        page->elapsed_ms
            = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                                             .count());
        s.set_current(r.object, *page);
        return { std::move(page), std::move(lengths) };
    }

    void observe_field(DbWindow& w, TabId id, InnerId inner, const Input& input, AcTarget target,
        std::vector<ui::Subscription>& subs);

    bool same_key(const tarvo_state::db_grid::ShownKey& k, const InnerTab& inner, bool types)
    {
        return k.grid == inner.grid && k.console == !inner.kind.table() && k.page == inner.page
            && k.page_size == inner.page_size && k.types == types
            && k.filters == inner.column_filters && k.hidden == inner.hidden_columns
            && k.new_rows == inner.new_rows;
    }

} // namespace

std::shared_ptr<const tarvo_state::db_grid::Shown> shown_of(DbWindow& w, InnerTab& inner)
{
    const bool types = w.session().grid_look.types;
    if (inner.grid_shown && same_key(inner.grid_shown->key, inner, types))
        return inner.grid_shown;
    inner.grid_shown = tarvo_state::db_grid::shown(
        tarvo_state::db_grid::ShownKey { inner.grid, !inner.kind.table(), inner.page,
            inner.page_size, inner.column_filters, inner.hidden_columns, inner.new_rows, types },
        inner.grid_shown.get(), number_digit_width(w.window().text_system()));
    return inner.grid_shown;
}

std::shared_ptr<const tarvo_state::db_grid::Shown> shown_of(
    DbWindow& w, InnerTab& inner, std::shared_ptr<const tarvo_state::db_grid::PageLengths> counted)
{
    // Stands for an earlier view of the same page, whose counts `shown` takes.
    auto counted_for = std::make_shared<tarvo_state::db_grid::Shown>();
    counted_for->key.grid = inner.grid;
    counted_for->key.console = !inner.kind.table();
    counted_for->key.page = inner.page;
    counted_for->key.page_size = inner.page_size;
    counted_for->key.types = !w.session().grid_look.types; // never the view itself
    counted_for->lengths = std::move(counted);
    inner.grid_shown = std::move(counted_for);
    return shown_of(w, inner);
}

void db_hide_column(DbWindow& w, TabId id, InnerId inner_id, const std::string& name, bool hide)
{
    DbTab* tab = w.db_tab(id);
    if (InnerTab* inner = tab ? tab->inner(inner_id) : nullptr) {
        std::erase(inner->hidden_columns, name);
        if (hide)
            inner->hidden_columns.push_back(name);
    }
    w.redraw();
}

void db_browse(DbWindow& w, TabId id, InnerId inner_id)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    if (inner)
        db_browse_page(w, id, inner_id, inner->page, inner->page_size);
}

namespace {

    InnerTab* inner_of(DbWindow& w, TabId id, InnerId inner_id)
    {
        DbTab* tab = w.db_tab(id);
        return tab ? tab->inner(inner_id) : nullptr;
    }

    // A read of the inner tab still runs on the tab's session (not on one it had before a
    // reconnect).
    bool read_in_flight(const DbTab& tab, const InnerTab& inner)
    {
        return inner.reading != 0 && tab.session && inner.reading_on.lock() == tab.session;
    }

    void start_read(
        DbWindow& w, TabId id, InnerId inner_id, std::uint32_t page_index, std::uint32_t size);

    // The page asked for meanwhile is read once the read before it has ended and the cancel
    // sent to it has returned: a cancel still on its way would stop the new read instead.
    void read_queued(DbWindow& w, TabId id, InnerId inner_id)
    {
        InnerTab* inner = inner_of(w, id, inner_id);
        if (!inner || inner->reading != 0 || inner->cancel_sent != 0)
            return;
        if (auto queued = std::exchange(inner->queued_page, std::nullopt))
            start_read(w, id, inner_id, queued->first, queued->second);
    }

    // The read in flight is over, or no longer waited for.
    void read_over(DbWindow& w, TabId id, InnerId inner_id, std::uint64_t generation)
    {
        InnerTab* inner = inner_of(w, id, inner_id);
        if (!inner || inner->reading != generation)
            return;
        inner->reading = 0;
        inner->reading_on.reset();
        read_queued(w, id, inner_id);
    }

    // The page the user cancelled shows as cancelled: no rows, no error, and Reload reads it.
    void show_cancelled(InnerTab& inner)
    {
        inner.busy = false;
        inner.page_cancelling = false;
        inner.page_cancelled = true;
        inner.announce_reload = false;
        inner.clear_pending();
        inner.grid.reset();
        inner.error.reset();
    }

    // A few seconds after its cancel the read still runs. A page the user cancelled ends in the
    // window, and the tab closes the connection the server goes on using; a page left for
    // another one is no longer waited for.
    void cancel_overdue(DbWindow& w, TabId id, InnerId inner_id, std::uint64_t generation)
    {
        DbTab* tab = w.db_tab(id);
        InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
        if (!inner)
            return;
        // A cancel that has not returned by now is not waited for either.
        if (inner->cancel_sent == generation)
            inner->cancel_sent = 0;
        if (inner->reading != generation || !read_in_flight(*tab, *inner)) {
            read_queued(w, id, inner_id);
            return;
        }
        if (inner->page_cancelling && inner->browse_generation == generation) {
            const bool delivered = inner->cancel_delivered == generation;
            ++inner->browse_generation;
            show_cancelled(*inner);
            // Work that came to share the connection since (a console statement) would end
            // with it: the page is no longer waited for, and the connection stays.
            if (!tab->session || !tab->session->shares_connection(inner->reading_work))
                db_connection_severed(w, id, std::string(internal::unstopped_text(delivered)));
        }
        read_over(w, id, inner_id, generation);
        w.redraw();
    }

    // What the cancel of a read did. A read the user cancelled that shares its connection with
    // other work is not stopped there (that work would stop too): it is no longer waited for,
    // and nothing may close the connection for it; a page left for another one so is waited
    // for as before, the next read behind it. A refused cancel leaves the read running: a page
    // the user cancelled goes on loading and says why, a page left for another one is read
    // beside it.
    void cancel_answered(DbWindow& w, TabId id, InnerId inner_id, std::uint64_t generation,
        const tarvo_db::Outcome<tarvo_db::Cancelled>& result)
    {
        InnerTab* it = inner_of(w, id, inner_id);
        if (!it)
            return;
        if (it->cancel_sent == generation)
            it->cancel_sent = 0;
        if (result && *result == tarvo_db::Cancelled::Asked)
            it->cancel_delivered = generation;
        const bool left = result && *result == tarvo_db::Cancelled::LeftRunning;
        const bool users = it->page_cancelling && it->browse_generation == generation;
        if (left && users && it->reading == generation) {
            ++it->browse_generation;
            show_cancelled(*it);
            read_over(w, id, inner_id, generation);
        } else if (!result && it->reading == generation) {
            if (users) {
                it->page_cancelling = false;
                db_toast(w, id, result.error(), ToastKind::Error);
            } else {
                read_over(w, id, inner_id, generation);
            }
        }
        read_queued(w, id, inner_id);
        w.redraw();
    }

    // Asks the tab's session to cancel the read in flight (the engine's own cancel: a cancel
    // request to the server, or the HTTP request closed).
    void cancel_read(DbWindow& w, TabId id, InnerId inner_id)
    {
        DbTab* tab = w.db_tab(id);
        InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
        if (!inner || !read_in_flight(*tab, *inner))
            return;
        const std::uint64_t generation = inner->reading;
        const tarvo_db::WorkId unit = inner->reading_work;
        // The load of the object's columns is part of reading it: it is stopped with the page,
        // so that a connection the two share is stopped at once.
        tarvo_db::WorkId columns = 0;
        if (const auto* t = inner->kind.table())
            if (auto it = tab->columns_loading.find(tab->key_of(t->object));
                it != tab->columns_loading.end())
                columns = it->second;
        inner->cancel_sent = generation;
        auto session = tab->session;
        ui::App* app = &w.app();
        auto& d = app->dispatcher();
        d.post_at(
            d.now() + internal::unstopped_after, [ref = w.weak(), app, id, inner_id, generation] {
                ref(*app,
                    [&](DbWindow& again) { cancel_overdue(again, id, inner_id, generation); });
            });
        run_blocking([session, ref = w.weak(), app, dispatcher = app->dispatcher_ptr(), id,
                         inner_id, generation, unit, columns] {
            (void)session->cancel(columns);
            auto result
                = std::make_shared<tarvo_db::Outcome<tarvo_db::Cancelled>>(session->cancel(unit));
            dispatcher->post([result, ref, app, id, inner_id, generation] {
                ref(*app, [&](DbWindow& again) {
                    cancel_answered(again, id, inner_id, generation, *result);
                });
            });
        });
    }

    void start_read(
        DbWindow& w, TabId id, InnerId inner_id, std::uint32_t page_index, std::uint32_t size)
    {
        DbTab* tab = w.db_tab(id);
        InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
        const auto* t = inner ? inner->kind.table() : nullptr;
        if (!t || !tab->session)
            return;
        // Read with the fields as they are now: they may have changed while the page waited.
        tarvo_db::BrowseRequest request { t->object, t->filter_text, t->order_text, page_index,
            size };
        const std::uint64_t generation = inner->browse_generation;
        inner->reading = generation;
        inner->reading_on = tab->session;
        inner->reading_work = db_task<Fetched>(
            w, id, [request](tarvo_db::DbSession& s) { return fetch_page(s, request); },
            [id, inner_id, generation, page_index, size, object = request.object](
                DbWindow& again, Fetched fetched) {
                auto& page = fetched.page;
                read_over(again, id, inner_id, generation);
                DbTab* tb = again.db_tab(id);
                InnerTab* it = tb ? tb->inner(inner_id) : nullptr;
                if (!it || it->browse_generation != generation)
                    return;
                it->busy = false;
                // The page and its size change with the rows they number: until this page
                // came, the pager and the row numbers went on saying what was on screen.
                it->page = page_index;
                it->page_size = size;
                it->selected_cell.reset();
                it->selected_row.reset();
                const bool cancelled = std::exchange(it->page_cancelling, false);
                const bool announce = std::exchange(it->announce_reload, false);
                if (!page && it->pending_count() > 0 && tarvo_db::connection_lost(page.error())) {
                    // The connection dropped: the edits stay with the rows they were made on,
                    // to be submitted after Reconnect; the banner says why nothing was read.
                    it->error = page.error();
                    db_failed(again, id, page.error());
                } else if (!page && cancelled && !tarvo_db::connection_lost(page.error())) {
                    // A failure after the user's cancel is the cancel: the server stopped the
                    // read, nothing broke.
                    show_cancelled(*it);
                } else if (!page) {
                    // Rows of an earlier read would pass for the answer to this one.
                    it->clear_pending();
                    it->grid.reset();
                    it->error = page.error();
                    db_failed(again, id, page.error());
                } else {
                    it->clear_pending();
                    it->page_ms = page->elapsed_ms;
                    tb->column_cache[tb->key_of(object)] = page->columns;
                    it->grid = std::make_shared<const tarvo_db::Grid>(std::move(*page));
                    shown_of(again, *it, std::move(fetched.lengths));
                    it->error.reset();
                    if (announce)
                        db_toast(again, id, "Reloaded", ToastKind::Success);
                }
                again.redraw();
            });
    }

} // namespace

void db_browse_page(
    DbWindow& w, TabId id, InnerId inner_id, std::uint32_t page_index, std::uint32_t size)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    const auto* t = inner ? inner->kind.table() : nullptr;
    if (!t)
        return;
    inner->grid_serial = 0;
    inner->page_cancelling = false;
    inner->page_cancelled = false;
    if (!tab->session) {
        // No session to ask: nothing is fetched, so nothing is shown as loading.
        inner->busy = false;
        inner->page = page_index;
        inner->page_size = size;
        w.redraw();
        return;
    }
    inner->busy = true;
    ++inner->browse_generation;
    w.redraw();
    if (read_in_flight(*tab, *inner)) {
        // The page being read is left for this one: its read is cancelled, and this one waits
        // until it has ended, so that the cancel stops only the read it was meant for.
        const bool cancelled = inner->queued_page.has_value();
        inner->queued_page = std::pair { page_index, size };
        if (!cancelled)
            cancel_read(w, id, inner_id);
        return;
    }
    start_read(w, id, inner_id, page_index, size);
}

void db_cancel_page(DbWindow& w, TabId id, InnerId inner_id)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    if (!inner || !inner->kind.table() || !inner->busy || inner->page_cancelling)
        return;
    if (inner->queued_page) {
        // The page waits for a read it left: it ends here, and that read is cancelled already.
        inner->queued_page.reset();
        ++inner->browse_generation;
        show_cancelled(*inner);
        w.redraw();
        return;
    }
    inner->page_cancelling = true;
    w.redraw();
    cancel_read(w, id, inner_id);
}

void db_set_order(DbWindow& w, TabId id, InnerId inner_id, std::string order)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    auto* t = inner ? inner->kind.table() : nullptr;
    if (!t)
        return;
    t->order_text = order;
    components::set_input_text(w.app(), t->order_input, std::move(order));
    db_browse_page(w, id, inner_id, 0, inner->page_size);
}

void db_sort_by_column(DbWindow& w, TabId id, tarvo_db::ObjectSummary object, std::string column)
{
    auto find = [&]() -> std::optional<InnerId> {
        DbTab* tab = w.db_tab(id);
        if (!tab)
            return std::nullopt;
        for (const auto& i : tab->inner_tabs)
            if (const auto* t = i.kind.table(); t && same_object(t->object, object))
                return i.id;
        return std::nullopt;
    };
    auto found = find();
    if (!found) {
        db_open_object(w, id, object);
        found = find();
    }
    if (!found)
        return;
    // A column the browse cannot order by is not asked for: the page says why, as its header
    // does.
    if (const InnerTab* inner = w.db_tab(id)->inner(*found); inner && inner->grid)
        if (auto refusal = inner->grid->sort_refusal(column)) {
            db_toast(w, id, std::move(*refusal), ToastKind::Warning);
            w.redraw();
            return;
        }
    db_set_order(w, id, *found, std::move(column));
}

void db_set_page_size(DbWindow& w, TabId id, InnerId inner_id, std::uint32_t size)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    if (!inner)
        return;
    inner->grid_menu = GridMenu::None;
    size = tarvo_state::db_tab::clamp_page_size(size);
    if (size == inner->page_size) {
        w.redraw();
        return;
    }
    inner->selected_cell.reset();
    inner->selected_row.reset();
    if (inner->kind.table()) {
        db_browse_page(w, id, inner_id, 0, size);
        return;
    }
    inner->page_size = size;
    inner->page = 0;
    w.redraw();
}

void db_ask_page_size(DbWindow& w, TabId id, InnerId inner_id)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    if (!inner)
        return;
    inner->grid_menu = GridMenu::None;
    w.open_text_prompt("Rows a page", "How many rows each page shows, from 1 to 100,000.",
        [id, inner_id](DbWindow& again, std::string answer) {
            if (auto size = tarvo_state::db_tab::parse_page_size(answer))
                db_set_page_size(again, id, inner_id, *size);
            else
                db_toast(again, id, std::string(tarvo_state::db_tab::PAGE_SIZE_REFUSED),
                    ToastKind::Warning);
        });
}

void db_open_object(DbWindow& w, TabId id, tarvo_db::ObjectSummary object)
{
    db_fetch_details(w, id, object);
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    for (const auto& i : tab->inner_tabs)
        if (const auto* t = i.kind.table(); t && same_object(t->object, object)) {
            tab->active_inner = i.id;
            w.redraw();
            return;
        }
    // The hint names the first column read for the table (known by the table's key: schema and
    // name while the tables span schemas), else "id".
    std::string first = "id";
    if (auto it = tab->column_cache.find(tab->key_of(object));
        it != tab->column_cache.end() && !it->second.empty())
        first = it->second.front().name;
    const auto& theme = w.look().theme;
    const auto fields = tarvo_state::db_tab::browse_fields(tab->engine, first);
    Input filter = db_input(w.app(), theme, fields.filter_placeholder, false);
    Input order = db_input(w.app(), theme, fields.order_placeholder, false);
    std::vector<ui::Subscription> subs;
    const InnerId next = tab->next_inner_id;
    observe_field(w, id, next, filter, AcTarget::Filter, subs);
    observe_field(w, id, next, order, AcTarget::Order, subs);
    InnerKind::Table table { std::move(object), {}, {}, filter, order };
    auto pushed = db_push_inner(w, id, InnerKind { std::move(table) }, std::move(subs));
    if (pushed)
        db_browse(w, id, *pushed);
    w.redraw();
}

void db_apply_fields(DbWindow& w, TabId id, InnerId inner_id)
{
    DbTab* tab = w.db_tab(id);
    InnerTab* inner = tab ? tab->inner(inner_id) : nullptr;
    auto* t = inner ? inner->kind.table() : nullptr;
    if (!t)
        return;
    t->filter_text = trimmed(components::input_text(w.app(), t->filter_input));
    t->order_text = trimmed(components::input_text(w.app(), t->order_input));
    db_browse_page(w, id, inner_id, 0, inner->page_size);
}

void db_fetch_details(DbWindow& w, TabId id, tarvo_db::ObjectSummary object)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    // Cached by the tab's key of the table, so that tables of one name in two schemas keep
    // their own details.
    const std::string name = tab->key_of(object);
    if (tab->detail_cache.contains(name))
        return;
    if (!tab->details_loading.insert(name).second)
        return;
    if (!tab->session)
        return;
    using Detail = tarvo_db::Outcome<tarvo_db::TableDetail>;
    const std::uint64_t epoch = tab->details_epoch;
    db_task<Detail>(
        w, id, [object](tarvo_db::DbSession& s) { return s.details(object); },
        [id, name, epoch](DbWindow& again, Detail detail) {
            DbTab* tb = again.db_tab(id);
            // Read before a refresh: the refresh forgot it, and so does its answer.
            if (!tb || tb->details_epoch != epoch)
                return;
            tb->details_loading.erase(name);
            if (!detail) {
                activity_log::logger("tarvo_ui::view::db_session")
                    ->warn("table details not read: {}", detail.error());
                // A dropped connection shows, whichever read finds it first.
                if (tarvo_db::connection_lost(detail.error()))
                    db_failed(again, id, detail.error());
            } else {
                tb->detail_cache[name]
                    = std::make_shared<const tarvo_db::TableDetail>(std::move(*detail));
                auto [first, last] = tb->details_waiters.equal_range(name);
                std::vector<std::function<void(DbWindow&)>> waiting;
                for (auto it = first; it != last; ++it)
                    waiting.push_back(std::move(it->second));
                tb->details_waiters.erase(first, last);
                for (const auto& arrived : waiting)
                    arrived(again);
            }
            again.redraw();
        });
}

void db_await_details(
    DbWindow& w, TabId id, tarvo_db::ObjectSummary object, std::function<void(DbWindow&)> arrived)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    tab->details_waiters.emplace(tab->key_of(object), std::move(arrived));
    db_fetch_details(w, id, std::move(object));
}

namespace {

    // What a field's list was last worked out for: its text and selection.
    struct FieldSeen {
        std::uint64_t model_id = 0;
        std::uint64_t revision = 0;
        std::size_t start = static_cast<std::size_t>(-1);
        std::size_t end = static_cast<std::size_t>(-1);
        bool operator==(const FieldSeen&) const = default;
    };

    // Enter applies both fields, Escape empties this one and applies; an edit offers columns.
    // Notifications that change neither the text nor the selection (the caret's blink, focus
    // moving away) leave the lists alone, and a field only ever closes its own list.
    void field_changed(DbWindow& w, TabId id, InnerId inner_id, const Input& input, AcTarget target,
        FieldSeen& seen)
    {
        auto keys = components::take_input_keys(w.app(), input);
        if (keys.escape)
            components::set_input_text(w.app(), input, "");
        if (keys.enter || keys.escape) {
            if (DbTab* tab = w.db_tab(id))
                tab->autocomplete.reset();
            db_apply_fields(w, id, inner_id);
            return;
        }
        DbTab* tab = w.db_tab(id);
        if (!tab || !databases::is_sql(tab->engine))
            return;
        InnerTab* inner = tab->inner(inner_id);
        const auto* t = inner ? inner->kind.table() : nullptr;
        if (!t)
            return;
        const auto& in = input.read(w.app());
        const FieldSeen now { static_cast<std::uint64_t>(in.model.model_id()),
            static_cast<std::uint64_t>(in.model.revision()), in.selected_range.start,
            in.selected_range.end };
        if (now == seen)
            return;
        seen = now;
        const std::string text = *in.text();
        const std::size_t caret = in.selected_range.end;
        std::size_t start = caret;
        while (start > 0) {
            std::size_t p = start - 1;
            while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80)
                --p;
            if (!tarvo_db::sql_complete::is_word(tarvo_base::utf8::decode(text, p).code_point))
                break;
            start = p;
        }
        const std::string word = text.substr(start, caret - start);
        const bool in_string
            = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\'') % 2
            == 1;
        if (word.empty() || (word[0] >= '0' && word[0] <= '9') || in_string) {
            const auto& open = tab->autocomplete;
            if (open && open->inner == inner_id && open->target == target)
                db_apply_completion(w, id, std::nullopt);
            return;
        }
        // The browsed table's own columns: those of its shown page, else its details, else the
        // columns read for it by its key. A bare name would find a namesake in another schema.
        std::vector<std::string> missing;
        const std::string key = tab->key_of(t->object);
        std::vector<tarvo_state::db_tab::ColumnFacts> facts;
        auto take = [&](const auto& columns) {
            for (const auto& c : columns)
                facts.push_back({ c.name, c.type_text });
        };
        bool known = true;
        if (inner->grid && !inner->grid->columns.empty())
            take(inner->grid->columns);
        else if (auto d = tab->detail_cache.find(key); d != tab->detail_cache.end() && d->second)
            take(d->second->columns);
        else if (auto it = tab->column_cache.find(key); it != tab->column_cache.end())
            take(it->second);
        else
            known = false;
        auto items = tarvo_state::db_tab::column_items(
            { key }, word, [&](const std::string&) { return known ? &facts : nullptr; }, missing);
        auto list = tarvo_state::db_tab::completion_list(
            inner_id, target, text, start, caret, word, std::move(items));
        const auto object = t->object;
        db_apply_completion(w, id, std::move(list));
        if (!missing.empty())
            db_fetch_columns(w, id, object);
    }

    void observe_field(DbWindow& w, TabId id, InnerId inner, const Input& input, AcTarget target,
        std::vector<ui::Subscription>& subs)
    {
        auto weak = input.downgrade();
        auto seen = std::make_shared<FieldSeen>();
        subs.push_back(w.app().observe_raw(
            input.id(), [ref = w.weak(), id, inner, weak, target, seen](ui::App& app) {
                auto in = weak.upgrade();
                if (!in)
                    return;
                ref(app,
                    [&](DbWindow& again) { field_changed(again, id, inner, *in, target, *seen); });
            }));
    }

} // namespace

} // namespace tarvo_ui::view::db_session
