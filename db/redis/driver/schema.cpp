// The numbered databases as the connection's schema (INFO keyspace, CONFIG GET databases),
// their dbN names with the active one marked, and switching the active database.

#include "db/redis/driver/schema.hpp"

#include "db/core/core/text.hpp"
#include "db/redis/driver/config.hpp"
#include "db/redis/driver/connection.hpp"

namespace tarvo_db_redis::driver {

namespace schema = tarvo_db_core::schema;

// Works line by line and ignores lines that are not a database entry, such as the "# Keyspace"
// heading. For example, "db3:keys=12,expires=4,avg_ttl=2500" gives entry 3 with 12 keys and an
// average TTL of 2 seconds; "expires" is read past.
std::map<std::uint32_t, KeyspaceStats> parse_keyspace_info(std::string_view text)
{
    std::map<std::uint32_t, KeyspaceStats> out;
    for_each_line(text, [&](std::string_view line) {
        line = tarvo_db_core::text::trim_white_space(line);
        const auto colon = line.find(':');
        if (!line.starts_with("db") || colon == std::string_view::npos)
            return;
        std::string_view name = line.substr(0, colon);
        // Strips repeated prefixes too, so "dbdb3" is read as index 3 and a bare "db" leaves an
        // empty name to parse.
        while (name.starts_with("db"))
            name.remove_prefix(2);
        const auto index = parse_unsigned(name, 32);
        if (!index)
            return;
        KeyspaceStats stats;
        std::string_view fields = line.substr(colon + 1);
        // The last field has no comma after it: substr then takes all that is left, so the field
        // must be handled before the break is tested.
        while (true) {
            const auto comma = fields.find(',');
            const auto piece = fields.substr(0, comma);
            if (const auto eq = piece.find('='); eq != std::string_view::npos) {
                const auto key = piece.substr(0, eq);
                const auto value = piece.substr(eq + 1);
                if (key == "keys")
                    stats.keys = parse_unsigned(value, 64).value_or(0);
                else if (key == "avg_ttl") {
                    // The division rounds down, so 1999 ms gives 1 and 999 ms gives a present
                    // value of 0; only a reported 0 ms or an unreadable number leaves the average
                    // absent.
                    const auto ms = parse_unsigned(value, 64);
                    stats.avg_ttl_secs
                        = ms && *ms != 0 ? std::optional<std::uint64_t>(*ms / 1000) : std::nullopt;
                }
            }
            if (comma == std::string_view::npos)
                break;
            fields.remove_prefix(comma + 1);
        }
        out[static_cast<std::uint32_t>(*index)] = stats;
    });
    return out;
}

namespace {

