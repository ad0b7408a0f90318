#pragma once

// The file browser's object storage below its window: the listing of one pane path, downloads,
// uploads and deletes as jobs over a connection of their own, and new folder markers. Each is
// started on the caller's threads for work that blocks on the store and answers through a
// callback; a job's transfers each come with the flag that cancels it. The view's controller
// calls these and turns what comes back into its state on its own thread.
// Threading: the start functions return at once; the work and every callback run on a thread
// of `post`, and the callbacks must not block. A callback is dropped on that thread as soon as
// its work is done, so a channel that it feeds closes then.

#include "tarvo-base/result.hpp"
#include "tarvo-db/s3/jobs.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db::s3::service {

using tarvo_core::model::Database;

/// Runs a task on a thread that may wait on the store as long as its time-outs allow.
using Post = std::function<void(std::function<void()>)>;

using ListResult = tarvo_base::Result<Listed, std::string>;
/// Lists one level of the pane path `path` (the bucket list for ""); `done` gets the rows.
/// Setting `stop` stops the listing's request in flight (the pane went elsewhere).
void start_listing(const Post& post, Database database, std::string path,
    std::function<void(ListResult)> done, std::shared_ptr<const std::atomic<bool>> stop = {});

/// What a running job reports: each transfer's start (with the flag that cancels it, already
/// read by the job), progress and end.
struct JobEvent {
    Event event;
    /// Set on a start only.
    std::shared_ptr<std::atomic<bool>> cancel;
};
using Events = std::function<void(JobEvent)>;

/// Objects and folders into the local folder `dest`.
void start_download(const Post& post, Database database, std::vector<S3Item> items,
    std::string dest, Events events);
/// Local files and folders below the pane path `path`.
void start_upload(const Post& post, Database database, std::vector<UploadItem> items,
    std::string path, Events events);
/// Objects, and folders with everything under them.
void start_delete(const Post& post, Database database, std::vector<S3Item> items, Events events);

/// Creates the folder marker `key`; `done` gets the failure's text, none on success.
void start_new_folder(const Post& post, Database database, std::string key,
    std::function<void(std::optional<std::string>)> done);

} // namespace tarvo_db::s3::service
