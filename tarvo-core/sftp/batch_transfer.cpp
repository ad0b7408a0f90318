/*
 * Uploads a batch of local files over one SFTP session, several at a time, under a single Transfer
 * that shows their joint progress. A coordinating coroutine starts a job per file, and each job
 * posts one end message to a shared mailbox; the coordinator waits there, stores the result and
 * fills the free slot. A shared cancel flag stops new starts and makes running jobs clean up. The
 * coordinator returns only after each started job has reported, because the jobs point into its
 * locals.
 */
#include "tarvo-core/sftp/batch_transfer.hpp"

#include "tarvo-core/sftp/detail/copy.hpp"
#include "tarvo-core/sftp/local.hpp"
#include "tarvo-core/sftp/local_io.hpp"
#include "tarvo-core/sftp/pending.hpp"
#include "tarvo-core/sftp/recovery.hpp"
#include "tarvo-core/sftp/remote_file.hpp"

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <sys/stat.h>

namespace tarvo_core::sftp {

using protocol::open_flag::CREAT;
using protocol::open_flag::TRUNC;
using protocol::open_flag::WRITE;

namespace {

    using Kind = FileResult::Kind;

    /// One file's end, posted by its job to the batch.
    struct Ended {
        // Jobs may end in a different order from the one they started in; the index puts the
        // result in its file's place.
        std::size_t index = 0;
        FileResult result;
    };

    /// What every job of one batch shares; owned by the batch's coroutine, which outlives its
    /// jobs (it waits for each one's end).
    struct Batch {
        SftpSession* session = nullptr;
        const std::vector<BatchFile>* files = nullptr;
        bool overwrite = false;
        std::shared_ptr<std::atomic<bool>> cancel;
        // Bytes the remote side has accepted, summed over the files, including those of files that
        // fail later.
        std::atomic<std::uint64_t> moved { 0 };
        Mailbox<Ended> ended;
    };

    struct Job {
        Batch* batch;
        std::size_t index;
    };

    FileResult failed(std::string text)
    {
        return { Kind::Failed, std::move(text) };
    }

    /// A failure of the session's request: Lost when the channel went away or stopped
    /// answering.
    FileResult failed_by(const SftpError& error, std::string text)
    {
        // Callers get Lost for a broken connection, as opposed to a refusal that concerns just
        // this file.
        const bool lost
            = error.kind() == SftpError::Kind::Closed || error.kind() == SftpError::Kind::Timeout;
        return { lost ? Kind::Lost : Kind::Failed, std::move(text) };
    }

    /// The end of a cancelled file: closed, and its staging file removed (a server that
    /// stopped answering is waited for no longer than CLEANUP_LIMIT).
    asio::awaitable<void> drop_cancelled(
        Batch* b, RemoteFile* file, const std::string* written, bool staged, FileResult* out)
    {
        // The handle is given up without waiting for an answer, so a silent server cannot hold up
        // the cancel here.
        file->close_detached();
        // Without staging, `written` is the target itself, which must not be removed.
        if (staged) {
            auto removing = b->session->remove_cleanup(*written);
            auto removed = co_await removing->wait();
            (void)removed;
        }
        *out = FileResult { Kind::Cancelled, {} };
    }

    /// The copy loop of one file, whose first bytes are already in `buffer`; its end goes to
    /// `out`. (Results go through pointers: g++ 12 mishandled returned locals of coroutines.)
    asio::awaitable<void> send_bytes(Batch* b, LocalFile* source, RemoteFile* file,
        std::vector<char>* buffer, const std::string* written, bool staged, FileResult* out)
    {
        // A success writes nothing to `out`: the result keeps its default kind, which upload_one
        // then compares with Done.
        for (;;) {
            if (b->cancel->load()) {
                co_await drop_cancelled(b, file, written, staged, out);
                co_return;
            }
            auto got = co_await source->read(*buffer);
            if (!got) {
                co_await file->close_quietly();
                *out = failed(fmt::format("read {}: {}", *written, got.error()));
                co_return;
            }
            if (*got == 0)
                break;
            auto sent = co_await file->write(std::span<const char>(buffer->data(), *got));
            // Going round again reaches the cancel test at the top, so the clean-up stands in one
            // place and the cut wait is not reported as a write error.
            if (!sent && b->cancel->load())
                continue; // the cancel cut the wait
            if (!sent) {
                co_await file->close_quietly();
                *out = failed_by(
                    sent.error(), fmt::format("write {}: {}", *written, sent.error().text()));
                co_return;
            }
            b->moved.fetch_add(*got);
        }
        // The close is awaited and checked because a server may report a failed write only then;
        // the file is not put in place unless it succeeds.
        auto closed = co_await file->close();
        if (!closed && b->cancel->load())
            co_await drop_cancelled(b, file, written, staged, out);
        else if (!closed)
            *out = failed_by(closed.error(),
                fmt::format("Failed to close remote file {}: {}", *written, closed.error().text()));
    }

