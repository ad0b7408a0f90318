/*
 * Queues file contents and writes them one at a time on a single thread. `write` and `pending`
 * work on a queue guarded by one mutex; `run` moves the front entry to `running`, writes it with
 * the lock released, tells its callbacks, then clears it. One condition variable serves both the
 * thread waiting for work and `drain` waiting for none.
 */
#include "tarvo-base/file_writer.hpp"

#include "tarvo-base/data_dir.hpp"

#include <pthread.h>

namespace tarvo_base::file_io {

namespace {

    constexpr std::chrono::milliseconds CLOSING_BOUND { 10000 };

    Result<void, IoError> write_in_folder(
        const std::filesystem::path& path, const std::string& bytes, FileMode mode)
    {
        const auto folder = path.parent_path();
        // A bare file name has no folder to make.
        if (!folder.empty())
            if (auto made = create_private_dir(folder))
                return fail(IoError::from(made));
        return write_file(path, bytes, mode);
    }

} // namespace

FileWriter::FileWriter()
    : q_(std::make_shared<Queue>())
{
    thread_ = std::thread([q = q_] {
        pthread_setname_np(pthread_self(), "torvane-files");
        run(*q);
    });
}

FileWriter::~FileWriter()
{
    const bool drained = drain(CLOSING_BOUND);
    {
        std::lock_guard lock(q_->m);
        q_->stop = true;
    }
    q_->cv.notify_all();
    if (drained)
        thread_.join();
    else
        thread_.detach();
}

FileWriter& FileWriter::shared()
{
    // Never destroyed: a write may be asked for while the process ends.
    static FileWriter* writer = new FileWriter;
    return *writer;
}

std::filesystem::path FileWriter::key_of(const std::filesystem::path& path)
{
    // Purely textual: "/a/b/../c" becomes "/a/c", and links are not resolved, so two links to one
    // file count as two files.
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal();
}

void FileWriter::write(
    std::filesystem::path path, std::string bytes, FileMode mode, Written written)
{
    path = key_of(path);
    {
        std::lock_guard lock(q_->m);
        auto same = std::find_if(
            q_->waiting.begin(), q_->waiting.end(), [&](const Entry& e) { return e.path == path; });
        // A replaced entry keeps its place in the queue and its earlier callbacks, which get the
        // outcome of the newer bytes. The entry being written is not in `waiting`, so a write of
        // that same file queues behind it.
        if (same != q_->waiting.end()) {
            same->bytes = std::move(bytes);
            same->mode = mode;
            if (written)
                same->written.push_back(std::move(written));
        } else {
            Entry entry { std::move(path), std::move(bytes), mode, {} };
            if (written)
                entry.written.push_back(std::move(written));
            q_->waiting.push_back(std::move(entry));
        }
    }
    q_->cv.notify_all();
}

std::optional<std::string> FileWriter::pending(const std::filesystem::path& path) const
{
    const auto key = key_of(path);
    std::lock_guard lock(q_->m);
    // The newest first: one waiting is newer than the one being written.
    for (auto it = q_->waiting.rbegin(); it != q_->waiting.rend(); ++it)
        if (it->path == key)
            return it->bytes;
    if (q_->running && !q_->running_ended && q_->running->path == key)
        return q_->running->bytes;
    return std::nullopt;
}

bool FileWriter::busy() const
{
    std::lock_guard lock(q_->m);
    return !q_->waiting.empty() || q_->running;
}

bool FileWriter::drain(std::chrono::milliseconds bound)
{
    std::unique_lock lock(q_->m);
    // `running` is cleared only after the callbacks return, so a callback that calls this waits
    // out the whole bound.
    return q_->cv.wait_for(lock, bound, [&] { return q_->waiting.empty() && !q_->running; });
}

void FileWriter::run(Queue& q)
{
    std::unique_lock lock(q.m);
    for (;;) {
        q.cv.wait(lock, [&] { return !q.waiting.empty() || q.stop; });
        // Checked instead of `stop`, so what is still queued at the stop is written before the
        // thread ends.
        if (q.waiting.empty())
            return;
        q.running = std::move(q.waiting.front());
        q.waiting.pop_front();
        // The entry stays readable through `pending` while it is written; only this thread
        // changes it, and no longer once it is running.
        const Entry& entry = *q.running;
        lock.unlock();
        const Result<void, IoError> outcome = write_in_folder(entry.path, entry.bytes, entry.mode);
        lock.lock();
        q.running_ended = true;
        // Callbacks run without the mutex, so they can call `write` or `pending` on the same
        // writer.
        lock.unlock();
        for (const auto& told : entry.written)
            told(outcome);
        lock.lock();
        q.running.reset();
        q.running_ended = false;
        q.cv.notify_all();
    }
}

} // namespace tarvo_base::file_io
