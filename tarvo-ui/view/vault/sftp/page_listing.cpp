// The Files page's listing and navigation: listing a pane's folder (this computer on the
// background pool, a host through the runner), back, forward, up, the typed path, the filter
// and hidden files, and what presses on rows and on a pane's empty room do.

#include "tarvo-core/sftp/local.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/memory_release.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/sftp/core_run.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "ui/task.hpp"

#include <spdlog/spdlog.h>

#include <ctime>
#include <variant>

namespace tarvo_ui::view::vault::sftp {

namespace local = tarvo_core::sftp::local;
using ss::ListNav;
using ss::Place;

namespace {

    SftpState& state(VaultWindow& w)
    {
        return w.sftp().sftp_state();
    }
    Pane& pane(VaultWindow& w, Side side)
    {
        return state(w).pane(side);
    }

    std::shared_ptr<spdlog::logger> log()
    {
        return activity_log::logger("tarvo_ui::view::vault::sftp");
    }

    /// This computer's offset from UTC in seconds, now.
    std::int64_t local_utc_offset()
    {
        const std::time_t now = std::time(nullptr);
        std::tm tm {};
        // If the local time can't be worked out the offset is 0, so times read as UTC.
        if (!localtime_r(&now, &tm))
            return 0;
        // Seconds east of UTC with daylight saving counted in: 7200 for UTC+2, -18000 for UTC-5.
        return tm.tm_gmtoff;
    }

    std::vector<ss::Entry> entries_of(const std::vector<tarvo_core::sftp::LocalFileEntry>& list)
    {
        std::vector<ss::Entry> out;
        // One slot more than the list needs, so one further entry can be appended without moving
        // the others.
        out.reserve(list.size() + 1);
        for (const auto& e : list)
            out.push_back(ss::Entry::from_local(e));
        return out;
    }
    std::vector<ss::Entry> entries_of(const std::vector<tarvo_core::sftp::SftpFileEntry>& list)
    {
        std::vector<ss::Entry> out;
        out.reserve(list.size() + 1);
        for (const auto& e : list)
            out.push_back(ss::Entry::from_remote(e));
        return out;
    }

    // Both kinds of listing end here, on the UI thread. The generation is the one begin_listing
    // gave out when the listing started, so apply_listed can tell a late result from the one the
    // pane waits for.
    void listed(VaultWindow& w, Side side, std::uint64_t generation, ss::Listed result, ListNav nav)
    {
        auto& p = pane(w, side);
        auto out = ss::apply_listed(p.s, generation, std::move(result), nav);
        if (out.applied)
            log()->debug("pane {} lists {} ({})", ss::index(side), p.s.path, p.s.count_label);
        if (out.status_error)
            w.set_error(std::move(out.status_error));
        if (out.to_top)
            p.scroll->scroll_to_item(0);
        w.redraw();
    }

    // What a listing of this computer needs while it runs off the UI thread. The window is held
    // weakly, so a listing under way doesn't keep a closed window alive; an empty offset means it
    // hasn't been worked out yet.
    struct LocalList {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        Side side = Side::Left;
        ss::ListStart start;
        std::optional<std::int64_t> offset;
        ListNav nav = ListNav::Go;
    };

    // Reads the folder and builds its rows on the background pool, then comes back to the UI
    // thread to hand them to `listed`. Filtering happens in the background too, with the filter
    // and hidden-files setting as they were at the start.
    ui::Task<void> list_local(const std::shared_ptr<LocalList>& kept)
    {
        // The parameter is a reference, so this copy in the coroutine's frame is what keeps the
        // job alive across the wait.
        auto job = kept;
        using Out = std::pair<ss::Listed, std::int64_t>;
        // The job captures only a pointer into this frame (g++ 12 coroutine temporaries).
        Out out = co_await ui::background([j = job.get()]() -> Out {
            // Worked out here when the page has no offset yet. The value travels back with the
            // result, even with a failed one, and is kept in the page's state for later listings.
            const auto tz = j->offset.value_or(local_utc_offset());
            auto read = local::local_list_dir(j->start.target);
            if (!read)
                return { tarvo_base::fail(std::move(read.error())), tz };
            auto& [folder, list] = *read;
            // The rows are built for the folder the read reports, which need not be spelled like
            // the target that was asked for.
            return { ss::build_loaded(folder, entries_of(list), tz, false, j->start.filter,
                         j->start.show_hidden),
                tz };
        });
        // Goes through the weak reference: with the window closed, the result is dropped.
        job->window(*job->app, [&](VaultWindow& w) {
            state(w).utc_offset = out.second;
            listed(w, job->side, job->start.generation, std::move(out.first), job->nav);
        });
    }

