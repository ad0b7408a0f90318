#pragma once

// The open Redis connection: one client (a single server, a cluster or a sentinel-named
// master) serving the console, the schema tree, the key-value interface and the instance
// catalogue. Every operation that talks to the server runs through `with_connection`, which
// holds the transport lock for the whole operation, refuses databases other than 0 on a
// cluster, selects the operation's database before it and the active one again after it,
// and on a sentinel connection finds the master again once after a lost connection.
// Threading: thread-safe; operations are serialised by the transport lock. Lock order: the
// transport lock, the active-database lock (taken and released at once), then the lock of
// the single connection, the master or the sentinel; master and sentinel locks are never
// held together. `close` may be called from any thread and stops a blocked operation.

#include "db/core/core/traits.hpp"
#include "db/redis/client/info.hpp"
#include "db/redis/driver/routines.hpp"
#include "db/redis/driver/transport.hpp"
#include "tarvo-base/poison_mutex.hpp"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tarvo_db_redis::driver {

namespace query = tarvo_db_core::query;

class RedisConnection final : public core::Connection, public core::KeyValueApi {
public:
    RedisConnection(RedisTransport transport, std::optional<std::uint32_t> active_db,
        std::shared_ptr<client::InterruptGroup> interrupts);
    ~RedisConnection() override;

    /// Runs `body(channel)` under the guard described above; `database_override` absent means
    /// the active database.
    template <typename F>
    auto with_connection(std::optional<std::uint32_t> database_override, F&& body)
        -> std::invoke_result_t<F&, CommandChannel&>;

    DbResult<std::optional<std::uint32_t>> active_db_index();
    /// Takes the transport lock for the moment of the check.
    DbResult<bool> is_cluster();
    /// One reply per command, in order (plain pipeline, or the cluster pipeline).
    DbResult<std::vector<Value>> query_pipeline(
        std::optional<std::uint32_t> database, const std::vector<Command>& commands);

    // Connection
    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    DbResult<void> ping() override;
    DbResult<void> close() override;
    DbResult<query::QueryResult> execute(const query::QueryRequest& request) override;
    /// Stops a command in flight by closing the connection (see connection.cpp).
    DbResult<void> cancel() override;
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;
    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override;
    DbResult<std::vector<std::string>> list_databases() override;
    DbResult<std::vector<core::DatabaseEntry>> list_database_entries() override;
    DbResult<core::WritePrivilege> probe_write_privilege() override;
    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema_for_database(
        const std::string& database) override;
    /// An empty name forgets the remembered database and sends nothing.
    DbResult<void> set_active_database(const std::string& database) override;
    std::optional<std::string> active_database() const override;
    core::DriverKind kind() const override { return core::DriverKind::Redis; }
    std::uint8_t schema_loading_strategy() const override { return 0; }
    std::shared_ptr<core::InstanceCatalog> instance_catalog() override;
    core::KeyValueApi* key_value_api() override { return this; }
    const query::LanguageService& language_service() const override;
    const tarvo_db_core::sql::SqlDialect& dialect() const override;
    const query::QueryGenerator* query_generator() const override;
    DbResult<query::SemanticPlan> plan_semantic_request(
        const query::SemanticRequest& request) override;
    DbResult<std::string> build_truncate_sql(const core::ObjectSummary& table) const override;
    DbResult<std::string> build_drop_index_sql(
        const tarvo_db_core::schema::SchemaIndexInfo& index, bool if_exists) const override;
    DbResult<std::string> version_query() const override;
    DbResult<void> drop_schema_object(
        const core::SchemaObjectRef& object, bool cascade, bool if_exists) override;

    // KeyValueApi
    DbResult<core::KeyScanPage> scan_keys(const core::KeyScanRequest& request) override;
    DbResult<core::KeyScanPage> scan_keys_with_cancel(
        const core::KeyScanRequest& request, const core::ScanCancelFlag& cancel) override;
    DbResult<core::KeyGetResult> get_key(const core::KeyGetRequest& request) override;
    DbResult<void> set_key(const core::KeySetRequest& request) override;
    DbResult<bool> delete_key(const core::KeyRequest& request) override;
    DbResult<bool> exists_key(const core::KeyRequest& request) override;
    DbResult<std::uint64_t> key_count(std::optional<std::uint32_t> database) override;
    DbResult<core::KeyType> key_type(const core::KeyRequest& request) override;
    DbResult<std::optional<std::int64_t>> key_ttl(const core::KeyRequest& request) override;
    DbResult<bool> expire_key(const core::KeyExpireRequest& request) override;
    DbResult<bool> persist_key(const core::KeyRequest& request) override;
    DbResult<void> rename_key(const core::KeyRenameRequest& request) override;
    DbResult<std::vector<std::optional<core::KeyGetResult>>> bulk_get(
        const core::BulkGetRequest& request) override;
    DbResult<void> hash_set(const core::HashSetRequest& request) override;
    DbResult<bool> hash_delete(const core::HashDeleteRequest& request) override;
    DbResult<void> list_set(const core::ListSetRequest& request) override;
    DbResult<void> list_push(const core::ListPushRequest& request) override;
    DbResult<bool> list_remove(const core::ListRemoveRequest& request) override;
    DbResult<bool> set_add(const core::MembersRequest& request) override;
    DbResult<bool> set_remove(const core::MembersRequest& request) override;
    DbResult<bool> zset_add(const core::ZSetAddRequest& request) override;
    DbResult<bool> zset_remove(const core::MembersRequest& request) override;
    DbResult<std::string> stream_add(const core::StreamAddRequest& request) override;
    DbResult<std::uint64_t> stream_delete(const core::StreamDeleteRequest& request) override;
    core::KeyValueFeatures features() const override { return core::all_key_value_features; }
    DbResult<std::vector<core::KeyMetadata>> key_metadata(
        const core::KeyMetadataRequest& request) override;
    DbResult<std::uint64_t> delete_keys(const core::KeysDeleteRequest& request) override;
    DbResult<core::KeyGetResult> get_value_prefix(const core::ValuePrefixRequest& request) override;
    DbResult<core::ZSetRangePage> zset_range(const core::ZSetRangeRequest& request) override;
    DbResult<core::StreamRangePage> stream_range(const core::StreamRangeRequest& request) override;
    DbResult<std::vector<core::StreamConsumerGroup>> stream_groups(
        const core::StreamGroupsRequest& request) override;
    DbResult<std::vector<core::StreamPendingEntry>> stream_pending(
        const core::StreamPendingRequest& request) override;
    DbResult<std::vector<std::string>> stream_claim(
        const core::StreamClaimRequest& request) override;

