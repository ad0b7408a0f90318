#pragma once

// Every failure of a DynamoDB call reaches the user through here: the readable message, the
// region (and endpoint override) as the detail, a hint by the service's code, the code, and
// the `DbError` kind a connection-level or a request-level failure stands for.
// Threading: pure functions.

#include "db/core/core/error.hpp"
#include "db/dynamodb/driver/client.hpp"

#include <optional>
#include <string>

namespace tarvo_db_dynamodb::driver {

struct DynamoContext {
    std::string region;
    std::optional<std::string> endpoint;
};

tarvo_db_core::core::FormattedError format_sdk_message(
    std::string_view text, const DynamoContext& context);
tarvo_db_core::core::FormattedError format_from_code(
    const std::optional<std::string>& code, std::string message, const DynamoContext& context);
tarvo_db_core::core::FormattedError format_failure(
    const ServiceFailure& failure, const DynamoContext& context);

tarvo_db_core::core::DbError classify_connection_error(tarvo_db_core::core::FormattedError error);
tarvo_db_core::core::DbError classify_query_error(tarvo_db_core::core::FormattedError error);
/// A failed request of a statement: Unanswered when it went out and no answer came (it may have
/// been carried out), else as `classify_query_error` words it.
tarvo_db_core::core::DbError request_error(
    const ServiceFailure& failure, const DynamoContext& context);

} // namespace tarvo_db_dynamodb::driver
