/*
 * Moves object storage work off the calling thread by packing the arguments into one task for
 * `post`. Downloads, uploads and deletes go through start, which gives run_job a job to call and
 * turns what the job sends into JobEvents. Listings and new folders need no job and answer once
 * through their `done` callback. Arguments are owned by the task, because the caller may be gone
 * when it runs.
 */
#include "tarvo-db/s3/service.hpp"

#include <utility>

namespace tarvo_db::s3::service {

namespace {

    /// Runs the job on a thread of `post` over its own connection. Each transfer's cancel flag
    /// is entered before the job goes on, so a cancel that comes early is seen.
    void start(const Post& post, Database database, Job job, Events events)
    {
        // The task moves the callback out of its own capture, which is why it is mutable and good
        // for a single run.
        post([database = std::move(database), job = std::move(job),
                 events = std::move(events)]() mutable {
            // The sink ends with this call, which closes whatever it feeds.
            const Events sink = std::move(events);
            // Lives on the task's stack and is captured by reference in `send`, so neither may be
            // used after run_job returns.
            CancelMap cancels;
            const Send send = [&](Event e) {
                std::shared_ptr<std::atomic<bool>> flag;
                // The pointer looks into `e`, so the id has to be read before the event is moved
                // into the sink. The map and the receiver share one flag per start; other events
                // carry a null one.
                if (const auto* started = std::get_if<event::Started>(&e)) {
                    flag = std::make_shared<std::atomic<bool>>(false);
                    cancels.enter(started->id, flag);
                }
                sink(JobEvent { std::move(e), std::move(flag) });
            };
            run_job(database, job, send, cancels);
        });
    }

} // namespace

void start_listing(const Post& post, Database database, std::string path,
    std::function<void(ListResult)> done, std::shared_ptr<const std::atomic<bool>> stop)
{
    post([database = std::move(database), path = std::move(path), done = std::move(done),
             stop = std::move(stop)]() mutable {
        // Moved to a local so that the callback is destroyed when the task's call ends, however
        // long `post` keeps the task object itself.
        const auto reply = std::move(done);
        reply(s3_list_level(database, path, std::move(stop)));
    });
}

void start_download(
    const Post& post, Database database, std::vector<S3Item> items, std::string dest, Events events)
{
    // The items and the destination live in the job, which start's task holds for the whole of
    // run_job, so download can take them without copies of its own.
    start(
        post, std::move(database),
        [items = std::move(items), dest = std::move(dest)](S3Client& client, const Send& send,
            CancelMap& cancels) { download(client, items, dest, send, cancels); },
        std::move(events));
}

void start_upload(const Post& post, Database database, std::vector<UploadItem> items,
    std::string path, Events events)
{
    start(
        post, std::move(database),
        [items = std::move(items), path = std::move(path)](S3Client& client, const Send& send,
            CancelMap& cancels) { upload(client, items, path, send, cancels); },
        std::move(events));
}

void start_delete(const Post& post, Database database, std::vector<S3Item> items, Events events)
{
    start(
        post, std::move(database),
        [items = std::move(items)](
            S3Client& client, const Send& send, CancelMap&) { remove(client, items, send); },
        std::move(events));
}

void start_new_folder(const Post& post, Database database, std::string key,
    std::function<void(std::optional<std::string>)> done)
{
    post([database = std::move(database), key = std::move(key), done = std::move(done)]() mutable {
        const auto reply = std::move(done);
        reply(make_folder(database, key));
    });
}

} // namespace tarvo_db::s3::service
