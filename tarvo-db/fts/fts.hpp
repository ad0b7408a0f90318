#pragma once

// Conditions and statements of the full-text data search over the SQL engines.
// Threading: pure text builders.

#include "db/core/core/traits.hpp"
#include "tarvo-core/model/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db::fts {

enum class MatchMode : std::uint8_t { Contains = 0, Exact = 1, StartsWith = 2, EndsWith = 3 };

struct SearchColumn {
    std::string name;
    bool textual = false;
    /// The column's type as the server names it; PostgreSQL compares only its string types
    /// with LIKE, so its other textual ones (jsonb, uuid, inet, xml, enums) are cast to text.
    std::string type_text {};
};

std::optional<std::string> fts_predicate(tarvo_core::model::DbEngine engine,
    const std::vector<SearchColumn>& columns, const std::string& text, MatchMode mode,
    bool case_sensitive);
std::string fts_statement(tarvo_core::model::DbEngine engine,
    const tarvo_db_core::core::ObjectSummary& object, const std::string& condition,
    std::uint32_t limit);

} // namespace tarvo_db::fts
