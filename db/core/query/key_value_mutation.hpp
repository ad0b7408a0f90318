/*
 * Describes one visual edit of a key-value store as plain data, with a struct for each kind of
 * edit and a variant that holds exactly one of them. The structs check nothing themselves, so
 * whatever turns them into commands has to handle empty keys and empty lists.
 */
#pragma once

// Visual edits of key-value data that a key-value engine's generator turns into commands.
// Threading: plain data.

#include "db/core/core/key_value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_db_core::query {

struct KeySet {
    std::string key;
    // Raw bytes, unlike the string values of the other edits, so it can hold data that is not
    // text.
    std::vector<std::uint8_t> value;
    // Empty means that no lifetime was given, which differs from a lifetime of 0.
    std::optional<std::uint64_t> ttl_seconds;
    core::SetCondition condition = core::SetCondition::Always;
};

struct KeyDelete {
    std::string key;
};

struct HashSet {
    std::string key;
    std::vector<std::pair<std::string, std::string>> fields;
};

struct HashDelete {
    std::string key;
    std::vector<std::string> fields;
};

struct ListPush {
    std::string key;
    std::vector<std::string> values;
    // Unless this is set, the values go to the head of the list.
    bool to_tail = false;
};

struct ListSet {
    std::string key;
    std::int64_t index = 0;
    std::string value;
};

struct ListRemove {
    std::string key;
    std::int64_t count = 0;
    std::string value;
};

struct SetAdd {
    std::string key;
    std::vector<std::string> members;
};

struct SetRemove {
    std::string key;
    std::vector<std::string> members;
};

struct ZSetAdd {
    std::string key;
    std::vector<std::pair<std::string, double>> members;
};

struct ZSetRemove {
    std::string key;
    std::vector<std::string> members;
};

enum class StreamTrimMode : std::uint8_t { Exact, Approximate, None };

struct StreamAdd {
    std::string key;
    std::optional<std::string> id;
    StreamTrimMode trim = StreamTrimMode::None;
    // Its default of 0 goes with the default trim mode None; set a length whenever a trimming mode
    // is chosen.
    std::uint64_t max_len = 0;
    std::vector<std::pair<std::string, std::string>> fields;
};

struct StreamDelete {
    std::string key;
    std::vector<std::string> ids;
};

struct KeyValueMutation {
    // A default-constructed mutation holds the first alternative, a KeySet with an empty key, so
    // assign the edit before use.
    std::variant<KeySet, KeyDelete, HashSet, HashDelete, ListPush, ListSet, ListRemove, SetAdd,
        SetRemove, ZSetAdd, ZSetRemove, StreamAdd, StreamDelete>
        edit;
};

} // namespace tarvo_db_core::query
