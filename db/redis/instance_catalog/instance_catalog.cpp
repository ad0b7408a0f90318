/*
 * Reads live figures from a Redis server and offers one action on them, disconnecting a client.
 * One table of metrics feeds both the list of what can be asked for and the lookup that turns an
 * INFO reply into a sample; CLIENT LIST replies become a grid of rows. The fetch methods take the
 * connection's lock and pass the locked client to the dispatch functions, which take no lock
 * themselves. The factory probes CLIENT KILL first and stores the outcome, which decides whether
 * rows offer the action.
 */
#include "db/redis/instance_catalog/instance_catalog.hpp"

#include "db/core/core/text.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <map>

namespace tarvo_db_redis::instance_catalog {

namespace conn = tarvo_db_core::connection;
using client::Value;
using conn::MetricUnit;

namespace {

    struct MetricRow {
        const char* id;
        const char* label;
        const char* group;
        MetricUnit unit;
        const char* field;
    };

    // The single source for list_metrics and dispatch_metric_series: a new row here is both listed
    // and readable. The size has to match the number of rows, because a row left out would be
    // filled with null pointers, and comparing metric_id with a null id is undefined. The last
    // field is INFO's own name, which can differ from the id, as with connected_slaves for
    // redis.connected_replicas.
    constexpr std::array<MetricRow, 13> metric_table { {
        { "redis.connected_clients", "Connected clients", "Connections", MetricUnit::Count,
            "connected_clients" },
        { "redis.blocked_clients", "Blocked clients", "Connections", MetricUnit::Count,
            "blocked_clients" },
        { "redis.used_memory", "Used memory (bytes)", "Memory", MetricUnit::Bytes, "used_memory" },
        { "redis.used_memory_rss", "Resident memory (bytes)", "Memory", MetricUnit::Bytes,
            "used_memory_rss" },
        { "redis.mem_fragmentation_ratio", "Memory fragmentation ratio", "Memory",
            MetricUnit::Decimal, "mem_fragmentation_ratio" },
        { "redis.ops_per_sec", "Operations / sec", "Throughput", MetricUnit::PerSecond,
            "instantaneous_ops_per_sec" },
        { "redis.input_kbps", "Input (kbps)", "Network", MetricUnit::PerSecond,
            "instantaneous_input_kbps" },
        { "redis.output_kbps", "Output (kbps)", "Network", MetricUnit::PerSecond,
            "instantaneous_output_kbps" },
        { "redis.total_commands", "Total commands processed", "Throughput", MetricUnit::Count,
            "total_commands_processed" },
        { "redis.keyspace_hits", "Keyspace hits", "Cache", MetricUnit::Count, "keyspace_hits" },
        { "redis.keyspace_misses", "Keyspace misses", "Cache", MetricUnit::Count,
            "keyspace_misses" },
        { "redis.repl_backlog_size", "Replication backlog size", "Replication", MetricUnit::Bytes,
            "repl_backlog_size" },
        { "redis.connected_replicas", "Connected replicas", "Replication", MetricUnit::Count,
            "connected_slaves" },
    } };

    constexpr const char* inspector_id = "redis.client_list";
    // The columns of the snapshot, by the names CLIENT LIST uses. "id" has to stay first, since
    // execute_row_action takes the client id from the first cell of the row it is given.
    constexpr std::array<const char*, 8> client_columns { "id", "cmd", "age", "idle", "flags", "db",
        "sub", "multi" };

    core::DbError redis_error(const client::ClientError& e)
    {
        return core::DbError::query(core::FormattedError::create(e.text()));
    }

    // Sends a command and gives its reply as text. A reply that checked rejects and one that
    // to_text cannot convert both end as a query error, so callers need only TRY.
    core::DbResult<std::string> text_reply(client::Connection& c, const client::Command& command)
    {
        auto reply = driver::checked(c.request(command));
        if (!reply)
            return tarvo_base::fail(redis_error(reply.error()));
        auto text = driver::to_text(*reply);
        if (!text)
            return tarvo_base::fail(redis_error(text.error()));
        return std::move(*text);
    }

    // The reply's lines trimmed of white space, empty ones skipped.
    template <typename Each> void each_line(std::string_view text, Each each)
    {
        driver::for_each_line(text, [&](std::string_view line) {
            line = tarvo_db_core::text::trim_white_space(line);
            if (!line.empty())
                each(line);
        });
    }

    query::ColumnMeta text_col_nullable(const char* name)
    {
        return { name, "string", true, false, query::ColumnKind::Text };
    }

