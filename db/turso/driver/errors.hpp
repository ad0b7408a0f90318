#pragma once

// The one translation of client failures into the driver model's errors: the formatted
// message and detail by the client's kind, and the `DbError` variant chosen by the kind that
// decides (the inner one of a batch or rollback failure).
// Threading: pure functions (map_sdk_error logs).

#include "db/core/core/error.hpp"
#include "db/turso/driver/hrana.hpp"

namespace tarvo_db_turso::driver::connection {

struct TursoErrorFormatter {
    static tarvo_db_core::core::FormattedError format(const ClientError& error);
};

/// Formats, logs once at error level and classifies a client failure.
tarvo_db_core::core::DbError map_sdk_error(const ClientError& error);

} // namespace tarvo_db_turso::driver::connection
