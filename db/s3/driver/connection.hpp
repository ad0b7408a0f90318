#pragma once

// One open S3 connection: the general connection interface answered with refusals and
// empty answers (S3 has no query language), and the object-store interface over the
// connection's client. The connection holds its settings and a shared handle to its client
// and nothing else: no secret, no bucket, no read-only flag; callers refuse writes and
// choose buckets. Every operation takes a further reference to the client for as long as
// it runs and blocks its calling thread, which must be a thread of the blocking pool.
// A cancel (or a sever) stops the bucket and object listings in flight, their requests closed,
// until a job gives the connection a stop flag of its own.
// Threading: any number of threads may call at once; the client is swapped under a lock when a
// job gives the connection its stop flag.

#include "db/core/connection/request_stop.hpp"
#include "db/core/core/traits.hpp"
#include "db/s3/driver/client.hpp"

#include <memory>
#include <mutex>

namespace tarvo_db_s3::driver {

namespace core = tarvo_db_core::core;

class S3Connection final : public core::Connection, public core::ObjectStoreConnection {
public:
    S3Connection(S3ProfileConfig settings, std::shared_ptr<const S3Client> client)
        : settings_(std::move(settings))
        , stop_(tarvo_db_core::connection::RequestStop::make())
        , base_(client)
        , client_(client->stopped_by(stop_->flag()))
    {
    }

    // Connection
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    core::DbResult<void> ping() override;
    core::DbResult<core::QueryResult> execute(const core::QueryRequest& request) override;
    core::DbResult<void> cancel() override;
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;
    core::DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override;
    core::DriverKind kind() const override { return core::DriverKind::S3; }
    std::uint8_t schema_loading_strategy() const override { return 2; }
    core::ObjectStoreConnection* object_store_api() override { return this; }
    const tarvo_db_core::sql::SqlDialect& dialect() const override;

    // ObjectStoreConnection
    core::DbResult<std::vector<core::BucketInfo>> list_buckets() override;
    core::DbResult<core::ObjectListing> list_objects(const std::string& bucket,
        const std::string& prefix, const std::optional<std::string>& continuation) override;
    core::DbResult<core::ObjectMetadata> head_object(
        const std::string& bucket, const std::string& key) override;
    core::DbResult<std::vector<std::uint8_t>> get_object(
        const std::string& bucket, const std::string& key) override;
    core::DbResult<std::vector<std::uint8_t>> get_object_range(const std::string& bucket,
        const std::string& key, std::uint64_t start, std::uint64_t end) override;
    core::DbResult<std::uint64_t> download_object(const std::string& bucket, const std::string& key,
        const std::filesystem::path& local_file) override;
    core::DbResult<void> put_object(const std::string& bucket, const std::string& key,
        std::vector<std::uint8_t> body, const std::optional<std::string>& content_type) override;
    core::DbResult<void> upload_object(const std::string& bucket, const std::string& key,
        const std::filesystem::path& local_file,
        const std::optional<std::string>& content_type) override;
    core::DbResult<void> delete_object(const std::string& bucket, const std::string& key) override;
    core::DbResult<std::uint64_t> delete_prefix(
        const std::string& bucket, const std::string& prefix) override;
    core::DbResult<void> copy_object(const std::string& bucket, const std::string& source_key,
        const std::string& dest_key) override;
    core::DbResult<std::string> presign(const std::string& bucket, const std::string& key,
        core::PresignMethod method, std::chrono::nanoseconds expires_in) override;
    core::DbResult<core::BucketDetails> get_bucket_details(const std::string& bucket) override;
    core::DbResult<core::BucketSizeEstimate> estimate_bucket_size(
        const std::string& bucket, std::uint64_t max_objects) override;
    core::DbResult<std::vector<core::ObjectVersionInfo>> list_object_versions(
        const std::string& bucket, const std::string& key) override;
    core::DbResult<std::vector<std::string>> create_bucket(
        const std::string& bucket, core::BucketCreateOptions options) override;
    core::DbResult<void> delete_bucket(const std::string& bucket) override;
    void stop_requests_with(std::shared_ptr<const std::atomic<bool>> flag) override;

    const S3ProfileConfig& settings() const { return settings_; }

private:
    /// The client the next operation uses.
    std::shared_ptr<const S3Client> current() const;

    S3ProfileConfig settings_;
    /// Stops the listings in flight on a cancel; its flag is the one the client watches until a
    /// job gives one of its own.
    std::shared_ptr<tarvo_db_core::connection::RequestStop> stop_;
    std::shared_ptr<const S3Client> base_;
    mutable std::mutex lock_;
    std::shared_ptr<const S3Client> client_;
};

/// One ListBuckets request; a failure as the probe's error kinds.
core::DbResult<void> probe_connection(const S3Client& client, const S3ProfileConfig& settings);

/// The CopySource of a copy: the bucket, "/", and the key with each "/"-separated piece
/// percent-encoded.
std::string copy_source(const std::string& bucket, const std::string& key);

/// The staging file a download writes before it replaces the target.
std::filesystem::path staging_path_for(const std::filesystem::path& target);

} // namespace tarvo_db_s3::driver

namespace tarvo_db_s3::driver {

/// The CreateBucket request of a bucket creation: its call and its XML body (empty when
/// the region is us-east-1, in any letter case).
struct CreateBucketRequest {
    std::shared_ptr<const S3Client> client;
    S3Call call;
    std::string body;
};
CreateBucketRequest build_create_bucket_request(std::shared_ptr<const S3Client> client,
    const std::string& bucket, const std::string& region, bool object_lock);

} // namespace tarvo_db_s3::driver
