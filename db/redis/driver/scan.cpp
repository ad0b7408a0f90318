/*
 * Lists keys one page at a time by repeating SCAN until the page has enough distinct names, the
 * scan or time limit is reached, or the keyspace ends. Each batch is reduced to a cursor and names
 * by read_scan_reply, and ScanPageKeys drops names already on the page. typed_entries then gives
 * the names their types, from the filter or from TYPE commands. A single server resumes from one
 * decimal cursor, a cluster from an encoded set of cursors by node. The position between pages
 * lives in next_cursor, which the caller must hand back.
 */
#include "db/redis/driver/scan.hpp"

#include "db/redis/driver/connection.hpp"
#include "db/redis/driver/key_reads.hpp"
#include "db/redis/driver/values.hpp"

#include <cstring>
#include <set>

namespace tarvo_db_redis::driver {

namespace {

    // The product can overflow because count comes from the request: 2 scans of 2^63 would wrap to
    // 0 and are reported as UINT64_MAX.
    std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b)
    {
        std::uint64_t out = 0;
        if (__builtin_mul_overflow(a, b, &out))
            return UINT64_MAX;
        return out;
    }

    // Names, scans and elapsed time only grow during a page, so once this holds it stays true. The
    // scan and time limits end pages whose filter matches few keys, where SCAN can return many
    // empty batches.
    bool page_full(const ScanPageKeys& keys, std::uint64_t scans, std::uint64_t count,
        std::chrono::steady_clock::time_point start)
    {
        return keys.size() >= count || scans >= max_scans_per_page
            || std::chrono::steady_clock::now() - start >= page_budget;
    }

    // The entries of the page's names: of the filter's type (the server filtered by it), or
    // typed from one pipeline of TYPE commands.
    DbResult<std::vector<core::KeyEntry>> typed_entries(CommandChannel& channel,
        std::vector<std::string> names, const core::KeyScanRequest& request,
        const ScanSettings& settings)
    {
        // type_name is set only when key_type is, which makes the dereference valid. The requested
        // type is used as it stands, so a request for Bytes lists its keys as Bytes.
        if (settings.type_name)
            return key_entries_of_type(std::move(names), *request.key_type);
        if (names.empty())
            return std::vector<core::KeyEntry> {};
        static const Command type_head[] = { { "TYPE" } };
        auto replies = channel.send_each(type_head, names);
        if (!replies)
            return tarvo_base::fail(format_redis_query_error(replies.error()));
        return key_entries_with_types(std::move(names), *replies);
    }

    // A null flag means that the scan cannot be cancelled.
    bool cancelled(const core::ScanCancelFlag& cancel)
    {
        return cancel && cancel->load(std::memory_order_acquire);
    }

} // namespace

// COUNT is a hint of how much work one step does, not a cap on names, so a batch may hold more
// names than that or none.
Command scan_command(std::uint64_t cursor, const std::optional<std::string>& pattern,
    std::uint64_t count, const std::optional<std::string>& type_name)
{
    Command c { "SCAN", std::to_string(cursor) };
    if (pattern) {
        c.push_back("MATCH");
        c.push_back(*pattern);
    }
    c.push_back("COUNT");
    c.push_back(std::to_string(count));
    if (type_name) {
        c.push_back("TYPE");
        c.push_back(*type_name);
    }
    return c;
}

// String and Bytes share the server's string type. Unknown has no name, which leaves the scan
// unfiltered and makes typed_entries ask for the types.
std::optional<std::string> scan_type_name(core::KeyType type)
{
    using K = core::KeyType;
    switch (type) {
    case K::String:
    case K::Bytes:
        return "string";
    case K::Hash:
        return "hash";
    case K::List:
        return "list";
    case K::Set:
        return "set";
    case K::SortedSet:
        return "zset";
    case K::Json:
        return "ReJSON-RL";
    case K::Stream:
        return "stream";
    case K::Unknown:
        break;
    }
    return std::nullopt;
}

namespace {

    // A slot packs the upper 32 bits of a name's hash with the name's index in keys_. All ones
    // marks a free slot, so indexes must stay below 0xFFFFFFFF to remain distinct from it.
    constexpr std::uint64_t empty_slot = UINT64_MAX;
    constexpr std::uint64_t hash_bits = 0xFFFFFFFF00000000u;

    std::uint64_t word_at(const char* p)
    {
        // memcpy reads at any alignment; p must have eight readable bytes.
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }

