/*
 * Copies and deletes objects one item after another on the calling thread. Each transfer draws a
 * fresh id, sends Started, then any Progress, then one Finished, and an item that fails or is
 * cancelled does not keep the next one from starting. A folder is first flattened into a list of
 * files, from the store's listing or from the local disk, and then copied in one loop that records
 * in a FolderReport what was left out. While a copy runs, a Watched object ties the store's
 * requests to that transfer's cancel flag.
 */
#include "tarvo-db/s3/jobs.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-core/sftp/folder_report.hpp"
#include "tarvo-core/sftp/local.hpp"
#include "tarvo-core/sftp/local_walk.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace tarvo_db::s3 {

namespace fs = std::filesystem;
namespace local = tarvo_core::sftp::local;

namespace {

    constexpr const char* no_store = "This connection cannot list buckets";
    constexpr const char* read_only = "This connection is read-only";

    // Shared by every job in the process; the atomic add keeps jobs on different threads from
    // drawing the same id.
    std::atomic<std::uint64_t> counter { 0 };

    /// A listed name without the "/" that marks a folder.
    std::string_view bare(std::string_view name)
    {
        // Every trailing slash goes, so "a//" gives "a"; a name made of slashes alone comes out
        // empty.
        while (name.ends_with('/'))
            name.remove_suffix(1);
        return name;
    }

    struct Fetch {
        std::string path; // pane path of the object
        std::string local; // made by local::path_for_entry, so inside the download's folder
        std::uint64_t size = 0;
    };

    // The report travels with the files, so that names refused during the listing and files that
    // fail during the copy end up in the same closing note.
    struct Collected {
        std::vector<Fetch> files;
        /// Entries whose names could not become local file names.
        tarvo_core::sftp::FolderReport report;
    };

    /// Every object below a folder item, every level paged to its end, each with the local
    /// path it gets below `root`.
    tarvo_base::Result<Collected, std::string> collect(
        S3Client& client, const S3Item& item, const std::string& root)
    {
        auto* store = client.store();
        if (!store)
            return tarvo_base::fail(std::string(no_store));
        Collected out;
        // Key prefixes below the item, each with its local folder.
        std::vector<std::pair<std::string, std::string>> stack { { std::string(), root } };
        // Paths are joined without a separator, so the item's path and the listed folder names
        // must end in "/". For the item "b/photos/", an entry "2024/" is pushed with its own local
        // folder, and "a.jpg" found under it becomes the object path "b/photos/2024/a.jpg".
        while (!stack.empty()) {
            // Moved out before the pop, because the pop destroys the element and the pushes below
            // may reallocate the vector.
            const auto [rel, folder] = std::move(stack.back());
            stack.pop_back();
            auto [bucket, prefix] = split_path(client.database(), item.path + rel);
            if (bucket.empty())
                return tarvo_base::fail(std::string("Open a bucket first"));
            // A level that cannot be listed fails the whole folder here, before any file of it is
            // fetched.
            auto level = TRY(level_paged(*store, bucket, prefix, std::nullopt));
            for (auto& e : level.entries) {
                std::string child = rel + e.name;
                auto local = local::path_for_entry(folder, bare(e.name));
                if (!local) {
                    // A refused folder name is counted once: the folder is not pushed, so nothing
                    // below it is listed.
                    out.report.bad_name();
                    continue;
                }
                if (e.folder)
                    stack.emplace_back(std::move(child), std::move(*local));
                else
                    out.files.push_back(
                        { item.path + child, std::move(*local), e.size.value_or(0) });
            }
        }
        return out;
    }

    /// Items of a folder fail one after another this many times before the transfer gives up:
    /// a store that stopped answering fails every request, each after its own time-out.
    constexpr std::uint64_t FAILURES_IN_A_ROW = 20;

