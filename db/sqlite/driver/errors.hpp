#pragma once

// The SQLite driver and its table rebuild report db/core's errors; these names save them
// the namespace.
// Threading: plain values.

#include "db/core/core/companions.hpp"
#include "db/core/core/error.hpp"

#include <string>

namespace tarvo_db_sqlite {

using tarvo_db_core::core::DbError;
using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::DbResult;
using tarvo_db_core::core::ErrorLocation;
using tarvo_db_core::core::FormattedError;
using tarvo_db_core::core::TransactionNote;

/// A query error that carries only its message.
inline DbError query_message(std::string message)
{
    return DbError::query(FormattedError::create(std::move(message)));
}

} // namespace tarvo_db_sqlite
