/*
 * Drives the file panes' longer work on the manager's runtime: waiting for a session to connect,
 * copying batches and changing entries. A batch goes through its jobs in order, each run under
 * Recovery, and run_job picks the route from which ends have a session: relay, download, upload or
 * local copy. Each result is sorted into a kind that decides whether the batch goes on, while
 * conflicts and the first error gather in the caller's outcome. Work that is spawned owns its
 * state on the heap, and the awaited functions take pointers that must stay valid until they
 * finish.
 */
#include "tarvo-core/sftp/files_service.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/sftp/file_transfer.hpp"
#include "tarvo-core/sftp/folder_transfer.hpp"
#include "tarvo-core/sftp/local.hpp"
#include "tarvo-core/sftp/path.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace tarvo_core::sftp::files {

using sftp::TransferKind;
using tarvo_base::fail;

// ----- a host pane's session -----

void start_session(SshManager& manager, SessionId session, ssh::ConnectSpec spec,
    std::shared_ptr<ssh::EventSink> sink)
{
    manager.connect(session, std::move(spec), std::move(sink));
}

asio::awaitable<WaitEnd> wait_connected(
    SshManager* manager, SessionId session, ConnectWait wait, const std::atomic<bool>* abandoned)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    std::chrono::milliseconds counted { 0 };
    for (;;) {
        // The order matters: an abandoned wait ends even if the session is up, and a session that
        // connected during the last poll counts as connected and not as timed out.
        if (abandoned && abandoned->load())
            co_return WaitEnd::Abandoned;
        if (manager->is_connected(session))
            co_return WaitEnd::Connected;
        if (counted >= wait.limit)
            co_return WaitEnd::TimedOut;
        // A question the user is answering holds the clock.
        const bool asking = manager->prompt_open(session);
        timer.expires_after(wait.poll);
        co_await timer.async_wait(asio::use_awaitable);
        // A poll counts only if no question was open at its start or its end. With a poll of 250
        // ms and a limit of 1 s, four such polls end the wait, however long the questions between
        // them took.
        if (!asking && !manager->prompt_open(session))
            counted += wait.poll;
    }
}

void watch_connected(const std::shared_ptr<SshManager>& manager, SessionId session,
    ConnectWait wait, std::shared_ptr<const std::atomic<bool>> abandoned,
    std::function<void(WaitEnd)> done)
{
    struct Watch {
        std::shared_ptr<SshManager> manager;
        SessionId session;
        ConnectWait wait;
        std::shared_ptr<const std::atomic<bool>> abandoned;
        std::function<void(WaitEnd)> done;
    };
    // The lambda captures nothing because a coroutine's captures live in the lambda object, which
    // is gone when this function returns. The state comes as a parameter instead, and the
    // unique_ptr frees it when the coroutine ends.
    auto body = [](Watch* raw) -> asio::awaitable<void> {
        std::unique_ptr<Watch> w(raw);
        const auto end
            = co_await wait_connected(w->manager.get(), w->session, w->wait, w->abandoned.get());
        if (w->done)
            w->done(end);
    };
    // The Watch shares ownership of the manager and of the abandoned flag, so both outlive the
    // wait even if the caller lets go of them. The done callback runs on the runtime, not in the
    // caller.
    manager->runtime().spawn(
        body(new Watch { manager, session, wait, std::move(abandoned), std::move(done) }));
}

void release_session(const std::shared_ptr<SshManager>& manager, SessionId session)
{
    if (!manager)
        return;
    // The disconnect waits for the connection's end, off the caller's thread.
    struct Drop {
        std::shared_ptr<SshManager> manager;
        SessionId session;
    };
    auto drop = [](Drop* raw) -> asio::awaitable<void> {
        std::unique_ptr<Drop> d(raw);
        d->manager->disconnect(d->session);
        co_return;
    };
    // The shared pointer in Drop keeps the manager alive until the disconnect has returned, even
    // if the caller drops its own at once.
    manager->runtime().spawn(drop(new Drop { manager, session }));
}