    /// The end of a folder's transfer: done or partly done with the report's note, or failed
    /// once too many items in a row could not be copied.
    event::Finished folder_end(TransferId id, const tarvo_core::sftp::FolderReport& report)
    {
        // The copy loops test the same limit only before starting another file. Testing it again
        // here makes a folder whose very last 20 files failed end as Failed too, although its loop
        // ran out normally.
        if (report.failures_in_a_row() >= FAILURES_IN_A_ROW)
            return { id, TransferState::Failed, report.stopped_text() };
        return { id, report.state(), report.note() };
    }

    /// The store's requests stop once the transfer is cancelled: a large object does not
    /// run to its end first. Held until the next transfer's, or until the job ends.
    class Watched {
    public:
        // Looks the flag up once, at construction, so the id has to be in the map by then for the
        // store to receive it.
        Watched(S3Client& client, CancelMap& cancels, TransferId id)
            : store_(client.store())
        {
            if (store_)
                store_->stop_requests_with(cancels.flag(id));
        }
        ~Watched()
        {
            // The client is used again for the next item, which must not be stopped by this
            // transfer's flag.
            if (store_)
                store_->stop_requests_with(nullptr);
        }
        // A copy's destructor would take the flag off the store while the original still relies on
        // it.
        Watched(const Watched&) = delete;
        Watched& operator=(const Watched&) = delete;

    private:
        tarvo_db_core::core::ObjectStoreConnection* store_;
    };

    void download_folder(S3Client& client, const S3Item& item, const std::string& dest,
        const Send& send, CancelMap& cancels)
    {
        const auto id = next_transfer_id();
        // The row starts before the keys are listed, so that its cancel stops the listing too;
        // its size follows once the listing has ended.
        send(event::Started { item.name + "/", id, 0, TransferKind::Download });
        const Watched watched(client, cancels, id);
        const auto root = local::path_for_entry(dest, item.name);
        if (!root) {
            send(event::Finished {
                id, TransferState::Failed, local::refused_entry_text(item.name) });
            return;
        }
        auto collected = collect(client, item, *root);
        // Tested before the listing's own error: a listing stopped by the cancel also comes back
        // as a failure, and would otherwise be shown as Failed.
        if (cancels.cancelled(id)) {
            send(event::Finished { id, TransferState::Cancelled, std::nullopt });
            return;
        }
        if (!collected) {
            send(event::Finished { id, TransferState::Failed, std::move(collected.error()) });
            return;
        }
        const auto& files = collected->files;
        auto& report = collected->report;
        std::uint64_t total = 0;
        for (const auto& f : files)
            total += f.size;
        // Started went out with a size of 0, so this event supplies the real one: files of 300 and
        // 200 bytes give 500. The later Progress events leave the total absent.
        send(event::Progress { id, 0, total });
        std::uint64_t done = 0;
        for (const auto& f : files) {
            if (cancels.cancelled(id)) {
                send(event::Finished { id, TransferState::Cancelled, std::nullopt });
                return;
            }
            if (report.failures_in_a_row() >= FAILURES_IN_A_ROW)
                break;
            // Named by its key below the folder.
            const std::string name = f.path.substr(std::min(f.path.size(), item.path.size()));
            const fs::path target = f.local;
            std::error_code ec;
            // A folder that already exists is no error, so files that share a parent can each ask
            // for it. When it cannot be made, only the current file is left out.
            fs::create_directories(target.parent_path(), ec);
            if (ec) {
                report.not_copied(name,
                    fmt::format(
                        "Failed to create {}: {}", target.parent_path().string(), ec.message()));
                continue;
            }
            auto got = client.get(f.path, target);
            if (!got && cancels.cancelled(id)) {
                send(event::Finished { id, TransferState::Cancelled, std::nullopt });
                return;
            }
            if (!got) {
                report.not_copied(name, std::move(got.error()));
                continue;
            }
            // A differing size is noted, yet the file still counts as copied.
            if (*got != f.size)
                report.changed(name);
            report.copied();
            // Counts the bytes received, not those listed: with a total of 500, a file listed at
            // 200 that arrives as 180 leaves the row ending at 480.
            done += *got;
            send(event::Progress { id, done, std::nullopt });
        }
        send(folder_end(id, report));
    }

