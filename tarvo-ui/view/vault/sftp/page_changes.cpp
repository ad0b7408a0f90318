// The Files page's changes to files: the one-line dialog, new folders, renames, permissions,
// deletes and root mode, each run on this computer's background pool or through the runner on
// a host; copy batches between the panes and from the desktop (run by the Files service) with
// the replace question for what existed; opening files of this computer; cancelling transfers.

#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/sftp/local.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/sftp/core_run.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>

namespace tarvo_ui::view::vault::sftp {

namespace local = tarvo_core::sftp::local;
using ss::Place;
using VoidResult = tarvo_base::Result<void, Error>;

namespace {

    SftpState& state(VaultWindow& w)
    {
        return w.sftp().sftp_state();
    }
    Pane& pane(VaultWindow& w, Side side)
    {
        return state(w).pane(side);
    }

    void status_error(VaultWindow& w, std::string text)
    {
        w.set_error(std::move(text));
        w.redraw();
    }

    void open_dialog(VaultWindow& w, std::string title, std::string message, std::string ok,
        std::string text, bool masked, std::function<void(VaultWindow&, std::string)> submit)
    {
        auto input = components::new_input(w.app(), w.theme(), "");
        const bool preset = !text.empty();
        components::set_input_text(w.app(), input, std::move(text));
        // A name or mode shown is selected, so that typing replaces it.
        if (preset)
            input.update(
                w.app(), [](TextInput& t, ui::Context<TextInput>& cx) { t.select_all(cx); });
        if (masked)
            components::set_input_masked(w.app(), input, true);
        w.window().focus(components::input_focus(w.app(), input));
        state(w).dialog = SftpDialog { std::move(title), std::move(message), std::move(ok), input,
            std::move(submit) };
        for (auto& p : state(w).panes)
            p.s.menu_at.reset();
        w.redraw();
    }

    /// A one-entry change of the pane's folder on its side, then a refresh of that folder.
    using Change = std::function<asio::awaitable<VoidResult>(SshManager&)>;

    void run_change(VaultWindow& w, Side side, Change remote, std::function<VoidResult()> here)
    {
        const auto& p = pane(w, side).s;
        auto where = ss::target_of(p);
        if (!where)
            return;
        const std::string dir = p.path;
        auto after = [where = *where, dir](VaultWindow& later, const VoidResult& done) {
            // A cancelled change says nothing and leaves the folder as it is shown.
            if (!done && std::holds_alternative<Error::Cancelled>(done.error().value()))
                return;
            if (!done)
                later.set_error(done.error().text());
            refresh_showing(later, where, dir, EndedRows::Dropped);
            later.redraw();
        };
        if (!where->session) {
            struct Job {
                VaultWindow::Ref window;
                ui::App* app;
                std::function<VoidResult()> here;
                std::function<void(VaultWindow&, const VoidResult&)> after;
            };
            auto task = [](const std::shared_ptr<Job>& kept) -> ui::Task<void> {
                auto job = kept;
                auto done = co_await ui::background([j = job.get()]() { return j->here(); });
                job->window(*job->app, [&](VaultWindow& win) { job->after(win, done); });
            };
            ui::spawn_job(w.app().dispatcher(), task,
                Job { w.weak(), &w.app(), std::move(here), std::move(after) });
            return;
        }
        run(w, { *where->session },
            [remote = std::move(remote), after](Recovery& r) -> asio::awaitable<Apply> {
                Recovery::Outcome<void> got;
                co_await r.attempt<void>(remote, &got);
                auto done = std::make_shared<const VoidResult>(std::move(*got));
                co_return [after, done](VaultWindow& win) { after(win, *done); };
            });
    }