void start_work(const std::shared_ptr<SshManager>& manager, std::vector<Redial> targets,
    std::function<void()> notice, Work work)
{
    struct Step {
        Recovery recovery;
        Work work;
    };
    auto body = [](Step* raw) -> asio::awaitable<void> {
        std::unique_ptr<Step> step(raw);
        // The work runs from its place in Step and gets the recovery by reference; both stay alive
        // until the awaited work has finished, so what the work captured may be used across its
        // suspensions.
        co_await step->work(step->recovery);
    };
    auto step = std::make_unique<Step>();
    step->recovery.manager = manager;
    step->recovery.targets = std::move(targets);
    step->recovery.notice = std::move(notice);
    step->work = std::move(work);
    // From the release on, the coroutine owns the Step.
    manager->runtime().spawn(body(step.release()));
}

// ----- copy batches -----

namespace {

    /// A private 0700 folder of this computer for a relay; removed by the caller.
    /// The download into the staging folder, then the upload from it; the first failure goes
    /// to `failed`. (No conditional co_await and no returned local: g++ 12 mishandles both.)
    asio::awaitable<void> relay_steps(SshManager* m, const CopyBatch* batch, const CopyJob* job,
        bool is_dir, bool overwrite, const std::string* folder, std::optional<Error>* failed)
    {
        const auto& from = *batch->source.session;
        const auto& to = *batch->dest.session;
        // The name passed the check in `relay`: it stays inside the folder.
        const std::string copy = local::path_for_entry(*folder, job->name).value_or(*folder);
        if (is_dir) {
            // The first leg overwrites freely, since the staging folder is new and private; the
            // caller's overwrite applies to the upload alone. The folder download is given the
            // parent and the upload the path with the name: for "docs" these are the staging
            // folder and "docs" inside it.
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
            to, copy, join_path(batch->dest_dir, job->name), overwrite);
        if (!up)
            failed->emplace(std::move(up.error()));
    }

    asio::awaitable<VoidResult> relay(
        SshManager& m, const CopyBatch& batch, const CopyJob& job, bool is_dir, bool overwrite)
    {
        const auto& from = *batch.source.session;
        const auto& to = *batch.dest.session;
        // A name this computer cannot hold is refused before anything moves: no transfer.
        if (!local::path_for_entry("/", job.name))
            co_return fail(Error::message(
                fmt::format("{} can't be copied through this computer: its name isn't a valid "
                            "file name here.",
                    local::quote_path(job.name))));
        // Compared only when both ends are the same session, since equal paths on two different
        // hosts are different entries.
        if (from == to && lands_in_itself(job.path, batch.dest_dir, job.name))
            co_return fail(
                Error::message(fmt::format("\"{}\" is already in that folder.", job.name)));
        if (!overwrite) {
            // No channel to the destination ends the relay before anything is downloaded.
            auto channel = co_await m.get_sftp_session(to);
            if (!channel)
                co_return fail(std::move(channel.error()));
            // Any entry of that name counts as existing, a folder too. A failed stamp is taken as
            // absence, and the upload, which is also told not to overwrite, meets whatever is
            // really there.
            auto existing = co_await m.sftp_file_stamp(to, join_path(batch.dest_dir, job.name));
            if (existing)
                co_return fail(
                    Error { Error::DestinationExists { join_path(batch.dest_dir, job.name) } });
        }
        auto staging = staging_dir("relay");
        if (!staging)
            co_return fail(staging.error());
        const std::string folder = *staging;
        std::optional<Error> failed;
        co_await relay_steps(&m, &batch, &job, is_dir, overwrite, &folder, &failed);
        std::error_code ec;
        // The staging folder is removed before the outcome is looked at, so it goes after a
        // failure too. An error in removing it does not change the copy's result.
        std::filesystem::remove_all(folder, ec);
        if (failed)
            co_return fail(std::move(*failed));
        co_return VoidResult {};
    }

