#pragma once

// The SQL dialect of the Turso driver: SQLite's quoting and literals (a table is never
// qualified, texts holding NUL are written as a cast of their bytes so that nothing cuts
// them), except that a float without an SQL form (NaN, an infinity) is NULL; and the bound
// parameters of the remote protocol.
// Threading: stateless; shared by any number of threads.

#include "db/core/core/error.hpp"
#include "db/core/core/value.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "tarvo-base/result.hpp"

namespace tarvo_db_turso::driver::dialect {

class TursoDialect final : public tarvo_db_core::sql::SqliteDialect {
public:
    std::string value_to_literal(const tarvo_db_core::core::Value& value) const override;
    static const TursoDialect& instance();
};

/// Every single quote doubled; nothing else changes.
std::string escape_string(std::string_view text);

/// A value as a parameter of the remote protocol (Null, Int, Float, Text or Bytes).
tarvo_base::Result<tarvo_db_core::core::Value, tarvo_db_core::core::DbError> value_to_param(
    const tarvo_db_core::core::Value& value);

} // namespace tarvo_db_turso::driver::dialect
