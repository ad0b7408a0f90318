#pragma once

// Turns batches of documents into grid rows and hands them to a chunk sink on a thread of its
// own, so that converting one batch overlaps reading the next from the server.
// Threading: `push` and `finish` from the reading thread; the sink runs on the pipeline's
// thread, one chunk at a time, and never after `finish` or the destructor has returned.

#include "db/core/core/traits.hpp"
#include "db/mongodb/driver/convert.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarvo_db_mongodb::driver {

class ChunkPipeline {
public:
    /// Strings and binaries past `cell_bytes` (when not 0) are converted in part.
    explicit ChunkPipeline(const core::Connection::RowChunkSink& sink, std::size_t cell_bytes = 0);
    /// Stops at once: batches not yet converted are dropped.
    ~ChunkPipeline();
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    /// Queues a batch, waiting while four are queued; false once the sink has failed.
    bool push(DocumentBatch batch);
    /// Converts every queued batch; the sink's first failure, if any.
    DbResult<void> finish();
    /// The columns of every row handed over; after `finish`.
    std::vector<query::ColumnMeta> take_columns() { return builder_.take_columns(); }

private:
    void work();

    const core::Connection::RowChunkSink& sink_;
    DocumentGridBuilder builder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<DocumentBatch> queue_;
    std::optional<core::DbError> failure_;
    bool closing_ = false;
    bool dropping_ = false;
    std::thread thread_;
};

} // namespace tarvo_db_mongodb::driver
