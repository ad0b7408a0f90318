#include "db/mongodb/instance_catalog/instance_catalog.hpp"

#include "db/core/core/text.hpp"
#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/driver/errors.hpp"

#include <climits>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>

namespace tarvo_db_mongodb::instance_catalog {

using driver::BsonPtr;
using driver::BsonValue;
using driver::query_error;

namespace {

    struct Metric {
        const char* id;
        const char* label;
        const char* group;
        connection::MetricUnit unit;
        const char* path;
    };

    constexpr std::array<Metric, 10> metrics { {
        { "mongo.opcounters.query", "Queries / sec", "Throughput",
            connection::MetricUnit::PerSecond, "opcounters.query" },
        { "mongo.opcounters.insert", "Inserts / sec", "Throughput",
            connection::MetricUnit::PerSecond, "opcounters.insert" },
        { "mongo.opcounters.update", "Updates / sec", "Throughput",
            connection::MetricUnit::PerSecond, "opcounters.update" },
        { "mongo.opcounters.delete", "Deletes / sec", "Throughput",
            connection::MetricUnit::PerSecond, "opcounters.delete" },
        { "mongo.connections.current", "Current connections", "Connections",
            connection::MetricUnit::Count, "connections.current" },
        { "mongo.connections.available", "Available connections", "Connections",
            connection::MetricUnit::Count, "connections.available" },
        { "mongo.mem.resident", "Resident memory (MB)", "Memory", connection::MetricUnit::Bytes,
            "mem.resident" },
        { "mongo.global_lock.queue", "Global lock queue", "Locks", connection::MetricUnit::Count,
            "globalLock.currentQueue.total" },
        { "mongo.wt.cache_bytes", "WiredTiger cache bytes", "Cache", connection::MetricUnit::Bytes,
            "wiredTiger.cache.bytes currently in the cache" },
        { "mongo.wt.pages_evicted", "WiredTiger pages evicted", "Cache",
            connection::MetricUnit::Count, "wiredTiger.cache.unmodified pages evicted" },
    } };

    constexpr const char* current_op_id = "mongo.current_op";

    core::DbError poisoned()
    {
        return query_error("mongo client mutex poisoned");
    }

    // A client failure with the client's whole account of it.
    core::DbError mongo_error(const bson_error_t& error)
    {
        if (error.domain == MONGOC_ERROR_SERVER)
            return query_error(fmt::format("server error {}: {}", error.code, error.message));
        return query_error(
            fmt::format("client error {}.{}: {}", error.domain, error.code, error.message));
    }

    struct Reply {
        bson_t doc = BSON_INITIALIZER;
        ~Reply() { bson_destroy(&doc); }
    };

    bool probe(mongoc_client_t& client, const std::vector<std::string>& actions,
        const std::vector<std::string>& roles)
    {
        BsonPtr command(
            BCON_NEW("connectionStatus", BCON_INT32(1), "showPrivileges", BCON_BOOL(true)));
        Reply reply;
        bson_error_t error;
        if (!mongoc_client_command_simple(
                &client, "admin", command.get(), nullptr, &reply.doc, &error))
            return false;
        return has_privilege_or_role(reply.doc, actions, roles);
    }

    bool sub_document(const bson_iter_t& it, bson_t& out)
    {
        const std::uint8_t* data = nullptr;
        std::uint32_t len = 0;
        if (BSON_ITER_HOLDS_DOCUMENT(&it))
            bson_iter_document(&it, &len, &data);
        else if (BSON_ITER_HOLDS_ARRAY(&it))
            bson_iter_array(&it, &len, &data);
        else
            return false;
        return bson_init_static(&out, data, len);
    }

    bool find_key(const bson_t& doc, std::string_view key, bson_iter_t& it)
    {
        if (!bson_iter_init(&it, &doc))
            return false;
        while (bson_iter_next(&it))
            if (std::string_view(bson_iter_key(&it), bson_iter_key_len(&it)) == key)
                return true;
        return false;
    }

    query::ColumnMeta column(
        const char* name, const char* type, bool nullable, query::ColumnKind kind)
    {
        query::ColumnMeta c;
        c.name = name;
        c.type_name = type;
        c.nullable = nullable;
        c.primary_key = false;
        c.kind = kind;
        return c;
    }

    std::optional<std::int64_t> read_signed(std::string_view text)
    {
        bool negative = false;
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
            negative = text[0] == '-';
            text.remove_prefix(1);
        }
        if (text.empty())
            return std::nullopt;
        unsigned long long n = 0;
        for (const char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            const unsigned d = static_cast<unsigned>(c - '0');
            if (n > (static_cast<unsigned long long>(INT64_MAX) + 1 - d) / 10)
                return std::nullopt;
            n = n * 10 + d;
        }
        if (!negative && n > static_cast<unsigned long long>(INT64_MAX))
            return std::nullopt;
        if (negative)
            return n == static_cast<unsigned long long>(INT64_MAX) + 1
                ? INT64_MIN
                : -static_cast<std::int64_t>(n);
        return static_cast<std::int64_t>(n);
    }

} // namespace