    /// The page scans of one node and of a whole cluster.
    DbResult<core::KeyScanPage> scan_key_page(
        const core::KeyScanRequest& request, const core::ScanCancelFlag& cancel);
    DbResult<core::KeyScanPage> scan_keys_cluster(
        const core::KeyScanRequest& request, const core::ScanCancelFlag& cancel);

private:
    /// Runs `body(cluster client)` holding the transport lock; a transport that is not a
    /// cluster gives `DbError::Query` with `not_a_cluster`.
    template <typename F>
    auto with_cluster(const char* not_a_cluster, F&& body)
        -> std::invoke_result_t<F&, client::ClusterClient&>;
    DbResult<std::unique_ptr<client::Connection>> reresolve_master(SentinelTransport& sentinel);
    DbResult<std::uint64_t> cluster_key_count(std::optional<std::uint32_t> database);

    std::shared_ptr<tarvo_base::PoisonMutex<RedisTransport>> transport_;
    mutable tarvo_base::PoisonMutex<std::optional<std::uint32_t>> active_db_;
    std::shared_ptr<client::InterruptGroup> interrupts_;
};

/// "Redis Cluster only supports database 0; requested database index N".
DbError cluster_database_error(std::uint32_t index);
/// The error of an operation on a closed connection.
DbError closed_error();

template <typename F>
auto RedisConnection::with_cluster(const char* not_a_cluster, F&& body)
    -> std::invoke_result_t<F&, client::ClusterClient&>
{
    using R = std::invoke_result_t<F&, client::ClusterClient&>;
    auto transport = transport_->lock();
    if (!transport)
        return R(tarvo_base::fail(lock_error()));
    auto* cluster = std::get_if<ClusterTransport>(&(*transport)->client);
    if (!cluster)
        return R(tarvo_base::fail(query_error(not_a_cluster)));
    return body(*cluster->client);
}

template <typename F>
auto RedisConnection::with_connection(std::optional<std::uint32_t> database_override, F&& body)
    -> std::invoke_result_t<F&, CommandChannel&>
{
    using R = std::invoke_result_t<F&, CommandChannel&>;
    if (interrupts_->interrupted())
        return R(tarvo_base::fail(closed_error()));
    auto transport = transport_->lock();
    if (!transport)
        return R(tarvo_base::fail(lock_error()));
    auto active = active_db_index();
    if (!active)
        return R(tarvo_base::fail(std::move(active.error())));
    const std::optional<std::uint32_t> effective = database_override ? database_override : *active;
    auto framed = [&](CommandChannel& channel) -> R {
        if (effective)
            if (auto selected = select_db(channel, *effective); !selected)
                return R(tarvo_base::fail(format_redis_query_error(selected.error())));
        R result = body(channel);
        if (database_override && *active && *database_override != **active)
            (void)select_db(channel, **active);
        return result;
    };
    auto& t = (*transport)->client;
    if (auto* cluster = std::get_if<ClusterTransport>(&t)) {
        if (effective && *effective != 0)
            return R(tarvo_base::fail(cluster_database_error(*effective)));
        ClusterChannel channel(*cluster->client);
        return framed(channel);
    }
    if (auto* single = std::get_if<StandaloneTransport>(&t)) {
        auto conn = single->connection->lock();
        if (!conn)
            return R(tarvo_base::fail(lock_error()));
        SingleChannel channel(***conn);
        return framed(channel);
    }
    auto& sentinel = std::get<SentinelTransport>(t);
    {
        auto master = sentinel.master->lock();
        if (!master)
            return R(tarvo_base::fail(lock_error()));
        SingleChannel channel(***master);
        R first = framed(channel);
        if (first || interrupts_->interrupted())
            return first;
        // A lost master, before a command went out or after it (Unanswered), is found again.
        if (const auto kind = first.error().kind();
            kind != core::DbErrorKind::Connection && kind != core::DbErrorKind::Unanswered)
            return first;
    }
    auto fresh = reresolve_master(sentinel);
    if (!fresh)
        return R(tarvo_base::fail(std::move(fresh.error())));
    auto master = sentinel.master->lock();
    if (!master)
        return R(tarvo_base::fail(lock_error()));
    **master = std::move(*fresh);
    SingleChannel channel(***master);
    return framed(channel);
}

} // namespace tarvo_db_redis::driver
