#pragma once

#include <optional>
#include <string>

namespace tarvo_db_core::schema {

/// One table a query names: its own name as written (quotes removed, case kept) and the
/// qualifiers written before it.
struct QueryTableRef {
    std::string name;
    std::optional<std::string> schema;
    std::optional<std::string> database;
    bool operator==(const QueryTableRef&) const = default;
};

} // namespace tarvo_db_core::schema