    /// A dropped listing of this many names or more gives its memory back to the system.
    constexpr std::size_t NAMES_WORTH_RELEASING = 10'000;
    /// How long a listing runs before the pane says so, and how often the count is redrawn.
    constexpr auto LISTING_SHOWN_AFTER = std::chrono::milliseconds(400);
    // Shorter than LISTING_SHOWN_AFTER: the first tick at 250 ms comes too early for the text, the
    // second at about 500 ms is the first that can show it.
    constexpr auto LISTING_TICK = std::chrono::milliseconds(250);

    // The watch is held weakly, so the ticker doesn't prolong a listing, and an expired watch is
    // one of its signs to stop.
    struct ListingTick {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        std::weak_ptr<tarvo_core::sftp::ListingWatch> watch;
    };

    /// Redraws the page while the listing runs, so that its count moves.
    ui::Task<void> tick_listing(const std::shared_ptr<ListingTick>& kept)
    {
        auto job = kept;
        for (;;) {
            co_await ui::timer(LISTING_TICK);
            // Locked anew after each wait and let go before the next, so the ticker holds the
            // watch just while it looks at it.
            const auto watch = job->watch.lock();
            if (!watch || watch->stopped())
                co_return;
            bool shown = false;
            // A pane that has gone on to another listing holds another watch. Then, as with a
            // closed window, `shown` stays false and the ticker ends instead of redrawing for
            // nothing.
            job->window(*job->app, [&](VaultWindow& w) {
                for (const auto& p : state(w).panes)
                    if (p.listing.get() == watch.get()) {
                        shown = true;
                        w.redraw();
                    }
            });
            if (!shown)
                co_return;
        }
    }