    void batch_done(VaultWindow& w, const ss::Batch& batch, files::BatchOutcome outcome)
    {
        if (outcome.error) {
            activity_log::logger("tarvo_ui::view::vault::sftp")
                ->debug("copy into {} failed: {}", batch.dest_dir, *outcome.error);
            w.set_error(std::move(outcome.error));
        }
        // The batch's own rows stay to say how it ended (cancelled, done, partly done).
        refresh_showing(w, batch.dest, batch.dest_dir, EndedRows::Kept);
        w.redraw();
        if (outcome.conflicts.empty())
            return;
        auto q = ss::replace_question(
            outcome.conflicts, batch.dest_dir, batch.dest.session.has_value());
        ss::Batch again { batch.dest_dir, std::move(outcome.conflicts), batch.source, batch.dest };
        w.sftp().confirm(std::move(q.title), std::move(q.message), std::move(q.confirm_label),
            [again = std::move(again)](VaultWindow& later) { run_batch(later, again, true); });
        w.redraw();
    }

    struct OpenJob {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        std::string path;
    };

    ui::Task<void> open_local_task(const std::shared_ptr<OpenJob>& kept)
    {
        auto job = kept;
        auto failed = co_await ui::background(
            [j = job.get()]() { return files::open_with_desktop(j->path); });
        if (!failed)
            co_return;
        job->window(*job->app, [&](VaultWindow& w) {
            status_error(w, failed->empty() ? "The file could not be opened." : *failed);
        });
    }

    // ----- root mode -----

