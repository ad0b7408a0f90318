// Stream consumer groups: the groups with their consumers, pending counts and the idle time
// of their oldest pending entry; the pending entries of one group; claims.

#include "db/redis/driver/streams.hpp"

#include "db/redis/driver/connection.hpp"
#include "db/redis/driver/values.hpp"

namespace tarvo_db_redis::driver {

namespace {

    // A plain cast would turn -1 into 18446744073709551615, so negative and non-integer values
    // become 0 first.
    std::uint64_t non_negative(const Value& v)
    {
        const auto n = redis_value_as_i64(v);
        return n && *n >= 0 ? static_cast<std::uint64_t>(*n) : 0;
    }

} // namespace

std::optional<core::StreamConsumerGroup> consumer_group_from_info(const Value& element)
{
    const auto pairs = redis_value_pairs(element);
    // Looks fields up by name, so their order and extra fields do not matter; of a repeated name
    // the first one counts.
    auto first = [&](std::string_view name) -> const Value* {
        for (const auto& [k, v] : pairs)
            if (k == name)
                return &v;
        return nullptr;
    };
    const auto* name = first("name");
    if (!name)
        return std::nullopt;
    auto text = redis_value_as_string(*name);
    if (!text)
        return std::nullopt;
    core::StreamConsumerGroup g;
    g.name = std::move(*text);
    if (const auto* pending = first("pending"))
        g.pending = non_negative(*pending);
    if (const auto* last = first("last-delivered-id"))
        g.last_delivered_id = redis_value_as_string(*last).value_or("");
    return g;
}

// An entry is id, consumer, idle milliseconds and delivery count, such as "1-0", "c1", 5000, 2.
// Entries that are too short or lack a text id or consumer are skipped, while a bad number only
// reads as 0.
std::vector<core::StreamPendingEntry> pending_entries_from_reply(const Value& reply)
{
    std::vector<core::StreamPendingEntry> out;
    if (reply.kind != ValueKind::Array)
        return out;
    for (const auto& e : reply.elements) {
        if (e.kind != ValueKind::Array || e.elements.size() < 4)
            continue;
        auto id = redis_value_as_string(e.elements[0]);
        auto consumer = redis_value_as_string(e.elements[1]);
        if (!id || !consumer)
            continue;
        out.push_back({ std::move(*id), std::move(*consumer), non_negative(e.elements[2]),
            non_negative(e.elements[3]) });
    }
    return out;
}

// Sends one command for the groups, one more per group for its consumers and another for each
// group with pending entries. An error in any of them fails the whole call.
DbResult<std::vector<core::StreamConsumerGroup>> RedisConnection::stream_groups(
    const core::StreamGroupsRequest& r)
{
    using Groups = std::vector<core::StreamConsumerGroup>;
    return with_connection(r.database, [&](CommandChannel& channel) -> DbResult<Groups> {
        Groups groups;
        for (const auto& element : TRY(run_as(channel, { "XINFO", "GROUPS", r.key }, to_list)))
            if (auto g = consumer_group_from_info(element))
                groups.push_back(std::move(*g));
        for (auto& g : groups) {
            g.consumers = consumer_names(
                TRY(run_as(channel, { "XINFO", "CONSUMERS", r.key, g.name }, to_list)));
            if (g.pending == 0)
                continue;
            // Asks for one entry over the full id range, which is the pending entry with the
            // lowest id. Its idle time counts from its last delivery, so another entry may have
            // been idle longer. The list can be empty by now if the entry was acknowledged after
            // XINFO GROUPS ran.
            const auto pending = TRY(run(channel, { "XPENDING", r.key, g.name, "-", "+", "1" }));
            const auto entries = pending_entries_from_reply(pending);
            if (!entries.empty())
                g.oldest_pending_idle_ms = entries.front().idle_ms;
        }
        return groups;
    });
}

DbResult<std::vector<core::StreamPendingEntry>> RedisConnection::stream_pending(
    const core::StreamPendingRequest& r)
{
    return with_connection(r.database,
        [&](CommandChannel& channel) -> DbResult<std::vector<core::StreamPendingEntry>> {
            const auto reply = TRY(
                run(channel, { "XPENDING", r.key, r.group, "-", "+", std::to_string(r.count) }));
            return pending_entries_from_reply(reply);
        });
}

DbResult<std::vector<std::string>> RedisConnection::stream_claim(const core::StreamClaimRequest& r)
{
    // XCLAIM needs at least one id, so an empty request is answered without a command.
    if (r.ids.empty())
        return std::vector<std::string> {};
    Command c { "XCLAIM", r.key, r.group, r.consumer, std::to_string(r.min_idle_ms) };
    c.insert(c.end(), r.ids.begin(), r.ids.end());
    // With JUSTID the reply holds plain ids instead of whole entries, which is what to_text_list
    // reads, and Redis does not raise the delivery counts. Ids idle for less than the minimum are
    // not claimed, so the result can be shorter than the request.
    c.push_back("JUSTID");
    return with_connection(
        r.database, [&](CommandChannel& channel) { return run_as(channel, c, to_text_list); });
}

} // namespace tarvo_db_redis::driver
