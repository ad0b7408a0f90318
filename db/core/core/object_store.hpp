#pragma once

// The object-store view of S3-compatible connections: buckets, one listing page of a
// bucket level, object reads, downloads, uploads, deletions and copies, bucket details,
// versions, creation and presigned addresses. The operations beyond listing and
// downloading refuse by default, so that an engine offers only what it can.
// Threading: follows its connection; every call blocks.

#include "db/core/core/companions.hpp"
#include "db/core/core/value.hpp"

#include <atomic>
#include <chrono>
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

/// One object of a listing page.
struct ObjectEntry {
    std::string key;
    std::optional<std::string> storage_class;
    std::uint64_t size = 0;
    std::optional<DateTime> last_modified;
};

/// One page of one folder level.
struct ObjectListing {
    std::vector<ObjectEntry> objects;
    /// The sub-folders, each the whole path from the bucket's top, ending in "/".
    std::vector<std::string> common_prefixes;
    /// Absent on the last page.
    std::optional<std::string> next_token;
    /// Objects the page listed whose key cannot be shown (it is not plain text), left out of
    /// `objects` and counted here so that they are named rather than dropped.
    std::size_t unreadable = 0;
};

struct ObjectMetadata {
    std::string key;
    std::uint64_t size = 0;
    std::optional<DateTime> last_modified;
    std::optional<std::string> content_type;
    /// As the service sent it, double quotes included.
    std::optional<std::string> etag;
    std::optional<std::string> storage_class;
    std::optional<std::string> server_side_encryption;
};

enum class PresignMethod : std::uint8_t { Get = 0, Put = 1 };

enum class BucketVersioning : std::uint8_t { Enabled, Suspended, Disabled };

struct BucketEncryption {
    enum class Kind : std::uint8_t { None, SseS3, SseKms };
    Kind kind = Kind::None;
    /// SseKms only.
    std::optional<std::string> kms_key_id;
    bool operator==(const BucketEncryption&) const = default;
};

enum class PublicAccessState : std::uint8_t { Blocked, PartiallyBlocked, NotBlocked };

struct BucketDetails {
    /// Never empty.
    std::string region;
    BucketVersioning versioning = BucketVersioning::Disabled;
    /// Absent when undetermined.
    std::optional<BucketEncryption> encryption;
    std::optional<PublicAccessState> public_access;
};

struct BucketSizeEstimate {
    std::uint64_t object_count = 0;
    std::uint64_t total_bytes = 0;
    bool limit_reached = false;
};

struct ObjectVersionInfo {
    std::string version_id;
    std::uint64_t size = 0;
    std::optional<DateTime> last_modified;
    bool is_latest = false;
};

struct BucketCreateOptions {
    std::string region;
    BucketEncryption encryption;
    bool versioning = false;
    bool block_public_access = false;
    bool object_lock = false;
};

class ObjectStoreConnection {
public:
    virtual ~ObjectStoreConnection() = default;
    /// In the server's order.
    virtual DbResult<std::vector<BucketInfo>> list_buckets() = 0;
    virtual DbResult<ObjectListing> list_objects(const std::string& bucket,
        const std::string& prefix, const std::optional<std::string>& continuation)
        = 0;
    virtual DbResult<ObjectMetadata> head_object(const std::string& bucket, const std::string& key);
    virtual DbResult<std::vector<std::uint8_t>> get_object(
        const std::string& bucket, const std::string& key);
    /// The bytes from `start` up to `end` (exclusive); empty when the range is empty or lies
    /// beyond the object.
    virtual DbResult<std::vector<std::uint8_t>> get_object_range(
        const std::string& bucket, const std::string& key, std::uint64_t start, std::uint64_t end);
    /// Writes the object into the local file (created or replaced); the count of bytes written.
    virtual DbResult<std::uint64_t> download_object(
        const std::string& bucket, const std::string& key, const std::filesystem::path& local_file)
        = 0;
    virtual DbResult<void> put_object(const std::string& bucket, const std::string& key,
        std::vector<std::uint8_t> body, const std::optional<std::string>& content_type);
    virtual DbResult<void> upload_object(const std::string& bucket, const std::string& key,
        const std::filesystem::path& local_file, const std::optional<std::string>& content_type);
    virtual DbResult<void> delete_object(const std::string& bucket, const std::string& key);
    /// Removes every object whose key begins with `prefix`; how many were removed.
    virtual DbResult<std::uint64_t> delete_prefix(
        const std::string& bucket, const std::string& prefix);
    virtual DbResult<void> copy_object(
        const std::string& bucket, const std::string& source_key, const std::string& dest_key);
    virtual DbResult<std::string> presign(const std::string& bucket, const std::string& key,
        PresignMethod method, std::chrono::nanoseconds expires_in);
    virtual DbResult<BucketDetails> get_bucket_details(const std::string& bucket);
    virtual DbResult<BucketSizeEstimate> estimate_bucket_size(
        const std::string& bucket, std::uint64_t max_objects);
    /// The versions of exactly this key, delete markers left out.
    virtual DbResult<std::vector<ObjectVersionInfo>> list_object_versions(
        const std::string& bucket, const std::string& key);
    /// Creates the bucket and applies the options best-effort; the warnings of the options
    /// that could not be applied.
    virtual DbResult<std::vector<std::string>> create_bucket(
        const std::string& bucket, BucketCreateOptions options);
    virtual DbResult<void> delete_bucket(const std::string& bucket);
    /// From now on `flag`, once set from another thread, stops the request in flight within
    /// about a second and fails it (a transfer the user cancelled); none: requests run to their
    /// end. For a connection one job uses at a time. The default stops nothing.
    virtual void stop_requests_with(std::shared_ptr<const std::atomic<bool>> flag) { (void)flag; }
};

} // namespace tarvo_db_core::core
