#include "tarvo-ui/view/vault/sftp/page.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/sftp/local.hpp"
#include "tarvo-core/ssh/connect.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/sftp/core_run.hpp"
#include "tarvo-ui/view/vault/sftp/render.hpp"
#include "tarvo-ui/view/vault/sftp/s3.hpp"
#include "tarvo-ui/view/vault/vault_views.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace tarvo_ui::view::vault::sftp {

namespace local = tarvo_core::sftp::local;
using ss::ListNav;
using ss::Place;
using ss::Target;

namespace {

    constexpr int CONNECT_TRIES = 120;
    constexpr std::chrono::milliseconds CONNECT_POLL { 250 };

    SftpState& state(VaultWindow& w)
    {
        return w.views().sftp;
    }
    Pane& pane(VaultWindow& w, Side side)
    {
        return state(w).pane(side);
    }

    /// This computer's offset from UTC in seconds, now.
    std::int64_t local_utc_offset()
    {
        const std::time_t now = std::time(nullptr);
        std::tm tm {};
        if (!localtime_r(&now, &tm))
            return 0;
        return tm.tm_gmtoff;
    }

    const tarvo_core::model::Host* find_host(const VaultWindow& w, const HostId& id)
    {
        const auto* data = const_cast<VaultWindow&>(w).vault_data();
        if (!data)
            return nullptr;
        for (const auto& h : data->hosts)
            if (h.id == id)
                return &h;
        return nullptr;
    }

    bool tab_owns(VaultWindow& w, const SessionId& session)
    {
        for (const auto& tab : w.sftp().ssh_tabs())
            if (tab.session == session)
                return true;
        return false;
    }

    void status_error(VaultWindow& w, std::string text)
    {
        w.set_error(std::move(text));
        w.redraw();
    }

    // ----- inputs -----

    void ensure_inputs(VaultWindow& w)
    {
        for (auto& p : state(w).panes)
            if (!p.inputs)
                p.inputs = PaneInputs { components::new_input(w.app(), w.theme(), "Filter by name"),
                    components::new_input(w.app(), w.theme(), "A folder's path"),
                    components::new_input(w.app(), w.theme(), "Search hosts") };
    }

    // ----- listing -----

