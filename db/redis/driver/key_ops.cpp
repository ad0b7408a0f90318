// Writing and single-key operations of the key-value interface: one command each inside the
// guarded access, plus the cluster-wide forms of the key count and of deleting many keys.

#include "db/core/core/text.hpp"
#include "db/core/core/value.hpp"
#include "db/redis/driver/connection.hpp"
#include "db/redis/driver/values.hpp"

namespace tarvo_db_redis::driver {

namespace {

    DbError not_found(const std::string& key)
    {
        return DbError::object_not_found(
            core::FormattedError::create("Key '" + key + "' not found"));
    }

    DbError condition_failed()
    {
        return query_error("SET condition was not satisfied");
    }

    // Builds one SET with its options after the value. An explicit lifetime wins over `keep_ttl`,
    // because Redis rejects EX together with KEEPTTL: 60 seconds gives `SET k v EX 60`, whatever
    // `keep_ttl` says. `keep_ttl_allowed` is false for the second attempt in `set_key`, which then
    // sends neither option.
    Command set_command(const core::KeySetRequest& r, bool keep_ttl_allowed)
    {
        Command c { "SET", r.key, r.value };
        if (r.ttl_seconds) {
            c.push_back("EX");
            c.push_back(std::to_string(*r.ttl_seconds));
        } else if (keep_ttl_allowed && r.keep_ttl) {
            c.push_back("KEEPTTL");
        }
        // Any other condition adds nothing, so the write is unconditional.
        if (r.condition == core::SetCondition::IfAbsent)
            c.push_back("NX");
        else if (r.condition == core::SetCondition::IfPresent)
            c.push_back("XX");
        return c;
    }

    // A SET reply: nil when the condition was not met, otherwise text (an attribute wrapper is
    // looked through).
    DbResult<bool> set_done(const Value& reply)
    {
        const Value& v = reply.kind == ValueKind::Attribute ? reply.attribute_inner() : reply;
        if (v.is_nil())
            return false;
        // The text itself is not used; the conversion only turns a reply of another shape into an
        // error.
        if (auto t = to_text(v); !t)
            return tarvo_base::fail(format_redis_query_error(t.error()));
        return true;
    }

    // Appends the items in their given order. An empty list adds nothing, and commands such as
    // HDEL or SADD are then refused by the server for too few arguments.
    Command with_items(Command c, const std::vector<std::string>& items)
    {
        c.insert(c.end(), items.begin(), items.end());
        return c;
    }

    // Flattens the pairs to `a1 b1 a2 b2`, the alternating order that HSET and XADD expect.
    Command with_pairs(Command c, const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        for (const auto& [a, b] : pairs) {
            c.push_back(a);
            c.push_back(b);
        }
        return c;
    }

    // Sends one command and converts its reply. On a sentinel connection `with_connection` may run
    // the body a second time after a lost master, so the body must leave `command` and `convert`
    // intact and not move from them.
    template <typename Convert>
    auto one(RedisConnection& connection, std::optional<std::uint32_t> database, Command command,
        Convert convert)
    {
        return connection.with_connection(
            database, [&](CommandChannel& channel) { return run_as(channel, command, convert); });
    }

