#pragma once

// Sampled document schemas and table column profiles.
// Threading: plain data; an accumulator is used by one thread.

#include "db/core/core/value.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_core::data {

using core::Value;
using SharedText = std::shared_ptr<const std::string>;

struct SampledField {
    std::string path;
    std::string type_name;
    Value value;
};

struct FieldTypeShare {
    std::string type_name;
    std::uint64_t count = 0;
    bool operator==(const FieldTypeShare&) const = default;
};

struct ValueShare {
    Value value;
    std::uint64_t count = 0;
    bool operator==(const ValueShare&) const = default;
};

struct FieldValueSummary {
    struct UniqueIds {
        std::uint64_t distinct;
        bool operator==(const UniqueIds&) const = default;
    };
    struct ManyDistinct {
        std::uint64_t distinct;
        bool operator==(const ManyDistinct&) const = default;
    };
    struct Values {
        std::vector<ValueShare> values;
        bool operator==(const Values&) const = default;
    };
    struct Range {
        Value min;
        Value max;
        bool operator==(const Range&) const = default;
    };
    struct ArrayLengths {
        std::uint64_t min, max, median;
        bool operator==(const ArrayLengths&) const = default;
    };
    struct Nested {
        std::uint64_t max_keys;
        bool operator==(const Nested&) const = default;
    };
    struct NoValues {
        bool operator==(const NoValues&) const = default;
    };
    std::variant<UniqueIds, ManyDistinct, Values, Range, ArrayLengths, Nested, NoValues> summary {
        NoValues {}
    };
    bool operator==(const FieldValueSummary&) const = default;
};

struct FieldSchemaStats {
    std::string path;
    std::vector<FieldTypeShare> types;
    FieldValueSummary summary;
    std::uint64_t present_docs = 0;
};

/// Collects the fields of sampled documents into one summary per path.
class SchemaSampleAccumulator {
public:
    void observe_document(const std::vector<SampledField>& fields);
    /// "_id" first, the other paths in order of first appearance.
    std::vector<FieldSchemaStats> finish() &&;

    static constexpr std::size_t distinct_cap = 2000;

private:
    struct FieldAccumulator {
        std::uint64_t present_docs = 0;
        std::map<std::string, std::uint64_t> type_counts;
        std::uint64_t scalar_count = 0, object_id_count = 0, ordered_count = 0;
        std::optional<Value> min, max;
        std::vector<std::pair<Value, std::uint64_t>> distinct; // sorted by cmp
        bool distinct_overflow = false;
        std::vector<std::uint64_t> array_lengths;
        std::uint64_t document_count = 0, max_document_keys = 0;
    };
    std::map<std::string, FieldAccumulator> fields_;
    std::vector<std::string> order_;
};

/// kind: 0 sort key, 1 sort key at `position` (counted from 1), 2 partition key,
/// 3 distribution key.
struct ColumnBadge {
    std::uint16_t kind = 0;
    std::uint16_t position = 0;
    bool operator==(const ColumnBadge&) const = default;
};

struct ValueCount {
    SharedText value;
    std::uint64_t count = 0;
};

struct ValueRange {
    SharedText low;
    SharedText high;
    bool exact = false;
};

struct ColumnProfile {
    SharedText name;
    SharedText data_type;
    std::optional<std::uint64_t> row_count;
    std::optional<std::uint64_t> non_null_count;
    std::optional<std::uint64_t> null_count;
    std::optional<std::uint64_t> distinct_count;
    std::vector<ColumnBadge> badges;
    std::vector<ValueCount> top_values;
    std::optional<ValueRange> range;
    std::optional<SharedText> note;
    /// Bytes the column takes on disk, compressed and uncompressed.
    std::optional<std::uint64_t> compressed_bytes {};
    std::optional<std::uint64_t> uncompressed_bytes {};
    bool exact = true;

    static ColumnProfile create(std::string name, std::string data_type);
};

struct TableFact {
    /// 0..11 fixed kinds (0 storage engine, 2 partition key, ...) or a custom label.
    std::variant<std::uint8_t, SharedText> kind;
    SharedText value;

    static TableFact create(std::variant<std::uint8_t, SharedText> kind, std::string value);
};

struct TableProfile {
    std::optional<std::uint64_t> row_count;
    std::optional<std::uint64_t> total_bytes;
    bool sampled = false;
    std::vector<ColumnProfile> columns;
    std::vector<TableFact> facts;
    std::optional<std::uint64_t> uncompressed_bytes {};
    /// The catalogue the figures come from ("pg_attribute", "system.columns"); empty for a
    /// sample, whose size is `row_count`.
    std::string source {};
    /// The table's storage engine, where the engine names one.
    std::optional<SharedText> engine {};
    core::DateTime computed_at {};
};

} // namespace tarvo_db_core::data
