/*
 * Picks the connection behind a transport, reads a cluster's masters and keeps a scan's position
 * on each node. The "host:port" text ties these together: fetch_cluster_masters removes duplicates
 * by it, and ClusterScanCursor uses it as the key of its node map. A scan starts from fresh(),
 * travels between pages as JSON through encode() and decode(), and retain_known_nodes() drops
 * nodes that are not in a given address set. Bad addresses, replies and cursor texts come back as
 * error results.
 */
#include "db/redis/driver/transport.hpp"

#include "db/core/core/text.hpp"

#include <nlohmann/json.hpp>

namespace tarvo_db_redis::driver {

// Sentinel gives its current master's connection, shared with the transport; a cluster has no
// single connection and gives null.
std::shared_ptr<LockedConnection> RedisTransport::standalone() const
{
    if (const auto* s = std::get_if<StandaloneTransport>(&client))
        return s->connection;
    if (const auto* s = std::get_if<SentinelTransport>(&client))
        return s->master;
    return nullptr;
}

DbResult<std::pair<std::string, std::uint16_t>> split_host_port(std::string_view address)
{
    // Splits at the last colon because an IPv6 host has colons of its own: "::1:6379" gives "::1"
    // and 6379.
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos)
        return tarvo_base::fail(DbError::invalid_profile(
            "Invalid Redis Cluster node address '" + std::string(address) + "'"));
    const auto port = parse_unsigned(address.substr(colon + 1), 16);
    if (!port)
        return tarvo_base::fail(DbError::invalid_profile(
            "Invalid Redis Cluster node port in '" + std::string(address) + "'"));
    return std::make_pair(std::string(address.substr(0, colon)), static_cast<std::uint16_t>(*port));
}

DbResult<std::vector<std::pair<std::string, std::uint16_t>>> fetch_cluster_masters(
    client::ClusterClient& cluster)
{
    ClusterChannel channel(cluster);
    const auto reply = TRY(run(channel, { "CLUSTER", "SLOTS" }));
    auto bad = [](const char* what) {
        return tarvo_base::fail(
            query_error(std::string("Unexpected CLUSTER SLOTS reply: ") + what));
    };
    if (reply.kind != ValueKind::Array)
        return bad("expected an array of slot ranges");
    std::vector<std::pair<std::string, std::uint16_t>> masters;
    std::set<std::string> seen;
    for (const auto& range : reply.elements) {
        if (range.kind != ValueKind::Array)
            return bad("expected each slot range to be an array");
        if (range.elements.size() < 3)
            return bad("slot range is missing the master descriptor");
        // A slot range is first slot, last slot, master, then replicas, so element 2 is the master
        // and the replicas are not read.
        const auto& node = range.elements[2];
        if (node.kind != ValueKind::Array)
            return bad("expected the node descriptor to be an array");
        if (node.elements.empty()
            || (node.elements[0].kind != ValueKind::BulkString
                && node.elements[0].kind != ValueKind::SimpleString))
            return bad("node descriptor is missing a host");
        if (node.elements.size() < 2 || node.elements[1].kind != ValueKind::Integer)
            return bad("node descriptor is missing a port");
        const auto port = node.elements[1].integer;
        if (port < 0 || port > 65535)
            return bad("node descriptor has an invalid port");
        // The host becomes part of a JSON name in encode(), and the JSON library throws on invalid
        // UTF-8 when dumping, so raw bytes are cleaned here.
        std::string host = node.elements[0].kind == ValueKind::BulkString
            ? tarvo_db_core::text::utf8_lossy(node.elements[0].text)
            : node.elements[0].text;
        const std::string address = host + ":" + std::to_string(port);
        // A master that serves several slot ranges appears once per range; only the first is kept.
        // The host may be moved because the address was built before.
        if (seen.insert(address).second)
            masters.emplace_back(std::move(host), static_cast<std::uint16_t>(port));
    }
    return masters;
}

ClusterScanCursor ClusterScanCursor::fresh(
    const std::vector<std::pair<std::string, std::uint16_t>>& masters)
{
    ClusterScanCursor c;
    // SCAN starts at cursor 0.
    for (const auto& [host, port] : masters)
        c.nodes[host + ":" + std::to_string(port)] = 0;
    return c;
}

// Reads text such as {"a:7000":"42"} into node "a:7000" at cursor 42. One bad value rejects the
// whole text, so a scan never resumes with some nodes silently left out.
DbResult<ClusterScanCursor> ClusterScanCursor::decode(std::string_view text)
{
    auto invalid = [](const std::string& why) {
        return tarvo_base::fail(
            DbError::invalid_profile("Invalid Redis Cluster scan cursor: " + why));
    };
    // A repeated member name keeps its last value, as the JSON reader stores it.
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return invalid(e.what());
    }
    if (!parsed.is_object())
        return invalid("expected a JSON object");
    // Checked for all members first, because get_ref below throws when the value is not a string.
    for (const auto& [name, value] : parsed.items())
        if (!value.is_string())
            return invalid("expected every node's cursor to be a string");
    ClusterScanCursor c;
    for (const auto& [name, value] : parsed.items()) {
        const auto cursor = parse_unsigned(value.get_ref<const std::string&>(), 64);
        if (!cursor)
            return tarvo_base::fail(DbError::invalid_profile(
                "Invalid Redis Cluster scan cursor value for node '" + name + "'"));
        c.nodes[name] = *cursor;
    }
    return c;
}

// Only removes: masters missing from the cursor are not added.
void ClusterScanCursor::retain_known_nodes(const std::set<std::string>& addresses)
{
    std::erase_if(nodes, [&](const auto& entry) { return !addresses.contains(entry.first); });
}

std::vector<std::string> ClusterScanCursor::addresses() const
{
    std::vector<std::string> out;
    for (const auto& [address, cursor] : nodes)
        out.push_back(address);
    return out;
}

std::optional<std::string> ClusterScanCursor::encode() const
{
    // No nodes means no cursor text at all, not an empty JSON object.
    if (nodes.empty())
        return std::nullopt;
    nlohmann::json j = nlohmann::json::object();
    // Cursors use all 64 bits, so they are written as strings; a JSON reader that keeps numbers as
    // doubles would round values above 2^53.
    for (const auto& [address, cursor] : nodes)
        j[address] = std::to_string(cursor);
    return j.dump();
}

} // namespace tarvo_db_redis::driver
