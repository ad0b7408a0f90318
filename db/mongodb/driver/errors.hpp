#pragma once

// The texts of MongoDB connection and query failures, and the errors the driver makes itself.
// Threading: pure functions; any thread.

#include "db/core/core/error.hpp"

#include <bson/bson.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo_db_mongodb::driver {

namespace core = tarvo_db_core::core;

/// The log tag of the driver's lines.
inline constexpr const char* log_tag = "[tarvo_db_mongodb::driver]";

/// An error the driver makes itself: `DbError::Query` with the message alone.
core::DbError query_error(std::string message);
/// "Lock error: poisoned lock: another task failed inside".
core::DbError lock_error();

/// The client's text of a failure.
std::string client_error_text(const bson_error_t& error);

/// The connection failure texts, by the first rule that matches the client's text: a refused
/// connection, failed authentication, a time-out, else the client's text.
struct MongoErrorFormatter {
    static core::FormattedError format_uri_error(
        std::string_view client_text, std::string_view masked_uri);
    static core::FormattedError format_connection_error(
        std::string_view client_text, std::string_view host, std::uint16_t port);
};

/// A client failure during a query: logged, then `DbError::Query` with the client's text, or
/// Unanswered for a socket that failed under the command.
core::DbError format_mongo_query_error(const bson_error_t& error);
core::DbError format_mongo_query_error(std::string_view client_text);

} // namespace tarvo_db_mongodb::driver