bool has_privilege_or_role(const bson_t& reply, const std::vector<std::string>& actions,
    const std::vector<std::string>& roles)
{
    bson_iter_t it;
    bson_t auth;
    if (!find_key(reply, "authInfo", it) || !BSON_ITER_HOLDS_DOCUMENT(&it)
        || !sub_document(it, auth))
        return false;
    bson_iter_t list;
    bson_t items;
    if (find_key(auth, "authenticatedUserPrivileges", list) && BSON_ITER_HOLDS_ARRAY(&list)
        && sub_document(list, items)) {
        bson_iter_t p;
        bson_iter_init(&p, &items);
        while (bson_iter_next(&p)) {
            bson_t privilege, acts;
            bson_iter_t a;
            if (!sub_document(p, privilege) || !BSON_ITER_HOLDS_DOCUMENT(&p))
                continue;
            if (!find_key(privilege, "actions", a) || !BSON_ITER_HOLDS_ARRAY(&a)
                || !sub_document(a, acts))
                continue;
            bson_iter_t x;
            bson_iter_init(&x, &acts);
            while (bson_iter_next(&x))
                if (BSON_ITER_HOLDS_UTF8(&x)
                    && std::find(actions.begin(), actions.end(), bson_iter_utf8(&x, nullptr))
                        != actions.end())
                    return true;
        }
    }
    if (!find_key(auth, "authenticatedUserRoles", list) || !BSON_ITER_HOLDS_ARRAY(&list)
        || !sub_document(list, items))
        return false;
    bson_iter_t r;
    bson_iter_init(&r, &items);
    while (bson_iter_next(&r)) {
        bson_t role;
        bson_iter_t name;
        if (BSON_ITER_HOLDS_DOCUMENT(&r) && sub_document(r, role) && find_key(role, "role", name)
            && BSON_ITER_HOLDS_UTF8(&name)
            && std::find(roles.begin(), roles.end(), bson_iter_utf8(&name, nullptr)) != roles.end())
            return true;
    }
    return false;
}

std::optional<double> extract_path(const bson_t& document, std::string_view path)
{
    const auto dot = path.find('.');
    const auto head = path.substr(0, dot);
    bson_iter_t it;
    if (!find_key(document, head, it))
        return std::nullopt;
    if (dot != std::string_view::npos) {
        bson_t sub;
        if (!BSON_ITER_HOLDS_DOCUMENT(&it) || !sub_document(it, sub))
            return std::nullopt;
        return extract_path(sub, path.substr(dot + 1));
    }
    switch (bson_iter_type(&it)) {
    case BSON_TYPE_INT32:
        return static_cast<double>(bson_iter_int32(&it));
    case BSON_TYPE_INT64:
        return static_cast<double>(bson_iter_int64(&it));
    case BSON_TYPE_DOUBLE:
        return bson_iter_double(&it);
    default:
        return std::nullopt;
    }
}

DbResult<query::QueryResult> metric_result(const bson_t& status, const std::string& metric_id)
{
    const auto* metric = std::find_if(
        metrics.begin(), metrics.end(), [&](const Metric& m) { return m.id == metric_id; });
    if (metric == metrics.end())
        return tarvo_base::fail(
            core::DbError::not_supported(fmt::format("unknown instance metric: {}", metric_id)));
    const auto value = extract_path(status, metric->path);
    if (!value)
        return tarvo_base::fail(query_error(fmt::format(
            "serverStatus path '{}' not found \xE2\x80\x94 metric '{}' is not available on this "
            "MongoDB "
            "version or deployment (Atlas, in-memory engine, or older server may omit this field)",
            metric->path, metric->id)));
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                         .count();
    query::QueryResult r;
    r.columns.push_back(column("timestamp_ms", "int64", false, query::ColumnKind::Integer));
    r.columns.push_back(column(metric->label, "double", false, query::ColumnKind::Float));
    r.rows.push_back({ core::Value::integer(now < 0 ? 0 : now), core::Value::floating(*value) });
    return r;
}

