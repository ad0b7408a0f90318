/*
 * Passes document batches through a bounded queue to a worker thread, which converts each into
 * rows and gives them to the sink. One mutex guards the queue, the flags and the failure, and one
 * condition variable signals every change. Call finish() after the last push to drain the queue
 * and learn of a failure.
 */
#include "db/mongodb/driver/chunk_pipeline.hpp"

namespace tarvo_db_mongodb::driver {

namespace {

    constexpr std::size_t queued_batches = 4;

} // namespace

ChunkPipeline::ChunkPipeline(const core::Connection::RowChunkSink& sink, std::size_t cell_bytes)
    : sink_(sink)
    , builder_(cell_bytes)
    , thread_([this] { work(); })
{
}

ChunkPipeline::~ChunkPipeline()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        // Makes the worker leave even with batches queued; a chunk already in hand is still
        // completed before the join returns.
        dropping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool ChunkPipeline::push(DocumentBatch batch)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < queued_batches || failure_; });
    if (failure_)
        return false;
    queue_.push_back(std::move(batch));
    lock.unlock();
    changed_.notify_all();
    return true;
}

DbResult<void> ChunkPipeline::finish()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // The worker has been joined, so the failure can be read without the lock.
    if (failure_)
        return tarvo_base::fail(std::move(*failure_));
    return {};
}

void ChunkPipeline::work()
{
    for (;;) {
        DocumentBatch batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
            if (dropping_ || (queue_.empty() && closing_))
                return;
            batch = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all();
        auto rows = builder_.add_batch(batch);
        // Releases the documents before the sink runs, which may take long.
        batch = {};
        auto sent = sink_(std::move(rows));
        if (!sent) {
            std::lock_guard lock(mutex_);
            failure_ = std::move(sent.error());
            changed_.notify_all();
            return;
        }
    }
}

} // namespace tarvo_db_mongodb::driver
