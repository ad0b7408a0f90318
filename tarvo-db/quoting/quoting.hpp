#pragma once

// The identifier and text quoting of each engine for the statements that the database
// tools write for any engine (exports, admin dialogs, full-text search), whether or not
// this build carries the engine's driver. The quoting itself is the dialects' own
// (db/core/sql/dialect.hpp); this only says which one an engine uses.
// Threading: pure functions; any thread.

#include "tarvo-core/model/database.hpp"

#include <string>
#include <string_view>

namespace tarvo_db::quoting {

using tarvo_core::model::DbEngine;

/// The identifier in the engine's quotes: backticks for MySQL, MariaDB and ClickHouse,
/// square brackets for SQL Server, double quotes for the others; the closing quote doubled.
std::string quote_ident(DbEngine engine, std::string_view identifier);
/// The text as a literal that reads as the text whatever the session's settings: PostgreSQL's
/// and MariaDB's are their dialects' (an E'' string, a hexadecimal utf8mb4 string where the
/// text needs one); for the others single-quoted with quotes doubled, and for Redshift and
/// ClickHouse backslashes doubled too.
std::string quote_text(DbEngine engine, std::string_view text);

} // namespace tarvo_db::quoting
