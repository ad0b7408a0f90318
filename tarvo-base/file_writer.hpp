#pragma once

// Small whole files written behind their caller, on a thread of their own: the settings files
// that the window writes after each change and must never wait for (a slow or network home
// takes seconds for a write). Each goes through `write_file` into its folder, which is made
// private (`create_private_dir`) first. The writes of one file land in the order given; one not yet
// started gives way to a newer one of the same file, since only the newest content counts. A reader
// that must see the last change at once asks `pending` before the disk. Threading: thread-safe; the
// callbacks run on the writer's thread and must not block.

#include "tarvo-base/file_io.hpp"
#include "tarvo-base/io_error.hpp"
#include "tarvo-base/result.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvo_base::file_io {

class FileWriter {
public:
    /// The outcome of the write that carried a file's bytes.
    using Written = std::function<void(const Result<void, IoError>&)>;

    FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    /// Waits (at most 10 s) for what is queued, then stops the thread; one still in a write is
    /// left to end by itself.
    ~FileWriter();

    /// The process's writer, which lives until the process ends.
    static FileWriter& shared();

    /// Queues `bytes` as the whole of `path` and returns at once. `written` learns the outcome
    /// of the write that carries them, which is a newer write of the same file when one
    /// replaced them before they were written.
    void write(std::filesystem::path path, std::string bytes, FileMode mode = FileMode::Private,
        Written written = {});
    /// What `path` is about to hold: the newest bytes queued for it or being written; none when
    /// no write of it waits.
    std::optional<std::string> pending(const std::filesystem::path& path) const;
    /// Whether a write is queued or under way.
    bool busy() const;
    /// Waits at most `bound` until no write is queued or under way; false when the bound passed
    /// first. Blocks: never on the window's thread.
    bool drain(std::chrono::milliseconds bound);

private:
    struct Entry {
        std::filesystem::path path;
        std::string bytes;
        FileMode mode = FileMode::Private;
        std::vector<Written> written;
    };
    struct Queue {
        mutable std::mutex m;
        std::condition_variable cv;
        std::deque<Entry> waiting;
        std::optional<Entry> running;
        // The running entry's write has ended and its callers are being told: a failed write's
        // bytes are no longer what the file is about to hold.
        bool running_ended = false;
        bool stop = false;
    };

    static void run(Queue& q);
    static std::filesystem::path key_of(const std::filesystem::path& path);

    // Shared with the thread, which may outlive the writer when it is left inside a write.
    std::shared_ptr<Queue> q_;
    std::thread thread_;
};

} // namespace tarvo_base::file_io