    /// The refusal of a download before anything moves, as a failed row of the batch; none
    /// when the download may go (a destination that exists is left to the replace question).
    std::optional<Error> refused_download(SshManager& m, const CopyBatch& batch, const CopyJob& job,
        const std::optional<std::string>& local, bool is_dir, bool overwrite)
    {
        VoidResult checked;
        if (!local)
            checked = fail(Error::message(local::refused_entry_text(job.name)));
        else if (!is_dir)
            checked = check_download_file(job.path, *local, overwrite);
        else if (auto dir = check_download_dir(job.path, batch.dest_dir, overwrite); !dir)
            checked = fail(std::move(dir.error()));
        // An existing destination is not refused here, so the download itself is still called and
        // can report the conflict that run_batch collects.
        if (checked || std::holds_alternative<Error::DestinationExists>(checked.error().value()))
            return std::nullopt;
        return m.sftp_refused_transfer(
            *batch.source.session, job.name, TransferKind::Download, checked.error().text());
    }

    asio::awaitable<VoidResult> run_job(
        SshManager& m, const CopyBatch& batch, const CopyJob& job, bool overwrite)
    {
        bool is_dir = false;
        if (job.is_dir) {
            is_dir = *job.is_dir;
        } else {
            std::error_code ec;
            // An error in the lookup leaves the answer false, and the job goes on as a file.
            is_dir = std::filesystem::is_directory(job.path, ec);
        }
        // This case has to come first: the branches below look at one end only and would take a
        // copy between two hosts for a plain download or upload.
        if (batch.source.session && batch.dest.session)
            co_return co_await relay(m, batch, job, is_dir, overwrite);
        if (batch.source.session) {
            // The listed name becomes a local path here and nowhere else.
            const auto local = local::path_for_entry(batch.dest_dir, job.name);
            // A name with no local path is always refused here, with an error that is not
            // DestinationExists, so local holds a value wherever it is dereferenced below.
            if (auto refused = refused_download(m, batch, job, local, is_dir, overwrite))
                co_return fail(std::move(*refused));
            if (is_dir)
                co_return co_await m.sftp_download_dir(
                    *batch.source.session, job.path, batch.dest_dir, overwrite);
            co_return co_await m.sftp_download_file(
                *batch.source.session, job.path, *local, overwrite);
        }
        const auto target = join_path(batch.dest_dir, job.name);
        if (batch.dest.session) {
            // A folder upload is given the destination folder, a file upload the full path with
            // the name.
            if (is_dir)
                co_return co_await m.sftp_upload_dir(
                    *batch.dest.session, job.path, batch.dest_dir, overwrite);
            co_return co_await m.sftp_upload_file(*batch.dest.session, job.path, target, overwrite);
        }
        // The copy runs off this coroutine, and the lambda refers to the job and the batch by
        // reference. That holds because the coroutine stays suspended here until the copy has
        // returned.
        co_return co_await runtime::run_blocking(
            [&]() { return local::copy_into(job.path, batch.dest_dir, job.name, overwrite); });
    }

    /// How one job of a batch ended.
    struct JobEnd {
        enum class Kind : std::uint8_t { Done, Exists, Cancelled, Failed, Lost };
        Kind kind = Kind::Done;
        // Filled for Failed and Lost only; the other kinds have no error to show.
        std::string text;
    };

    /// One job with its recovery; the outcome goes to `end`. A coroutine of its own, so that the
    /// batch loop keeps no result object across its suspensions (g++ 12 destroyed such a
    /// result twice when the loop went on).
    asio::awaitable<void> run_one(
        Recovery* r, const CopyBatch* batch, const CopyJob* job, bool overwrite, JobEnd* end)
    {
        Recovery::Outcome<void> got;
        co_await r->attempt<void>(
            [&](SshManager& m) { return run_job(m, *batch, *job, overwrite); }, &got);
        const auto& done = *got;
        // The batch hands the same JobEnd to each job, so the text of an earlier failure is
        // cleared first.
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
            end->kind = is_connection_lost(e) ? JobEnd::Kind::Lost : JobEnd::Kind::Failed;
        if (end->kind == JobEnd::Kind::Failed || end->kind == JobEnd::Kind::Lost)
            end->text = e.text();
    }

} // namespace

