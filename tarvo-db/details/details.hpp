#pragma once

// What the structure panel, the DDL export and the full-text search need of one table:
// columns with their flags, keys (primary, unique, foreign) and indexes.
// Threading: plain values; `text_type` is pure.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_db {

struct ColumnDetail {
    std::string name;
    std::string type_text;
    std::optional<std::string> default_value;
    bool nullable = true;
    bool primary_key = false;
    /// The column alone is the whole of some unique index.
    bool unique = false;
    /// Searched as text without a cast.
    bool textual = false;
    bool operator==(const ColumnDetail&) const = default;
};

struct KeyDetail {
    struct Primary {
        bool operator==(const Primary&) const = default;
    };
    struct Unique {
        bool operator==(const Unique&) const = default;
    };
    struct Foreign {
        std::string ref_table;
        std::vector<std::string> ref_columns;
        bool operator==(const Foreign&) const = default;
    };
    std::string name;
    std::vector<std::string> columns;
    std::variant<Primary, Unique, Foreign> kind;
    bool operator==(const KeyDetail&) const = default;
};

struct IndexDetail {
    std::string name;
    std::vector<std::string> columns;
    bool unique = false;
    bool primary = false;
    bool operator==(const IndexDetail&) const = default;
};

struct TableDetail {
    std::vector<ColumnDetail> columns;
    /// Primary key first, then unique keys, then foreign keys.
    std::vector<KeyDetail> keys;
    std::vector<IndexDetail> indexes;

    TableDetail clone() const { return *this; }
};

namespace details {

    /// Whether a column of this type is searched as text.
    bool text_type(std::string_view type_text);

} // namespace details
} // namespace tarvo_db
