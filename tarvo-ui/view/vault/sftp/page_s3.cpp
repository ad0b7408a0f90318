// The Files page's object-storage pane: a saved S3 connection in the right pane's room. Its
// listings, downloads, uploads, deletes and new folders are the object storage service's
// (tarvo-db/s3/service.hpp), started on the threads for blocking work; only the latest listing
// is applied, and a job's events become rows of the page's transfers list. Refusals that need
// no work are the pane's one-line notice.
// Threading: UI thread only; what the service answers reaches the window through its weak
// reference.

#include "tarvo-db/s3/service.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/blocking_jobs.hpp"
#include "tarvo-ui/memory_release.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <spdlog/spdlog.h>

#include <memory>
#include <utility>

namespace tarvo_ui::view::vault::sftp {

namespace s3s = tarvo_state::s3;
namespace jobs = tarvo_db::s3;
namespace service = tarvo_db::s3::service;
using tarvo_core::model::Database;
using tarvo_core::sftp::TransferProgress;

namespace {

    constexpr const char* GONE = "This connection is no longer in the vault.";

    std::shared_ptr<spdlog::logger> log()
    {
        return activity_log::logger("tarvo_ui::view::vault::sftp");
    }

    SftpState& state(VaultWindow& w)
    {
        return w.sftp().sftp_state();
    }
    // The bucket view borrows the right pane's filter and path fields and its focus, so the
    // functions below work on both this pane and the state in `s3`.
    Pane& right(VaultWindow& w)
    {
        return state(w).pane(Side::Right);
    }

    // ----- the service's answers -----

    template <class T> struct Drain {
        // Carries values from the service to the window. `ended` may be empty when nothing has to
        // follow the last value.
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        ui::Receiver<T> in;
        std::function<void(VaultWindow&, T&)> apply;
        std::function<void(VaultWindow&)> ended;
    };

    // Applies values in the order they were sent until the channel closes, then runs `ended`. If
    // the window goes away first, it returns without calling `ended`, which would have no window
    // to act on.
    template <class T> ui::Task<void> drain(const std::shared_ptr<Drain<T>>& kept)
    {
        // Keeps the job alive across the waits, since the parameter is just a reference.
        auto d = kept;
        while (auto value = co_await d->in.recv())
            if (!d->window(*d->app, [&](VaultWindow& w) { d->apply(w, *value); }))
                co_return;
        if (d->ended)
            d->window(*d->app, [&](VaultWindow& w) { d->ended(w); });
    }

    /// A callback for the service: each value it gives on its thread is applied on the UI
    /// thread while the window lives, and `ended` runs there once the service drops it.
    template <class T>
    std::function<void(T)> to_window(VaultWindow& w, std::function<void(VaultWindow&, T&)> apply,
        std::function<void(VaultWindow&)> ended = {})
    {
        // Unbounded, so the service's thread doesn't wait for the UI thread to catch up.
        auto [tx, rx] = ui::unbounded<T>();
        ui::spawn_job(w.app().dispatcher(), drain<T>,
            Drain<T> { w.weak(), &w.app(), std::move(rx), std::move(apply), std::move(ended) });
        // The sender lives in the returned callback, so dropping that closes the channel and lets
        // `drain` finish. A value sent when the receiver has gone is ignored on purpose.
        return [tx = std::move(tx)](T value) { (void)tx.send(std::move(value)); };
    }

    // ----- batches -----

