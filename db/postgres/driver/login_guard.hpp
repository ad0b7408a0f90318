#pragma once

// A libpq connect that keeps the password from a server that asks for it as plain text over a
// connection without TLS. libpq 15 answers every password request it gets (its require_auth
// came later), so the connect is driven step by step here: before each read of the login's
// replies the bytes waiting on the socket are looked at, and a request for the password as
// plain text (AuthenticationCleartextPassword) ends the connection before libpq reads it.
// A request that arrives in the microseconds between that look and libpq's own read is not
// seen; a server would have to send it unasked, after another request and before our answer.
// Threading: blocking, on the connecting thread.

#include "db/postgres/driver/client.hpp"

#include <span>

namespace tarvo_db_postgres::driver {

/// Ends a connect begun with PQconnectStart or PQconnectStartParams: the connection, or
/// libpq's error, or the refusal of a plain-text password request (unless `allow_cleartext`).
/// Each wait for the server is bounded by the conninfo's connect_timeout (none: unbounded).
tarvo_base::Result<PgConnPtr, PgError> finish_connect(PgConnPtr conn, bool allow_cleartext);

/// Whether server bytes read at a message boundary, or just after the first bytes of a
/// message libpq already holds, hold a request for the password as plain text.
bool asks_cleartext_password(std::span<const unsigned char> bytes);

} // namespace tarvo_db_postgres::driver