    // Takes one file through its steps: check the path, open the source, plan the staging, copy,
    // put in place. The first step that fails fills `out` and ends the job.
    asio::awaitable<void> upload_one(Batch* b, const BatchFile* f, FileResult* out)
    {
        auto guarded = local::guard_local_path(f->local, false);
        if (!guarded) {
            *out = failed(guarded.error().text());
            co_return;
        }
        std::vector<char> buffer(COPY_BUFFER_SIZE);
        // The source is opened before the server is asked for anything, so an unreadable local
        // file leaves no trace on the remote side.
        auto source = co_await LocalFile::open_and_fill(f->local, buffer);
        if (!source) {
            *out = failed(fmt::format("Failed to read local file: {}", source.error()));
            co_return;
        }
        // Every file goes to its staging name first; a target that exists is left alone
        // unless the batch overwrites.
        const Staging staging = co_await plan_staging(*b->session, f->remote, b->overwrite);
        if (staging.target_existed && !b->overwrite) {
            *out = FileResult { Kind::Exists, {} };
            co_return;
        }
        // Without a staging path the bytes go straight to the target name.
        const std::string written = staging.path.value_or(f->remote);
        auto opened = co_await RemoteFile::open(*b->session, written, WRITE | CREAT | TRUNC);
        // An open whose answer was cut off may still have created the file. This is undone just
        // for a staging name, since otherwise the name is the target's own.
        if (!opened && staging.path)
            detail::undo_cut_open(*b->session, opened.error(), written);
        if (!opened) {
            *out = failed_by(opened.error(),
                fmt::format("Failed to open remote file {}: {}", written, opened.error().text()));
            co_return;
        }
        co_await send_bytes(
            b, &*source, opened->get(), &buffer, &written, staging.path.has_value(), out);
        // A copy that failed or was cancelled must not replace the target, so the rename is
        // skipped.
        if (out->kind != Kind::Done)
            co_return;
        auto put = co_await put_staged(*b->session, staging, f->remote);
        if (put)
            co_return;
        // A rename lost on the way may have happened: going again overwrites this batch's own
        // file.
        const bool lost = is_connection_lost(put.error());
        *out = FileResult { lost ? Kind::Lost : Kind::Failed, put.error().text(),
            lost && !staging.target_existed };
    }

    asio::awaitable<void> run_job(Job* raw)
    {
        // Takes over the Job allocated by upload_files and frees it however the coroutine ends.
        std::unique_ptr<Job> job(raw);
        auto* b = job->batch;
        const auto index = job->index;
        Ended end { index, {} };
        co_await upload_one(b, &(*b->files)[index], &end.result);
        // A step whose wait the cancel cut failed because of it.
        if (b->cancel->load() && end.result.kind != Kind::Done && end.result.kind != Kind::Exists)
            end.result = FileResult { Kind::Cancelled, {} };
        b->ended.push(std::move(end));
    }

    // A file that cannot be examined counts as 0 bytes, so the total may come out too small; the
    // error itself shows up when its job opens the file.
    std::uint64_t local_size(const std::string& path)
    {
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }

} // namespace

// `out` ends up with one result per file, in the order of `files`. The pointers must stay valid
// until the coroutine finishes.
asio::awaitable<void> upload_files(TransferContext* context, const std::vector<BatchFile>* files,
    bool overwrite, const std::string* name, std::vector<FileResult>* out)
{
    auto& results = *out;
    results.assign(files->size(), FileResult {});
    // Without a sink no Transfer is begun; each file is marked Lost.
    if (!context->sink) {
        for (auto& r : results)
            r = FileResult { Kind::Lost, ssh::error::Error::not_connected().text() };
        co_return;
    }
    std::uint64_t total = 0;
    for (const auto& f : *files)
        total += local_size(f.local);
    Transfer transfer = Transfer::begin(*name, context->registry, context->sink, context->id,
        TransferKind::Upload, context->on_cancel());
    transfer.emit(0, total, TransferState::Running);

    Batch batch;
    batch.session = context->session;
    batch.files = files;
    batch.overwrite = overwrite;
    batch.cancel = transfer.cancel_flag();
    auto executor = co_await asio::this_coro::executor;
    std::size_t next = 0;
    std::size_t running = 0;
    std::optional<std::string> first_failure;
    for (;;) {
        // Tops up the free slots before each wait. After a cancel nothing new starts, but the jobs
        // under way are still waited for.
        while (next < files->size() && running < FILES_IN_FLIGHT && !batch.cancel->load()) {
            ++running;
            const std::size_t index = next++;
            asio::co_spawn(executor, run_job(new Job { &batch, index }),
                [b = &batch, index](std::exception_ptr error) {
                    // A job that ended normally has posted its own message. One that threw has
                    // not, so the message is posted for it here; without it `running` would never
                    // reach 0 and the batch would wait for ever.
                    if (!error)
                        return;
                    std::string why = "unknown error";
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        why = e.what();
                    } catch (...) {
                    }
                    b->ended.push(Ended { index, failed(fmt::format("upload stopped: {}", why)) });
                });
        }
        // Nothing runs after the top-up, so either all files have been started or a cancel holds
        // back the rest.
        if (running == 0)
            break;
        Ended end = co_await batch.ended.next();
        --running;
        // Keeps the failure that ended first, which need not be the first in the list. Exists is
        // not counted as a failure, so a batch that skipped files can still finish as Done.
        if ((end.result.kind == Kind::Failed || end.result.kind == Kind::Lost) && !first_failure)
            first_failure = end.result.text;
        results[end.index] = std::move(end.result);
        // A file may grow after it was measured: with a total of 100 and 120 bytes moved, 100 is
        // reported.
        transfer.progress(std::min(batch.moved.load(), total), total);
    }
    const std::uint64_t done = std::min(batch.moved.load(), total);
    // The cancel is tested before the failure, so a batch with both ends as cancelled. Files that
    // were already Done keep that result.
    if (batch.cancel->load()) {
        // The files never started count as cancelled as well.
        for (std::size_t i = next; i < results.size(); ++i)
            results[i] = FileResult { Kind::Cancelled, {} };
        (void)transfer.cancelled_error(done, total);
    } else if (first_failure) {
        (void)transfer.fail(done, total, *first_failure);
    } else {
        transfer.emit(done, total, TransferState::Done);
    }
}

} // namespace tarvo_core::sftp