    void elevate(VaultWindow& w, Side side, bool on, std::optional<std::string> password)
    {
        const auto session = pane(w, side).s.session;
        if (!session)
            return;
        std::optional<tarvo_base::SecretString> secret;
        if (password)
            secret.emplace(*password);
        // The text copy is overwritten before it goes.
        if (password)
            std::fill(password->begin(), password->end(), '\0');
        auto held = std::make_shared<std::optional<tarvo_base::SecretString>>(std::move(secret));
        const SessionId id = *session;
        run(w, { id }, [id, on, held, side](Recovery& r) -> asio::awaitable<Apply> {
            auto done = co_await r.manager->sftp_set_elevated(id, on, std::move(*held));
            std::optional<tarvo_core::ssh::error::Sudo> sudo;
            std::optional<std::string> error;
            bool elevated = false;
            if (done)
                elevated = done->elevated;
            else if (auto* s = std::get_if<tarvo_core::ssh::error::Sudo>(&done.error().value()))
                sudo = *s;
            else
                error = done.error().text();
            co_return [id, on, side, elevated, sudo, error](VaultWindow& win) {
                using tarvo_core::ssh::error::SudoFailure;
                if (sudo && sudo->failure == SudoFailure::NeedsPassword) {
                    open_dialog(win, "Root mode", "sudo on this server asks for your password.",
                        "Continue", "", true, [side, on](VaultWindow& later, std::string typed) {
                            elevate(later, side, on, std::move(typed));
                        });
                    return;
                }
                // A refusal (a wrong password among them) is told in the status line; the panes
                // keep their root mode and their rows.
                if (sudo || error) {
                    win.set_error(sudo ? tarvo_core::ssh::error::sudo_text(*sudo) : *error);
                    win.redraw();
                    return;
                }
                for (auto s : { Side::Left, Side::Right })
                    if (pane(win, s).s.session == id)
                        pane(win, s).s.root = elevated;
                win.set_notice(elevated ? "Root mode on: remote files are read and written as root."
                                        : "Root mode off.");
                for (auto s : { Side::Left, Side::Right })
                    if (pane(win, s).s.session == id)
                        refresh(win, s);
                win.redraw();
            };
        });
    }

} // namespace

// ----- the dialog -----

void open_text_dialog(VaultWindow& w, std::string title, std::string message, std::string ok,
    std::function<void(VaultWindow&, std::string)> submit)
{
    open_dialog(
        w, std::move(title), std::move(message), std::move(ok), "", false, std::move(submit));
    if (state(w).s3)
        state(w).s3->s.menu.reset();
}

void close_dialog(VaultWindow& w)
{
    auto& s = state(w);
    s.dialog.reset();
    w.window().focus(s.pane(s.active).focus);
    w.redraw();
}

void submit_dialog(VaultWindow& w)
{
    auto& s = state(w);
    if (!s.dialog)
        return;
    auto dialog = std::move(*s.dialog);
    s.dialog.reset();
    auto text = components::input_text(w.app(), dialog.input);
    w.window().focus(s.pane(s.active).focus);
    w.redraw();
    if (dialog.submit)
        dialog.submit(w, std::move(text));
}

// ----- copying -----

void send_selection(VaultWindow& w, Side side)
{
    // With a bucket in the right pane, the left pane's rows go up into it.
    if (side == Side::Left && state(w).s3) {
        s3_upload(w, left_selection_items(w));
        return;
    }
    send_rows(w, side, ss::selected_rows(pane(w, side).s));
}

void send_rows(VaultWindow& w, Side side, std::vector<ss::DisplayRow> rows)
{
    const auto& from = pane(w, side).s;
    const auto& to = pane(w, ss::other(side)).s;
    auto source = ss::target_of(from);
    auto dest = ss::target_of(to);
    if (!source || !dest)
        return;
    run_batch(w, ss::batch_from_rows(rows, *source, *dest, to.path), false);
}

void rows_dropped(VaultWindow& w, const RowDrag& drag)
{
    auto& from = pane(w, drag.side).s;
    std::vector<ss::DisplayRow> rows;
    if (from.selection.rows->contains(drag.row))
        rows = ss::selected_rows(from);
    else if (drag.row < from.visible->size()
        && (*from.visible)[drag.row].kind != ss::RowKind::Parent)
        rows.push_back((*from.visible)[drag.row]);
    send_rows(w, drag.side, std::move(rows));
}

void paths_dropped(VaultWindow& w, Side side, const std::vector<std::string>& paths)
{
    const auto& p = pane(w, side).s;
    auto dest = ss::target_of(p);
    if (!dest)
        return;
    run_batch(w, ss::batch_from_paths(paths, *dest, p.path), false);
}

void run_batch(VaultWindow& w, ss::Batch batch, bool overwrite)
{
    if (batch.jobs.empty() || batch.dest_dir.empty())
        return;
    std::vector<SessionId> sessions;
    for (const auto* t : { &batch.source, &batch.dest })
        if (t->session)
            sessions.push_back(*t->session);
    // This computer to this computer runs on the core runtime's blocking pool all the same.
    if (!w.sftp().manager())
        return;
    auto shared = std::make_shared<const ss::Batch>(std::move(batch));
    run(w, std::move(sessions), [shared, overwrite](Recovery& r) -> asio::awaitable<Apply> {
        auto outcome = std::make_shared<files::BatchOutcome>();
        co_await files::run_batch(&r, shared.get(), overwrite, outcome.get());
        co_return
            [shared, outcome](VaultWindow& win) { batch_done(win, *shared, std::move(*outcome)); };
    });
}

// ----- entry operations -----

void open_new_folder(VaultWindow& w, Side side)
{
    const auto& p = pane(w, side).s;
    if (!p.usable() || p.path.empty())
        return;
    open_dialog(w, "New folder", fmt::format("Created in {}.", p.path), "Create", "", false,
        [side](VaultWindow& later, std::string typed) {
            // An empty name is no folder: nothing happens and nothing is said.
            auto name = ss::folder_name(typed);
            if (!name)
                return;
            const auto target = ss::join_path(pane(later, side).s.path, *name);
            run_change(
                later, side,
                [session = pane(later, side).s.session, target](
                    SshManager& m) { return m.sftp_make_dir(*session, target); },
                [target]() -> VoidResult {
                    auto guarded = local::guard_local_path(target, true);
                    if (!guarded)
                        return tarvo_base::fail(guarded.error());
                    // Missing parents are made too; a folder that exists already is no error.
                    std::error_code ec;
                    std::filesystem::create_directories(*guarded, ec);
                    if (ec)
                        return tarvo_base::fail(Error::message(
                            fmt::format("Failed to create directory: {}", ec.message())));
                    return {};
                });
        });
}

void open_rename(VaultWindow& w, Side side)
{
    // Exactly one selected row, not "..": the parent row with an entry beside it renames nothing.
    auto row = ss::single_entry(pane(w, side).s);
    if (!row || !pane(w, side).s.usable())
        return;
    const std::string from = *row->path;
    open_dialog(w, ss::rename_title(*row->name), ss::RENAME_TEXT, "Rename", *row->name, false,
        [side, from, current = *row->name](VaultWindow& later, std::string typed) {
            // Nothing typed, or the name unchanged: nothing happens and nothing is said.
            auto name = ss::renamed_to(typed, current);
            if (!name)
                return;
            const auto to = ss::join_path(pane(later, side).s.path, *name);
            const auto session = pane(later, side).s.session;
            run_change(
                later, side,
                [session, from, to](SshManager& m) { return m.sftp_rename(*session, from, to); },
                [from, to]() { return local::local_rename(from, to); });
        });
}

void open_permissions(VaultWindow& w, Side side)
{
    const auto& p = pane(w, side).s;
    auto rows = ss::selected_rows(p);
    if (rows.empty() || !p.usable())
        return;
    auto paths = std::make_shared<std::vector<std::string>>();
    for (const auto& r : rows)
        paths->push_back(*r.path);
    // One entry with its bits starts from them; several start empty.
    const auto current
        = rows.size() == 1 && rows.front().mode ? ss::mode_text(*rows.front().mode) : std::string();
    open_dialog(w, ss::permissions_title(rows), ss::PERMISSIONS_TEXT, "Apply", current, false,
        [side, paths = std::shared_ptr<const std::vector<std::string>>(std::move(paths))](
            VaultWindow& later, std::string typed) {
            auto mode = ss::parse_octal_mode(typed);
            if (!mode) {
                status_error(later, ss::bad_mode_text(typed));
                return;
            }
            const auto session = pane(later, side).s.session;
            // Path by path, in row order; the first failure ends the run.
            run_change(
                later, side,
                [session, paths, m = *mode](SshManager& mgr) {
                    return files::set_permissions(&mgr, *session, paths.get(), m);
                },
                []() -> VoidResult {
                    return tarvo_base::fail(Error::message("Permissions are edited on a host."));
                });
        });
}

void ask_delete(VaultWindow& w, Side side)
{
    const auto& p = pane(w, side).s;
    auto rows = ss::selected_rows(p);
    if (rows.empty() || !p.usable())
        return;
    const bool remote = p.place.kind == Place::Kind::Host;
    auto title = ss::delete_title(rows);
    auto message = ss::delete_text(rows, remote);
    w.sftp().confirm(std::move(title), std::move(message), "Delete",
        [side, rows = std::move(rows)](VaultWindow& later) {
            const auto session = pane(later, side).s.session;
            auto entries = std::make_shared<std::vector<files::Removal>>();
            for (const auto& r : rows)
                entries->push_back({ *r.path, r.is_dir && !r.is_link });
            run_change(
                later, side,
                [session, entries](
                    SshManager& m) { return files::remove_entries(&m, *session, entries.get()); },
                [rows]() -> VoidResult {
                    for (const auto& r : rows) {
                        auto guarded = local::guard_local_path_nofollow(*r.path, true);
                        if (!guarded)
                            return tarvo_base::fail(guarded.error());
                        if (auto done = local::local_remove(*guarded); !done)
                            return done;
                    }
                    return {};
                });
        });
    w.redraw();
}

void set_root(VaultWindow& w, Side side, bool on)
{
    const auto& p = pane(w, side).s;
    if (p.place.kind != Place::Kind::Host || !p.session || p.connecting)
        return;
    elevate(w, side, on, std::nullopt);
}

void cancel_transfer(VaultWindow& w, ss::TransferId id)
{
    if (s3_cancel(w, id) || !tarvo_db::s3::is_ssh_transfer(id))
        return;
    if (auto manager = w.sftp().manager()) {
        manager->cancel_transfer(id);
        w.redraw();
    }
}

void open_local(VaultWindow& w, std::string path)
{
    ui::spawn_job(
        w.app().dispatcher(), open_local_task, OpenJob { w.weak(), &w.app(), std::move(path) });
}

} // namespace tarvo_ui::view::vault::sftp
