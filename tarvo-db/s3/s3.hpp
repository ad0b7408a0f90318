#pragma once

// Object-storage helpers of the file browser's S3 pane and of bucket pages: one listing
// level, the bucket list, locating a pane path, and fetching an object to a local file.
// Threading: every call blocks on its caller's worker thread; an S3Client is used by one
// job at a time.

#include "db/core/core/traits.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-core/model/database.hpp"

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

private:
    tarvo_core::model::Database database_;
    std::unique_ptr<tarvo_db_core::core::Connection> conn_;
};

namespace s3 {

    tarvo_base::Result<S3Client, std::string> s3_open(const tarvo_core::model::Database& database);
    /// The rows of a pane path: the bucket list at the top, else one level of a bucket.
    tarvo_base::Result<std::vector<S3Entry>, std::string> s3_list(
        const tarvo_core::model::Database& database, std::string_view path);
    /// One level under a prefix: folders first, then objects; at most 5000 entries plus the rest of
    /// the last page.
    tarvo_base::Result<std::vector<S3Entry>, std::string> level(
        tarvo_db_core::core::ObjectStoreConnection& store, const std::string& bucket,
        const std::string& prefix);
    /// "%b %d %H:%M" in UTC; empty for none.
    std::string modified(const std::optional<tarvo_db_core::core::DateTime>& time);
    /// The saved pinned bucket, trimmed; empty for none.
    std::string pinned_bucket(const tarvo_core::model::Database& database);

} // namespace s3
} // namespace tarvo_db