query::QueryResult current_op_result(const std::vector<BsonPtr>& documents)
{
    query::QueryResult r;
    using K = query::ColumnKind;
    for (const char* name : { "opid", "type", "ns", "op" })
        r.columns.push_back(column(name, "string", true, K::Text));
    r.columns.push_back(column("secs_running", "double", true, K::Float));
    for (const char* name : { "desc", "client" })
        r.columns.push_back(column(name, "string", true, K::Text));
    for (const auto& doc : documents) {
        auto text = [&](const char* key) {
            bson_iter_t it;
            if (find_key(*doc, key, it) && BSON_ITER_HOLDS_UTF8(&it))
                return core::Value::text(bson_iter_utf8(&it, nullptr));
            return core::Value::null();
        };
        core::Value opid = core::Value::null();
        bson_iter_t it;
        if (find_key(*doc, "opid", it)) {
            switch (bson_iter_type(&it)) {
            case BSON_TYPE_UTF8:
                opid = core::Value::text(bson_iter_utf8(&it, nullptr));
                break;
            case BSON_TYPE_INT32:
                opid = core::Value::text(std::to_string(bson_iter_int32(&it)));
                break;
            case BSON_TYPE_INT64:
                opid = core::Value::text(std::to_string(bson_iter_int64(&it)));
                break;
            case BSON_TYPE_OID:
                opid = core::Value::text(driver::oid_hex(*bson_iter_oid(&it)));
                break;
            default:
                break;
            }
        }
        core::Value secs = core::Value::null();
        if (find_key(*doc, "secs_running", it) && BSON_ITER_HOLDS_NUMBER(&it))
            secs = core::Value::floating(bson_iter_as_double(&it));
        r.rows.push_back(
            { opid, text("type"), text("ns"), text("op"), secs, text("desc"), text("client") });
    }
    return r;
}

DbResult<BsonValue> opid_of_row(const std::vector<core::Value>& row)
{
    auto unreadable
        = [] { return query_error("mongo.current_op kill: could not read opid from row"); };
    // Operation ids count from 1: 0 and below name no operation, and the server would answer
    // a kill of one as done.
    auto numbered = [](std::int64_t n) -> DbResult<BsonValue> {
        if (n <= 0)
            return tarvo_base::fail(
                query_error(fmt::format("mongo.current_op kill: opid {} names no operation", n)));
        return BsonValue::int64(n);
    };
    if (row.empty())
        return tarvo_base::fail(unreadable());
    const auto& cell = row.front();
    if (const auto* n = cell.get_if<std::int64_t>())
        return numbered(*n);
    if (const auto* f = cell.get_if<double>()) {
        if (std::isnan(*f))
            return numbered(0);
        if (*f >= 9223372036854775807.0)
            return numbered(INT64_MAX);
        if (*f <= -9223372036854775808.0)
            return numbered(INT64_MIN);
        return numbered(static_cast<std::int64_t>(*f));
    }
    if (const auto* t = cell.get_if<core::Text>()) {
        const auto trimmed = tarvo_db_core::text::trim_white_space(t->text);
        if (auto n = read_signed(trimmed))
            return numbered(*n);
        if (trimmed.empty())
            return tarvo_base::fail(unreadable());
        return BsonValue::utf8(trimmed);
    }
    return tarvo_base::fail(unreadable());
}

DbResult<query::QueryResult> dispatch_metric_series(
    mongoc_client_t& client, const std::string& metric_id)
{
    if (std::none_of(
            metrics.begin(), metrics.end(), [&](const Metric& m) { return m.id == metric_id; }))
        return tarvo_base::fail(
            core::DbError::not_supported(fmt::format("unknown instance metric: {}", metric_id)));
    BsonPtr command(BCON_NEW("serverStatus", BCON_INT32(1)));
    Reply reply;
    bson_error_t error;
    if (!mongoc_client_command_simple(&client, "admin", command.get(), nullptr, &reply.doc, &error))
        return tarvo_base::fail(mongo_error(error));
    return metric_result(reply.doc, metric_id);
}

DbResult<query::QueryResult> dispatch_inspector_snapshot(
    mongoc_client_t& client, const std::string& inspector_id)
{
    if (inspector_id != current_op_id)
        return tarvo_base::fail(
            core::DbError::not_supported(fmt::format("unknown inspector: {}", inspector_id)));
    driver::DatabasePtr admin(mongoc_client_get_database(&client, "admin"));
    BsonPtr pipeline(BCON_NEW("0", "{", "$currentOp", "{", "allUsers", BCON_BOOL(true),
        "idleConnections", BCON_BOOL(false), "}", "}", "1", "{", "$project", "{", "opid",
        BCON_INT32(1), "type", BCON_INT32(1), "ns", BCON_INT32(1), "op", BCON_INT32(1),
        "secs_running", BCON_INT32(1), "desc", BCON_INT32(1), "client", BCON_INT32(1), "}", "}",
        "2", "{", "$limit", BCON_INT32(100), "}"));
    driver::CursorPtr cursor(
        mongoc_database_aggregate(admin.get(), pipeline.get(), nullptr, nullptr));
    std::vector<BsonPtr> documents;
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(cursor.get(), &doc))
        documents.push_back(driver::copy_document(*doc));
    bson_error_t error;
    if (mongoc_cursor_error(cursor.get(), &error))
        return tarvo_base::fail(mongo_error(error));
    return current_op_result(documents);
}

