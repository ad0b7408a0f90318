#pragma once

// Reading a key's value in the form of its type: the TYPE reply as a key type, text, JSON or
// binary bytes told apart, and the typed reads of the key browser, with hashes, lists,
// sets, sorted sets and streams written as compact JSON (members in byte order of their names).
// Also the loose readers of key/value replies that stream groups use.
// Threading: pure apart from the commands sent on the caller's channel.

#include "db/core/core/key_value.hpp"
#include "db/redis/driver/routines.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_db_redis::driver {

/// "string", "hash", "list", "set", "zset", "stream", "json" or "rejson-rl" (trimmed, any ASCII
/// case) and any other text holding "json"; everything else `Unknown`.
core::KeyType parse_key_type(std::string_view type_reply);
/// True for the reply "none" in any letter case.
bool is_none_type(std::string_view type_reply);
/// Binary when not UTF-8, JSON when the whole text is one JSON value, else text.
core::ValueRepr detect_value_repr(std::string_view bytes);

struct KeyPayload {
    std::string value;
    core::ValueRepr repr = core::ValueRepr::Text;
    core::ValueExtent extent;
};

/// The value of a key whose type is known; with `max_bytes` a longer string is reported by its
/// size only (STRLEN first).
DbResult<KeyPayload> fetch_key_payload(CommandChannel& channel, const std::string& key,
    core::KeyType kind, std::optional<std::uint64_t> max_bytes);

/// (text key, value) pairs of an array read two at a time or of a map; nothing else.
std::vector<std::pair<std::string, Value>> redis_value_pairs(const Value& reply);
/// The consumer names of an XINFO CONSUMERS reply, in reply order.
std::vector<std::string> consumer_names(const std::vector<Value>& consumers);

/// A sorted-set score as ZADD takes it: the shortest decimal that reads back as the same
/// double, whole numbers with ".0" ("1.0"), magnitudes from 1e16 up or below 1e-5 in
/// exponent form ("1e20", "2.5e-7"); "inf", "-inf" and "NaN".
std::string zset_score_text(double score);

/// The compact JSON of a JSON string.
void append_json_string(std::string& out, std::string_view text);

} // namespace tarvo_db_redis::driver