    // For commands whose reply value means nothing to the caller; a failure still comes back
    // through TRY.
    DbResult<void> ignoring(
        RedisConnection& connection, std::optional<std::uint32_t> database, Command command)
    {
        return connection.with_connection(database, [&](CommandChannel& channel) -> DbResult<void> {
            TRY(run(channel, command));
            return {};
        });
    }

} // namespace

DbResult<void> RedisConnection::set_key(const core::KeySetRequest& r)
{
    // All steps share one `with_connection` body, so the transport lock keeps other operations of
    // this connection from slipping in between PTTL, SET and PEXPIRE.
    return with_connection(r.database, [&](CommandChannel& channel) -> DbResult<void> {
        // The error is kept instead of returned at once, since its text decides whether the
        // fallback below applies.
        auto reply = checked(channel.send(set_command(r, true)));
        if (reply) {
            if (!TRY(set_done(*reply)))
                return tarvo_base::fail(condition_failed());
            return {};
        }
        // True only if the first SET really carried KEEPTTL, the same test as in `set_command`. A
        // syntax error without that option has another cause and is reported as it is.
        const bool no_keepttl = r.keep_ttl && !r.ttl_seconds
            && tarvo_db_core::text::ascii_lower(reply.error().text()).find("syntax error")
                != std::string::npos;
        if (!no_keepttl)
            return tarvo_base::fail(format_redis_query_error(reply.error()));
        // A server without KEEPTTL: carry the remaining lifetime over by hand.
        const auto pttl = TRY(run_as(channel, { "PTTL", r.key }, to_i64));
        // PTTL has to be read before this, because a plain SET clears the key's expiry.
        const auto second = TRY(run(channel, set_command(r, false)));
        if (!TRY(set_done(second)))
            return tarvo_base::fail(condition_failed());
        // PTTL gives -1 for a key without expiry and -2 for a missing key, so there is nothing to
        // restore in those cases. A reading of 90500 is put back as `PEXPIRE k 90500`.
        if (pttl > 0)
            TRY(run_as(channel, { "PEXPIRE", r.key, std::to_string(pttl) }, to_i64));
        return {};
    });
}

DbResult<bool> RedisConnection::delete_key(const core::KeyRequest& r)
{
    return one(*this, r.database, { "DEL", r.key },
        [](const Value& v) -> ClientResult<bool> { return TRY(to_u64(v)) != 0; });
}

DbResult<bool> RedisConnection::exists_key(const core::KeyRequest& r)
{
    return one(*this, r.database, { "EXISTS", r.key },
        [](const Value& v) -> ClientResult<bool> { return TRY(to_u64(v)) != 0; });
}

DbResult<core::KeyType> RedisConnection::key_type(const core::KeyRequest& r)
{
    const auto text = TRY(one(*this, r.database, { "TYPE", r.key }, to_text));
    const auto type = parse_key_type(text);
    // Redis answers "none" for a missing key, which becomes an error. A type name that is merely
    // not recognised is returned as Unknown.
    if (type == core::KeyType::Unknown && is_none_type(text))
        return tarvo_base::fail(not_found(r.key));
    return type;
}

DbResult<std::optional<std::int64_t>> RedisConnection::key_ttl(const core::KeyRequest& r)
{
    const auto ttl = TRY(one(*this, r.database, { "TTL", r.key }, to_i64));
    // TTL replies -2 for a missing key and -1 for a key without expiry: the first is an error, the
    // second an empty optional. Zero is a real remaining lifetime and is returned as a value.
    if (ttl == -2)
        return tarvo_base::fail(not_found(r.key));
    if (ttl < 0)
        return std::optional<std::int64_t> {};
    return std::optional<std::int64_t>(ttl);
}

DbResult<bool> RedisConnection::expire_key(const core::KeyExpireRequest& r)
{
    return one(*this, r.database, { "EXPIRE", r.key, std::to_string(r.seconds) },
        [](const Value& v) -> ClientResult<bool> { return TRY(to_u64(v)) != 0; });
}

DbResult<bool> RedisConnection::persist_key(const core::KeyRequest& r)
{
    // False covers both a missing key and a key that had no expiry to remove.
    return one(*this, r.database, { "PERSIST", r.key },
        [](const Value& v) -> ClientResult<bool> { return TRY(to_u64(v)) != 0; });
}

DbResult<void> RedisConnection::rename_key(const core::KeyRenameRequest& r)
{
    // RENAME replaces an existing `new_key`; a missing source key arrives as an error reply.
    TRY(one(*this, r.database, { "RENAME", r.key, r.new_key }, to_text));
    return {};
}

DbResult<void> RedisConnection::hash_set(const core::HashSetRequest& r)
{
    // HSET counts only newly created fields, so overwriting a field replies 0; that number cannot
    // tell success and is dropped.
    return ignoring(*this, r.database, with_pairs({ "HSET", r.key }, r.pairs));
}

DbResult<bool> RedisConnection::hash_delete(const core::HashDeleteRequest& r)
{
    // True if at least one field was removed: three fields of which one exists reply 1.
    return one(*this, r.database, with_items({ "HDEL", r.key }, r.fields),
        [](const Value& v) -> ClientResult<bool> { return TRY(to_u64(v)) != 0; });
}

DbResult<void> RedisConnection::list_set(const core::ListSetRequest& r)
{
    return ignoring(*this, r.database, { "LSET", r.key, std::to_string(r.index), r.value });
}

DbResult<void> RedisConnection::list_push(const core::ListPushRequest& r)
{
    // Values are pushed one after another, so LPUSH of a, b, c leaves c at the head, while RPUSH
    // keeps the given order.
    return ignoring(*this, r.database, with_items({ r.tail ? "RPUSH" : "LPUSH", r.key }, r.values));
}

DbResult<bool> RedisConnection::list_remove(const core::ListRemoveRequest& r)
{
    // The sign of the count picks the direction: positive removes from the head, negative from the
    // tail, and 0 removes every match.
    return one(*this, r.database, { "LREM", r.key, std::to_string(r.count), r.value },
        [](const Value& v) -> ClientResult<bool> { return TRY(to_i64(v)) > 0; });
}

DbResult<bool> RedisConnection::set_add(const core::MembersRequest& r)
{
    return one(*this, r.database, with_items({ "SADD", r.key }, r.members),
        [](const Value& v) -> ClientResult<bool> { return TRY(to_u64(v)) != 0; });
}

DbResult<bool> RedisConnection::set_remove(const core::MembersRequest& r)
{
    return one(*this, r.database, with_items({ "SREM", r.key }, r.members),
        [](const Value& v) -> ClientResult<bool> { return TRY(to_u64(v)) != 0; });
}

DbResult<bool> RedisConnection::zset_add(const core::ZSetAddRequest& r)
{
    // ZADD takes each score before its member.
    Command c { "ZADD", r.key };
    for (const auto& m : r.members) {
        c.push_back(zset_score_text(m.score));
        c.push_back(m.member);
    }
    // The reply counts added members only, so changing the score of an existing member gives
    // false.
    return one(*this, r.database, std::move(c),
        [](const Value& v) -> ClientResult<bool> { return TRY(to_u64(v)) != 0; });
}

DbResult<bool> RedisConnection::zset_remove(const core::MembersRequest& r)
{
    return one(*this, r.database, with_items({ "ZREM", r.key }, r.members),
        [](const Value& v) -> ClientResult<bool> { return TRY(to_u64(v)) != 0; });
}

DbResult<std::string> RedisConnection::stream_add(const core::StreamAddRequest& r)
{
    // Argument order matters: trimming options precede the ID and the field pairs follow it, as in
    // `XADD k MAXLEN ~ 1000 * f v`. The "~" lets the server keep somewhat more entries than the
    // count.
    Command c { "XADD", r.key };
    if (r.max_len) {
        c.push_back("MAXLEN");
        if (r.max_len->approximate)
            c.push_back("~");
        c.push_back(std::to_string(r.max_len->count));
    }
    // With "*" the server generates the ID; the reply returned to the caller is the ID of the new
    // entry.
    c.push_back(r.id.value_or("*"));
    return one(*this, r.database, with_pairs(std::move(c), r.pairs), to_text);
}

DbResult<std::uint64_t> RedisConnection::stream_delete(const core::StreamDeleteRequest& r)
{
    return one(*this, r.database, with_items({ "XDEL", r.key }, r.ids), to_u64);
}

DbResult<std::uint64_t> RedisConnection::key_count(std::optional<std::uint32_t> database)
{
    // `is_cluster` releases the transport lock before the chosen path takes it again. DBSIZE
    // covers a single node, hence the separate sum for a cluster.
    if (TRY(is_cluster()))
        return cluster_key_count(database);
    return one(*this, database, { "DBSIZE" }, to_u64);
}

DbResult<std::uint64_t> RedisConnection::cluster_key_count(std::optional<std::uint32_t> database)
{
    // `with_cluster` does not look at the database, so the check that `with_connection` makes is
    // repeated here.
    if (database && *database != 0)
        return tarvo_base::fail(cluster_database_error(*database));
    return with_cluster("Redis Cluster key count requested on a non-cluster connection",
        [](client::ClusterClient& cluster) -> DbResult<std::uint64_t> {
            std::uint64_t total = 0;
            // Only masters are asked, as replicas hold copies of the same keys. Masters with 10,
            // 20 and 5 keys give 35; one failing node fails the whole count instead of giving a
            // partial sum.
            for (const auto& [host, port] : TRY(fetch_cluster_masters(cluster))) {
                auto reply = checked(cluster.request_node(host, port, { "DBSIZE" }));
                if (!reply)
                    return tarvo_base::fail(format_redis_query_error(reply.error()));
                auto count = to_u64(*reply);
                if (!count)
                    return tarvo_base::fail(format_redis_query_error(count.error()));
                // On overflow the total stays at the maximum instead of wrapping to a small
                // number.
                if (__builtin_add_overflow(total, *count, &total))
                    total = UINT64_MAX;
            }
            return total;
        });
}

DbResult<std::uint64_t> RedisConnection::delete_keys(const core::KeysDeleteRequest& r)
{
    // UNLINK without keys is an error on the server, so an empty request is answered without
    // contacting it.
    if (r.keys.empty())
        return std::uint64_t(0);
    if (!TRY(is_cluster()))
        return one(*this, r.database, with_items({ "UNLINK" }, r.keys), to_u64);
    // Keys of a cluster may lie in different hash slots, which one multi-key command cannot span,
    // so each key gets its own UNLINK.
    std::vector<Command> commands;
    commands.reserve(r.keys.size());
    for (const auto& k : r.keys)
        commands.push_back({ "UNLINK", k });
    std::uint64_t removed = 0;
    // Replies 1, 0, 1 add up to 2; a reply that yields no positive number adds nothing and does
    // not stop the sum.
    for (const auto& reply : TRY(query_pipeline(r.database, commands)))
        if (const auto n = redis_value_as_i64(reply); n && *n > 0)
            removed += static_cast<std::uint64_t>(*n);
    return removed;
}

} // namespace tarvo_db_redis::driver