MongoInstanceCatalog::MongoInstanceCatalog(
    driver::SharedClient client, bool can_server_status, bool can_inprog, bool can_killop)
    : client_(std::move(client))
    , can_server_status_(can_server_status)
    , can_inprog_(can_inprog)
    , can_killop_(can_killop)
{
}

std::shared_ptr<MongoInstanceCatalog> make_instance_catalog(const driver::SharedClient& client)
{
    auto guard = client->lock();
    if (!guard)
        return nullptr;
    auto& c = *(*guard)->handle;
    const bool server_status = probe(c, { "serverStatus" }, { "clusterMonitor", "root" });
    const bool inprog = probe(c, { "inprog" }, { "clusterMonitor", "root" });
    const bool killop = probe(c, { "killop" }, { "clusterManager", "root" });
    guard->release();
    return std::make_shared<MongoInstanceCatalog>(client, server_status, inprog, killop);
}

DbResult<std::vector<connection::InstanceMetricDef>> MongoInstanceCatalog::list_metrics()
{
    std::vector<connection::InstanceMetricDef> out;
    if (can_server_status_)
        for (const auto& m : metrics)
            out.push_back({ m.id, m.label, m.group, {}, 15, m.unit });
    return out;
}

DbResult<std::vector<connection::InstanceInspectorDef>> MongoInstanceCatalog::list_inspectors()
{
    std::vector<connection::InstanceInspectorDef> out;
    if (can_inprog_)
        out.push_back({ current_op_id, "Current operations",
            "Active and pending operations from $currentOp aggregation.", 10 });
    return out;
}

DbResult<query::QueryResult> MongoInstanceCatalog::fetch_metric_series(
    const std::string& metric_id, const connection::MetricSeriesRequest&)
{
    auto guard = client_->lock();
    if (!guard)
        return tarvo_base::fail(poisoned());
    return dispatch_metric_series(*(*guard)->handle, metric_id);
}

DbResult<query::QueryResult> MongoInstanceCatalog::fetch_inspector_snapshot(
    const std::string& inspector_id)
{
    auto guard = client_->lock();
    if (!guard)
        return tarvo_base::fail(poisoned());
    return dispatch_inspector_snapshot(*(*guard)->handle, inspector_id);
}

std::optional<connection::InstanceDashboard> MongoInstanceCatalog::default_dashboard() const
{
    using W = connection::DashboardWidgetKind;
    connection::InstanceDashboard d;
    d.title = "MongoDB Instance Overview";
    d.description = "Curated MongoDB serverStatus metrics and current-operations inspector.";
    d.widgets = { { "mongo.opcounters.query", 0, 0, 6, 3, W::Metric },
        { "mongo.connections.current", 6, 0, 6, 3, W::Metric },
        { "mongo.mem.resident", 0, 3, 6, 3, W::Metric },
        { "mongo.global_lock.queue", 6, 3, 6, 3, W::Metric },
        { current_op_id, 0, 6, 12, 4, W::Inspector } };
    return d;
}

std::vector<connection::RowActionDescriptor> MongoInstanceCatalog::row_actions(
    const std::string& inspector_id) const
{
    if (inspector_id != current_op_id || !can_killop_)
        return {};
    return { { "kill", "Kill operation",
        "Calls db.killOp(opid) to terminate the selected operation.", true } };
}

DbResult<void> MongoInstanceCatalog::execute_row_action(const std::string& inspector_id,
    const std::string& action_id, const std::vector<core::Value>& row)
{
    if (inspector_id != current_op_id || action_id != "kill")
        return tarvo_base::fail(core::DbError::not_supported(fmt::format(
            "row action '{}' not supported for inspector '{}'", action_id, inspector_id)));
    const auto opid = TRY(opid_of_row(row));
    auto guard = client_->lock();
    if (!guard)
        return tarvo_base::fail(poisoned());
    auto command = driver::new_document();
    BSON_APPEND_INT32(command.get(), "killOp", 1);
    driver::append(*command, "op", opid);
    Reply reply;
    bson_error_t error;
    if (!mongoc_client_command_simple(
            (*guard)->handle.get(), "admin", command.get(), nullptr, &reply.doc, &error))
        return tarvo_base::fail(mongo_error(error));
    return {};
}

} // namespace tarvo_db_mongodb::instance_catalog
