// Reads of the key-value interface: one key by its type, the prefix of a long string, many
// keys in one call, key metadata in one pipeline, and pages of sorted sets and streams.

#include "db/redis/driver/key_reads.hpp"

#include "db/core/core/text.hpp"
#include "db/redis/driver/connection.hpp"
#include "db/redis/driver/values.hpp"

#include <spdlog/spdlog.h>

#include <charconv>
#include <cmath>

namespace tarvo_db_redis::driver {

namespace {

    DbError not_found(const std::string& key)
    {
        return DbError::object_not_found(
            core::FormattedError::create("Key '" + key + "' not found"));
    }

    // Takes the string by value so that callers can move a payload in; the bytes are still copied
    // once into the vector, so the source string must not be needed afterwards.
    std::vector<std::uint8_t> bytes_of(std::string s)
    {
        return std::vector<std::uint8_t>(s.begin(), s.end());
    }

    // The key's type as a result reports it: a string of binary bytes is `Bytes`.
    core::KeyType reported(core::KeyType kind, core::ValueRepr repr)
    {
        return kind == core::KeyType::String && repr == core::ValueRepr::Binary
            ? core::KeyType::Bytes
            : kind;
    }

    // TTL answers -1 for a key without expiry and -2 for a missing key. Both become an absent
    // value, so a caller cannot tell them apart here; 0 stays a real answer for a key in its last
    // moments.
    DbResult<std::optional<std::int64_t>> ttl_of(CommandChannel& channel, const std::string& key)
    {
        const auto ttl = TRY(run_as(channel, { "TTL", key }, to_i64));
        return ttl >= 0 ? std::optional<std::int64_t>(ttl) : std::nullopt;
    }

    // Turns a score's text into a number without regard to case, so "-Inf" gives minus infinity.
    // Text that is not wholly a number, the empty text included, gives 0.0 rather than an error,
    // so one odd score does not lose the page it stands in.
    double parse_score(std::string_view t)
    {
        const std::string lowered = tarvo_db_core::text::ascii_lower(t);
        std::string_view s = lowered;
        bool negative = false;
        // The sign is taken off by hand because std::from_chars refuses a leading '+', and so that
        // one comparison serves both signed infinities. It is put back when the value is returned.
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
            negative = s[0] == '-';
            s.remove_prefix(1);
        }
        if (s == "inf" || s == "infinity")
            return negative ? -INFINITY : INFINITY;
        if (s == "nan")
            return NAN;
        double v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // The end check refuses trailing characters: "12abc" parses as 12 but stops early, so it
        // counts as unreadable.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size())
            return 0.0;
        return negative ? -v : v;
    }

} // namespace

// The order of the commands within a key is a contract with key_metadata_from_replies, which finds
// replies by position alone. Adding or moving a command here needs the same change there, and both
// must be called with the same two flags.
std::vector<Command> metadata_commands(
    const std::vector<std::string>& keys, bool memory, bool encoding)
{
    std::vector<Command> out;
    // Three commands per key is the upper bound, reached when both flags are set.
    out.reserve(keys.size() * 3);
    for (const auto& k : keys) {
        out.push_back({ "PTTL", k });
        if (memory)
            out.push_back({ "MEMORY", "USAGE", k });
        if (encoding)
            out.push_back({ "OBJECT", "ENCODING", k });
    }
    return out;
}

DbResult<std::vector<core::KeyMetadata>> key_metadata_from_replies(
    const std::vector<std::string>& keys, const std::vector<Value>& replies, bool memory,
    bool encoding)
{
    // The size of one key's group of replies. With both flags set it is 3, so the replies of
    // keys[2] are numbers 6 to 8; with neither it is 1 and replies pair up with keys directly.
    const std::size_t per_key = 1 + (memory ? 1 : 0) + (encoding ? 1 : 0);
    // This check keeps the indexing below inside the reply list. Without it a short list would be
    // read past its end, and a long one would give keys the replies of their neighbours.
    if (replies.size() != keys.size() * per_key)
        return tarvo_base::fail(query_error("Redis returned " + std::to_string(replies.size())
            + " metadata replies for " + std::to_string(keys.size()) + " keys"));
    std::vector<core::KeyMetadata> out;
    out.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Value* group = &replies[i * per_key];
        core::KeyMetadata m;
        m.key = keys[i];
        // PTTL answers -2 for a missing key and -1 for one without expiry, so -1 still counts as
        // existing. A reply that cannot be read as an integer falls back to -2, and the key is
        // then reported as missing.
        m.exists = redis_value_as_i64(group[0]).value_or(-2) != -2;
        m.ttl = ttl_from_pttl(group[0]);
        // Walks the optional replies of the group. The memory reply moves it on by one, so the
        // encoding is found at index 2 when memory was asked for and at index 1 when it was not.
        std::size_t next = 1;
        if (memory)
            m.memory_bytes = memory_bytes_from(group[next++]);
        if (encoding)
            m.encoding = redis_value_as_string(group[next]);
        out.push_back(std::move(m));
    }
    return out;
}