    // A quick hash of a key name, eight bytes at a time (the last eight overlapping the ones
    // before), each word mixed in with a multiply.
    std::uint64_t name_hash(std::string_view name)
    {
        // The length goes into the seed, so "a" and "a" followed by a zero byte start apart
        // although they pack into the same word.
        std::uint64_t h = 0x9E3779B97F4A7C15u ^ name.size();
        auto mix = [&h](std::uint64_t w) {
            h = (h ^ w) * 0xBF58476D1CE4E5B9u;
            h ^= h >> 31;
        };
        const char* p = name.data();
        std::size_t n = name.size();
        // Names under eight bytes are packed byte by byte, since word_at would read past their
        // end.
        if (n < 8) {
            std::uint64_t w = 0;
            for (std::size_t i = 0; i < n; ++i)
                w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
            mix(w);
        } else {
            // For 20 bytes the loop takes bytes 0 to 7 and 8 to 15, and the last word is 12 to 19.
            // A name of exactly 8 skips the loop and is mixed once.
            for (; n > 8; p += 8, n -= 8)
                mix(word_at(p));
            mix(word_at(name.data() + name.size() - 8));
        }
        h *= 0x94D049BB133111EBu;
        return h ^ (h >> 29);
    }

} // namespace

// Rebuilds the table so that the given number of names fills at most half of it. The size stays a
// power of two so that hash & mask can stand for a modulo: 1500 names need 3000 slots and get
// 4096. Old slots are discarded because a name's place depends on the mask, and the keys go back
// without comparison because keys_ holds no duplicates.
void ScanPageKeys::grow(std::size_t names)
{
    std::size_t size = 2048;
    while (size < names * 2)
        size *= 2;
    slots_.assign(size, empty_slot);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        const auto hash = name_hash(keys_[i]);
        std::size_t slot = hash & mask;
        while (slots_[slot] != empty_slot)
            slot = (slot + 1) & mask;
        slots_[slot] = (hash & hash_bits) | i;
    }
}

// Finds the slot where a new name belongs, or nothing when the page already has it. Probing stops
// only at a match or a free slot, so the table must never be full; extend sees to that. The names
// themselves are compared only when the upper hash bits agree.
std::optional<std::size_t> ScanPageKeys::free_slot(std::uint64_t hash, std::string_view name) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const auto held = slots_[slot];
        if (held == empty_slot)
            return slot;
        if ((held & hash_bits) == (hash & hash_bits) && keys_[held & 0xFFFFFFFFu] == name)
            return std::nullopt;
    }
}

void ScanPageKeys::extend(std::vector<std::string> batch)
{
    // Room is made before the first insertion, counting the whole batch as new, so the table stays
    // at most half full and no slot moves during the loop.
    if ((keys_.size() + batch.size()) * 2 > slots_.size())
        grow(keys_.size() + batch.size());
    keys_.reserve(keys_.size() + batch.size());
    for (auto& name : batch) {
        const auto hash = name_hash(name);
        const auto slot = free_slot(hash, name);
        if (!slot)
            continue; // seen before on this page
        // The slot records the index the name is about to get, so it must be written before
        // push_back.
        slots_[*slot] = (hash & hash_bits) | keys_.size();
        keys_.push_back(std::move(name));
    }
}

std::vector<core::KeyEntry> key_entries_of_type(std::vector<std::string> names, core::KeyType type)
{
    std::vector<core::KeyEntry> out;
    out.reserve(names.size());
    for (auto& n : names)
        out.push_back({ std::nullopt, std::nullopt, std::move(n), type });
    return out;
}

DbResult<std::vector<core::KeyEntry>> key_entries_with_types(
    std::vector<std::string> names, const std::vector<Value>& replies)
{
    // Replies are matched to names by position, so a differing count would give keys the wrong
    // types or read past the end.
    if (replies.size() != names.size())
        return tarvo_base::fail(query_error("Redis returned " + std::to_string(replies.size())
            + " TYPE replies for " + std::to_string(names.size()) + " scanned keys"));
    std::vector<core::KeyEntry> out;
    out.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // One failed TYPE fails the whole page; no partial list is returned.
        if (const auto* error = replies[i].find_error())
            return tarvo_base::fail(format_redis_query_error(ClientError::server(*error)));
        auto t = to_text(replies[i]);
        if (!t)
            return tarvo_base::fail(format_redis_query_error(t.error()));
        out.push_back({ std::nullopt, std::nullopt, std::move(names[i]), parse_key_type(*t) });
    }
    return out;
}

