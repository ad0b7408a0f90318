/*
 * Deletes a remote tree over one SFTP session, running a limited number of jobs at a time. The
 * walk starts with a probe of the root; each job runs as its own task and puts its outcome in a
 * mailbox, and the draining coroutine alone applies outcomes to the shared progress. A listed
 * folder becomes a record plus new jobs for its children, and the recorded folders are removed
 * afterwards, deepest first, since a folder must be empty to go. A refusal is counted and marks
 * the containing folder, while a fatal error, a cancel or too many failures keeps new jobs from
 * starting.
 */
#include "tarvo-core/sftp/remove.hpp"

#include "tarvo-core/sftp/local.hpp"
#include "tarvo-core/sftp/pending.hpp"

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <exception>
#include <map>

namespace tarvo_core::sftp::remove {

using protocol::StatusCode;

namespace {

    bool has_status(const SftpError& e, StatusCode code)
    {
        return e.is_status() && e.code() == static_cast<std::uint32_t>(code);
    }

    /// What one spawned job task owns; it comes to the task as a pointer.
    struct JobTask {
        std::shared_ptr<SftpSession> session;
        Job job;
        std::shared_ptr<Mailbox<Outcome>> outcomes;
    };

    // Takes ownership of the raw pointer first, so the task is freed even if the job throws. `run`
    // works on references into the task, which therefore has to live until the job has finished.
    asio::awaitable<void> run_job(JobTask* raw)
    {
        std::unique_ptr<JobTask> task(raw);
        auto outcome = co_await run(*task->session, task->job);
        task->outcomes->push(std::move(outcome));
    }

} // namespace

// The top four bits of a POSIX mode hold the type: 0x41ED (octal 040755) masks to 0x4000, a
// folder. Without permissions the type is Other, which the walk probes instead of guessing.
EntryType entry_type(const std::optional<std::uint32_t>& permissions)
{
    if (!permissions)
        return EntryType::Other;
    switch (*permissions & 0xF000) {
    case 0x4000:
        return EntryType::Folder;
    case 0x8000:
        return EntryType::File;
    case 0xA000:
        return EntryType::Link;
    default:
        return EntryType::Other;
    }
}

// Holds back updates for the first 400 ms and then spaces them at least 200 ms apart: of calls at
// 300, 400, 550 and 600 ms, those at 400 and 600 return true. A true result also records the time,
// so ask only when the update will really be made.
bool Pacer::due(std::chrono::steady_clock::time_point now)
{
    if (now < start_ || (last_ && now < *last_))
        return false;
    if (!last_ && now - start_ < std::chrono::milliseconds(400))
        return false;
    if (last_ && now - *last_ < std::chrono::milliseconds(200))
        return false;
    last_ = now;
    return true;
}

std::string words(const SftpError& error)
{
    return error.text();
}

// An entry that is already missing counts as removed, since the goal is reached. Only a status is
// a refusal of this one entry; another kind of error is returned as Fatal and ends the whole run.
asio::awaitable<Outcome> unlink(
    SftpSession& session, const std::string& path, std::size_t parent, bool is_link)
{
    auto removed = co_await session.remove(path);
    if (removed || has_status(removed.error(), StatusCode::NoSuchFile))
        co_return outcome::Removed {};
    const SftpError& first = removed.error();
    if (!first.is_status())
        co_return outcome::Fatal { fmt::format("remove {}: {}", path, words(first)) };
    if (!is_link)
        co_return outcome::Failed { parent, fmt::format("remove {}: {}", path, words(first)) };
    // A link to a folder may need the folder request.
    auto as_folder = co_await session.rmdir(path);
    if (as_folder)
        co_return outcome::Removed {};
    if (!as_folder.error().is_status())
        co_return outcome::Fatal { fmt::format("rmdir {}: {}", path, words(as_folder.error())) };
    // Reports the refusal of the first request, as the folder request was only a second try.
    co_return outcome::Failed { parent, fmt::format("remove {}: {}", path, words(first)) };
}

namespace {

