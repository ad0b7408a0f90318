/*
 * Sends the one read command that fits a key's type and turns the reply into a text payload plus a
 * tag saying how to show it. Collection replies first pass through flat_texts, which gives one
 * flat list whatever shape the server used, and then through a JSON writer that takes the list
 * singly or two at a time. Stream replies go through stream_entries first, because each entry
 * nests its own field list. String values skip the JSON writers and are classified by their bytes.
 * The functions keep no state between calls; the commands go out on the caller's channel.
 */
#include "db/redis/driver/values.hpp"

#include "db/core/core/text.hpp"
#include "db/core/core/value.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarvo_db_redis::driver {

namespace {

    DbError not_found(const std::string& key)
    {
        return DbError::object_not_found(
            core::FormattedError::create("Key '" + key + "' not found"));
    }

    // The flat texts of a collection reply: a RESP2 array as it is, a RESP3 map or an array of
    // two-element arrays (as HGETALL and ZRANGE WITHSCORES answer in RESP3) flattened.
    ClientResult<std::vector<std::string>> flat_texts(const Value& v)
    {
        // Items point straight into the reply when it is already a collection, which avoids a
        // copy. `other` is declared out here because `items` may point at it until the loop ends.
        std::vector<Value> other;
        const std::vector<Value>* items = &v.elements;
        if (v.kind != ValueKind::Map && v.kind != ValueKind::Array && v.kind != ValueKind::Set) {
            other = TRY(to_list(v));
            items = &other;
        }
        std::vector<std::string> out;
        out.reserve(items->size());
        for (const auto& e : *items) {
            // A two-element array is one pair, so [[a,1],[b,2]] becomes a, 1, b, 2, the same list
            // that a flat reply gives.
            if (e.kind == ValueKind::Array && e.elements.size() == 2) {
                out.push_back(TRY(to_text(e.elements[0])));
                out.push_back(TRY(to_text(e.elements[1])));
            } else {
                out.push_back(TRY(to_text(e)));
            }
        }
        return out;
    }

    // Two items at a time, stable-sorted by name, a later duplicate replacing an earlier one.
    std::vector<std::pair<std::string_view, std::string_view>> sorted_pairs(
        const std::vector<std::string>& flat)
    {
        // The views point into `flat`, so the caller must keep that vector alive and unchanged
        // while it uses the result.
        std::vector<std::pair<std::string_view, std::string_view>> pairs;
        pairs.reserve(flat.size() / 2);
        // The bound i + 1 drops a trailing name that has no value instead of reading past the end.
        for (std::size_t i = 0; i + 1 < flat.size(); i += 2)
            pairs.emplace_back(flat[i], flat[i + 1]);
        std::stable_sort(pairs.begin(), pairs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::pair<std::string_view, std::string_view>> out;
        out.reserve(pairs.size());
        for (const auto& p : pairs) {
            // Equal names are neighbours after the sort and still in reply order, so overwriting
            // the last one keeps the latest value: b,1,a,2,b,3 gives a=2, b=3.
            if (!out.empty() && out.back().first == p.first)
                out.back() = p;
            else
                out.push_back(p);
        }
        return out;
    }

    // Takes alternating names and values; sorted_pairs fixes the order, so equal hashes give equal
    // text whatever order the server replied in. Values are written as JSON strings, even when
    // they look like numbers.
    std::string json_object(const std::vector<std::string>& flat)
    {
        std::string out = "{";
        bool first = true;
        for (const auto& [name, value] : sorted_pairs(flat)) {
            if (!first)
                out += ',';
            first = false;
            append_json_string(out, name);
            out += ':';
            append_json_string(out, value);
        }
        out += '}';
        return out;
    }

    // Keeps the reply order, which matters for lists, where position is part of the value. No
    // items give "[]".
    std::string json_array(const std::vector<std::string>& items)
    {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i)
                out += ',';
            append_json_string(out, items[i]);
        }
        out += ']';
        return out;
    }

    // Keeps the order of the reply, so the server's ranking survives. The score stays the text
    // that to_text gave and is written as a JSON string: a,1 becomes [{"member":"a","score":"1"}].
    std::string json_members(const std::vector<std::string>& flat)
    {
        std::string out = "[";
        for (std::size_t i = 0; i + 1 < flat.size(); i += 2) {
            if (i)
                out += ',';
            out += "{\"member\":";
            append_json_string(out, flat[i]);
            out += ",\"score\":";
            append_json_string(out, flat[i + 1]);
            out += '}';
        }
        out += ']';
        return out;
    }

    // One stream entry, with its fields still flat: name, value, name, value, in reply order.
    struct RawEntry {
        std::string id;
        std::vector<std::string> fields;
    };

    // Each entry must be an array of exactly an id and a field collection. One entry of another
    // shape fails the whole read, so no partial list is returned.
    ClientResult<std::vector<RawEntry>> stream_entries(const Value& reply)
    {
        const auto items = TRY(to_list(reply));
        std::vector<RawEntry> out;
        out.reserve(items.size());
        for (const auto& item : items) {
            if (item.kind != ValueKind::Array || item.elements.size() != 2)
                return tarvo_base::fail(ClientError::type_error("a stream entry", item));
            out.push_back({ TRY(to_text(item.elements[0])), TRY(flat_texts(item.elements[1])) });
        }
        return out;
    }

    // Entries stay in reply order while the fields inside each one are sorted by json_object: id
    // 1-0 with a=1 becomes [{"fields":{"a":"1"},"id":"1-0"}].
    std::string json_stream(const std::vector<RawEntry>& entries)
    {
        std::string out = "[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i)
                out += ',';
            out += "{\"fields\":" + json_object(entries[i].fields) + ",\"id\":";
            append_json_string(out, entries[i].id);
            out += '}';
        }
        out += ']';
        return out;
    }

    // Converts a client error into a driver error, so that TRY can pass it on from a function
    // returning DbResult. A success is moved through unchanged.
    template <typename T> DbResult<T> lifted(ClientResult<T> r)
    {
        if (!r)
            return tarvo_base::fail(format_redis_query_error(r.error()));
        return std::move(*r);
    }

} // namespace