    std::int64_t now_ms()
    {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        return ms < 0 ? 0 : ms;
    }

} // namespace

core::DbError poisoned_error()
{
    return core::DbError::query(core::FormattedError::create("redis connection mutex poisoned"));
}

core::DbResult<query::QueryResult> dispatch_metric_series(
    client::Connection& connection, const std::string& metric_id)
{
    const MetricRow* row = nullptr;
    for (const auto& m : metric_table)
        if (metric_id == m.id)
            row = &m;
    if (!row)
        return tarvo_base::fail(
            core::DbError::not_supported("unknown instance metric: " + metric_id));
    const auto info = TRY(text_reply(connection, { "INFO" }));
    std::map<std::string, std::string, std::less<>> fields;
    each_line(info, [&](std::string_view line) {
        // each_line passes on no empty line, so front() is defined. INFO marks its section titles
        // with '#'.
        if (line.front() == '#')
            return;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        // Split at the first colon, so further colons stay in the value: "used_memory:1048576" is
        // stored as used_memory with "1048576". A field that appears twice keeps its last value.
        fields[std::string(tarvo_db_core::text::trim_white_space(line.substr(0, colon)))]
            = std::string(tarvo_db_core::text::trim_white_space(line.substr(colon + 1)));
    });
    double value = 0.0;
    // The value stays 0 when the server does not report the field or its text is not wholly a
    // number, so a sample of 0 can also mean that nothing was read.
    if (auto it = fields.find(row->field); it != fields.end()) {
        std::string_view t = it->second;
        // std::from_chars takes a minus sign but no plus sign, so a leading '+' is removed first.
        if (!t.empty() && t.front() == '+')
            t.remove_prefix(1);
        double parsed = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), parsed);
        // The end check refuses a number with anything behind it: "1.03" gives 1.03, while "1.03x"
        // stops before the x and leaves 0.
        if (ec == std::errc() && end == t.data() + t.size() && !t.empty())
            value = parsed;
    }
    query::QueryResult r;
    r.columns = { { "timestamp_ms", "integer", false, false, query::ColumnKind::Timestamp },
        { row->label, "float", false, false, query::ColumnKind::Float } };
    r.rows = { { core::Value::integer(now_ms()), core::Value::floating(value) } };
    return r;
}

core::DbResult<query::QueryResult> dispatch_inspector_snapshot(
    client::Connection& connection, const std::string& id)
{
    if (id != inspector_id)
        return tarvo_base::fail(core::DbError::not_supported("unknown inspector: " + id));
    const auto list = TRY(text_reply(connection, { "CLIENT", "LIST" }));
    query::QueryResult r;
    for (const char* c : client_columns)
        r.columns.push_back(text_col_nullable(c));
    // Each line is one client, made of name=value tokens split at white space. "id=7 age=12
    // cmd=get" fills the id, age and cmd columns and leaves the other five null.
    each_line(list, [&](std::string_view line) {
        std::map<std::string, std::string, std::less<>> tokens;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r')))
                ++i;
            std::size_t j = i;
            while (j < line.size() && !(line[j] == ' ' || (line[j] >= '\t' && line[j] <= '\r')))
                ++j;
            const auto token = line.substr(i, j - i);
            // Moving on before the checks below lets their continue reach the next token. Moved
            // after them, a token without '=' would be read again forever.
            i = j;
            const auto eq = token.find('=');
            if (eq == std::string_view::npos)
                continue;
            const auto name = token.substr(0, eq);
            // Addresses and client names never leave the catalogue.
            if (name == "addr" || name == "laddr" || name == "name")
                continue;
            tokens[std::string(name)] = std::string(token.substr(eq + 1));
        }
        query::Row row;
        for (const char* c : client_columns) {
            auto it = tokens.find(c);
            // A token absent from the line gives null, whereas one with nothing after its '='
            // gives an empty text. Server fields outside client_columns are dropped.
            row.push_back(it == tokens.end() ? core::Value::null() : core::Value::text(it->second));
        }
        r.rows.push_back(std::move(row));
    });
    return r;
}

RedisInstanceCatalog::RedisInstanceCatalog(
    std::shared_ptr<driver::LockedConnection> connection, bool kill_supported)
    : connection_(std::move(connection))
    , kill_supported_(kill_supported)
{
}

core::DbResult<std::vector<conn::InstanceMetricDef>> RedisInstanceCatalog::list_metrics()
{
    std::vector<conn::InstanceMetricDef> out;
    for (const auto& m : metric_table)
        out.push_back({ m.id, m.label, m.group, "", 15, m.unit });
    return out;
}

core::DbResult<std::vector<conn::InstanceInspectorDef>> RedisInstanceCatalog::list_inspectors()
{
    return std::vector<conn::InstanceInspectorDef> { { inspector_id, "Client list",
        "Connected clients from CLIENT LIST (sensitive fields redacted).", 10 } };
}

