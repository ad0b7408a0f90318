#pragma once

// Sampled document schemas and column profiles.

#include "db/core/src/core/value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_core::data {

/// One field path of sampled documents: how often it appeared and under which types.
struct FieldSchemaStats {
    std::string path;
    std::uint64_t present_count = 0;
    std::uint64_t null_count = 0;
    std::vector<std::pair<std::string, std::uint64_t>> types; // type name, count; by bytes
    std::vector<std::pair<core::Value, std::uint64_t>> sample_values;
};

struct ColumnProfile {
    std::string column;
    std::string data_type;
    std::optional<std::uint64_t> null_count;
    std::optional<std::uint64_t> distinct_count;
    std::optional<core::Value> min;
    std::optional<core::Value> max;
    std::vector<std::pair<core::Value, std::uint64_t>> top_values;
};

struct TableFact {
    std::string label;
    std::string value;
};

struct TableProfile {
    std::optional<std::uint64_t> row_count;
    bool sampled = false;
    std::vector<ColumnProfile> columns;
    std::vector<TableFact> facts;
};

} // namespace tarvo_db_core::data