    std::vector<ss::Entry> entries_of(const std::vector<tarvo_core::sftp::LocalFileEntry>& list)
    {
        std::vector<ss::Entry> out;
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

    using Listed = std::variant<ss::Loaded, std::string>;

    std::shared_ptr<spdlog::logger> log()
    {
        return activity_log::logger("tarvo_ui::view::vault::sftp");
    }

    void listed(VaultWindow& w, Side side, std::uint64_t generation, Listed result, ListNav nav)
    {
        auto& p = pane(w, side);
        auto out = ss::apply_listed(p.s, generation, std::move(result), nav);
        if (out.applied)
            log()->debug("pane {} lists {} ({})", ss::index(side), p.s.path, p.s.count_label);
        if (out.status_error)
            w.set_error(std::move(out.status_error));
        if (out.applied)
            p.scroll->scroll_to_item(0);
        w.redraw();
    }

    struct LocalList {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        Side side = Side::Left;
        ss::ListStart start;
        std::optional<std::int64_t> offset;
        ListNav nav = ListNav::Go;
    };

    ui::Task<void> list_local(LocalList* raw)
    {
        std::unique_ptr<LocalList> job(raw);
        using Out = std::pair<Listed, std::int64_t>;
        // The job captures only a pointer into this frame (g++ 12 coroutine temporaries).
        Out out = co_await ui::background([j = job.get()]() -> Out {
            const auto tz = j->offset.value_or(local_utc_offset());
            auto read = local::local_list_dir(j->start.target);
            if (!read)
                return { Listed { read.error().text() }, tz };
            auto& [folder, list] = *read;
            return { Listed { ss::build_loaded(folder, entries_of(list), tz, false, j->start.filter,
                         j->start.show_hidden) },
                tz };
        });
        job->window(*job->app, [&](VaultWindow& w) {
            state(w).utc_offset = out.second;
            listed(w, job->side, job->start.generation, std::move(out.first), job->nav);
        });
    }

    // ----- connecting -----

    struct ConnectWait {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        std::shared_ptr<SshManager> manager;
        SessionId session;
        Side side = Side::Left;
    };

    struct AskConnected {
        std::shared_ptr<SshManager> manager;
        SessionId session;
        ui::Sender<bool> out;
    };

    asio::awaitable<void> ask_connected(AskConnected* raw)
    {
        std::unique_ptr<AskConnected> ask(raw);
        ask->out.send(ask->manager->is_connected(ask->session));
        co_return;
    }

    void connection_awaited(VaultWindow& w, Side side, const SessionId& session);

    ui::Task<void> await_connection(ConnectWait* raw)
    {
        std::unique_ptr<ConnectWait> wait(raw);
        bool connected = false;
        for (int tries = 1;; ++tries) {
            auto [tx, rx] = ui::oneshot<bool>();
            wait->manager->runtime().spawn(
                ask_connected(new AskConnected { wait->manager, wait->session, std::move(tx) }));
            auto answer = co_await rx.recv();
            if (answer && *answer) {
                connected = true;
                break;
            }
            bool still = false;
            if (!wait->window(*wait->app, [&](VaultWindow& w) {
                    still = pane(w, wait->side).s.session == wait->session;
                }))
                co_return;
            if (!still)
                co_return;
            co_await ui::timer(CONNECT_POLL);
            if (tries >= CONNECT_TRIES)
                break;
        }
        wait->window(*wait->app, [&](VaultWindow& w) {
            auto& p = pane(w, wait->side).s;
            if (p.session == wait->session && p.connecting) {
                p.connecting = false;
                if (connected) {
                    connection_awaited(w, wait->side, wait->session);
                } else {
                    log()->debug("pane {} did not connect", ss::index(wait->side));
                    p.error = ss::CONNECT_TIMEOUT_TEXT;
                    p.session.reset();
                    if (p.place.kind == Place::Kind::Host)
                        state(w).host_sessions.erase(p.place.host);
                }
            }
            w.redraw();
        });
    }

    void connection_awaited(VaultWindow& w, Side side, const SessionId& session)
    {
        log()->debug("pane {} connected", ss::index(side));
        list(w, side, std::string(), ListNav::Go);
        run(w, { session }, [session](Run& r) -> asio::awaitable<Apply> {
            const auto status = r.manager->sftp_elevation_status(session);
            co_return [session, elevated = status.elevated](VaultWindow& win) {
                for (auto& p : state(win).panes)
                    if (p.s.session == session)
                        p.s.root = elevated;
                win.redraw();
            };
        });
    }

    // ----- refreshing what an operation changed -----

    void refresh_showing(VaultWindow& w, const Target& where, const std::string& dir)
    {
        for (auto side : { Side::Left, Side::Right }) {
            const auto& p = pane(w, side).s;
            auto t = ss::target_of(p);
            if (t && *t == where && p.path == dir)
                refresh(w, side);
        }
    }

    // ----- running one copy job -----

    /// A private 0700 folder of this computer for a relay; removed by the caller.
    tarvo_base::Result<std::string, Error> relay_folder()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "torvane-relay-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return tarvo_base::fail(Error::message(
                fmt::format("Failed to create a staging folder: {}", std::strerror(errno))));
        return pattern;
    }

    /// The download into the staging folder, then the upload from it; the first failure goes
    /// to `failed`. (No conditional co_await and no returned local: g++ 12 mishandles both.)
    asio::awaitable<void> relay_steps(SshManager* m, const ss::Batch* batch, const ss::Job* job,
        bool is_dir, bool overwrite, const std::string* folder, std::optional<Error>* failed)
    {
        const auto& from = *batch->source.session;
        const auto& to = *batch->dest.session;
        const std::string copy = ss::join_path(*folder, job->name);
        if (is_dir) {
            auto down = co_await m->sftp_download_dir(from, job->path, *folder, true);
            if (!down) {
                failed->emplace(std::move(down.error()));
                co_return;
            }
            auto up = co_await m->sftp_upload_dir(to, copy, batch->dest_dir, overwrite);
            if (!up)
                failed->emplace(std::move(up.error()));
            co_return;
        }
        auto down = co_await m->sftp_download_file(from, job->path, copy, true);
        if (!down) {
            failed->emplace(std::move(down.error()));
            co_return;
        }
        auto up = co_await m->sftp_upload_file(
            to, copy, ss::join_path(batch->dest_dir, job->name), overwrite);
        if (!up)
            failed->emplace(std::move(up.error()));
    }

    asio::awaitable<tarvo_base::Result<void, Error>> relay(
        SshManager& m, const ss::Batch& batch, const ss::Job& job, bool is_dir, bool overwrite)
    {
        const auto& from = *batch.source.session;
        const auto& to = *batch.dest.session;
        if (!local::is_safe_dir_entry_name(job.name))
            co_return tarvo_base::fail(
                Error::message(fmt::format("\"{}\" can't be copied through this computer: its name "
                                           "isn't a valid file name here.",
                    job.name)));
        if (from == to
            && (job.path == ss::join_path(batch.dest_dir, job.name)
                || batch.dest_dir.starts_with(job.path + "/")))
            co_return tarvo_base::fail(
                Error::message(fmt::format("\"{}\" is already in that folder.", job.name)));
        if (!overwrite) {
            auto existing = co_await m.sftp_file_stamp(to, ss::join_path(batch.dest_dir, job.name));
            if (existing)
                co_return tarvo_base::fail(
                    Error { Error::DestinationExists { ss::join_path(batch.dest_dir, job.name) } });
        }
        auto staging = relay_folder();
        if (!staging)
            co_return tarvo_base::fail(staging.error());
        const std::string folder = *staging;
        std::optional<Error> failed;
        co_await relay_steps(&m, &batch, &job, is_dir, overwrite, &folder, &failed);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        if (failed)
            co_return tarvo_base::fail(std::move(*failed));
        co_return tarvo_base::Result<void, Error> {};
    }

    asio::awaitable<tarvo_base::Result<void, Error>> run_job(
        SshManager& m, const ss::Batch& batch, const ss::Job& job, bool overwrite)
    {
        bool is_dir = false;
        if (job.is_dir) {
            is_dir = *job.is_dir;
        } else {
            std::error_code ec;
            is_dir = std::filesystem::is_directory(job.path, ec);
        }
        const auto target = ss::join_path(batch.dest_dir, job.name);
        if (batch.source.session && batch.dest.session)
            co_return co_await relay(m, batch, job, is_dir, overwrite);
        if (batch.source.session) {
            if (is_dir)
                co_return co_await m.sftp_download_dir(
                    *batch.source.session, job.path, batch.dest_dir, overwrite);
            co_return co_await m.sftp_download_file(
                *batch.source.session, job.path, target, overwrite);
        }
        if (batch.dest.session) {
            if (is_dir)
                co_return co_await m.sftp_upload_dir(
                    *batch.dest.session, job.path, batch.dest_dir, overwrite);
            co_return co_await m.sftp_upload_file(*batch.dest.session, job.path, target, overwrite);
        }
        co_return co_await tarvo_core::runtime::run_blocking(
            [&]() { return local::copy_into(job.path, batch.dest_dir, job.name, overwrite); });
    }

    /// How one job of a batch ended.
    struct JobEnd {
        enum class Kind : std::uint8_t { Done, Exists, Cancelled, Failed, Lost };
        Kind kind = Kind::Done;
        std::string text;
    };

    /// One job with its recovery; the outcome goes to `end`. A coroutine of its own, so that the
    /// batch loop keeps no result object across its suspensions (g++ 12 destroyed such a
    /// result twice when the loop went on).
    asio::awaitable<void> run_one(
        Run* r, const ss::Batch* batch, const ss::Job* job, bool overwrite, JobEnd* end)
    {
        Run::Outcome<void> got;
        co_await r->attempt<void>(
            [&](SshManager& m) { return run_job(m, *batch, *job, overwrite); }, &got);
        const auto& done = *got;
        end->text.clear();
        if (done) {
            end->kind = JobEnd::Kind::Done;
            co_return;
        }
        const auto& e = done.error();
        if (std::holds_alternative<Error::DestinationExists>(e.value()))
            end->kind = JobEnd::Kind::Exists;
        else if (std::holds_alternative<Error::Cancelled>(e.value()))
            end->kind = JobEnd::Kind::Cancelled;
        else
            end->kind = tarvo_core::sftp::is_connection_lost(e) ? JobEnd::Kind::Lost
                                                                : JobEnd::Kind::Failed;
        if (end->kind == JobEnd::Kind::Failed || end->kind == JobEnd::Kind::Lost)
            end->text = e.text();
    }

    asio::awaitable<void> remove_one(SshManager* m, const SessionId* session,
        const ss::DisplayRow* row, std::optional<Error>* failed)
    {
        if (row->is_dir && !row->is_link) {
            auto done = co_await m->sftp_remove_dir(*session, *row->path);
            if (!done)
                failed->emplace(std::move(done.error()));
            co_return;
        }
        auto done = co_await m->sftp_remove_file(*session, *row->path);
        if (!done)
            failed->emplace(std::move(done.error()));
    }

    /// Removes each row (folders with everything in them) and stops at the first failure.
    asio::awaitable<tarvo_base::Result<void, Error>> remove_rows(
        SshManager& m, SessionId session, const std::vector<ss::DisplayRow>& rows)
    {
        std::optional<Error> failed;
        for (std::size_t i = 0; i < rows.size() && !failed; ++i)
            co_await remove_one(&m, &session, &rows[i], &failed);
        if (failed)
            co_return tarvo_base::fail(std::move(*failed));
        co_return tarvo_base::Result<void, Error> {};
    }

    struct BatchOutcome {
        std::optional<std::string> error;
        std::vector<ss::Job> conflicts;
    };

    void batch_done(VaultWindow& w, const ss::Batch& batch, BatchOutcome outcome)
    {
        if (outcome.error) {
            log()->debug("copy into {} failed: {}", batch.dest_dir, *outcome.error);
            w.set_error(std::move(outcome.error));
        }
        refresh_showing(w, batch.dest, batch.dest_dir);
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

    // ----- opening files -----

    /// Runs "xdg-open" with the path as its only argument and waits; none on success, else the
    /// failure text (possibly empty).
    std::optional<std::string> run_opener(const std::string& path)
    {
        std::array<int, 2> pipe_fds {};
        if (::pipe(pipe_fds.data()) != 0)
            return std::string(std::strerror(errno));
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            return std::string(std::strerror(errno));
        }
        if (child == 0) {
            ::dup2(pipe_fds[1], STDERR_FILENO);
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            const char* argv[] = { "xdg-open", path.c_str(), nullptr };
            ::execvp("xdg-open", const_cast<char* const*>(argv));
            const char* why = std::strerror(errno);
            [[maybe_unused]] auto n = ::write(STDERR_FILENO, why, std::strlen(why));
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        std::string err;
        std::array<char, 4096> buf {};
        for (;;) {
            const auto n = ::read(pipe_fds[0], buf.data(), buf.size());
            if (n > 0)
                err.append(buf.data(), static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        ::close(pipe_fds[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return std::nullopt;
        return std::string(tarvo_base::text::trim(err));
    }

    struct OpenJob {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        std::string path;
    };

    ui::Task<void> open_local_task(OpenJob* raw)
    {
        std::unique_ptr<OpenJob> job(raw);
        auto failed = co_await ui::background([j = job.get()]() { return run_opener(j->path); });
        if (!failed)
            co_return;
        job->window(*job->app, [&](VaultWindow& w) {
            status_error(w, failed->empty() ? "The file could not be opened." : *failed);
        });
    }

    void open_local(VaultWindow& w, std::string path)
    {
        ui::spawn_on(w.app().dispatcher(), open_local_task,
            new OpenJob { w.weak(), &w.app(), std::move(path) })
            .detach();
    }

    // ----- dialogs -----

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
    using Change = std::function<asio::awaitable<tarvo_base::Result<void, Error>>(SshManager&)>;

    void run_change(VaultWindow& w, Side side, Change remote,
        std::function<tarvo_base::Result<void, Error>()> here)
    {
        const auto& p = pane(w, side).s;
        auto where = ss::target_of(p);
        if (!where)
            return;
        const std::string dir = p.path;
        auto after = [where = *where, dir](
                         VaultWindow& later, const tarvo_base::Result<void, Error>& done) {
            if (!done && !std::holds_alternative<Error::Cancelled>(done.error().value()))
                later.set_error(done.error().text());
            refresh_showing(later, where, dir);
            later.redraw();
        };
        if (!where->session) {
            struct Job {
                VaultWindow::Ref window;
                ui::App* app;
                std::function<tarvo_base::Result<void, Error>()> here;
                std::function<void(VaultWindow&, const tarvo_base::Result<void, Error>&)> after;
            };
            auto task = [](Job* raw) -> ui::Task<void> {
                std::unique_ptr<Job> job(raw);
                auto done = co_await ui::background([j = job.get()]() { return j->here(); });
                job->window(*job->app, [&](VaultWindow& win) { job->after(win, done); });
            };
            ui::spawn_on(w.app().dispatcher(), task,
                new Job { w.weak(), &w.app(), std::move(here), std::move(after) })
                .detach();
            return;
        }
        run(w, { *where->session },
            [remote = std::move(remote), after](Run& r) -> asio::awaitable<Apply> {
                Run::Outcome<void> got;
                co_await r.attempt<void>(remote, &got);
                auto done
                    = std::make_shared<const tarvo_base::Result<void, Error>>(std::move(*got));
                co_return [after, done](VaultWindow& win) { after(win, *done); };
            });
    }

    std::optional<ss::DisplayRow> single_selected(VaultWindow& w, Side side)
    {
        const auto& p = pane(w, side).s;
        auto rows = ss::selected_rows(p);
        if (rows.size() != 1)
            return std::nullopt;
        return rows.front();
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
        run(w, { id }, [id, on, held, side](Run& r) -> asio::awaitable<Apply> {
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
                if (sudo
                    && (sudo->failure == SudoFailure::NeedsPassword
                        || sudo->failure == SudoFailure::WrongPassword)) {
                    const bool wrong = sudo->failure == SudoFailure::WrongPassword;
                    open_dialog(win, "Root mode",
                        wrong ? "That password was not accepted. Enter your sudo password again."
                              : "Enter your sudo password to browse as root.",
                        "Switch to root", "", true,
                        [side, on](VaultWindow& later, std::string typed) {
                            elevate(later, side, on, std::move(typed));
                        });
                    return;
                }
                if (sudo)
                    win.set_error(tarvo_core::ssh::error::sudo_text(*sudo));
                else if (error)
                    win.set_error(*error);
                for (auto s : { Side::Left, Side::Right })
                    if (pane(win, s).s.session == id) {
                        pane(win, s).s.root = (sudo || error) ? false : (on && elevated);
                        refresh(win, s);
                    }
                win.redraw();
            };
        });
    }

    // ----- keys -----

    std::optional<Side> focused_side(VaultWindow& w)
    {
        for (auto side : { Side::Left, Side::Right }) {
            auto& p = pane(w, side);
            if (w.window().is_focused(p.focus))
                return side;
        }
        return std::nullopt;
    }

    std::optional<std::pair<Side, int>> focused_input(VaultWindow& w)
    {
        for (auto side : { Side::Left, Side::Right }) {
            auto& p = pane(w, side);
            if (!p.inputs)
                continue;
            const std::array inputs { &p.inputs->filter, &p.inputs->path, &p.inputs->search };
            for (int i = 0; i < 3; ++i)
                if (w.window().is_focused(components::input_focus(w.app(), *inputs[i])))
                    return std::pair { side, i };
        }
        return std::nullopt;
    }

    void move_cursor(VaultWindow& w, Side side, long delta, bool extend)
    {
        auto& p = pane(w, side);
        if (auto row = ss::step(p.s, delta, extend))
            p.scroll->scroll_to_item(*row);
        w.redraw();
    }

    void submit_path(VaultWindow& w, Side side)
    {
        auto& p = pane(w, side);
        if (!p.s.editing_path || !p.inputs)
            return;
        p.s.editing_path = false;
        const auto typed = components::input_text(w.app(), p.inputs->path);
        std::optional<std::string> home;
        if (p.s.place.kind == Place::Kind::ThisComputer)
            if (auto h = local::local_home_dir())
                home = *h;
        w.window().focus(p.focus);
        list(w, side, ss::resolve_typed_path(typed, p.s.path, home), ListNav::Go);
    }

} // namespace

// ----- the recovery data of a session -----

std::optional<tarvo_core::ssh::SftpReconnect> redial(VaultWindow& w, const SessionId& session)
{
    if (tab_owns(w, session))
        return std::nullopt;
    auto& s = state(w);
    std::optional<HostId> host;
    for (const auto& p : s.panes)
        if (!host && p.s.place.kind == Place::Kind::Host && p.s.session == session)
            host = p.s.place.host;
    if (!host)
        for (const auto& [h, id] : s.host_sessions)
            if (id == session)
                host = h;
    if (!host)
        return std::nullopt;
    s.host_sessions.try_emplace(*host, session);
    const auto* record = find_host(w, *host);
    auto sink = w.sftp().sink();
    if (!record || !sink || !w.sftp().manager())
        return std::nullopt;
    return tarvo_core::ssh::SftpReconnect {
        tarvo_core::ssh::connect::connect_spec(*record, *w.vault_data()), sink
    };
}

bool dismiss(SftpState& s)
{
    if (s.dialog) {
        s.dialog.reset();
        return true;
    }
    bool any = false;
    for (auto& p : s.panes) {
        if (p.s.menu_at) {
            p.s.menu_at.reset();
            any = true;
        }
    }
    if (s.s3 && s.s3->s.menu) {
        s.s3->s.menu.reset();
        any = true;
    }
    if (any)
        return true;
    for (auto& p : s.panes)
        if (p.s.picker_open) {
            p.s.picker_open = false;
            any = true;
        }
    return any;
}

bool holds_session(const SftpState& s, const SessionId& session)
{
    for (const auto& p : s.panes)
        if (p.s.session == session)
            return true;
    for (const auto& [host, id] : s.host_sessions)
        if (id == session)
            return true;
    return false;
}

// ----- places -----

void release_if_unused(VaultWindow& w, const HostId& host, const SessionId& session)
{
    auto& s = state(w);
    for (const auto& p : s.panes)
        if (p.s.session == session)
            return;
    if (tab_owns(w, session))
        return;
    if (auto it = s.host_sessions.find(host); it != s.host_sessions.end() && it->second == session)
        s.host_sessions.erase(it);
    s.recovering.erase(session);
    if (auto manager = w.sftp().manager()) {
        // The disconnect waits for the connection's end, off the UI thread.
        struct Drop {
            std::shared_ptr<SshManager> manager;
            SessionId session;
        };
        auto drop = [](Drop* raw) -> asio::awaitable<void> {
            std::unique_ptr<Drop> d(raw);
            d->manager->disconnect(d->session);
            co_return;
        };
        manager->runtime().spawn(drop(new Drop { manager, session }));
    }
}

void set_place(VaultWindow& w, Side side, Place place)
{
    auto& s = state(w);
    auto& p = s.pane(side);
    if (place.kind != Place::Kind::Host) {
        close_pane(w, side);
        p.s.show(place);
        list(w, side, std::nullopt, ListNav::Go);
        w.redraw();
        return;
    }
    const auto* host = find_host(w, place.host);
    if (!host)
        return;
    if (host->serial) {
        status_error(
            w, fmt::format("“{}” is a serial connection, which has no {}.", host->name, "SFTP"));
        return;
    }
    std::optional<SessionId> session;
    for (const auto& tab : w.sftp().ssh_tabs())
        if (tab.host == place.host && tab.state != tarvo_state::activity::SshState::Failed) {
            session = tab.session;
            break;
        }
    auto manager = w.sftp().manager();
    if (!session)
        if (auto it = s.host_sessions.find(place.host); it != s.host_sessions.end())
            session = it->second;
    if (!session) {
        if (!manager || !w.vault_data())
            return;
        session = SessionId::new_v4();
        auto spec = tarvo_core::ssh::connect::connect_spec(*host, *w.vault_data());
        spec.tunnels.clear();
        manager->connect(*session, std::move(spec), w.sftp().sink());
        s.host_sessions[place.host] = *session;
    }
    bool root = false;
    for (const auto& other : s.panes)
        if (other.s.session == session && other.s.root)
            root = true;
    const auto old_session = p.s.session;
    const auto old_place = p.s.place;
    p.s.show(place);
    p.s.session = session;
    p.s.connecting = true;
    p.s.root = root;
    // The session the pane had goes when nothing else needs it.
    if (old_place.kind == Place::Kind::Host && old_session && old_session != session)
        release_if_unused(w, old_place.host, *old_session);
    w.redraw();
    if (manager)
        ui::spawn_on(w.app().dispatcher(), await_connection,
            new ConnectWait { w.weak(), &w.app(), manager, *session, side })
            .detach();
}

void open_text_dialog(VaultWindow& w, std::string title, std::string message, std::string ok,
    std::function<void(VaultWindow&, std::string)> submit)
{
    open_dialog(
        w, std::move(title), std::move(message), std::move(ok), "", false, std::move(submit));
    if (state(w).s3)
        state(w).s3->s.menu.reset();
}

void close_pane(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    const auto old_place = p.s.place;
    const auto old_session = p.s.session;
    p.s.show(Place::none());
    w.redraw();
    if (old_place.kind == Place::Kind::Host && old_session)
        release_if_unused(w, old_place.host, *old_session);
}

std::vector<Card> picker_cards(VaultWindow& w, const Pane& p)
{
    std::vector<Card> out;
    const auto query = p.inputs ? components::input_text(w.app(), p.inputs->search) : std::string();
    const auto needle = tarvo_base::text::needle(query);
    auto matches = [&](std::string_view a, std::string_view b) {
        return needle.empty() || tarvo_base::text::lower(a).find(needle) != std::string::npos
            || tarvo_base::text::lower(b).find(needle) != std::string::npos;
    };
    if (matches("This Mac", "this computer"))
        out.push_back(Card {
            Place::this_computer(), "This Mac", "Files on this computer", std::nullopt, {} });
    if (const auto* data = w.vault_data())
        for (const auto& h : data->hosts) {
            if (h.serial)
                continue;
            auto address = h.user.empty() ? h.addr : fmt::format("{}@{}", h.user, h.addr);
            if (matches(h.name, address))
                out.push_back(
                    Card { Place::of_host(h.id), h.name, std::move(address), h.os_hint, {} });
        }
    if (const auto* data = w.vault_data())
        for (const auto& d : data->databases)
            if (d.engine == tarvo_core::model::DbEngine::S3 && matches(d.name, "s3"))
                out.push_back(Card {
                    Place::none(), d.name, tarvo_state::s3::location(d, ""), std::nullopt, d.id });
    return out;
}

void pick_s3(VaultWindow& w, Side side, const tarvo_core::model::DatabaseId& database)
{
    pane(w, side).s.picker_open = false;
    auto& s = state(w);
    s.pane(Side::Right).s.picker_open = false;
    if (!s.s3 || s.s3->s.database != database) {
        close_pane(w, Side::Right);
        open_s3(w, database);
        return;
    }
    w.window().focus(s.pane(Side::Right).focus);
    w.redraw();
}

void pick(VaultWindow& w, Side side, Place place)
{
    auto& p = pane(w, side);
    p.s.picker_open = false;
    if (side == Side::Right && state(w).s3) {
        state(w).s3.reset();
        state(w).active = side;
        w.window().focus(p.focus);
        set_place(w, side, place);
        return;
    }
    state(w).active = side;
    w.window().focus(p.focus);
    if (p.s.place == place) {
        w.redraw();
        return;
    }
    set_place(w, side, place);
}

void open_picker(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    p.s.menu_at.reset();
    p.s.editing_path = false;
    p.s.picker_open = true;
    p.highlighted = 0;
    if (p.inputs) {
        components::set_input_text(w.app(), p.inputs->search, "");
        w.window().focus(components::input_focus(w.app(), p.inputs->search));
    }
    w.redraw();
}

// ----- listing -----

void list(VaultWindow& w, Side side, std::optional<std::string> path, ListNav nav)
{
    auto& s = state(w);
    auto& p = s.pane(side);
    auto start = ss::begin_listing(p.s, path);
    if (!start)
        return;
    w.redraw();
    if (p.s.place.kind == Place::Kind::ThisComputer) {
        ui::spawn_on(w.app().dispatcher(), list_local,
            new LocalList { w.weak(), &w.app(), side, std::move(*start), s.utc_offset, nav })
            .detach();
        return;
    }
    const SessionId session = *p.s.session;
    const auto offset = s.utc_offset;
    run(w, { session },
        [session, side, nav, offset, start = std::move(*start)](Run& r) -> asio::awaitable<Apply> {
            Run::Outcome<tarvo_core::sftp::Listing> got;
            co_await r.attempt<tarvo_core::sftp::Listing>(
                [&](SshManager& m) { return m.sftp_list_dir(session, start.target); }, &got);
            const auto& read = *got;
            Listed result = read
                ? Listed { ss::build_loaded(read->first, entries_of(read->second),
                    offset.value_or(local_utc_offset()), true, start.filter, start.show_hidden) }
                : Listed { read.error().text() };
            auto shared = std::make_shared<Listed>(std::move(result));
            co_return [side, nav, shared, gen = start.generation](
                          VaultWindow& win) { listed(win, side, gen, std::move(*shared), nav); };
        });
}

void refresh(VaultWindow& w, Side side)
{
    ss::drop_shown(w.sftp().transfers(), state(w).shown_done);
    list(w, side, std::nullopt, ListNav::Refresh);
}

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
    if (auto parent = ss::parent_dir(p.path); parent && p.usable())
        list(w, side, *parent, ListNav::Go);
}

void edit_path(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    state(w).active = side;
    if (!p.s.usable() || !p.inputs)
        return;
    p.s.editing_path = true;
    p.s.menu_at.reset();
    components::set_input_text(w.app(), p.inputs->path, p.s.path);
    // Typing replaces the folder shown; the arrows keep it for an edit.
    p.inputs->path.update(
        w.app(), [](TextInput& t, ui::Context<TextInput>& cx) { t.select_all(cx); });
    w.window().focus(components::input_focus(w.app(), p.inputs->path));
    w.redraw();
}

void close_filter(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    p.s.filter_open = false;
    if (p.inputs)
        components::set_input_text(w.app(), p.inputs->filter, "");
    p.s.filter.clear();
    p.s.narrow();
    w.window().focus(p.focus);
    w.redraw();
}

void toggle_hidden(VaultWindow& w, Side side)
{
    auto& p = pane(w, side);
    p.s.show_hidden = !p.s.show_hidden;
    p.s.narrow();
    w.redraw();
}

void open_row(VaultWindow& w, Side side, std::size_t row)
{
    auto& p = pane(w, side).s;
    if (row >= p.visible->size())
        return;
    const auto& r = (*p.visible)[row];
    const std::string path = *r.path;
    if (r.is_dir) {
        list(w, side, path, ListNav::Go);
        return;
    }
    if (p.place.kind == Place::Kind::ThisComputer) {
        open_local(w, path);
        return;
    }
    if (p.place.kind != Place::Kind::Host || p.connecting || !p.session)
        return;
    const SessionId session = *p.session;
    run(w, { session }, [session, path](Run& run_) -> asio::awaitable<Apply> {
        Run::Outcome<std::string> got;
        co_await run_.attempt<std::string>(
            [&](SshManager& m) { return m.sftp_download_to_temp(session, path); }, &got);
        const auto& copy = *got;
        if (copy)
            co_return [local_path = *copy](VaultWindow& win) { open_local(win, local_path); };
        if (std::holds_alternative<Error::Cancelled>(copy.error().value()))
            co_return Apply {};
        co_return [text = copy.error().text()](VaultWindow& win) { status_error(win, text); };
    });
}

// ----- copying -----

void send_selection(VaultWindow& w, Side side)
{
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
    if (sessions.empty()) {
        // This computer to this computer: the blocking pool of the core runtime all the same.
        if (!w.sftp().manager())
            return;
    }
    auto shared = std::make_shared<const ss::Batch>(std::move(batch));
    auto body = [shared, overwrite](Run& r) -> asio::awaitable<Apply> {
        BatchOutcome outcome;
        JobEnd end;
        for (const auto& job : shared->jobs) {
            co_await run_one(&r, shared.get(), &job, overwrite, &end);
            if (end.kind == JobEnd::Kind::Done)
                continue;
            if (end.kind == JobEnd::Kind::Exists) {
                outcome.conflicts.push_back(job);
                continue;
            }
            if (end.kind == JobEnd::Kind::Cancelled)
                break;
            if (!outcome.error)
                outcome.error = end.text;
            if (end.kind == JobEnd::Kind::Lost)
                break;
        }
        auto result = std::make_shared<BatchOutcome>(std::move(outcome));
        co_return
            [shared, result](VaultWindow& win) { batch_done(win, *shared, std::move(*result)); };
    };
    if (sessions.empty()) {
        run(w, {}, std::move(body));
        return;
    }
    run(w, std::move(sessions), std::move(body));
}

// ----- entry operations -----

void open_new_folder(VaultWindow& w, Side side)
{
    const auto& p = pane(w, side).s;
    if (!p.usable() || p.path.empty())
        return;
    open_dialog(w, "New folder", fmt::format("Create a folder in {}.", p.path), "Create", "", false,
        [side](VaultWindow& later, std::string typed) {
            auto name = ss::checked_name(typed);
            if (!name) {
                status_error(later, "A folder's name can't be empty or hold \"/\".");
                return;
            }
            const auto target = ss::join_path(pane(later, side).s.path, *name);
            run_change(
                later, side,
                [session = pane(later, side).s.session, target](
                    SshManager& m) { return m.sftp_make_dir(*session, target); },
                [target]() -> tarvo_base::Result<void, Error> {
                    auto guarded = local::guard_local_path(target, true);
                    if (!guarded)
                        return tarvo_base::fail(guarded.error());
                    std::error_code ec;
                    if (!std::filesystem::create_directory(*guarded, ec))
                        return tarvo_base::fail(Error::message(fmt::format(
                            "Failed to create {}: {}", *guarded, ec ? ec.message() : "it exists")));
                    return {};
                });
        });
}

void open_rename(VaultWindow& w, Side side)
{
    auto row = single_selected(w, side);
    if (!row || !pane(w, side).s.usable())
        return;
    const std::string from = *row->path;
    open_dialog(w, "Rename", fmt::format("A new name for \"{}\".", *row->name), "Rename",
        *row->name, false, [side, from](VaultWindow& later, std::string typed) {
            auto name = ss::checked_name(typed);
            if (!name) {
                status_error(later, "A name can't be empty or hold \"/\".");
                return;
            }
            const auto to = ss::join_path(pane(later, side).s.path, *name);
            if (to == from)
                return;
            const auto session = pane(later, side).s.session;
            run_change(
                later, side,
                [session, from, to](SshManager& m) { return m.sftp_rename(*session, from, to); },
                [from, to]() { return local::local_rename(from, to); });
        });
}

void open_permissions(VaultWindow& w, Side side)
{
    auto row = single_selected(w, side);
    const auto& p = pane(w, side).s;
    if (!row || !p.usable() || p.place.kind != Place::Kind::Host)
        return;
    const std::string path = *row->path;
    const auto current = row->mode ? fmt::format("{:o}", *row->mode & 07777) : std::string("644");
    open_dialog(w, "Permissions", fmt::format("Octal permissions of \"{}\".", *row->name), "Apply",
        current, false, [side, path](VaultWindow& later, std::string typed) {
            auto mode = ss::parse_octal_mode(typed);
            if (!mode) {
                status_error(later, "Permissions are up to four octal digits, such as 755.");
                return;
            }
            const auto session = pane(later, side).s.session;
            run_change(
                later, side,
                [session, path, m = *mode](
                    SshManager& mgr) { return mgr.sftp_set_permissions(*session, path, m); },
                []() -> tarvo_base::Result<void, Error> { return {}; });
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
    auto message = rows.size() == 1
        ? fmt::format("\"{}\" is removed from {}{}. This cannot be undone.", *rows.front().name,
            remote ? "the server" : "this computer",
            rows.front().is_dir ? " with everything in it" : "")
        : fmt::format("{} items are removed from {}. This cannot be undone.", rows.size(),
            remote ? "the server" : "this computer");
    w.sftp().confirm(std::move(title), std::move(message), "Delete",
        [side, rows = std::move(rows)](VaultWindow& later) {
            const auto session = pane(later, side).s.session;
            run_change(
                later, side,
                [session, rows](SshManager& m) { return remove_rows(m, *session, rows); },
                [rows]() -> tarvo_base::Result<void, Error> {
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
    if (auto manager = w.sftp().manager())
        manager->cancel_transfer(id);
}

// ----- the page -----

ui::AnyElement render(VaultWindow& w)
{
    auto& s = state(w);
    ensure_inputs(w);
    if (!s.first_draw_done) {
        s.first_draw_done = true;
        for (auto side : { Side::Left, Side::Right })
            if (pane(w, side).s.place.kind == Place::Kind::ThisComputer)
                list(w, side, std::nullopt, ListNav::Go);
    }
    // The filter follows every keystroke of its box.
    for (auto side : { Side::Left, Side::Right }) {
        auto& p = pane(w, side);
        if (!p.s.filter_open)
            continue;
        auto text = components::input_text(w.app(), p.inputs->filter);
        if (text != p.s.filter) {
            p.s.filter = std::move(text);
            p.s.narrow();
            p.scroll->scroll_to_item(0);
        }
    }
    if (s.s3 && s.s3->s.filter_open && pane(w, Side::Right).inputs) {
        auto text = components::input_text(w.app(), pane(w, Side::Right).inputs->filter);
        if (text != s.s3->s.filter) {
            s.s3->s.filter = std::move(text);
            s.s3->scroll->scroll_to_item(0);
        }
    }
    auto& transfers = w.sftp().transfers();
    ss::prune_transfers(transfers, s.shown_done);
    return render_page(w, s, transfers);
}

bool key(VaultWindow& w, const ui::Keystroke& k)
{
    auto& s = state(w);
    const auto& m = k.modifiers;
    const bool plain = !m.control && !m.alt && !m.platform;
    if (s.dialog) {
        if (k.key == "enter" && plain) {
            auto dialog = std::move(*s.dialog);
            s.dialog.reset();
            auto text = components::input_text(w.app(), dialog.input);
            w.window().focus(pane(w, s.active).focus);
            w.redraw();
            if (dialog.submit)
                dialog.submit(w, std::move(text));
            return true;
        }
        if (k.key == "escape") {
            s.dialog.reset();
            w.window().focus(pane(w, s.active).focus);
            w.redraw();
            return true;
        }
        return false;
    }
    const bool s3_room = s.s3 && !pane(w, Side::Right).s.picker_open;
    if (auto input = focused_input(w); input && input->first == Side::Right && s3_room) {
        if (input->second < 2)
            return s3_key(w, k, input->second);
    } else if (!input && s3_room && focused_side(w) == Side::Right) {
        return s3_key(w, k, std::nullopt);
    }
    if (auto input = focused_input(w)) {
        const auto [side, which] = *input;
        auto& p = pane(w, side);
        if (which == 0) { // the filter
            if (k.key == "escape") {
                close_filter(w, side);
                return true;
            }
            if ((k.key == "up" || k.key == "down") && plain) {
                move_cursor(w, side, k.key == "up" ? -1 : 1, false);
                return true;
            }
            if (k.key == "enter" && plain) {
                if (auto row = p.s.selection.single())
                    open_row(w, side, *row);
                return true;
            }
            return false;
        }
        if (which == 1) { // the typed path
            if (k.key == "enter" && plain) {
                submit_path(w, side);
                return true;
            }
            if (k.key == "escape") {
                p.s.editing_path = false;
                w.window().focus(p.focus);
                w.redraw();
                return true;
            }
            return false;
        }
        // the picker's search
        const auto cards = picker_cards(w, p);
        if ((k.key == "up" || k.key == "down") && plain) {
            if (!cards.empty())
                p.highlighted = k.key == "up" ? (p.highlighted == 0 ? 0 : p.highlighted - 1)
                                              : std::min(p.highlighted + 1, cards.size() - 1);
            w.redraw();
            return true;
        }
        if (k.key == "enter" && plain) {
            if (p.highlighted < cards.size()) {
                if (cards[p.highlighted].s3)
                    pick_s3(w, side, *cards[p.highlighted].s3);
                else
                    pick(w, side, cards[p.highlighted].place);
            }
            return true;
        }
        if (k.key == "escape" && p.s.picker_open) {
            p.s.picker_open = false;
            w.window().focus(p.focus);
            w.redraw();
            return true;
        }
        return false;
    }
    // Shift+period arrives as ">" on most layouts.
    if (m.control && m.shift && (k.key == ">" || k.key == ".")) {
        toggle_hidden(w, focused_side(w).value_or(s.active));
        return true;
    }
    auto side = focused_side(w);
    if (!side)
        return false;
    auto& p = pane(w, *side);
    if (k.key == "escape" && p.s.filter_open && !p.s.menu_at) {
        close_filter(w, *side);
        return true;
    }
    if ((k.key == "up" || k.key == "down") && !m.control && !m.alt) {
        move_cursor(w, *side, k.key == "up" ? -1 : 1, m.shift);
        return true;
    }
    if ((k.key == "pageup" || k.key == "pagedown") && !m.control && !m.alt) {
        move_cursor(w, *side, k.key == "pageup" ? -20 : 20, m.shift);
        return true;
    }
    if ((k.key == "home" || k.key == "end") && plain) {
        move_cursor(w, *side, k.key == "home" ? -1000000000L : 1000000000L, m.shift);
        return true;
    }
    if (k.key == "enter" && plain) {
        if (auto row = p.s.selection.single())
            open_row(w, *side, *row);
        return true;
    }
    if (k.key == "backspace" && plain) {
        go_up(w, *side);
        return true;
    }
    if ((k.key == "delete" && plain) || (k.key == "backspace" && m.control)) {
        ask_delete(w, *side);
        return true;
    }
    if (k.key == "f2" && plain) {
        open_rename(w, *side);
        return true;
    }
    if (k.key == "f5" && plain) {
        send_selection(w, *side);
        return true;
    }
    return false;
}

bool shortcut(VaultWindow& w, std::string_view id)
{
    auto& s = state(w);
    Side side = focused_side(w).value_or(s.active);
    if (auto input = focused_input(w))
        side = input->first;
    auto& p = pane(w, side);
    if (side == Side::Right && s.s3 && !p.s.picker_open) {
        if (id == "sftp-path")
            s3_edit_path(w);
        else if (id == "sftp-filter")
            s3_set_filter_open(w, true);
        else if (id == "sftp-refresh")
            s3_list(w, s.s3->s.path);
        else if (id == "sftp-up")
            s3_open_entry(w, std::nullopt);
        else if (id == "sftp-open")
            s3_open_selected(w);
        else if (id == "sftp-delete" && !focused_input(w))
            s3_ask_delete(w);
        else
            return false;
        w.redraw();
        return true;
    }
    if (id == "sftp-path") {
        edit_path(w, side);
        return true;
    }
    if (id == "sftp-filter") {
        if (!p.inputs)
            return true;
        // Opened again, the box selects its text: typing starts a new filter.
        if (p.s.filter_open)
            p.inputs->filter.update(
                w.app(), [](TextInput& t, ui::Context<TextInput>& cx) { t.select_all(cx); });
        p.s.filter_open = true;
        w.window().focus(components::input_focus(w.app(), p.inputs->filter));
        w.redraw();
        return true;
    }
    if (id == "sftp-hidden") {
        toggle_hidden(w, side);
        return true;
    }
    if (id == "sftp-select-all") {
        if (focused_input(w))
            return false;
        ss::select_all(p.s);
        w.redraw();
        return true;
    }
    if (id == "sftp-refresh") {
        refresh(w, side);
        return true;
    }
    if (id == "sftp-back") {
        go_back(w, side);
        return true;
    }
    if (id == "sftp-forward") {
        go_forward(w, side);
        return true;
    }
    if (id == "sftp-up") {
        go_up(w, side);
        return true;
    }
    if (id == "sftp-open") {
        if (auto row = p.s.selection.single())
            open_row(w, side, *row);
        return true;
    }
    if (id == "sftp-delete") {
        if (focused_input(w))
            return false;
        ask_delete(w, side);
        return true;
    }
    return false;
}

} // namespace tarvo_ui::view::vault::sftp