core::DbResult<query::QueryResult> RedisInstanceCatalog::fetch_metric_series(
    const std::string& metric_id, const conn::MetricSeriesRequest&)
{
    // The guard lives until the function returns, so the command and its reply stay under one
    // lock. The requested window is ignored: each call gives one fresh sample.
    auto guard = connection_->lock();
    if (!guard)
        return tarvo_base::fail(poisoned_error());
    return dispatch_metric_series(***guard, metric_id);
}

core::DbResult<query::QueryResult> RedisInstanceCatalog::fetch_inspector_snapshot(
    const std::string& id)
{
    auto guard = connection_->lock();
    if (!guard)
        return tarvo_base::fail(poisoned_error());
    return dispatch_inspector_snapshot(***guard, id);
}

std::optional<conn::InstanceDashboard> RedisInstanceCatalog::default_dashboard() const
{
    using W = conn::DashboardWidgetKind;
    conn::InstanceDashboard d;
    d.title = "Redis Instance Overview";
    d.description = "Curated Redis INFO metrics and connected-clients inspector.";
    // Each id has to exist in metric_table or equal inspector_id, or fetching its widget would
    // fail as unknown.
    d.widgets = { { "redis.ops_per_sec", 0, 0, 6, 3, W::Metric },
        { "redis.connected_clients", 6, 0, 6, 3, W::Metric },
        { "redis.used_memory", 0, 3, 6, 3, W::Metric },
        { "redis.keyspace_hits", 6, 3, 6, 3, W::Metric },
        { inspector_id, 0, 6, 12, 4, W::Inspector } };
    return d;
}

std::vector<conn::RowActionDescriptor> RedisInstanceCatalog::row_actions(
    const std::string& id) const
{
    if (!kill_supported_ || id != inspector_id)
        return {};
    // The action id "kill" is the string execute_row_action compares with, so both have to change
    // together.
    return { { "kill", "Kill client",
        "Sends CLIENT KILL ID <id> to disconnect the selected client.", true } };
}

// Checks the action, the row and the id before taking the lock, so a request refused for one of
// these sends nothing to the server.
core::DbResult<void> RedisInstanceCatalog::execute_row_action(
    const std::string& inspector, const std::string& action, const std::vector<core::Value>& row)
{
    if (inspector != inspector_id || action != "kill")
        return tarvo_base::fail(core::DbError::not_supported(
            "row action '" + action + "' not supported for inspector '" + inspector + "'"));
    // An empty row leaves both pointers null and ends in the error below. Text has to be accepted
    // because the snapshot delivers ids as text; integers are taken as well.
    const auto* integer = row.empty() ? nullptr : row.front().get_if<std::int64_t>();
    const auto* text = row.empty() ? nullptr : row.front().get_if<core::Text>();
    if (!integer && !text)
        return tarvo_base::fail(core::DbError::query(core::FormattedError::create(
            "redis.client_list kill: could not read client id from row")));
    const std::string id_text = integer
        ? std::to_string(*integer)
        : std::string(tarvo_db_core::text::trim_white_space(text->text));
    const auto id = driver::parse_unsigned(id_text, 64);
    if (!id)
        return tarvo_base::fail(core::DbError::query(core::FormattedError::create(
            "redis.client_list kill: invalid client id format: '" + id_text + "'")));
    // Client ids start at 1: 0 names no client.
    if (*id == 0)
        return tarvo_base::fail(core::DbError::query(
            core::FormattedError::create("redis.client_list kill: client id 0 names no client")));
    auto guard = connection_->lock();
    if (!guard)
        return tarvo_base::fail(poisoned_error());
    auto reply
        = driver::checked((**guard)->request({ "CLIENT", "KILL", "ID", std::to_string(*id) }));
    if (!reply)
        return tarvo_base::fail(redis_error(reply.error()));
    // CLIENT KILL ID answers the number of clients it closed: none for an id no client has.
    if (reply->kind == client::ValueKind::Integer && reply->integer == 0)
        return tarvo_base::fail(core::DbError::query(
            core::FormattedError::create("redis.client_list kill: no client has id "
                + std::to_string(*id) + "; it may have disconnected already")));
    return {};
}

// Finds out whether the server accepts CLIENT KILL ID by trying it with a very high id. A reply
// without an error, or the error "No such client", shows that the command was understood and
// permitted; any other error, such as an unknown command or a missing permission, leaves the
// action out.
std::shared_ptr<RedisInstanceCatalog> make_catalog(
    std::shared_ptr<driver::LockedConnection> connection)
{
    bool kill = false;
    {
        auto guard = connection->lock();
        if (guard) {
            auto probe
                = driver::checked((**guard)->request({ "CLIENT", "KILL", "ID", "99999999999" }));
            kill = probe || probe.error().text().find("No such client") != std::string::npos;
        }
    }
    return std::make_shared<RedisInstanceCatalog>(std::move(connection), kill);
}

} // namespace tarvo_db_redis::instance_catalog