    // Tries rmdir before anything else, so an empty folder costs a single request, and looks at
    // what the path is only after a refusal. lstat describes a link itself and not its target, so
    // a link to a folder is unlinked and never walked into.
    asio::awaitable<Outcome> probe(SftpSession& session, const job::Probe& job)
    {
        const std::string& path = job.path;
        auto removed = co_await session.rmdir(path);
        if (removed)
            co_return outcome::Removed {};
        const SftpError first = removed.error();
        if (!first.is_status())
            co_return outcome::Fatal { fmt::format("rmdir {}: {}", path, words(first)) };
        auto attrs = co_await session.lstat(path);
        if (!attrs) {
            if (has_status(attrs.error(), StatusCode::NoSuchFile))
                co_return outcome::Removed {};
            if (attrs.error().is_status())
                co_return outcome::Failed { job.parent,
                    fmt::format("stat {}: {}", path, words(attrs.error())) };
            co_return outcome::Fatal { fmt::format("stat {}: {}", path, words(attrs.error())) };
        }
        if (entry_type(attrs->permissions) == EntryType::Folder) {
            // Servers commonly refuse a folder that is not empty with the general Failure code, so
            // only that code leads to a listing; another one, such as a denied permission, is
            // reported as it is.
            if (!has_status(first, StatusCode::Failure))
                co_return outcome::Failed { job.parent,
                    fmt::format("rmdir {}: {}", path, words(first)) };
            auto names = co_await session.read_dir(path);
            if (!names) {
                if (names.error().is_status())
                    co_return outcome::Failed { job.parent,
                        fmt::format("list {}: {}", path, words(names.error())) };
                co_return outcome::Fatal { fmt::format("list {}: {}", path, words(names.error())) };
            }
            outcome::Listed listed { job.parent, path, {}, job.depth };
            for (const NameEntry& name : *names) {
                // These two entries name the folder itself and its parent; following them would
                // lead the walk in a circle or out of the tree.
                if (name.filename == "." || name.filename == "..")
                    continue;
                listed.children.emplace_back(name.filename, entry_type(name.attrs.permissions));
            }
            co_return listed;
        }
        // `unlink` takes a plain index, so a missing parent, as for the root, is passed as 0;
        // `run` puts the real one back into a Failed outcome, or folder 0 would be blamed.
        co_return co_await unlink(session, path, job.parent.value_or(0), false);
    }