ScanSettings ScanSettings::of(const core::KeyScanRequest& request)
{
    ScanSettings s;
    // SCAN refuses a COUNT of 0, and page_full would hold from the start with it.
    s.count = request.count == 0 ? 100 : request.count;
    // An empty pattern means no filter; sent as MATCH it would match only a key with an empty
    // name.
    if (request.pattern && !request.pattern->empty())
        s.pattern = request.pattern;
    if (request.key_type)
        s.type_name = scan_type_name(*request.key_type);
    return s;
}

ClientResult<std::pair<std::uint64_t, std::vector<std::string>>> read_scan_reply(Value&& v)
{
    if (v.kind != ValueKind::Array || v.elements.size() != 2)
        return tarvo_base::fail(ClientError::type_error("a cursor and a list of keys", v));
    const auto cursor = TRY(to_u64(v.elements[0]));
    auto& list = v.elements[1];
    if (list.kind != ValueKind::Array && list.kind != ValueKind::Set && !list.is_nil())
        return tarvo_base::fail(ClientError::type_error("a list of keys", list));
    // Key names are bytes: a name that is not UTF-8 is listed as it is, so that it can still
    // be read and deleted by name.
    std::vector<std::string> names;
    names.reserve(list.elements.size());
    for (auto& item : list.elements) {
        // Strings are moved out of the reply, which the caller has given up. Other kinds go
        // through to_bytes, so an integer 7 becomes the name "7" and an array fails.
        if (item.kind == ValueKind::BulkString || item.kind == ValueKind::SimpleString)
            names.push_back(std::move(item.text));
        else
            names.push_back(TRY(to_bytes(item)));
    }
    return std::make_pair(cursor, std::move(names));
}

ClientResult<std::pair<std::uint64_t, std::vector<std::string>>> read_scan_reply(
    std::variant<client::NamePage, Value>&& reply)
{
    // checked has to come first: an error reply read directly would be reported as a type error
    // and lose the server's message.
    if (auto* value = std::get_if<Value>(&reply))
        return read_scan_reply(TRY(checked(std::move(*value))));
    auto& page = std::get<client::NamePage>(reply);
    const auto cursor = parse_unsigned(page.cursor, 64);
    if (!cursor)
        return tarvo_base::fail(
            ClientError::type_error("an unsigned integer", Value::bulk(std::move(page.cursor))));
    return std::make_pair(*cursor, std::move(page.names));
}

DbResult<core::KeyScanPage> RedisConnection::scan_keys(const core::KeyScanRequest& request)
{
    // The flag is made here and stays false, so this scan runs without cancellation.
    return scan_key_page(request, std::make_shared<std::atomic<bool>>(false));
}

DbResult<core::KeyScanPage> RedisConnection::scan_keys_with_cancel(
    const core::KeyScanRequest& request, const core::ScanCancelFlag& cancel)
{
    return scan_key_page(request, cancel);
}

DbResult<core::KeyScanPage> RedisConnection::scan_key_page(
    const core::KeyScanRequest& request, const core::ScanCancelFlag& cancel)
{
    // Clusters branch off before the cursor is parsed, because their cursors are encoded and need
    // not read as a number.
    if (TRY(is_cluster()))
        return scan_keys_cluster(request, cancel);
    const auto start_cursor = parse_unsigned(request.cursor.value_or("0"), 64);
    if (!start_cursor)
        return tarvo_base::fail(DbError::invalid_profile("Invalid key scan cursor"));
    const auto settings = ScanSettings::of(request);
    return with_connection(
        request.database, [&](CommandChannel& channel) -> DbResult<core::KeyScanPage> {
            const auto start = std::chrono::steady_clock::now();
            ScanPageKeys keys;
            std::uint64_t scans = 0;
            std::uint64_t cursor = *start_cursor;
            std::optional<std::uint64_t> next;
            for (;;) {
                // Tested before each round trip; on cancellation the names gathered so far are
                // dropped.
                if (cancelled(cancel))
                    return tarvo_base::fail(DbError::cancelled());
                auto reply = channel.send_for_names(
                    scan_command(cursor, settings.pattern, settings.count, settings.type_name));
                if (!reply)
                    return tarvo_base::fail(format_redis_query_error(reply.error()));
                auto page = read_scan_reply(std::move(*reply));
                if (!page)
                    return tarvo_base::fail(format_redis_query_error(page.error()));
                // The whole batch is kept even past count, because the cursor has already moved
                // beyond it: batches of 60 and 70 new names with a count of 100 give a page of
                // 130.
                keys.extend(std::move(page->second));
                ++scans;
                // Only a cursor of 0 says that the iteration is complete; an empty batch does not.
                if (page->first == 0) {
                    next.reset();
                    break;
                }
                next = page->first;
                if (page_full(keys, scans, settings.count, start))
                    break;
                cursor = page->first;
            }
            core::KeyScanPage out;
            // An estimate of the work done, since COUNT does not fix how many keys a step visits.
            out.scanned = saturating_product(scans, settings.count);
            out.keys = TRY(typed_entries(channel, keys.into_keys(), request, settings));
            if (next)
                out.next_cursor = std::to_string(*next);
            return out;
        });
}

