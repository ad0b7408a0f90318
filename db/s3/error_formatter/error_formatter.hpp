#pragma once

// How every failed S3 request becomes user text: a message, a detail naming the bucket and
// key and the connection's region and endpoint override, a hint chosen by the service's
// error code, the code itself and a flag for failures that may pass when repeated; then the
// database error kind that fits the code.
// Threading: stateless.

#include "db/core/core/error.hpp"
#include "db/s3/driver/settings.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_s3::error_formatter {

using tarvo_db_core::core::DbError;
using tarvo_db_core::core::FormattedError;

/// What a failed request was about.
struct S3ErrorTarget {
    std::optional<std::string> bucket;
    /// Only with a bucket.
    std::optional<std::string> key;

    static S3ErrorTarget none() { return {}; }
    static S3ErrorTarget of_bucket(std::string b) { return { std::move(b), std::nullopt }; }
    static S3ErrorTarget of_object(std::string b, std::string k)
    {
        return { std::move(b), std::move(k) };
    }
};

/// One failed request as the client reports it.
struct S3Failure {
    enum class Kind : std::uint8_t {
        /// The service answered with an error.
        Service,
        Construct,
        Timeout,
        Dispatch,
        /// An answer arrived but could not be read.
        Response,
        /// No credentials could be found; `text` says why.
        Credentials,
    };
    Kind kind = Kind::Dispatch;
    /// Service errors: the code, when the answer named one.
    std::optional<std::string> code;
    /// Service errors: the message, when the answer carried one.
    std::optional<std::string> message;
    /// The HTTP status of the answer, when one arrived.
    long status = 0;
    /// The transport's own words, for the log.
    std::string text;
};

struct S3ErrorFormatter {
    static FormattedError format_service_error(const S3Failure& failure,
        const driver::S3ProfileConfig& settings, const S3ErrorTarget& target);
    static FormattedError format_from_code(const std::optional<std::string>& code,
        std::string message, const driver::S3ProfileConfig& settings, const S3ErrorTarget& target);
    static FormattedError format_sdk_message(std::string_view text,
        const driver::S3ProfileConfig& settings, const S3ErrorTarget& target);
};

/// "bucket=\"b\", key=\"k\", region=r[, endpoint_override=e]".
std::string with_target_prefix(
    const S3ErrorTarget& target, const driver::S3ProfileConfig& settings);

/// The kind that fits the code of an object operation's failure.
DbError classify_query_error(FormattedError error);
/// The kind that fits the code of a failed probe: never a query error.
DbError classify_probe_error(FormattedError error);

} // namespace tarvo_db_s3::error_formatter