void append_json_string(std::string& out, std::string_view text)
{
    core::write_json_string(out, text);
}

core::KeyType parse_key_type(std::string_view reply)
{
    const std::string t
        = tarvo_db_core::text::ascii_lower(tarvo_db_core::text::trim_white_space(reply));
    using K = core::KeyType;
    if (t == "string")
        return K::String;
    if (t == "hash")
        return K::Hash;
    if (t == "list")
        return K::List;
    if (t == "set")
        return K::Set;
    if (t == "zset")
        return K::SortedSet;
    if (t == "stream")
        return K::Stream;
    // Tested after the exact names, as a substring match, so that module type names such as
    // "ReJSON-RL" are recognised too.
    if (t.find("json") != std::string::npos)
        return K::Json;
    return K::Unknown;
}

bool is_none_type(std::string_view reply)
{
    // The length test comes first and nothing is trimmed, so "None" matches but " none" does not.
    if (reply.size() != 4)
        return false;
    return tarvo_db_core::text::ascii_lower(reply) == "none";
}

// UTF-8 is checked first, so bytes that fail it are never offered to the JSON parser. Any complete
// JSON value counts, not just objects: "123" is Json, while "abc" and the empty text are Text.
core::ValueRepr detect_value_repr(std::string_view bytes)
{
    if (!tarvo_db_core::text::is_valid_utf8(bytes))
        return core::ValueRepr::Binary;
    if (!bytes.empty() && nlohmann::json::accept(bytes))
        return core::ValueRepr::Json;
    return core::ValueRepr::Text;
}