    struct LocalFile {
        fs::path path;
        // Where the file goes below the upload's target path: the item's name, then the path
        // inside the folder. "2024/a.jpg" in the item "photos" gets "photos/2024/a.jpg".
        std::string key;
        std::uint64_t size = 0;
    };

    // Gives 0 for whatever is not a readable regular file, without throwing. A file that vanishes
    // during its upload therefore compares as 0 against its earlier size and is taken as changed,
    // unless it was empty to begin with.
    std::uint64_t size_of(const fs::path& p, bool follow)
    {
        std::error_code ec;
        const auto st = follow ? fs::status(p, ec) : fs::symlink_status(p, ec);
        if (ec || !fs::is_regular_file(st))
            return 0;
        const auto n = fs::file_size(p, ec);
        return ec ? 0 : n;
    }

    /// The files of a folder item, depth first; links and special files are skipped (never
    /// followed) and named, a folder that cannot be read is the walk's error.
    struct Walked {
        std::vector<LocalFile> files;
        tarvo_core::sftp::FolderReport report;
        std::optional<std::string> error;
    };
    Walked walk(const UploadItem& item)
    {
        // The walk is done before upload() sends Started, when there is no row to cancel yet, so
        // it gets a flag that stays false.
        const std::atomic<bool> never { false };
        auto tree = local::walk_tree(item.local_path, never);
        Walked out { {}, std::move(tree.report), std::move(tree.error) };
        out.files.reserve(tree.files.size());
        for (auto& f : tree.files)
            out.files.push_back({ fs::path(f.path), item.name + "/" + f.relative, f.size });
        return out;
    }

} // namespace

TransferId next_transfer_id()
{
    return S3_TRANSFER_BIT + counter.fetch_add(1);
}

void CancelMap::enter(TransferId id, std::shared_ptr<std::atomic<bool>> flag)
{
    std::lock_guard lock(mutex);
    flags[id] = std::move(flag);
}

// Returns a shared pointer, so the flag outlives the lock and a later replacement of its entry in
// the map.
std::shared_ptr<std::atomic<bool>> CancelMap::flag(TransferId id)
{
    std::lock_guard lock(mutex);
    auto it = flags.find(id);
    return it == flags.end() ? nullptr : it->second;
}

// An id that was not entered, or was entered with a null flag, counts as not cancelled.
bool CancelMap::cancelled(TransferId id)
{
    std::lock_guard lock(mutex);
    auto it = flags.find(id);
    return it != flags.end() && it->second && it->second->load();
}

// The client lives only for this call, so a job must finish its work on it before returning. When
// opening fails the job is not run, and the Started and Finished pair gives the error a row to
// appear in.
void run_job(const tarvo_core::model::Database& database, const Job& job, const Send& send,
    CancelMap& cancels)
{
    auto client = s3_open(database);
    if (!client) {
        const auto id = next_transfer_id();
        send(event::Started { database.name, id, 0, TransferKind::Download });
        send(event::Finished { id, TransferState::Failed, std::move(client.error()) });
        return;
    }
    job(*client, send, cancels);
}