std::optional<std::int64_t> ttl_from_pttl(const Value& reply)
{
    const auto pttl = redis_value_as_i64(reply);
    if (!pttl || *pttl < 0)
        return std::nullopt;
    // Adding 999 before the division rounds up: 1500 ms gives 2 seconds, 2000 ms stays 2, and 1 ms
    // gives 1, so a key that is still alive does not show 0 seconds left.
    return (*pttl + 999) / 1000;
}

std::optional<std::uint64_t> memory_bytes_from(const Value& reply)
{
    const auto bytes = redis_value_as_i64(reply);
    // The negative check comes before the cast to unsigned, which would turn -1 into a huge size.
    if (!bytes || *bytes < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(*bytes);
}

// Asks for the type first, because it decides how the payload is fetched, then for the payload
// and, when wanted, the time to live. These are separate commands, so the key may change or expire
// between them. A failure in one of them ends the whole read.
DbResult<core::KeyGetResult> RedisConnection::get_key(const core::KeyGetRequest& r)
{
    return with_connection(
        r.database, [&](CommandChannel& channel) -> DbResult<core::KeyGetResult> {
            const auto type_text = TRY(run_as(channel, { "TYPE", r.key }, to_text));
            const auto kind = parse_key_type(type_text);
            // An unknown type alone is not a missing key, since the server may hold a type that
            // parse_key_type does not know. Only the "none" answer means not found; other unknown
            // types go on to the payload fetch.
            if (kind == core::KeyType::Unknown && is_none_type(type_text))
                return tarvo_base::fail(not_found(r.key));
            auto payload = TRY(fetch_key_payload(channel, r.key, kind, r.max_bytes));
            core::KeyGetResult out;
            if (r.include_ttl)
                out.ttl = TRY(ttl_of(channel, r.key));
            out.key = r.key;
            out.preview = r.preview;
            // For a value marked too large the size comes from the extent, as the payload's own
            // length would not tell it. This has to be read before the value is moved out below.
            out.size = payload.extent.kind == core::ValueExtent::Kind::TooLarge
                ? payload.extent.total_bytes
                : payload.value.size();
            if (r.include_type)
                out.key_type = reported(kind, payload.repr);
            out.repr = payload.repr;
            out.extent = payload.extent;
            out.value = bytes_of(std::move(payload.value));
            return out;
        });
}

// Reads the start of a string without transferring the rest. The key type is filled in whatever
// include_type says elsewhere, because it is known already, and no time to live is looked up.
DbResult<core::KeyGetResult> RedisConnection::get_value_prefix(const core::ValuePrefixRequest& r)
{
    return with_connection(
        r.database, [&](CommandChannel& channel) -> DbResult<core::KeyGetResult> {
            const auto type_text = TRY(run_as(channel, { "TYPE", r.key }, to_text));
            if (parse_key_type(type_text) != core::KeyType::String)
                return tarvo_base::fail(DbError::not_supported(
                    "A value prefix can only be read from a string key, not a " + type_text));
            const auto total = TRY(run_as(channel, { "STRLEN", r.key }, to_u64));
            // GETRANGE includes its end index, so a limit of 1024 asks for bytes 0 to 1023. The
            // zero case is kept apart because 0 - 1 would wrap around to the largest unsigned
            // value.
            const std::uint64_t end = r.max_bytes == 0 ? 0 : r.max_bytes - 1;
            auto bytes
                = TRY(run_as(channel, { "GETRANGE", r.key, "0", std::to_string(end) }, to_bytes));
            core::KeyGetResult out;
            out.key = r.key;
            // The representation is judged from the bytes that were read, not from the whole
            // value, so binary data further on goes unnoticed.
            out.repr = detect_value_repr(bytes);
            out.key_type = out.repr == core::ValueRepr::Binary ? core::KeyType::Bytes
                                                               : core::KeyType::String;
            out.preview = true;
            out.size = total;
            // The length from STRLEN tells whether something was left out: with 5000 bytes stored
            // and 1024 read, the extent is a prefix of 1024 out of 5000. A value that fits the
            // limit is reported as complete.
            out.extent = bytes.size() < total ? core::ValueExtent::prefix(total, bytes.size())
                                              : core::ValueExtent::complete();
            out.value = bytes_of(std::move(bytes));
            return out;
        });
}

// Looks the keys up one after another on one connection. The result has one slot per requested key
// in the same order, so callers match by position; a missing key leaves its slot empty, and a
// repeated key is read again for each of its places. Any failed command fails the whole call,
// including the keys already read.
DbResult<std::vector<std::optional<core::KeyGetResult>>> RedisConnection::bulk_get(
    const core::BulkGetRequest& r)
{
    using Slots = std::vector<std::optional<core::KeyGetResult>>;
    // With nothing to look up, this returns before a connection is asked for.
    if (r.keys.empty())
        return Slots {};
    return with_connection(r.database, [&](CommandChannel& channel) -> DbResult<Slots> {
        Slots slots;
        slots.reserve(r.keys.size());
        for (const auto& key : r.keys) {
            const auto type_text = TRY(run_as(channel, { "TYPE", key }, to_text));
            const auto kind = parse_key_type(type_text);
            if (kind == core::KeyType::Unknown && is_none_type(type_text)) {
                slots.emplace_back();
                continue;
            }
            KeyPayload payload;
            if (kind == core::KeyType::String || kind == core::KeyType::Json
                || kind == core::KeyType::Unknown) {
                auto value = TRY(run_as(channel, { "GET", key }, to_optional_bytes));
                // A nil reply means that the key went away between TYPE and GET, so it is treated
                // like one that was missing from the start.
                if (!value) {
                    slots.emplace_back();
                    continue;
                }
                payload.value = std::move(*value);
                payload.repr = detect_value_repr(payload.value);
            } else {
                payload = TRY(fetch_key_payload(channel, key, kind, std::nullopt));
            }
            core::KeyGetResult out;
            if (r.include_ttl)
                out.ttl = TRY(ttl_of(channel, key));
            out.key = key;
            out.preview = r.preview;
            out.size = payload.value.size();
            if (r.include_type)
                out.key_type = reported(kind, payload.repr);
            out.repr = payload.repr;
            out.extent = payload.extent;
            out.value = bytes_of(std::move(payload.value));
            slots.push_back(std::move(out));
        }
        return slots;
    });
}

// Tries the full pipeline first and falls back to PTTL alone when that fails as a whole, so that
// the key list still gets existence and expiry. The failure of the first attempt is only logged;
// one in the second attempt is returned.
DbResult<std::vector<core::KeyMetadata>> RedisConnection::key_metadata(
    const core::KeyMetadataRequest& r)
{
    if (r.keys.empty())
        return std::vector<core::KeyMetadata> {};
    auto full = query_pipeline(r.database, metadata_commands(r.keys, true, r.include_encoding));
    // The flags passed here must equal those the commands were built with, or the reply count will
    // not match and an error comes back. That error is returned as it is and does not lead to the
    // fallback.
    if (full)
        return key_metadata_from_replies(r.keys, *full, true, r.include_encoding);
    spdlog::debug(
        "{} Redis key metadata without size or encoding: {}", log_tag, full.error().text());
    const auto ttl_only = TRY(query_pipeline(r.database, metadata_commands(r.keys, false, false)));
    return key_metadata_from_replies(r.keys, ttl_only, false, false);
}

DbResult<core::ZSetRangePage> RedisConnection::zset_range(const core::ZSetRangeRequest& r)
{
    return with_connection(
        r.database, [&](CommandChannel& channel) -> DbResult<core::ZSetRangePage> {
            core::ZSetRangePage page;
            page.total = TRY(run_as(channel, { "ZCARD", r.key }, to_u64));
            // An empty page still carries the total, so a caller that asks past the end learns how
            // many members there are without a range command being sent.
            if (r.count == 0 || r.start >= page.total)
                return page;
            std::uint64_t last = 0;
            if (__builtin_add_overflow(r.start, r.count, &last))
                last = UINT64_MAX;
            // The range commands include their last index: start 20 with count 10 makes 30 and
            // then 29. The count is above zero at this point, so the subtraction cannot wrap.
            last -= 1;
            const auto reply = TRY(run(channel,
                { r.reverse ? "ZREVRANGE" : "ZRANGE", r.key, std::to_string(r.start),
                    std::to_string(last), "WITHSCORES" }));
            std::vector<std::string> flat;
            if (reply.kind == ValueKind::Array) {
                // RESP3 answers pairs; RESP2 a flat list.
                for (const auto& e : reply.elements) {
                    // Each pair is unfolded into member and score, so that both protocol versions
                    // end up as the same alternating list for the loop below.
                    if (e.kind == ValueKind::Array && e.elements.size() == 2) {
                        for (const auto& part : e.elements) {
                            auto t = to_text(part);
                            if (!t)
                                return tarvo_base::fail(format_redis_query_error(t.error()));
                            flat.push_back(std::move(*t));
                        }
                        continue;
                    }
                    auto t = to_text(e);
                    if (!t)
                        return tarvo_base::fail(format_redis_query_error(t.error()));
                    flat.push_back(std::move(*t));
                }
            } else {
                auto t = to_text_list(reply);
                if (!t)
                    return tarvo_base::fail(format_redis_query_error(t.error()));
                flat = std::move(*t);
            }
            // Takes two entries at a time, the member and then its score. The bound i + 1 leaves
            // out a last member without a score instead of reading past the end.
            for (std::size_t i = 0; i + 1 < flat.size(); i += 2)
                page.members.push_back({ std::move(flat[i]), parse_score(flat[i + 1]) });
            return page;
        });
}

// Reads one page of entries between two ids, in either direction. The total is the length of the
// whole stream from XLEN, not the number of entries inside the requested range.
DbResult<core::StreamRangePage> RedisConnection::stream_range(const core::StreamRangeRequest& r)
{
    return with_connection(
        r.database, [&](CommandChannel& channel) -> DbResult<core::StreamRangePage> {
            core::StreamRangePage page;
            page.total = TRY(run_as(channel, { "XLEN", r.key }, to_u64));
            // XREVRANGE takes the higher id first, so start and end swap places in the command.
            // Callers pass them the same way round for both directions.
            const Command command = r.reverse
                ? Command { "XREVRANGE", r.key, r.end, r.start, "COUNT", std::to_string(r.count) }
                : Command { "XRANGE", r.key, r.start, r.end, "COUNT", std::to_string(r.count) };
            const auto reply = TRY(run(channel, command));
            auto items = to_list(reply);
            if (!items)
                return tarvo_base::fail(format_redis_query_error(items.error()));
            for (const auto& item : *items) {
                // An entry is a pair of its id and a flat list of field names and values. The
                // shape is checked before elements 0 and 1 are used, and one malformed entry fails
                // the page.
                if (item.kind != ValueKind::Array || item.elements.size() != 2)
                    return tarvo_base::fail(
                        format_redis_query_error(ClientError::type_error("a stream entry", item)));
                auto id = to_text(item.elements[0]);
                auto fields = to_text_list(item.elements[1]);
                if (!id)
                    return tarvo_base::fail(format_redis_query_error(id.error()));
                if (!fields)
                    return tarvo_base::fail(format_redis_query_error(fields.error()));
                core::StreamEntry entry;
                entry.id = std::move(*id);
                // Fields are appended as pairs and not put in a map, so their order and any
                // repeated names within an entry survive.
                for (std::size_t i = 0; i + 1 < fields->size(); i += 2)
                    entry.fields.emplace_back(std::move((*fields)[i]), std::move((*fields)[i + 1]));
                page.entries.push_back(std::move(entry));
            }
            return page;
        });
}

} // namespace tarvo_db_redis::driver
