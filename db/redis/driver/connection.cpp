/*
 * Runs an open Redis connection over whichever transport the connect chose: a single server, a
 * cluster or a master named by sentinels. The transport and the active database each sit behind a
 * mutex of their own, and a failed lock is an error for most methods. Pipelines check for a
 * cluster first and then take the matching path. Closing and cancelling both act on the interrupt
 * group shared with the streams, so either one ends the use of the connection. Of the semantic
 * requests only mutations are planned, through the command generator.
 */
#include "db/redis/driver/connection.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/redis/driver/redis_driver.hpp"
#include "db/redis/editor/command_generator.hpp"
#include "db/redis/editor/language_service.hpp"

namespace tarvo_db_redis::driver {

// Used both by the check at connect time and by `query_pipeline`, so a wrong index reads the same
// in either place.
DbError cluster_database_error(std::uint32_t index)
{
    return DbError::not_supported(
        "Redis Cluster only supports database 0; requested database index "
        + std::to_string(index));
}

DbError closed_error()
{
    return DbError::connection(core::FormattedError::create("The connection was closed"));
}

// An empty `active_db` means that no database was configured or that the transport is a cluster.
// The group must be the one the transport's streams were opened with, or `close` and `cancel`
// would not reach them.
RedisConnection::RedisConnection(RedisTransport transport, std::optional<std::uint32_t> active_db,
    std::shared_ptr<client::InterruptGroup> interrupts)
    : transport_(std::make_shared<tarvo_base::PoisonMutex<RedisTransport>>(std::move(transport)))
    , active_db_(active_db)
    , interrupts_(std::move(interrupts))
{
}

RedisConnection::~RedisConnection() = default;

// An empty value is a valid answer, meaning no database is recorded; a failed lock is reported as
// an error instead.
DbResult<std::optional<std::uint32_t>> RedisConnection::active_db_index()
{
    auto guard = active_db_.lock();
    if (!guard)
        return tarvo_base::fail(lock_error());
    return **guard;
}

// The lock is released on return, so a caller can go on to take the transport again.
DbResult<bool> RedisConnection::is_cluster()
{
    auto transport = transport_->lock();
    if (!transport)
        return tarvo_base::fail(lock_error());
    return (*transport)->is_cluster();
}

const tarvo_db_core::driver::DriverMetadata& RedisConnection::metadata() const
{
    return redis_metadata();
}

// No database is requested, and the reply must convert to text for the ping to succeed.
DbResult<void> RedisConnection::ping()
{
    return with_connection(std::nullopt, [](CommandChannel& channel) -> DbResult<void> {
        TRY(run_as(channel, { "PING" }, to_text));
        return {};
    });
}

// Interrupts the streams without taking the transport lock here, and repeats the same call as
// `cancel`.
DbResult<void> RedisConnection::close()
{
    interrupts_->interrupt_all();
    return {};
}

namespace {

    // A reply still on its way would answer the next command, so a command in flight is
    // stopped only by closing the connection's streams: the command and every later one fail
    // with "The connection was closed", and the tab connects again to go on.
    class InterruptHandle final : public core::QueryCancelHandle {
    public:
        explicit InterruptHandle(std::shared_ptr<client::InterruptGroup> group)
            : group_(std::move(group))
        {
        }
        DbResult<void> cancel() override
        {
            group_->interrupt_all();
            return {};
        }
        // Reads the state of the shared group, so it is also true after `close` or after a cancel
        // through another handle.
        bool is_cancelled() const override { return group_->interrupted(); }