void download(S3Client& client, const std::vector<S3Item>& items, const std::string& dest,
    const Send& send, CancelMap& cancels)
{
    for (const auto& item : items) {
        if (item.is_dir) {
            download_folder(client, item, dest, send, cancels);
            continue;
        }
        const auto id = next_transfer_id();
        send(event::Started { item.name, id, item.size.value_or(0), TransferKind::Download });
        const auto target = local::path_for_entry(dest, item.name);
        if (!target) {
            send(event::Finished {
                id, TransferState::Failed, local::refused_entry_text(item.name) });
            continue;
        }
        const Watched watched(client, cancels, id);
        auto got = client.get(item.path, *target);
        // A request stopped by the cancel returns an ordinary error, so the flag decides between
        // Cancelled and Failed. A cancel that comes after the last byte changes nothing: the file
        // is complete and is reported as such.
        if (!got && cancels.cancelled(id))
            send(event::Finished { id, TransferState::Cancelled, std::nullopt });
        else if (!got)
            send(event::Finished { id, TransferState::Failed, std::move(got.error()) });
        else if (item.size && *got != *item.size)
            send(event::Finished { id, TransferState::Partial,
                tarvo_core::sftp::changed_while_copied_text(*item.size, *got) });
        else
            send(event::Finished { id, TransferState::Done, std::nullopt });
    }
}

void upload(S3Client& client, const std::vector<UploadItem>& items, const std::string& path,
    const Send& send, CancelMap& cancels)
{
    for (const auto& item : items) {
        const auto id = next_transfer_id();
        // Gathered before Started is sent, so that the event can carry the full size. A single
        // file is wrapped as a list of one with an empty report, which lets the loop below serve
        // both cases.
        Walked walked = item.is_dir
            ? walk(item)
            : Walked { { { fs::path(item.local_path), item.name, size_of(item.local_path, true) } },
                  {}, std::nullopt };
        const auto& files = walked.files;
        auto& report = walked.report;
        std::uint64_t total = 0;
        for (const auto& f : files)
            total += f.size;
        send(event::Started {
            item.is_dir ? item.name + "/" : item.name, id, total, TransferKind::Upload });
        const Watched watched(client, cancels, id);
        std::uint64_t done = 0;
        // A walk that ended in an error uploads nothing, not even the files it had already found.
        if (walked.error) {
            send(event::Finished { id, TransferState::Failed, std::move(walked.error) });
            continue;
        }
        // What fails every file ends the item; what fails one file of a folder leaves it out.
        std::optional<event::Finished> end;
        for (const auto& f : files) {
            if (cancels.cancelled(id)) {
                end = event::Finished { id, TransferState::Cancelled, std::nullopt };
                break;
            }
            if (report.failures_in_a_row() >= FAILURES_IN_A_ROW)
                break;
            const std::string full = path + f.key;
            // Only records the outcome; each caller has to break afterwards, so that Finished is
            // sent once, below the loop.
            auto failed = [&](std::string text) {
                end = event::Finished { id, TransferState::Failed, std::move(text) };
            };
            if (client.database().read_only) {
                failed(read_only);
                break;
            }
            auto located = client.locate(full);
            if (!located) {
                failed(std::move(located.error()));
                break;
            }
            const auto& [bucket, key] = *located;
            // An empty key means the path names just a bucket, and a key ending in "/" would
            // create a folder marker instead of a file's object.
            if (key.empty() || key.ends_with('/')) {
                failed(full + " names a folder, not an object");
                break;
            }
            auto* store = client.store();
            if (!store) {
                failed(no_store);
                break;
            }
            auto put = store->upload_object(bucket, key, f.path, std::nullopt);
            // Must come before the folder case below, which would book the stopped request as one
            // more failed file and go on.
            if (!put && cancels.cancelled(id)) {
                end = event::Finished { id, TransferState::Cancelled, std::nullopt };
                break;
            }
            if (!put && item.is_dir) {
                // Drops the item's name and the slash after it: for "photos", 6 + 1 characters go
                // and "photos/2024/a.jpg" is reported as "2024/a.jpg". This relies on the key that
                // walk() built.
                report.not_copied(f.key.substr(item.name.size() + 1), put.error().text());
                continue;
            }
            if (!put) {
                failed(put.error().text());
                break;
            }
            // The store took the file as it was when it was read; one whose size moved meanwhile
            // says so.
            const std::uint64_t now = size_of(f.path, false);
            if (now != f.size) {
                if (!item.is_dir) {
                    end = event::Finished { id, TransferState::Partial,
                        fmt::format("It changed while it was uploaded: {} bytes when the upload "
                                    "began, {} after it.",
                            f.size, now) };
                    break;
                }
                report.changed(f.key.substr(item.name.size() + 1));
            }
            report.copied();
            // Adds the size taken before the upload, the same figure that went into the total, so
            // the row reaches its total when every file is copied even if one changed.
            done += f.size;
            send(event::Progress { id, done, std::nullopt });
        }
        // No end is set when the loop ran out or stopped at the failure limit; the report then
        // decides, for a single file as well.
        send(end ? std::move(*end) : folder_end(id, report));
    }
}