namespace {

    DbResult<core::KeyScanPage> scan_cluster_page(client::ClusterClient& cluster,
        const core::KeyScanRequest& request, const core::ScanCancelFlag& cancel)
    {
        ClusterScanCursor cursor;
        if (!request.cursor) {
            cursor = ClusterScanCursor::fresh(TRY(fetch_cluster_masters(cluster)));
        } else {
            cursor = TRY(ClusterScanCursor::decode(*request.cursor));
            // The masters may have changed since the last page, so the saved nodes are held
            // against the current ones.
            std::set<std::string> known;
            for (const auto& [host, port] : TRY(fetch_cluster_masters(cluster)))
                known.insert(host + ":" + std::to_string(port));
            cursor.retain_known_nodes(known);
        }
        core::KeyScanPage out;
        if (cursor.nodes.empty()) {
            out.scanned = 0;
            return out;
        }
        const auto settings = ScanSettings::of(request);
        const auto start = std::chrono::steady_clock::now();
        ScanPageKeys keys;
        std::uint64_t scans = 0;
        for (const auto& address : cursor.addresses()) {
            // The test on scans lets the first node be asked at least once, so a page with nodes
            // left makes progress.
            if (scans > 0 && page_full(keys, scans, settings.count, start))
                break;
            const auto [host, port] = TRY(split_host_port(address));
            std::uint64_t node_cursor = cursor.nodes[address];
            for (;;) {
                if (cancelled(cancel))
                    return tarvo_base::fail(DbError::cancelled());
                auto reply = checked(cluster.request_node(host, port,
                    scan_command(
                        node_cursor, settings.pattern, settings.count, settings.type_name)));
                if (!reply)
                    return tarvo_base::fail(format_redis_query_error(reply.error()));
                auto page = read_scan_reply(std::move(*reply));
                if (!page)
                    return tarvo_base::fail(format_redis_query_error(page.error()));
                keys.extend(std::move(page->second));
                ++scans;
                if (page->first == 0) {
                    // A finished node leaves the cursor; kept with 0, it would be scanned again
                    // from the beginning.
                    cursor.nodes.erase(address);
                    break;
                }
                // The node resumes here on the next page. The outer loop then stops at its own
                // page_full test, and nodes not reached keep the cursors they came with.
                if (page_full(keys, scans, settings.count, start)) {
                    cursor.nodes[address] = page->first;
                    break;
                }
                node_cursor = page->first;
            }
        }
        out.scanned = saturating_product(scans, settings.count);
        ClusterChannel channel(cluster);
        out.keys = TRY(typed_entries(channel, keys.into_keys(), request, settings));
        out.next_cursor = cursor.encode();
        return out;
    }

} // namespace

DbResult<core::KeyScanPage> RedisConnection::scan_keys_cluster(
    const core::KeyScanRequest& request, const core::ScanCancelFlag& cancel)
{
    // Redis Cluster has only database 0, so an absent index and 0 are accepted and another one
    // fails before anything is sent.
    if (request.database && *request.database != 0)
        return tarvo_base::fail(cluster_database_error(*request.database));
    return with_cluster("Redis Cluster scan requested on a non-cluster connection",
        [&](client::ClusterClient& cluster) {
            return scan_cluster_page(cluster, request, cancel);
        });
}

} // namespace tarvo_db_redis::driver
