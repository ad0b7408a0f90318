#pragma once

// The object-store view of S3-compatible connections: buckets, one listing page of a
// bucket level, and fetching an object into a local file.
// Threading: follows its connection; every call blocks.

#include "db/core/core/companions.hpp"
#include "db/core/core/value.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_core::core {

struct BucketInfo {
    std::string name;
    std::optional<DateTime> created;
};

struct StoredObject {
    std::string key;
    std::optional<std::string> storage_class;
    std::uint64_t size = 0;
    std::optional<DateTime> last_modified;
};

struct ObjectListingPage {
    std::vector<StoredObject> objects;
    std::vector<std::string> common_prefixes;
    std::optional<std::string> next_token;
};

class ObjectStoreConnection {
public:
    virtual ~ObjectStoreConnection() = default;
    /// In the server's order.
    virtual DbResult<std::vector<BucketInfo>> list_buckets() = 0;
    virtual DbResult<ObjectListingPage> list_objects(const std::string& bucket,
        const std::string& prefix, const std::optional<std::string>& continuation)
        = 0;
    /// Creates the local file and writes the object's body into it; the count of bytes written.
    virtual DbResult<std::uint64_t> download_object(
        const std::string& bucket, const std::string& key, const std::filesystem::path& local_file)
        = 0;
};

} // namespace tarvo_db_core::core