    // Runs after the folder's children have been dealt with, so a folder that still holds
    // something is reported and not listed again.
    asio::awaitable<Outcome> rmdir_listed(SftpSession& session, const job::Rmdir& job)
    {
        auto removed = co_await session.rmdir(job.path);
        if (removed || has_status(removed.error(), StatusCode::NoSuchFile))
            co_return outcome::Removed {};
        if (removed.error().is_status())
            co_return outcome::Failed { job.parent,
                fmt::format("rmdir {}: {}", job.path, words(removed.error())) };
        co_return outcome::Fatal { fmt::format("rmdir {}: {}", job.path, words(removed.error())) };
    }

} // namespace

asio::awaitable<Outcome> run(SftpSession& session, const Job& job)
{
    if (const auto* p = std::get_if<job::Probe>(&job)) {
        auto out = co_await probe(session, *p);
        // A probed file's failure belongs to the folder it was found in.
        if (auto* failed = std::get_if<outcome::Failed>(&out))
            failed->parent = p->parent;
        co_return out;
    }
    if (const auto* u = std::get_if<job::Unlink>(&job))
        co_return co_await unlink(session, u->path, u->parent, u->is_link);
    // Rmdir must be the only kind left here: for another one std::get would throw, which `drain`
    // turns into a Fatal outcome.
    co_return co_await rmdir_listed(session, std::get<job::Rmdir>(job));
}

// Bars only new jobs; `drain` still waits for those already running.
bool Progress::may_start(const std::atomic<bool>& cancel) const
{
    return !fatal && failures < FAILURE_LIMIT && !cancel;
}

void Progress::fail(std::optional<std::size_t> parent, std::string message)
{
    ++failures;
    if (!first_failure)
        first_failure = std::move(message);
    // The mark keeps `remove_tree` from trying to remove a folder that still has this entry in it.
    // The root has no parent, so its failure only counts.
    if (parent && *parent < dirs.size())
        dirs[*parent].failed = true;
}

void Progress::apply(Outcome out, std::vector<Job>& stack, const ProgressCallback& on_removed)
{
    if (std::holds_alternative<outcome::Removed>(out)) {
        ++removed;
        on_removed(removed);
        return;
    }
    if (auto* listed = std::get_if<outcome::Listed>(&out)) {
        // Children refer to their folder by this index and not by pointer, because adding records
        // can move the others in memory.
        const std::size_t index = dirs.size();
        dirs.push_back({ listed->parent, listed->path, listed->depth, false });
        for (auto& [name, type] : listed->children) {
            bool unsafe = !local::is_safe_dir_entry_name(name);
            // A server may treat the backslash as a separator, so each piece between backslashes
            // is compared with "..": "a\..\b" gives "a" and then "..", which ends the loop.
            for (std::size_t start = 0; !unsafe && start <= name.size();) {
                const auto end = std::min(name.find('\\', start), name.size());
                unsafe = name.substr(start, end - start) == "..";
                start = end + 1;
            }
            if (unsafe) {
                ++failures;
                if (!first_failure)
                    first_failure
                        = fmt::format("{}: the server listed a name that cannot be used safely: {}",
                            listed->path, local::quote_path(name));
                // The skipped entry stays on the server, so its folder cannot become empty either.
                dirs[index].failed = true;
                continue;
            }
            std::string path = fmt::format("{}/{}", listed->path, name);
            // The listed type picks the first request: files and links are unlinked directly,
            // while folders and entries of unclear type go to a probe, which finds out what they
            // are.
            switch (type) {
            case EntryType::File:
                stack.push_back(job::Unlink { std::move(path), index, false });
                break;
            case EntryType::Link:
                stack.push_back(job::Unlink { std::move(path), index, true });
                break;
            case EntryType::Folder:
            case EntryType::Other:
                stack.push_back(job::Probe { index, std::move(path), listed->depth + 1 });
                break;
            }
        }
        return;
    }
    if (auto* failed = std::get_if<outcome::Failed>(&out)) {
        fail(failed->parent, std::move(failed->message));
        return;
    }
    if (auto* fatal_outcome = std::get_if<outcome::Fatal>(&out)) {
        // Keeps the first fatal message, since jobs that were still running may add others after
        // it.
        if (!fatal)
            fatal = std::move(fatal_outcome->message);
    }
}

// Returns when nothing is running and nothing more may or can be started; after a stop, the jobs
// left in `stack` are not run. Jobs are taken from the back, so newly found children go first and
// the walk tends to go deep before wide.
asio::awaitable<void> Progress::drain(const std::shared_ptr<SftpSession>& session,
    std::vector<Job>& stack, const std::atomic<bool>& cancel, const ProgressCallback& on_removed)
{
    auto outcomes = std::make_shared<Mailbox<Outcome>>();
    auto executor = co_await asio::this_coro::executor;
    std::size_t running = 0;
    for (;;) {
        while (may_start(cancel) && !stack.empty() && running < JOBS_IN_FLIGHT) {
            auto* task = new JobTask { session, std::move(stack.back()), outcomes };
            stack.pop_back();
            ++running;
            // Each started job must deliver one outcome, or `running` would not get back to zero
            // and the loop would wait forever. A task that ends in an exception has pushed none,
            // so the handler pushes a Fatal one for it, through its own reference to the mailbox.
            asio::co_spawn(executor, run_job(task), [outcomes](std::exception_ptr error) {
                if (!error)
                    return;
                std::string why = "unknown error";
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    why = e.what();
                } catch (...) {
                }
                outcomes->push(outcome::Fatal { fmt::format("delete task stopped: {}", why) });
            });
        }
        // The loop above has just tried to start jobs, so with none running no outcome can arrive
        // and waiting would hang.
        if (running == 0)
            co_return;
        Outcome out = co_await outcomes->next();
        --running;
        // Applying a listing can add jobs to `stack`, which the next turn starts.
        apply(std::move(out), stack, on_removed);
    }
}