    void apply_event(VaultWindow& w, service::JobEvent& job_event)
    {
        // Turns one event of a job into a change of its row. Started adds the row, while Progress
        // and Finished change one that is there and do nothing to a row that was removed in
        // between.
        auto& s = state(w);
        auto& transfers = w.sftp().transfers();
        auto& event = job_event.event;
        if (auto* started = std::get_if<jobs::event::Started>(&event)) {
            // The cancel flag lives with the pane, where s3_cancel finds it by the transfer's id.
            if (s.s3)
                s.s3->s.cancels[started->id] = job_event.cancel;
            auto row = std::make_shared<TransferProgress>();
            row->name = std::move(started->name);
            // The row carries the pane's session id. If the pane was closed before this event
            // came, a new id stands in.
            row->session = s.s3 ? s.s3->s.session : tarvo_core::model::SessionId::new_v4();
            row->id = started->id;
            row->total = started->total;
            row->kind = started->kind;
            transfers[started->id] = std::move(row);
        } else if (auto* progress = std::get_if<jobs::event::Progress>(&event)) {
            auto it = transfers.find(progress->id);
            if (it != transfers.end()) {
                // A changed copy replaces the row, so whoever still holds the old pointer keeps a
                // row that doesn't change under it.
                auto row = std::make_shared<TransferProgress>(*it->second);
                row->done = progress->done;
                // An event without a total leaves the one known before.
                if (progress->total)
                    row->total = *progress->total;
                it->second = std::move(row);
            }
        } else if (auto* finished = std::get_if<jobs::event::Finished>(&event)) {
            auto it = transfers.find(finished->id);
            if (it != transfers.end()) {
                auto row = std::make_shared<TransferProgress>(*it->second);
                // The last progress event may fall short of the end: 960 of 1000 becomes 1000 of
                // 1000 once done. Removals keep the count they reported, and so do transfers that
                // failed or were stopped.
                if (finished->state == jobs::TransferState::Done
                    && row->kind != jobs::TransferKind::Removal)
                    row->done = row->total;
                row->state = finished->state;
                row->error = std::move(finished->error);
                log()->debug("s3 transfer \"{}\" ends {}{}", row->name,
                    static_cast<int>(row->state), row->error ? ": " + *row->error : "");
                it->second = std::move(row);
            }
            // From here on s3_cancel finds no flag for this id and answers false.
            if (s.s3)
                s.s3->s.cancels.erase(finished->id);
            // What a large folder's walk held goes back to the system.
            release_freed_memory_soon(w.app());
        }
    }

    /// The events of a job become rows of the transfers list; when it ends, the left pane
    /// (`refresh_local`) or the pane itself lists again.
    service::Events job_events(VaultWindow& w, bool refresh_local)
    {
        return to_window<service::JobEvent>(
            w,
            [](VaultWindow& win, service::JobEvent& e) {
                apply_event(win, e);
                win.redraw();
            },
            [refresh_local](VaultWindow& win) {
                if (refresh_local) {
                    // The left pane may have gone to a host while the job ran, and then a download
                    // has changed nothing it shows.
                    if (state(win).pane(Side::Left).s.place.kind == ss::Place::Kind::ThisComputer)
                        relist(win, Side::Left);
                    return;
                }
                // Lists the folder the pane is in when the job ends, which can differ from the one
                // it was started in.
                if (state(win).s3)
                    s3_list(win, state(win).s3->s.path);
            });
    }

