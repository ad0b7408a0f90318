#pragma once

// PostgreSQL connection URIs: written from the form's values, read back into them, and the
// password taken out of a URI when a connection's fields are exported.
// Threading: pure functions.

#include "db/core/connection/profile.hpp"
#include "tarvo-base/secret.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo_db_postgres::driver {

using tarvo_db_core::connection::FormValues;

/// "postgresql://" [user [":" password] "@"] host ":" port "/" database, the user and password
/// percent-encoded, the rest as typed; the port is 5432 when the values have none.
std::string build_postgres_uri(const FormValues& values, std::string_view password);
/// The host, port (5432 when the URI has none), database and, when the URI names one, the user
/// of a "postgresql://" or "postgres://" URI; nothing for any other text. The password and the
/// query are not read.
std::optional<FormValues> parse_postgres_uri(std::string_view uri);
/// The URI with its password removed (the colon kept) and the password, percent-decoded; nothing
/// when the URI is not a PostgreSQL one or carries no password.
std::optional<std::pair<std::string, tarvo_base::SecretString>> split_postgres_uri_secret(
    std::string_view uri);
/// The form's "uri" field as it is exported when the URI is the active input: the URI without
/// its password, and the password; nothing for every other field.
std::optional<std::pair<std::string, tarvo_base::SecretString>> export_postgres_uri(
    std::string_view key, const FormValues& values);

} // namespace tarvo_db_postgres::driver
