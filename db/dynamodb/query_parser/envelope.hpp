#pragma once

// The JSON command envelope of the DynamoDB console: one object naming an operation ("op":
// scan, query, put, update or delete), a table and that operation's arguments; every other
// key is refused. And the PartiQL verb that tells a statement from an envelope.
// Threading: pure functions.

#include "db/core/core/error.hpp"
#include "tarvo-base/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_db_dynamodb::query_parser {

struct DynamoReadOptions {
    std::optional<std::string> index;
    bool consistent_read = false;
    /// The filter must be the service's own: no client-side filtering may replace it.
    bool strict = false;
    std::optional<bool> scan_index_forward;
};

struct ReadCommand {
    bool query = false;
    std::optional<std::string> database;
    std::string table;
    std::optional<nlohmann::json> filter;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint64_t> offset;
    DynamoReadOptions read_options;
    /// "select": "COUNT": the number of matching items instead of the items.
    bool count = false;
};
struct PutCommand {
    std::optional<std::string> database;
    std::string table;
    std::vector<nlohmann::json> items;
};
struct UpdateCommand {
    std::optional<std::string> database;
    std::string table;
    nlohmann::json key;
    nlohmann::json update;
    bool many = false;
    bool upsert = false;
};
struct DeleteCommand {
    std::optional<std::string> database;
    std::string table;
    nlohmann::json key;
    bool many = false;
};

struct DynamoCommandEnvelope {
    using Read = ReadCommand;
    using Put = PutCommand;
    using Update = UpdateCommand;
    using Delete = DeleteCommand;
    std::variant<Read, Put, Update, Delete> command;
};

tarvo_base::Result<DynamoCommandEnvelope, tarvo_db_core::core::DbError> parse_command_envelope(
    std::string_view text);

/// "select", "insert", "update" or "delete" when the text (past blanks and "--" comment
/// lines) begins with that word in any letter case; none otherwise.
std::optional<std::string> partiql_verb(std::string_view text);

} // namespace tarvo_db_dynamodb::query_parser