// Only the string-like kinds honour `max_bytes` and report a missing key as an error. Redis
// answers a collection read of a missing key with an empty reply, so those kinds yield "{}" or
// "[]" instead.
DbResult<KeyPayload> fetch_key_payload(CommandChannel& channel, const std::string& key,
    core::KeyType kind, std::optional<std::uint64_t> max_bytes)
{
    using K = core::KeyType;
    KeyPayload p;
    switch (kind) {
    case K::String:
    case K::Bytes:
    case K::Json:
    case K::Unknown: {
        if (max_bytes) {
            // STRLEN runs before GET so that an oversized value is never transferred. A length
            // equal to the limit is still read. A missing key has length 0, passes this test and
            // is caught by the empty GET reply below.
            const auto length = TRY(run_as(channel, { "STRLEN", key }, to_u64));
            if (length > *max_bytes) {
                // The bytes were not read and cannot be classified, so the payload has an empty
                // value, the tag Binary and an extent carrying both sizes.
                p.repr = core::ValueRepr::Binary;
                p.extent = core::ValueExtent::too_large(length, *max_bytes);
                return p;
            }
        }
        auto value = TRY(run_as(channel, { "GET", key }, to_optional_bytes));
        if (!value)
            return tarvo_base::fail(not_found(key));
        p.value = std::move(*value);
        p.repr = detect_value_repr(p.value);
        return p;
    }
    case K::Hash: {
        const auto reply = TRY(run(channel, { "HGETALL", key }));
        p.value = json_object(TRY(lifted(flat_texts(reply))));
        p.repr = core::ValueRepr::Collection;
        return p;
    }
    case K::List:
        p.value = json_array(TRY(run_as(channel, { "LRANGE", key, "0", "-1" }, flat_texts)));
        p.repr = core::ValueRepr::Collection;
        return p;
    case K::Set:
        p.value = json_array(TRY(run_as(channel, { "SMEMBERS", key }, flat_texts)));
        p.repr = core::ValueRepr::Collection;
        return p;
    case K::SortedSet: {
        const auto reply = TRY(run(channel, { "ZRANGE", key, "0", "-1", "WITHSCORES" }));
        p.value = json_members(TRY(lifted(flat_texts(reply))));
        p.repr = core::ValueRepr::Collection;
        return p;
    }
    case K::Stream: {
        const auto reply = TRY(run(channel, { "XRANGE", key, "-", "+", "COUNT", "50" }));
        const auto entries = TRY(lifted(stream_entries(reply)));
        p.value = json_stream(entries);
        p.repr = core::ValueRepr::StreamEntries;
        // A full page of 50 entries is marked as limited, because the reply cannot tell whether
        // more follow. A stream with exactly 50 entries is therefore marked too.
        if (entries.size() == 50)
            p.extent = core::ValueExtent::entry_limit(p.value.size());
        return p;
    }
    }
    return p;
}

// Pairs whose name cannot be read as a string are skipped, and an odd last element is ignored.
// Replies of other kinds give an empty list, not an error.
std::vector<std::pair<std::string, Value>> redis_value_pairs(const Value& reply)
{
    std::vector<std::pair<std::string, Value>> out;
    if (reply.kind != ValueKind::Array && reply.kind != ValueKind::Map)
        return out;
    for (std::size_t i = 0; i + 1 < reply.elements.size(); i += 2)
        if (auto name = redis_value_as_string(reply.elements[i]))
            out.emplace_back(std::move(*name), reply.elements[i + 1]);
    return out;
}

std::vector<std::string> consumer_names(const std::vector<Value>& consumers)
{
    std::vector<std::string> out;
    for (const auto& c : consumers) {
        // The search stops at the first "name" field, so a consumer adds at most one entry, and
        // none if that field is missing or is not text.
        for (auto& [name, value] : redis_value_pairs(c)) {
            if (name != "name")
                continue;
            if (auto text = redis_value_as_string(value))
                out.push_back(std::move(*text));
            break;
        }
    }
    return out;
}

std::string zset_score_text(double score)
{
    if (std::isnan(score))
        return "NaN";
    if (std::isinf(score))
        return score > 0 ? "inf" : "-inf";
    const double magnitude = std::fabs(score);
    char buf[64];
    // Zero is kept out of the exponent form: its exponent is all zeros, and the stripping below
    // would leave nothing after the "e".
    if (magnitude != 0 && (magnitude >= 1e16 || magnitude < 1e-5)) {
        // to_chars writes "1e+20" and "1e-07"; the exponent goes out without "+" or zeros.
        const auto end
            = std::to_chars(buf, buf + sizeof buf, score, std::chars_format::scientific).ptr;
        std::string text(buf, end);
        const auto e = text.find('e');
        std::string exponent = text.substr(e + 1);
        // The sign is noted before the erase removes it with the leading zeros: "2.5e-07" has
        // exponent "-07", which becomes "7" and is put back together as "2.5e-7".
        const bool negative = exponent.front() == '-';
        exponent.erase(0, exponent.find_first_not_of("+-0"));
        return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
    }
    const auto end = std::to_chars(buf, buf + sizeof buf, score, std::chars_format::fixed).ptr;
    std::string text(buf, end);
    // Whole numbers come out of to_chars without a point, so 3 becomes "3.0" and 0 becomes "0.0".
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

} // namespace tarvo_db_redis::driver
