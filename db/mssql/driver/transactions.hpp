#pragma once

// What a failed batch leaves behind: whether a batch opens a transaction (BEGIN TRAN, BEGIN
// DISTRIBUTED TRAN, SET IMPLICIT_TRANSACTIONS or ANSI_DEFAULTS ON, outside strings, brackets
// and comments), and the errors that tell of a session the server killed.
// Threading: pure functions.

#include "db/core/core/error.hpp"

#include <string_view>

namespace tarvo_db_mssql::driver {

bool opens_transaction(std::string_view batch);

/// Errors 596, 233 and 6005: the session was killed, its connection broken, or the server is
/// shutting down.
bool is_kill_error(const tarvo_db_core::core::DbError& error);

} // namespace tarvo_db_mssql::driver
