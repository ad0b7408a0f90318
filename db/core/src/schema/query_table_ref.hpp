#pragma once

#include <optional>
#include <string>

namespace tarvo_db_core::schema {

/// One table a query reads or writes.
struct QueryTableRef {
    std::optional<std::string> schema;
    std::string name;
    std::optional<std::string> alias;
    bool operator==(const QueryTableRef&) const = default;
};

} // namespace tarvo_db_core::schema
