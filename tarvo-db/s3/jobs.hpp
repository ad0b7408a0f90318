#pragma once

// The file browser's object-storage jobs: downloads into a local folder, uploads of local files
// and folders, deletes, and new folder markers. A job reports each of its transfers as events
// (started, progress, finished) and reads one cancel flag per transfer before each file; the
// flag also stops the request of the file in flight, within about a second.
// Threading: a job body runs on one worker thread and blocks it on the object store; events
// go out through the caller's sink, which must not block; the cancel map is shared with the UI
// thread under its mutex.

#include "tarvo-core/sftp/transfer.hpp"
#include "tarvo-db/s3/s3.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db::s3 {

using tarvo_core::sftp::TransferId;
using tarvo_core::sftp::TransferKind;
using tarvo_core::sftp::TransferState;

/// Ids of object-storage transfers have bit 62 set, so they never meet the SSH engine's.
inline constexpr TransferId S3_TRANSFER_BIT = 0x4000000000000000ULL;
/// The next id of the process-wide counter: S3_TRANSFER_BIT, S3_TRANSFER_BIT + 1, …
TransferId next_transfer_id();
/// Whether an id belongs to the SSH engine (its two top bits clear).
inline bool is_ssh_transfer(TransferId id)
{
    return (id >> 62) == 0;
}

/// One selected row of the pane as a job takes it.
struct S3Item {
    std::optional<std::uint64_t> size;
    /// The pane path of the row: bucket and key, or the key alone under a pinned bucket.
    std::string path;
    /// The row's name without its trailing "/".
    std::string name;
    bool is_dir = false;
};

/// One local file or folder to upload.
struct UploadItem {
    std::string name;
    std::string local_path;
    bool is_dir = false;
};

namespace event {
    struct Started {
        std::string name;
        TransferId id = 0;
        std::uint64_t total = 0;
        TransferKind kind = TransferKind::Download;
    };
    struct Progress {
        TransferId id = 0;
        std::uint64_t done = 0;
        /// The transfer's size, once known after its start (a folder listed to its end).
        std::optional<std::uint64_t> total;
    };
    struct Finished {
        TransferId id = 0;
        TransferState state = TransferState::Done;
        std::optional<std::string> error;
    };
} // namespace event
using Event = std::variant<event::Started, event::Progress, event::Finished>;
using Send = std::function<void(Event)>;

/// The cancel flags of one job's transfers, entered by the UI thread as each one starts.
struct CancelMap {
    std::mutex mutex;
    std::map<TransferId, std::shared_ptr<std::atomic<bool>>> flags;

    void enter(TransferId id, std::shared_ptr<std::atomic<bool>> flag);
    bool cancelled(TransferId id);
    /// The transfer's flag; none when it was not entered.
    std::shared_ptr<std::atomic<bool>> flag(TransferId id);
};

/// A job body over an opened client.
using Job = std::function<void(S3Client&, const Send&, CancelMap&)>;

/// Opens the record's connection and runs the job on it; a connection that does not open is
/// one failed download row named after the record.
void run_job(const tarvo_core::model::Database& database, const Job& job, const Send& send,
    CancelMap& cancels);

/// Objects go to `dest`/name; folders are listed to the end of every level and fetched file
/// by file into `dest`/name/…. A name that could leave its folder fails its row (an item) or is
/// skipped and counted in the done row's note (an entry below a folder).
void download(S3Client& client, const std::vector<S3Item>& items, const std::string& dest,
    const Send& send, CancelMap& cancels);
/// Every item below the pane path `path`: a file as one object, a folder walked depth first.
void upload(S3Client& client, const std::vector<UploadItem>& items, const std::string& path,
    const Send& send, CancelMap& cancels);
/// Objects, and folders with everything under them; buckets are refused.
void remove(S3Client& client, const std::vector<S3Item>& items, const Send& send);
/// Creates the folder marker `key` ("path/name/"); the failure's text.
std::optional<std::string> make_folder(
    const tarvo_core::model::Database& database, const std::string& key);

/// Dropped desktop paths as upload items: named by their last component, which must exist,
/// paths that are not UTF-8 left out.
std::vector<UploadItem> upload_paths(const std::vector<std::string>& paths);

} // namespace tarvo_db::s3