    std::vector<S3Item> items_at(const s3s::S3PaneState& pane, std::size_t index)
    {
        // The index has to be within the entries; s3_open_entry checks it before calling.
        return { s3s::item_of(pane, index) };
    }

} // namespace

const Database* s3_database(VaultWindow& w)
{
    // Looked up by id on each call, so a connection deleted from the vault gives null and callers
    // can refuse. The pointer leads into the vault's data: use it at once, and copy the record for
    // anything that runs later.
    const auto& s = state(w);
    const auto* data = w.vault_data();
    if (!s.s3 || !data)
        return nullptr;
    return s3s::find_database(data->databases, s.s3->s.database);
}

void open_s3(VaultWindow& w, const tarvo_core::model::DatabaseId& database)
{
    auto& s = state(w);
    S3View fresh;
    fresh.s.database = database;
    // Kept when one bucket replaces another, so rows of transfers started earlier still carry the
    // id of this pane.
    fresh.s.session = s.s3 ? s.s3->s.session : tarvo_core::model::SessionId::new_v4();
    // Has to come before the new view is moved in, which drops the flag's pointer and with it the
    // way to stop the old listing.
    if (s.s3 && s.s3->listing_stop)
        s.s3->listing_stop->store(true);
    s.s3 = std::move(fresh);
    auto& p = right(w);
    if (p.inputs)
        components::set_input_text(w.app(), p.inputs->filter, "");
    s.active = Side::Right;
    w.window().focus(p.focus);
    // Needs the new view in place, since s3_list reads the connection from it. The empty path is
    // the top of the bucket.
    s3_list(w, "");
    w.redraw();
}

// Stops the running listing, then drops the view. Jobs already started go on, and their events
// still reach the transfers list.
void s3_close(VaultWindow& w)
{
    auto& s = state(w);
    if (s.s3 && s.s3->listing_stop)
        s.s3->listing_stop->store(true);
    s.s3.reset();
    right(w).s.editing_path = false;
    w.redraw();
}

// Lists a folder of the bucket on the threads for blocking work. Two things guard against overlap:
// the old request is told to stop, and the generation turns away a result that arrives all the
// same.
void s3_list(VaultWindow& w, std::string path)
{
    auto& s = state(w);
    if (!s.s3)
        return;
    const auto* database = s3_database(w);
    if (!database) {
        s.s3->s.error = GONE;
        return;
    }
    const auto generation = s3s::begin_list(s.s3->s, std::move(path));
    // The listing before, whose rows would be dropped on arrival, stops its request.
    if (s.s3->listing_stop)
        s.s3->listing_stop->store(true);
    // A flag of its own for each listing; the old one stays true for the request that still holds
    // it.
    s.s3->listing_stop = std::make_shared<std::atomic<bool>>(false);
    service::start_listing(run_blocking_job, *database, s.s3->s.path,
        to_window<service::ListResult>(w,
            [generation](VaultWindow& win, service::ListResult& out) {
                auto& st = state(win);
                // The pane may be closed or listing another folder by now; then the result is
                // dropped without a redraw.
                if (!st.s3 || !s3s::apply_list(st.s3->s, generation, std::move(out)))
                    return;
                const auto& p = st.s3->s;
                log()->debug("s3 pane lists \"{}\" ({} entries{}{})", p.path, p.entries.size(),
                    p.cut ? ", cut" : "", p.error ? ", error: " + *p.error : "");
                win.redraw();
            }),
        s.s3->listing_stop);
}

// Goes into a folder, downloads a file, or goes up one level when there is no entry, which is how
// the backspace key calls it.
void s3_open_entry(VaultWindow& w, std::optional<std::size_t> index)
{
    auto& s = state(w);
    if (!s.s3)
        return;
    auto& p = s.s3->s;
    // An index past the entries is treated like none and also goes up.
    if (!index || *index >= p.entries.size()) {
        s3_list(w, s3s::up_path(p.path));
        w.redraw();
        return;
    }
    const auto& e = p.entries[*index];
    if (e.folder) {
        // Joined without adding a separator. At the top, where the path is empty, the folder's
        // name alone is the new path.
        s3_list(w, p.path + e.name);
        w.redraw();
        return;
    }
    p.selection = { *index };
    s3_download(w, items_at(p, *index));
    w.redraw();
}

void s3_open_selected(VaultWindow& w)
{
    auto& s = state(w);
    // Opening needs exactly one selected entry; with none or several the key does nothing.
    if (!s.s3 || s.s3->s.selection.size() != 1)
        return;
    const auto only = *s.s3->s.selection.begin();
    // The selection can hold an entry that the filter now hides. Opening it would act on something
    // the user can't see, so it is left alone.
    const auto shown = s3s::visible(s.s3->s);
    if (std::find(shown.begin(), shown.end(), only) == shown.end())
        return;
    s3_open_entry(w, only);
}

void s3_step(VaultWindow& w, bool up, bool extend)
{
    auto& s = state(w);
    if (!s.s3)
        return;
    // Scrolls just when the step gives a row, so the row reached is brought into view.
    if (auto row = s3s::step(s.s3->s, up, extend))
        s.s3->scroll->scroll_to_item(*row);
    w.redraw();
}

void s3_set_filter_open(VaultWindow& w, bool open)
{
    auto& s = state(w);
    if (!s.s3)
        return;
    auto& p = right(w);
    s.s3->s.filter_open = open;
    s.s3->s.menu.reset();
    if (p.inputs) {
        if (open) {
            w.window().focus(components::input_focus(w.app(), p.inputs->filter));
        } else {
            // Closing empties both the text field and the state's filter, as the rows are narrowed
            // by the state and the field shows the text.
            components::set_input_text(w.app(), p.inputs->filter, "");
            s.s3->s.filter.clear();
            w.window().focus(p.focus);
        }
    }
    w.redraw();
}

void s3_edit_path(VaultWindow& w)
{
    auto& s = state(w);
    const auto* database = s3_database(w);
    auto& p = right(w);
    if (!s.s3 || !p.inputs)
        return;
    s.s3->s.menu.reset();
    s.s3->s.editing_path = true;
    // The field shows the full location, not the bare path, and typed_path turns it back on
    // submit. If the connection has gone from the vault, the field starts empty.
    components::set_input_text(
        w.app(), p.inputs->path, database ? s3s::location(*database, s.s3->s.path) : "");
    // All of it is selected, so typing replaces the location at once.
    p.inputs->path.update(
        w.app(), [](TextInput& t, ui::Context<TextInput>& cx) { t.select_all(cx); });
    w.window().focus(components::input_focus(w.app(), p.inputs->path));
    w.redraw();
}

void s3_submit_path(VaultWindow& w)
{
    auto& s = state(w);
    const auto* database = s3_database(w);
    auto& p = right(w);
    if (!s.s3 || !s.s3->s.editing_path || !database || !p.inputs)
        return;
    s.s3->s.editing_path = false;
    // Resolved against the folder shown. If that gives the same path, no new request is made and
    // just the field closes.
    auto next
        = s3s::typed_path(*database, s.s3->s.path, components::input_text(w.app(), p.inputs->path));
    w.window().focus(p.focus);
    if (next != s.s3->s.path)
        s3_list(w, std::move(next));
    w.redraw();
}

// Shows one line in the pane, replacing the line before. Starting a download or an upload takes it
// away. With no bucket open the text goes to the log alone.
void s3_notice(VaultWindow& w, std::string text)
{
    log()->debug("s3 notice: {}", text);
    if (auto& s = state(w); s.s3)
        s.s3->s.notice = std::move(text);
    w.redraw();
}

// Copies objects into the folder of the left pane, which therefore has to show this computer. The
// checks come in the order a user can fix them: first the pane, then the selection.
void s3_download(VaultWindow& w, std::vector<S3Item> items)
{
    auto& s = state(w);
    const auto& left = s.pane(Side::Left).s;
    if (left.place.kind != ss::Place::Kind::ThisComputer) {
        s3_notice(w, "Show this computer in the left pane to download there.");
        return;
    }
    // Copied now, so the files still go to this folder if the left pane moves on during the
    // download.
    std::string dest = left.path;
    if (items.empty()) {
        s3_notice(w, "Select what to download first.");
        return;
    }
    if (!s.s3)
        return;
    s.s3->s.notice.reset();
    // job_events gets true here, so the left pane lists again when the job ends, as that is where
    // the files appear.
    if (const auto* database = s3_database(w))
        service::start_download(
            run_blocking_job, *database, std::move(items), std::move(dest), job_events(w, true));
    w.redraw();
}

void s3_upload(VaultWindow& w, std::vector<UploadItem> items)
{
    auto& s = state(w);
    const auto* database = s3_database(w);
    if (!s.s3 || !database)
        return;
    // Read-only is tested before the items, so the user learns that uploads are off rather than
    // being asked to select files.
    if (database->read_only) {
        s3_notice(w, "This connection is read-only: uploads are turned off.");
        return;
    }
    if (items.empty()) {
        s3_notice(w, "Select files in the left pane to upload.");
        return;
    }
    s.s3->s.notice.reset();
    // Uploads into the folder the pane shows now; with false, it is the bucket pane that lists
    // again at the end.
    service::start_upload(
        run_blocking_job, *database, std::move(items), s.s3->s.path, job_events(w, false));
    w.redraw();
}

void s3_ask_delete(VaultWindow& w)
{
    auto& s = state(w);
    const auto* database = s3_database(w);
    if (!s.s3 || !database)
        return;
    if (database->read_only) {
        s3_notice(w, "This connection is read-only: deleting is turned off.");
        return;
    }
    // Fixed at the moment of asking: the question names these items and the confirmation deletes
    // the same ones, even if the selection changes while it is open.
    auto items = s3s::selected_items(s.s3->s);
    if (items.empty()) {
        s3_notice(w, "Select what to delete first.");
        return;
    }
    auto q = s3s::delete_question(items, database->name);
    w.sftp().confirm(std::move(q.title), std::move(q.message), "Delete",
        [items = std::move(items)](VaultWindow& later) { s3_delete(later, items); });
    w.redraw();
}

void s3_delete(VaultWindow& w, std::vector<S3Item> items)
{
    if (const auto* database = s3_database(w))
        service::start_delete(run_blocking_job, *database, std::move(items), job_events(w, false));
    w.redraw();
}

void s3_ask_new_folder(VaultWindow& w)
{
    auto& s = state(w);
    const auto* database = s3_database(w);
    if (!s.s3 || !database)
        return;
    if (database->read_only) {
        s3_notice(w, "This connection is read-only: new folders are turned off.");
        return;
    }
    // The dialog keeps copies of the folder and the connection, so the new folder is made where
    // its text says, even if the pane has moved on before it is confirmed.
    open_text_dialog(w, "New folder",
        fmt::format("Created in {}.", s3s::location(*database, s.s3->s.path)), "Create",
        [path = s.s3->s.path, database = *database](VaultWindow& later, std::string typed) {
            // No key means the typed name can't be used; nothing is sent.
            auto key = s3s::new_folder_key(path, typed);
            if (!key)
                return;
            service::start_new_folder(run_blocking_job, database, std::move(*key),
                to_window<std::optional<std::string>>(
                    later, [](VaultWindow& win, std::optional<std::string>& failed) {
                        // The service answers with a text when it failed and with nothing when the
                        // folder was made.
                        if (failed) {
                            s3_notice(win, std::move(*failed));
                            return;
                        }
                        if (auto& st = state(win); st.s3)
                            s3_list(win, st.s3->s.path);
                        win.redraw();
                    }));
        });
}

// The left pane's selected rows as uploads, or nothing while that pane shows a host, since uploads
// read from this computer's disk.
std::vector<UploadItem> left_selection_items(VaultWindow& w)
{
    const auto& left = state(w).pane(Side::Left).s;
    std::vector<UploadItem> out;
    if (left.place.kind != ss::Place::Kind::ThisComputer)
        return out;
    for (const auto& r : ss::selected_rows(left))
        if (r.name && r.path)
            out.push_back({ *r.name, *r.path, r.is_dir });
    return out;
}

std::vector<UploadItem> dragged_items(VaultWindow& w, const RowDrag& drag)
{
    const auto& left = state(w).pane(Side::Left).s;
    if (drag.side != Side::Left)
        return {};
    // Dragging a selected row takes the whole selection along. With rows 1 and 2 selected,
    // dragging 2 uploads both, and dragging 5 uploads 5 alone.
    if (left.selection.rows->contains(drag.row))
        return left_selection_items(w);
    if (left.place.kind != ss::Place::Kind::ThisComputer || drag.row >= left.visible->size())
        return {};
    const auto& r = (*left.visible)[drag.row];
    // The parent row leads out of the folder and is not something to upload.
    if (r.kind == ss::RowKind::Parent || !r.name || !r.path)
        return {};
    return { { *r.name, *r.path, r.is_dir } };
}

// Asks a transfer to stop by setting its flag. True means the request was made, not that the job
// has ended: its entry stays until the Finished event, so a second call in between also gives
// true.
bool s3_cancel(VaultWindow& w, tarvo_db::s3::TransferId id)
{
    auto& s = state(w);
    if (!s.s3)
        return false;
    auto it = s.s3->s.cancels.find(id);
    if (it == s.s3->s.cancels.end())
        return false;
    it->second->store(true);
    w.redraw();
    return true;
}

// Tells whether the bucket pane used the key; false leaves it to the caller. `input` names the
// field that has the focus, and the keys for the list apply when there is none.
bool s3_key(VaultWindow& w, const ui::Keystroke& k, std::optional<PaneField> input)
{
    auto& s = state(w);
    if (!s.s3)
        return false;
    const auto& m = k.modifiers;
    // Shift isn't looked at, so shift with enter still counts as plain.
    const bool plain = !m.control && !m.alt && !m.platform;
    if (input) {
        if (*input == PaneField::Filter) {
            if (k.key == "escape") {
                s3_set_filter_open(w, false);
                return true;
            }
            // The arrows move through the rows while the focus stays in the filter, so one can go
            // on typing. They don't extend the selection here.
            if ((k.key == "up" || k.key == "down") && plain) {
                s3_step(w, k.key == "up", false);
                return true;
            }
            if (k.key == "enter" && plain) {
                s3_open_selected(w);
                return true;
            }
            return false;
        }
        if (*input == PaneField::Path) {
            if (k.key == "enter" && plain) {
                s3_submit_path(w);
                return true;
            }
            if (k.key == "escape") {
                const bool was = s.s3->s.editing_path;
                s.s3->s.editing_path = false;
                w.window().focus(right(w).focus);
                // The field may have had the focus without an edit under way, and then there is
                // nothing new to draw.
                if (was)
                    w.redraw();
                return true;
            }
        }
        return false;
    }
    // Decided before the plain keys, so that control with backspace asks to delete and doesn't
    // reach the backspace below, which goes up a folder.
    if (m.control || m.alt) {
        if (m.control && !m.alt && k.key == "backspace") {
            s3_ask_delete(w);
            return true;
        }
        if (m.control && !m.alt && k.key == "r") {
            s3_list(w, s.s3->s.path);
            w.redraw();
            return true;
        }
        return false;
    }
    if (k.key == "up" || k.key == "down") {
        s3_step(w, k.key == "up", m.shift);
        return true;
    }
    if (k.key == "enter") {
        s3_open_selected(w);
        return true;
    }
    // The copy key: the selected objects down into the left pane's folder.
    if (k.key == "f5" && !m.shift) {
        s3_download(w, s3s::selected_items(s.s3->s));
        return true;
    }
    // With a menu open the key isn't taken here, so the menu can be closed first and the filter by
    // the next press.
    if (k.key == "escape" && s.s3->s.filter_open && !s.s3->s.menu) {
        s3_set_filter_open(w, false);
        return true;
    }
    if (k.key == "delete") {
        s3_ask_delete(w);
        return true;
    }
    if (k.key == "backspace") {
        s3_open_entry(w, std::nullopt);
        return true;
    }
    return false;
}

} // namespace tarvo_ui::view::vault::sftp
