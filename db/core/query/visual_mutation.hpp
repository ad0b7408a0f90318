#pragma once

// Visual UPDATE and DELETE statements and their keyed chunks.
// Threading: pure functions.

#include "db/core/query/select_builder.hpp"

#include <string>
#include <vector>

namespace tarvo_db_core::query {

/// The condition that restricts a statement to the given key rows; parameters are appended
/// in placeholder order and `next` advances.
std::string build_pk_in_clause(const sql::SqlDialect& dialect,
    const std::vector<std::string>& key_columns, const std::vector<std::vector<Value>>& key_rows,
    std::vector<Value>& params, std::size_t& next);

/// Rewrites "$n" placeholders into the dialect's style.
GeneratedStatement rewrite_placeholders_if_needed(
    const sql::SqlDialect& dialect, std::string sql, std::vector<Value> params, bool has_raw_sql);

QueryGenResult<GeneratedStatement> visual_update(const sql::SqlDialect& dialect,
    const VisualMutation& spec, const std::vector<std::string>* key_columns,
    const std::vector<std::vector<Value>>* key_rows);
QueryGenResult<GeneratedStatement> visual_delete(const sql::SqlDialect& dialect,
    const VisualMutation& spec, const std::vector<std::string>* key_columns,
    const std::vector<std::vector<Value>>* key_rows);

} // namespace tarvo_db_core::query
