// Console command execution: one command per request, refused settings first, monitoring
// requests past the parser, the read-only gate before anything of the command is sent, the
// reply converted for the console.

#include "db/core/core/text.hpp"
#include "db/redis/driver/command_line.hpp"
#include "db/redis/driver/config.hpp"
#include "db/redis/driver/connection.hpp"
#include "db/redis/driver/reply.hpp"
#include "db/redis/instance_catalog/instance_catalog.hpp"
#include "db/redis/read_only/policy.hpp"

#include <chrono>

namespace tarvo_db_redis::driver {

namespace {

    bool is_read_only(const query::QueryRequest& request)
    {
        return request.enforce_ceiling && request.ceiling
            && static_cast<int>(*request.ceiling)
            <= static_cast<int>(query::ExecutionClassification::Read);
    }

} // namespace

DbResult<query::QueryResult> RedisConnection::execute(const query::QueryRequest& request)
{
    using Kind = query::ExecutionContext::InstanceQuery::Kind;
    const auto* catalog_query
        = request.context && request.context->operation ? &*request.context->operation : nullptr;
    if (request.statement_timeout)
        return tarvo_base::fail(DbError::not_supported(
            "Redis: requested statement timeout is unsupported; rejected before execution"));
    if (request.row_limit && catalog_query)
        return tarvo_base::fail(DbError::not_supported(
            "Redis: row limits on instance catalog queries are unsupported; rejected before "
            "execution"));
    const bool read_only = is_read_only(request);
    if (read_only && TRY(is_cluster()))
        return tarvo_base::fail(DbError::not_supported(
            "Redis: read-only enforcement is unsupported on Redis Cluster connections, because "
            "the node that describes a command may not be the node that runs it; the request "
            "was rejected before execution"));
    if (catalog_query) {
        auto transport = transport_->lock();
        if (!transport)
            return tarvo_base::fail(instance_catalog::poisoned_error());
        auto single = (*transport)->standalone();
        if (!single)
            return tarvo_base::fail(DbError::not_supported(catalog_query->kind == Kind::MetricSeries
                    ? "Instance metrics are not supported for Redis Cluster connections"
                    : "Instance inspectors are not supported for Redis Cluster connections"));
        auto conn = single->lock();
        if (!conn)
            return tarvo_base::fail(instance_catalog::poisoned_error());
        return catalog_query->kind == Kind::MetricSeries
            ? instance_catalog::dispatch_metric_series(***conn, catalog_query->id)
            : instance_catalog::dispatch_inspector_snapshot(***conn, catalog_query->id);
    }
    const auto start = std::chrono::steady_clock::now();
    auto args = TRY(parse_command(tarvo_db_core::text::trim_white_space(request.statement)));
    if (args.empty()) {
        query::QueryResult empty;
        empty.kind = query::ResultKind::Table;
        return empty;
    }
    std::optional<std::uint32_t> database;
    if (request.database)
        database = TRY(parse_database_name(*request.database));
    const std::size_t cell_bytes = this->cell_bytes();
    auto reply = TRY(with_connection(database, [&](CommandChannel& channel) -> DbResult<Value> {
        if (read_only)
            if (auto refused = read_only::gate(channel, args))
                return tarvo_base::fail(std::move(*refused));
        // Only the console's reply is bounded; the bound is lifted however the command ends.
        // Under a row limit no more elements are kept than it shows: the console shows at most
        // that many rows, and a reply's text past them lies beyond what its status holds.
        struct Bound {
            CommandChannel& channel;
            ~Bound()
            {
                channel.set_bulk_limit(0);
                channel.set_element_limit(std::nullopt);
            }
        } const bound { channel };
        channel.set_bulk_limit(cell_bytes);
        channel.set_element_limit(request.row_limit);
        return run_statement(channel, args);
    }));
    // A large argument list is not needed any more while the reply is converted.
    std::vector<std::string>().swap(args);
    const auto elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - start);
    return redis_value_to_result(std::move(reply), elapsed, request.row_limit);
}

std::shared_ptr<core::InstanceCatalog> RedisConnection::instance_catalog()
{
    auto transport = transport_->lock();
    if (!transport)
        return nullptr;
    auto single = (*transport)->standalone();
    if (!single)
        return nullptr;
    return instance_catalog::make_catalog(std::move(single));
}

} // namespace tarvo_db_redis::driver