// Returns the reason not to delete `path`, or nothing if it may go. Both kinds of slash separate
// steps and empty steps are dropped: "/srv//data/" gives "srv" and "data" and passes, "/" gives no
// steps, and "C:/" gives the lone drive "C:", so the last two are refused. `remove_tree` does not
// make this check itself.
std::optional<std::string> refuse(const std::string& path)
{
    std::vector<std::string_view> segments;
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find_first_of("/\\", start), path.size());
        if (end > start)
            segments.push_back(std::string_view(path).substr(start, end - start));
        start = end + 1;
    }
    for (std::string_view s : segments)
        if (s == "." || s == "..")
            return fmt::format("Refusing to delete {}: the path has a \".\" or \"..\" step",
                local::quote_path(path));
    const bool drive = segments.size() == 1 && segments[0].size() == 2 && segments[0][1] == ':'
        && ((segments[0][0] >= 'a' && segments[0][0] <= 'z')
            || (segments[0][0] >= 'A' && segments[0][0] <= 'Z'));
    if (segments.empty() || drive)
        return fmt::format(
            "Refusing to delete {}: it is the top of the server's files", local::quote_path(path));
    return std::nullopt;
}

asio::awaitable<tarvo_base::Result<void, std::string>> remove_tree(
    const std::shared_ptr<SftpSession>& session, const std::string& root,
    const std::atomic<bool>& cancel, const ProgressCallback& on_removed)
{
    Progress progress;
    std::vector<Job> stack;
    stack.push_back(job::Probe { std::nullopt, root, 0 });
    co_await progress.drain(session, stack, cancel, on_removed);

    // Sorted from the deepest level up. Folders of equal depth cannot contain each other, so one
    // level's removals may run side by side, but the next level has to wait until they are done.
    std::map<std::uint32_t, std::vector<std::size_t>, std::greater<>> by_depth;
    for (std::size_t i = 0; i < progress.dirs.size(); ++i)
        by_depth[progress.dirs[i].depth].push_back(i);
    for (const auto& [depth, records] : by_depth) {
        if (progress.fatal || progress.failures >= FAILURE_LIMIT || cancel)
            break;
        std::vector<Job> level;
        for (std::size_t index : records) {
            const FolderRecord& record = progress.dirs[index];
            // A folder that keeps an entry cannot be removed, so no request is sent and the mark
            // moves to its parent, one level up and handled later. A failure inside a folder at
            // depth 2 thus also spares those above it at depths 1 and 0, without adding to the
            // count.
            if (record.failed) {
                if (record.parent)
                    progress.dirs[*record.parent].failed = true;
                continue;
            }
            level.push_back(job::Rmdir { record.parent, record.path });
        }
        co_await progress.drain(session, level, cancel, on_removed);
    }
    // Tested first, so a cancelled run reports the cancel even if failures were recorded too.
    if (cancel)
        co_return tarvo_base::fail(std::string("cancelled"));
    if (progress.fatal)
        co_return tarvo_base::fail(*progress.fatal);
    if (progress.failures == 0)
        co_return tarvo_base::Result<void, std::string> {};
    const std::string first = progress.first_failure.value_or("");
    if (progress.failures == 1)
        co_return tarvo_base::fail(first);
    // Jobs already running when the limit is reached still finish, so the count in the message
    // below can be higher than the limit.
    if (progress.failures < FAILURE_LIMIT)
        co_return tarvo_base::fail(fmt::format(
            "{} entries could not be deleted. The first: {}", progress.failures, first));
    co_return tarvo_base::fail(fmt::format(
        "Stopped after {} entries could not be deleted. The first: {}", progress.failures, first));
}

} // namespace tarvo_core::sftp::remove