    private:
        std::shared_ptr<client::InterruptGroup> group_;
    };

} // namespace

DbResult<void> RedisConnection::cancel()
{
    interrupts_->interrupt_all();
    return {};
}

// The handle shares ownership of the group, so it can still be used after this connection object
// is gone.
std::shared_ptr<core::QueryCancelHandle> RedisConnection::cancel_handle()
{
    return std::make_shared<InterruptHandle>(interrupts_);
}

// Index 3 becomes "db3". Having no error to return, it gives nothing both when no database is
// recorded and when the lock fails; `active_db_index` tells the two apart.
std::optional<std::string> RedisConnection::active_database() const
{
    auto guard = active_db_.lock();
    if (!guard || !**guard)
        return std::nullopt;
    return "db" + std::to_string(***guard);
}

// Holds the sentinel lock while the master is looked up, so concurrent calls take turns. The new
// connection is only returned; `sentinel.master` is left as it was.
DbResult<std::unique_ptr<client::Connection>> RedisConnection::reresolve_master(
    SentinelTransport& sentinel)
{
    auto client = sentinel.sentinel->lock();
    if (!client)
        return tarvo_base::fail(lock_error());
    auto fresh = (**client)->master_connection();
    if (!fresh)
        return tarvo_base::fail(query_error(
            "Redis Sentinel failover: could not re-resolve the master: " + fresh.error().text()));
    return std::move(*fresh);
}

DbResult<std::vector<Value>> RedisConnection::query_pipeline(
    std::optional<std::uint32_t> database, const std::vector<Command>& commands)
{
    // An empty batch succeeds at once, without a lock or any traffic, even on a closed connection.
    if (commands.empty())
        return std::vector<Value> {};
    if (TRY(is_cluster())) {
        // Database 0 and no database both pass, as 0 is the only one a cluster has.
        if (database && *database != 0)
            return tarvo_base::fail(cluster_database_error(*database));
        return with_cluster("Redis Cluster pipeline requested on a non-cluster connection",
            [&](client::ClusterClient& cluster) -> DbResult<std::vector<Value>> {
                auto replies = cluster.pipeline(commands);
                if (!replies)
                    return tarvo_base::fail(format_redis_query_error(replies.error()));
                return std::move(*replies);
            });
    }
    return with_connection(database, [&](CommandChannel& channel) -> DbResult<std::vector<Value>> {
        auto replies = channel.send_pipeline(commands);
        if (!replies)
            return tarvo_base::fail(format_redis_query_error(replies.error()));
        // A command refused by the server leaves its error among the replies while the send itself
        // succeeds. The first reply holding an error fails the whole call and the other replies
        // are dropped, though other commands of the batch may have taken effect.
        for (const auto& r : *replies)
            if (const auto* e = r.find_error())
                return tarvo_base::fail(format_redis_query_error(ClientError::server(*e)));
        return std::move(*replies);
    });
}

const query::LanguageService& RedisConnection::language_service() const
{
    return editor::RedisLanguageService::instance();
}

const tarvo_db_core::sql::SqlDialect& RedisConnection::dialect() const
{
    return tarvo_db_core::sql::DefaultSqlDialect::instance();
}

const query::QueryGenerator* RedisConnection::query_generator() const
{
    return &editor::RedisCommandGenerator::instance();
}

// Refuses every kind but a mutation, with one message for browse, count and aggregate and another
// for explain and describe.
DbResult<query::SemanticPlan> RedisConnection::plan_semantic_request(
    const query::SemanticRequest& request)
{
    using K = query::SemanticRequestKind;
    switch (request.kind()) {
    case K::TableBrowse:
    case K::TableCount:
    case K::Aggregate:
    case K::CollectionBrowse:
    case K::CollectionCount:
        return tarvo_base::fail(DbError::not_supported(
            "Redis semantic planning does not support relational or collection browse/count "
            "requests"));
    case K::Explain:
    case K::Describe:
        return tarvo_base::fail(DbError::not_supported(
            "Redis semantic planning does not support explain or describe requests"));
    case K::Mutation:
        break;
    }
    // The kind and the stored alternative must agree: `std::get` throws if a mutation request
    // holds anything but a `MutationSpec`.
    const auto& spec = std::get<query::MutationSpec>(request.request);
    const auto generated = editor::RedisCommandGenerator::instance().generate_mutation(spec);
    // The generator gives nothing for a mutation it cannot express, which becomes an error rather
    // than an empty plan.
    if (!generated)
        return tarvo_base::fail(
            DbError::not_supported("Redis semantic planning does not support this mutation"));
    query::SemanticPlan plan;
    plan.queries.push_back({ generated->statement, std::nullopt, generated->language });
    plan.mutates = true;
    return plan;
}

// The object is ignored: FLUSHDB removes every key of the currently selected database, not just
// those of one object.
DbResult<std::string> RedisConnection::build_truncate_sql(const core::ObjectSummary&) const
{
    return std::string("FLUSHDB");
}

DbResult<std::string> RedisConnection::build_drop_index_sql(
    const tarvo_db_core::schema::SchemaIndexInfo&, bool) const
{
    return std::string("DROP INDEX not_applicable");
}

DbResult<std::string> RedisConnection::version_query() const
{
    return std::string("INFO server | grep redis_version");
}

DbResult<void> RedisConnection::drop_schema_object(const core::SchemaObjectRef& object, bool, bool)
{
    // Indexed by the numeric value of the object kind, so the order here must match that
    // enumeration and a new kind needs an entry.
    static const char* names[] = { "Table", "View", "Database", "Collection" };
    return tarvo_base::fail(DbError::not_supported(
        std::string("Redis does not support dropping schema objects via drop_schema_object "
                    "(requested ")
        + names[static_cast<int>(object.kind)] + " '" + object.name + "')"));
}

} // namespace tarvo_db_redis::driver