    // One database 0 over every master: the key counts summed, the average TTL weighted by
    // each master's keys.
    DbResult<schema::DbSchemaInfo> cluster_schema(client::ClusterClient& cluster)
    {
        schema::DbSchemaInfo info;
        info.shape = schema::DataShape::KeySpaces;
        const auto masters = TRY(fetch_cluster_masters(cluster));
        std::uint64_t keys = 0;
        // A key count times a TTL can pass 64 bits, so the products are summed in 128 bits.
        unsigned __int128 weighted = 0;
        // Counts only the keys of masters that report an average TTL, so that the others do not
        // pull it down. With 100 keys at 10 s, 300 keys at 30 s and 50 keys without a TTL, the
        // total is 450 keys and the average is 10000 / 400 = 25 s.
        std::uint64_t weighted_keys = 0;
        for (const auto& [host, port] : masters) {
            // One master that fails makes the whole call fail, since totals over the remaining
            // masters would look complete but be too low.
            auto reply = checked(cluster.request_node(host, port, { "INFO", "keyspace" }));
            if (!reply)
                return tarvo_base::fail(format_redis_query_error(reply.error()));
            auto text = to_text(*reply);
            if (!text)
                return tarvo_base::fail(format_redis_query_error(text.error()));
            const auto table = parse_keyspace_info(*text);
            auto it = table.find(0);
            // A master with no database 0 line adds nothing and is not an error.
            if (it == table.end())
                continue;
            keys += it->second.keys;
            if (it->second.avg_ttl_secs) {
                weighted
                    += static_cast<unsigned __int128>(it->second.keys) * *it->second.avg_ttl_secs;
                weighted_keys += it->second.keys;
            }
        }
        tarvo_db_core::schema::KeySpaceEntry db0;
        db0.index = 0;
        db0.keys = keys;
        // Guards the division: when no master reported an average, the field stays absent.
        if (weighted_keys != 0)
            db0.avg_ttl_secs = static_cast<std::uint64_t>(weighted / weighted_keys);
        info.key_spaces.push_back(db0);
        info.active_key_space = 0;
        return info;
    }

} // namespace

// A cluster gets the single merged database. Otherwise the number of databases is settled first
// and the INFO keyspace figures are then filled in by index.
DbResult<schema::DbSchemaInfo> RedisConnection::schema()
{
    if (TRY(is_cluster()))
        return with_cluster(
            "Redis Cluster schema requested on a non-cluster connection", cluster_schema);
    return with_connection(
        std::nullopt, [&](CommandChannel& channel) -> DbResult<schema::DbSchemaInfo> {
            schema::DbSchemaInfo info;
            info.shape = schema::DataShape::KeySpaces;
            // With no database selected, database 0 is marked as active.
            const auto active = TRY(active_db_index()).value_or(0);
            const auto text = TRY(run_as(channel, { "INFO", "keyspace" }, to_text));
            const auto table = parse_keyspace_info(text);
            std::uint64_t count = 0;
            bool counted = false;
            // The reply is the setting's name followed by its value, so the number is the second
            // item: "databases", "16" gives 16. A refused or unreadable reply is not returned as
            // an error, because some servers do not allow CONFIG; the count is then estimated
            // below.
            if (auto reply = checked(channel.send({ "CONFIG", "GET", "databases" })))
                if (auto items = to_text_list(*reply); items && items->size() >= 2)
                    if (const auto n = parse_unsigned((*items)[1], 32)) {
                        count = *n;
                        counted = true;
                    }
            // The map is sorted by index, so its last entry is the highest database in use: db0
            // and db5 give 6 databases. With no entries, the list reaches just up to the active
            // one, so active 3 gives 4. Widening before adding 1 keeps the largest 32-bit index
            // from wrapping to 0.
            if (!counted)
                count = table.empty() ? std::uint64_t(active) + 1
                                      : std::uint64_t(table.rbegin()->first) + 1;
            // Redis leaves empty databases out of INFO keyspace, so an index missing from the
            // table is listed with 0 keys.
            for (std::uint64_t i = 0; i < count; ++i) {
                tarvo_db_core::schema::KeySpaceEntry e;
                e.index = static_cast<std::uint32_t>(i);
                e.keys = 0;
                if (auto it = table.find(e.index); it != table.end()) {
                    e.keys = it->second.keys;
                    e.avg_ttl_secs = it->second.avg_ttl_secs;
                }
                info.key_spaces.push_back(e);
            }
            info.active_key_space = active;
            return info;
        });
}

// Builds on schema(), so a cluster lists just "db0", marked active.
DbResult<std::vector<core::DatabaseEntry>> RedisConnection::list_database_entries()
{
    const auto info = TRY(schema());
    std::vector<core::DatabaseEntry> out;
    for (const auto& k : info.key_spaces)
        out.push_back({ "db" + std::to_string(k.index),
            info.active_key_space && *info.active_key_space == k.index });
    return out;
}

DbResult<std::vector<std::string>> RedisConnection::list_databases()
{
    std::vector<std::string> out;
    for (auto& e : TRY(list_database_entries()))
        out.push_back(std::move(e.name));
    return out;
}

// Runs DBSIZE on the named database and drops the number: the call serves to bring back an error
// for a bad name or a failed command. The result names the data shape but holds no key spaces.
DbResult<schema::DbSchemaInfo> RedisConnection::schema_for_database(const std::string& database)
{
    const auto index = TRY(parse_database_name(database));
    TRY(with_connection(index, [](CommandChannel& channel) -> DbResult<std::uint64_t> {
        return run_as(channel, { "DBSIZE" }, to_u64);
    }));
    schema::DbSchemaInfo info;
    info.shape = schema::DataShape::KeySpaces;
    return info;
}

// Parses the name before touching the connection, sends SELECT on the live connection, and records
// the index last, so a failure on the way leaves the recorded database as it was. An empty name
// sends nothing and clears the record.
DbResult<void> RedisConnection::set_active_database(const std::string& name)
{
    std::optional<std::uint32_t> index;
    if (!name.empty())
        index = TRY(parse_database_name(name));
    {
        // Held until the SELECT is done and released before `active_db_` is locked, so this method
        // does not hold both locks at once.
        auto transport = transport_->lock();
        if (!transport)
            return tarvo_base::fail(lock_error());
        if (index) {
            auto& t = (*transport)->client;
            auto select = [&](CommandChannel& channel) -> DbResult<void> {
                if (auto s = select_db(channel, *index); !s)
                    return tarvo_base::fail(format_redis_query_error(s.error()));
                return {};
            };
            if (auto* cluster = std::get_if<ClusterTransport>(&t)) {
                // A cluster has only database 0, so another index is refused here without sending
                // a command.
                if (*index != 0)
                    return tarvo_base::fail(cluster_database_error(*index));
                ClusterChannel channel(*cluster->client);
                TRY(select(channel));
            } else if (auto* single = std::get_if<StandaloneTransport>(&t)) {
                auto conn = single->connection->lock();
                if (!conn)
                    return tarvo_base::fail(lock_error());
                SingleChannel channel(***conn);
                TRY(select(channel));
            } else {
                auto& sentinel = std::get<SentinelTransport>(t);
                // Kept outside the inner block so that the result outlives the master's lock,
                // which is released before the new master is looked up.
                DbResult<void> first;
                {
                    auto master = sentinel.master->lock();
                    if (!master)
                        return tarvo_base::fail(lock_error());
                    SingleChannel channel(***master);
                    first = select(channel);
                }
                if (!first) {
                    // An answer such as an index out of range would be the same from another
                    // master, so only a connection error leads to a second try.
                    if (first.error().kind() != core::DbErrorKind::Connection)
                        return first;
                    // The new connection replaces the shared one under its lock, and SELECT is
                    // then tried once more. If that fails too, the error is returned and the new
                    // connection stays in place.
                    auto fresh = TRY(reresolve_master(sentinel));
                    auto master = sentinel.master->lock();
                    if (!master)
                        return tarvo_base::fail(lock_error());
                    **master = std::move(fresh);
                    SingleChannel channel(***master);
                    TRY(select(channel));
                }
            }
        }
    }
    auto active = active_db_.lock();
    if (!active)
        return tarvo_base::fail(lock_error());
    **active = index;
    return {};
}

} // namespace tarvo_db_redis::driver
