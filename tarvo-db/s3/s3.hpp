#pragma once

// Object-storage helpers of the file browser's S3 pane and of bucket pages: one listing
// level, the bucket list, locating a pane path, and fetching an object to a local file.
// Threading: every call blocks on its caller's worker thread; an S3Client is used by one
// job at a time.

#include "db/core/core/traits.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-core/model/database.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_db {

/// One row of a listing: a bucket, a folder (common prefix) or an object.
struct S3Entry {
    std::string name;
    std::optional<std::uint64_t> size;
    std::string modified;
    std::string storage_class;
    bool folder = false;
};

class S3Client {
public:
    S3Client(
        tarvo_core::model::Database database, std::unique_ptr<tarvo_db_core::core::Connection> conn)
        : database_(std::move(database))
        , conn_(std::move(conn))
    {
    }
    /// The bucket and key of a pane path (the pinned bucket, else the path's first segment).
    tarvo_base::Result<std::pair<std::string, std::string>, std::string> locate(
        std::string_view path) const;
    /// Fetches the object at a pane path into a local file; the bytes written.
    tarvo_base::Result<std::uint64_t, std::string> get(
        std::string_view path, const std::filesystem::path& local_file);
    const tarvo_core::model::Database& database() const { return database_; }
    /// The connection's object store; none for a connection without one.
    tarvo_db_core::core::ObjectStoreConnection* store() const
    {
        return conn_ ? conn_->object_store_api() : nullptr;
    }

private:
    tarvo_core::model::Database database_;
    std::unique_ptr<tarvo_db_core::core::Connection> conn_;
};

namespace s3 {

    tarvo_base::Result<S3Client, std::string> s3_open(const tarvo_core::model::Database& database);
    /// A listing stops asking for pages once it holds this many entries.
    inline constexpr std::size_t LEVEL_CAP = 5000;

    /// The rows of one shown level, and whether more pages stood behind the cap.
    struct Listed {
        std::vector<S3Entry> entries;
        bool cut = false;
        /// Objects listed whose key cannot be shown (see `ObjectListing::unreadable`).
        std::size_t unreadable = 0;
    };

    /// The rows of a pane path: the bucket list at the top, else one level of a bucket.
    tarvo_base::Result<std::vector<S3Entry>, std::string> s3_list(
        const tarvo_core::model::Database& database, std::string_view path);
    /// The same, saying whether the level was cut at LEVEL_CAP. Once `stop` is set from
    /// another thread, the request in flight stops within about a second and the listing fails
    /// (a listing nobody waits for any more).
    tarvo_base::Result<Listed, std::string> s3_list_level(
        const tarvo_core::model::Database& database, std::string_view path,
        std::shared_ptr<const std::atomic<bool>> stop = {});
    /// One level under a prefix: folders first, then objects; at most 5000 entries plus the rest of
    /// the last page.
    tarvo_base::Result<std::vector<S3Entry>, std::string> level(
        tarvo_db_core::core::ObjectStoreConnection& store, const std::string& bucket,
        const std::string& prefix);
    /// One level under a prefix, paged until `cap` entries are held (every page without one).
    tarvo_base::Result<Listed, std::string> level_paged(
        tarvo_db_core::core::ObjectStoreConnection& store, const std::string& bucket,
        const std::string& prefix, std::optional<std::size_t> cap);
    /// The bucket and prefix a pane path lists: the pinned bucket, else the path's first
    /// segment; an empty bucket for the bucket list.
    std::pair<std::string, std::string> split_path(
        const tarvo_core::model::Database& database, std::string_view path);
    /// "%b %d %H:%M" in UTC; empty for none.
    std::string modified(const std::optional<tarvo_db_core::core::DateTime>& time);
    /// The saved pinned bucket, trimmed; empty for none.
    std::string pinned_bucket(const tarvo_core::model::Database& database);

} // namespace s3
} // namespace tarvo_db