asio::awaitable<void> run_batch(
    Recovery* recovery, const CopyBatch* batch, bool overwrite, BatchOutcome* out)
{
    // One job after another, in list order: a batch has at most one transfer running.
    JobEnd end;
    // If three jobs end as Exists, Failed and Done, the first goes to the conflicts, the second's
    // text becomes the error and the third is copied. Had the second ended as Lost, the third
    // would not be tried.
    for (const auto& job : batch->jobs) {
        co_await run_one(recovery, batch, &job, overwrite, &end);
        if (end.kind == JobEnd::Kind::Done)
            continue;
        if (end.kind == JobEnd::Kind::Exists) {
            out->conflicts.push_back(job);
            continue;
        }
        // A cancel ends the whole batch, not just the running job, and adds no error; conflicts
        // and an error found earlier stay in the outcome.
        if (end.kind == JobEnd::Kind::Cancelled)
            break;
        // The first failure is the one reported; later ones do not replace it.
        if (!out->error)
            out->error = end.text;
        if (end.kind == JobEnd::Kind::Lost)
            break;
    }
}

// ----- entry operations -----

namespace {

    asio::awaitable<void> remove_one(
        SshManager* m, const SessionId* session, const Removal* entry, std::optional<Error>* failed)
    {
        if (entry->tree) {
            auto done = co_await m->sftp_remove_dir(*session, entry->path);
            if (!done)
                failed->emplace(std::move(done.error()));
            co_return;
        }
        auto done = co_await m->sftp_remove_file(*session, entry->path);
        if (!done)
            failed->emplace(std::move(done.error()));
    }

    asio::awaitable<void> chmod_one(SshManager* m, const SessionId* session,
        const std::string* path, std::uint32_t mode, std::optional<Error>* failed)
    {
        auto done = co_await m->sftp_set_permissions(*session, *path, mode);
        if (!done)
            failed->emplace(std::move(done.error()));
    }

} // namespace

asio::awaitable<VoidResult> remove_entries(
    SshManager* manager, SessionId session, const std::vector<Removal>* entries)
{
    std::optional<Error> failed;
    // Stops at the first failure without undoing anything: if the second of three entries fails,
    // the first stays removed and the third is not touched.
    for (std::size_t i = 0; i < entries->size() && !failed; ++i)
        co_await remove_one(manager, &session, &(*entries)[i], &failed);
    if (failed)
        co_return fail(std::move(*failed));
    co_return VoidResult {};
}

asio::awaitable<VoidResult> set_permissions(SshManager* manager, SessionId session,
    const std::vector<std::string>* paths, std::uint32_t mode)
{
    std::optional<Error> failed;
    // As with removal, the paths before a failing one keep their new mode and those after it keep
    // the old.
    for (std::size_t i = 0; i < paths->size() && !failed; ++i)
        co_await chmod_one(manager, &session, &(*paths)[i], mode, &failed);
    if (failed)
        co_return fail(std::move(*failed));
    co_return VoidResult {};
}

// Blocks the calling thread until xdg-open has ended. None means success; otherwise the text is
// what the child wrote to its error output, and it is empty when the child failed without a word.
std::optional<std::string> open_with_desktop(const std::string& path)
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
        // The path is passed as one argument with no shell between, so spaces and quotes in it
        // need no escaping.
        const char* argv[] = { "xdg-open", path.c_str(), nullptr };
        ::execvp("xdg-open", const_cast<char* const*>(argv));
        // Reached only when execvp fails. The reason goes into the pipe, where the parent reads it
        // like any message of xdg-open, and the exit code 127 marks the failure.
        const char* why = std::strerror(errno);
        [[maybe_unused]] auto n = ::write(STDERR_FILENO, why, std::strlen(why));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::string err;
    std::array<char, 4096> buf {};
    // Reads until end of file, which comes only once all write ends are closed; that is why the
    // parent closes its own before the loop. A read interrupted by a signal is tried again.
    // Draining the pipe before waitpid keeps a child with much to say from blocking on a full
    // pipe.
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
    // A child ended by a signal has no exit code and counts as a failure too.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return std::nullopt;
    return std::string(tarvo_base::text::trim(err));
}

} // namespace tarvo_core::sftp::files