// Takes no cancel map: once begun, the removal works through all its items, and a failure is shown
// on its own row only.
void remove(S3Client& client, const std::vector<S3Item>& items, const Send& send)
{
    for (const auto& item : items) {
        const auto id = next_transfer_id();
        send(event::Started { item.name, id, 0, TransferKind::Removal });
        std::optional<std::string> error;
        // Returns the first obstacle as text, or nothing on success. The read-only test comes
        // first, so such a connection never reaches a delete call.
        auto decide = [&]() -> std::optional<std::string> {
            if (client.database().read_only)
                return std::string(read_only);
            auto located = client.locate(item.path);
            if (!located)
                return std::move(located.error());
            auto* store = client.store();
            if (!store)
                return std::string(no_store);
            const auto& [bucket, key] = *located;
            if (key.empty())
                return std::string("Deleting a whole bucket is not offered here");
            // The trailing slash alone tells a folder from an object. It stays in the prefix, so
            // deleting "photos/" takes "photos/a.jpg" but leaves "photos-old/a.jpg".
            if (key.ends_with('/')) {
                auto gone = store->delete_prefix(bucket, key);
                return gone ? std::nullopt : std::optional(gone.error().text());
            }
            auto gone = store->delete_object(bucket, key);
            return gone ? std::nullopt : std::optional(gone.error().text());
        };
        error = decide();
        send(event::Progress { id, 1, std::nullopt });
        // Members in braces are initialized left to right, so the state is chosen before the error
        // text is moved away.
        send(event::Finished {
            id, error ? TransferState::Failed : TransferState::Done, std::move(error) });
    }
}

std::optional<std::string> make_folder(
    const tarvo_core::model::Database& database, const std::string& key)
{
    auto client = s3_open(database);
    if (!client)
        return std::move(client.error());
    if (database.read_only)
        return std::string(read_only);
    auto located = client->locate(key);
    if (!located)
        return std::move(located.error());
    auto [bucket, object] = std::move(*located);
    // Brings the key to exactly one trailing slash: "a/b" and "a/b//" both become "a/b/". An empty
    // key or one of slashes alone becomes "/", which is refused below.
    while (object.ends_with('/'))
        object.pop_back();
    object += '/';
    if (object == "/")
        return std::string("A folder needs a name");
    auto* store = client->store();
    if (!store)
        return std::string(no_store);
    // Object stores keep no real folders; an object with no content whose key ends in "/" stands
    // for one.
    auto put = store->put_object(bucket, object, {}, std::nullopt);
    if (!put)
        return put.error().text();
    return std::nullopt;
}

std::vector<UploadItem> upload_paths(const std::vector<std::string>& paths)
{
    std::vector<UploadItem> out;
    for (const auto& text : paths) {
        const fs::path p(text);
        const auto name = p.filename().string();
        // A path that ends in a separator has an empty last component, so "/home/docs/" is left
        // out while "/home/docs" is taken.
        if (name.empty() || name == "." || name == "..")
            continue;
        if (!tarvo_base::utf8::is_valid(text))
            continue;
        std::error_code ec;
        // With the error code this does not throw. A path that cannot be examined still becomes an
        // item, marked as a file.
        const bool dir = fs::is_directory(p, ec);
        out.push_back({ name, text, !ec && dir });
    }
    return out;
}

} // namespace tarvo_db::s3