    // Clears the menu of both panes, so opening one in a pane can't leave another open beside it.
    void move_menus_away(SftpState& s)
    {
        for (auto& p : s.panes)
            p.s.menu_at.reset();
    }

} // namespace

// Starts listing `path`, or with no path the folder begin_listing chooses. This computer is read
// by list_local and a host through `run`; both end in `listed`, which gets `nav` so that the
// history can follow the kind of move.
void list(VaultWindow& w, Side side, std::optional<std::string> path, ListNav nav)
{
    auto& s = state(w);
    auto& p = s.pane(side);
    // With nothing to start, the return comes before the stop below, so a listing already running
    // goes on.
    auto start = ss::begin_listing(p.s, path);
    if (!start)
        return;
    // The filter's text field is separate from the pane's filter and has to be emptied as well.
    // The focus moves to the pane only if that field had it, so focus elsewhere is left alone.
    if (start->filter_ended && p.inputs) {
        components::set_input_text(w.app(), p.inputs->filter, "");
        if (w.window().is_focused(components::input_focus(w.app(), p.inputs->filter)))
            w.window().focus(p.focus);
    }
    w.redraw();
    // The folder the pane waited for is left: its reading ends here.
    p.listing.stop();
    if (p.s.place.kind == Place::Kind::ThisComputer) {
        ui::spawn_job(w.app().dispatcher(), list_local,
            LocalList { w.weak(), &w.app(), side, std::move(*start), s.utc_offset, nav });
        return;
    }
    const SessionId session = *p.s.session;
    const auto offset = s.utc_offset;
    // One watch joins three parties: the pane, which stops it and reads its count, the ticker,
    // which redraws while it runs, and sftp_list_dir, which gets it for the reading.
    auto watch = std::make_shared<tarvo_core::sftp::ListingWatch>();
    p.listing = RunningListing(watch);
    ui::spawn_job(w.app().dispatcher(), tick_listing, ListingTick { w.weak(), &w.app(), watch });
    // The coroutine does the reading and returns a function that is given the window. What it
    // needs is captured by value, because this call has returned long before the host answers.
    run(w, { session },
        [session, side, nav, offset, watch, start = std::move(*start)](
            Recovery& r) -> asio::awaitable<Apply> {
            Recovery::Outcome<tarvo_core::sftp::Listing> got;
            co_await r.attempt<tarvo_core::sftp::Listing>(
                [&](SshManager& m) { return m.sftp_list_dir(session, start.target, watch); }, &got);
            const auto& read = *got;
            // Taken after the attempt, so it also counts the names a stopped listing had read
            // before it ended.
            const std::size_t names = watch->names();
            // A cancelled listing is no error to show. The partial result is dropped first, so
            // that its memory is already free when the returned function asks for the release.
            if (!read && std::holds_alternative<Error::Cancelled>(read.error().value())) {
                got.reset();
                co_return [names](VaultWindow& win) {
                    if (names >= NAMES_WORTH_RELEASING)
                        release_freed_memory_soon(win.app());
                };
            }
            ss::Listed result = read
                ? ss::Listed { ss::build_loaded(read->first, entries_of(read->second),
                    offset.value_or(local_utc_offset()), true, start.filter, start.show_hidden) }
                : ss::Listed { tarvo_base::fail(read.error()) };
            // The raw listing goes as soon as the rows are built, so the two aren't both held
            // until the window is reached. `read` refers into `got` and can't be used below this
            // line.
            got.reset();
            // Captures are const inside a lambda that isn't mutable; behind a pointer the result
            // can still be moved out.
            auto shared = std::make_shared<ss::Listed>(std::move(result));
            co_return [side, nav, shared, names, watch, gen = start.generation](VaultWindow& win) {
                auto& shown = pane(win, side);
                // Another listing may have taken this one's place in the pane, and its clock must
                // go on running.
                if (shown.listing.is(watch))
                    shown.listing.finished();
                // False for a late result: one started as generation 4 is stale once the pane is
                // at 5.
                const bool current = gen == shown.s.generation;
                listed(win, side, gen, std::move(*shared), nav);
                // A result the pane no longer wanted was freed by `listed`.
                if (!current && names >= NAMES_WORTH_RELEASING)
                    release_freed_memory_soon(win.app());
            };
        });
}

// Acts on host listings: `list` gives the pane a watch for those alone, so for this computer the
// function returns at once.
void stop_listing(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    if (!p.listing.get())
        return;
    // Read while the pane still holds the watch, for the log line and the decision on memory
    // below.
    const std::size_t names = p.listing.get()->names();
    p.listing.stop();
    // Stopping ends the reading; the pane's own state has to be told separately that it no longer
    // waits.
    ss::end_listing(p.s);
    log()->debug("pane {} stopped its listing after {} names", ss::index(side), names);
    if (names >= NAMES_WORTH_RELEASING)
        release_freed_memory_soon(w.app());
    w.redraw();
}

// The text with the count of names so far, or nothing when no host listing runs, the pane isn't
// loading, or less than 400 ms have passed. A quick listing therefore never flashes a count.
std::optional<std::string> listing_text(const Pane& p)
{
    const auto* watch = p.listing.get();
    if (!watch || !p.s.loading || p.listing.running_for() < LISTING_SHOWN_AFTER)
        return std::nullopt;
    return ss::listing_label(watch->names());
}

void relist(VaultWindow& w, Side side)
{
    list(w, side, std::nullopt, ListNav::Refresh);
}

// Unlike `relist`, this first takes the ended transfers already shown off the transfers list.
void refresh(VaultWindow& w, Side side)
{
    ss::drop_shown(w.sftp().transfers(), state(w).shown_done);
    relist(w, side);
}

// Lists again in whichever panes show `dir` at `where`. Both sides are checked, since the two can
// show the same folder. Paths are compared as text, so a different spelling of the folder doesn't
// match.
void refresh_showing(
    VaultWindow& w, const ss::Target& where, const std::string& dir, EndedRows ended)
{
    for (auto side : { Side::Left, Side::Right }) {
        const auto& p = pane(w, side).s;
        auto t = ss::target_of(p);
        if (!t || *t != where || p.path != dir)
            continue;
        if (ended == EndedRows::Dropped)
            refresh(w, side);
        else
            relist(w, side);
    }
}

// With the history at index 2 this lists entry 1. The index itself isn't moved here; ListNav::Back
// goes with the listing and tells apply_listed what kind of move it was.
void go_back(VaultWindow& w, Side side)
{
    auto& p = pane(w, side).s;
    if (p.usable() && p.can_back())
        list(w, side, p.history[p.history_index - 1], ListNav::Back);
}

void go_forward(VaultWindow& w, Side side)
{
    auto& p = pane(w, side).s;
    if (p.usable() && p.can_forward())
        list(w, side, p.history[p.history_index + 1], ListNav::Forward);
}

void go_up(VaultWindow& w, Side side)
{
    auto& p = pane(w, side).s;
    // A folder without a parent, such as the root, leaves the pane as it is.
    if (auto parent = ss::parent_dir(p.path); parent && p.usable())
        list(w, side, *parent, ListNav::Go);
}

void edit_path(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    // The pane becomes the active one even when its path can't be edited now.
    state(w).active = side;
    if (!p.s.usable() || !p.inputs)
        return;
    p.s.editing_path = true;
    p.s.menu_at.reset();
    components::set_input_text(w.app(), p.inputs->path, p.s.path);
    // The caret goes to the end, so a subfolder's name can be typed straight on.
    p.inputs->path.update(
        w.app(), [](TextInput& t, ui::Context<TextInput>& cx) { t.move_to(t.model.len(), cx); });
    w.window().focus(components::input_focus(w.app(), p.inputs->path));
    w.redraw();
}

void submit_path(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    // Once submitted the flag is off, so a second submit of the same edit does nothing.
    if (!p.s.editing_path || !p.inputs)
        return;
    p.s.editing_path = false;
    const auto typed = components::input_text(w.app(), p.inputs->path);
    // The home folder is looked up for this computer alone. For a host it stays empty, as it does
    // when the lookup fails, and resolve_typed_path has to do without it.
    std::optional<std::string> home;
    if (p.s.place.kind == Place::Kind::ThisComputer)
        if (auto h = local::local_home_dir())
            home = *h;
    w.window().focus(p.focus);
    list(w, side, ss::resolve_typed_path(typed, p.s.path, home), ListNav::Go);
}

void open_filter(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    p.s.filter_open = true;
    p.s.menu_at.reset();
    if (p.inputs)
        w.window().focus(components::input_focus(w.app(), p.inputs->filter));
    w.redraw();
}

// Empties the text field and the pane's filter, then narrows the entries already loaded; the
// folder isn't read again. The filter must be cleared before narrow(), or the rows would still be
// cut by the old text.
void close_filter(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    p.s.filter_open = false;
    if (p.inputs)
        components::set_input_text(w.app(), p.inputs->filter, "");
    p.s.filter.clear();
    p.s.narrow();
    p.scroll->scroll_to_item(0);
    w.window().focus(p.focus);
    w.redraw();
}

// Chooses again among the loaded entries, without a new listing, and goes back to the top because
// the rows have changed places.
void toggle_hidden(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    p.s.show_hidden = !p.s.show_hidden;
    p.s.narrow();
    p.scroll->scroll_to_item(0);
    w.redraw();
}

// Lists a folder in the same pane, opens a file of this computer directly, and fetches a host's
// file to a temporary copy that is then opened.
void open_row(VaultWindow& w, Side side, std::size_t row)
{
    auto& p = pane(w, side).s;
    if (row >= p.visible->size())
        return;
    const auto& r = (*p.visible)[row];
    // Path and name are copied out of the row, because the coroutine below can still run when the
    // pane shows other rows.
    const std::string path = *r.path;
    if (r.is_dir) {
        list(w, side, path, ListNav::Go);
        return;
    }
    if (p.place.kind == Place::Kind::ThisComputer) {
        open_local(w, path);
        return;
    }
    // A pane still connecting has no session that can fetch the file yet.
    if (p.place.kind != Place::Kind::Host || p.connecting || !p.session)
        return;
    const SessionId session = *p.session;
    const std::string name = *r.name;
    run(w, { session }, [session, path, name](Recovery& run_) -> asio::awaitable<Apply> {
        Recovery::Outcome<std::string> got;
        co_await run_.attempt<std::string>(
            [&](SshManager& m) { return m.sftp_download_to_temp(session, path, name); }, &got);
        const auto& copy = *got;
        if (copy)
            co_return [local_path = *copy](VaultWindow& win) { open_local(win, local_path); };
        // A fetch that was cancelled ends quietly, with no function to run on the window.
        if (std::holds_alternative<Error::Cancelled>(copy.error().value()))
            co_return Apply {};
        co_return [text = copy.error().text()](VaultWindow& win) {
            win.set_error(text);
            win.redraw();
        };
    });
}

void press_row(VaultWindow& w, Side side, std::size_t, RowPress)
{
    // A press changes no selection, so that a row dragged away leaves the selection as it was;
    // the click that ends a press without a drag selects.
    auto& s = state(w);
    move_menus_away(s);
    s.active = side;
    w.window().focus(s.pane(side).focus);
}

// Selects on release, after press_row has set the active pane and focus. Both are set again before
// the range check, so a click on a row that has gone still activates the pane.
void click_row(VaultWindow& w, Side side, std::size_t index, RowPress release)
{
    auto& s = state(w);
    auto& p = s.pane(side);
    s.active = side;
    w.window().focus(p.focus);
    if (index >= p.s.visible->size())
        return;
    ss::click_row(p.s, index, release.shift, release.toggle);
    // With shift or the toggle key held, clicks build a selection, so a quick second one must not
    // open the row.
    if (!release.shift && !release.toggle && release.clicks >= 2)
        open_row(w, side, index);
    w.redraw();
}

// Each early return redraws, because move_menus_away may just have closed a menu that is still
// drawn.
void row_menu(VaultWindow& w, Side side, std::size_t index, ui::Point at)
{
    auto& s = state(w);
    move_menus_away(s);
    auto& p = s.pane(side);
    if (!p.s.usable()) {
        w.redraw();
        return;
    }
    s.active = side;
    w.window().focus(p.focus);
    // The parent row has no menu of its own.
    if (index < p.s.visible->size() && (*p.s.visible)[index].kind == ss::RowKind::Parent) {
        w.redraw();
        return;
    }
    // A row inside the selection keeps it, so the menu can act on several. With rows 2, 3 and 4
    // selected, the menu on 3 keeps them, and on 7 it selects 7 alone.
    if (!p.s.selection.rows->contains(index))
        p.s.selection.only(index);
    p.s.menu_at = std::pair { at.x, at.y };
    w.redraw();
}

void body_menu(VaultWindow& w, Side side, ui::Point at)
{
    auto& s = state(w);
    move_menus_away(s);
    auto& p = s.pane(side);
    if (p.s.usable()) {
        s.active = side;
        w.window().focus(p.focus);
        // The menu of the empty room belongs to the folder, so no rows stay selected under it.
        p.s.selection = ss::Selection {};
        p.s.menu_at = std::pair { at.x, at.y };
    }
    w.redraw();
}

void focus_pane(VaultWindow& w, Side side)
{
    auto& s = state(w);
    s.active = side;
    w.window().focus(s.pane(side).focus);
    w.redraw();
}

} // namespace tarvo_ui::view::vault::sftp
