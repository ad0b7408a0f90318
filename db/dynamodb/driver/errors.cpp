/*
 * Turns a failed DynamoDB call into readable text and then into an error kind. A failure the
 * service answered is worded by its code, while a transport failure carries no code here and is
 * recognised by words in its text. The classify functions look at the code alone, so an error
 * without one ends in their fallback kind. Statements go through request_error, which first sets
 * apart requests that were sent but got no answer.
 */
#include "db/dynamodb/driver/errors.hpp"

#include "db/core/core/text.hpp"

#include <array>

namespace tarvo_db_dynamodb::driver {

using tarvo_db_core::core::DbError;
using tarvo_db_core::core::FormattedError;

namespace {

    std::string context_line(const DynamoContext& c)
    {
        if (c.endpoint)
            return "region=" + c.region + ", endpoint_override=" + *c.endpoint;
        return "region=" + c.region;
    }

    // Shared by the hint in format_from_code and by both classifiers, so a code added here changes
    // the hint and the error kind together.
    constexpr std::array<std::string_view, 5> credential_codes { "ExpiredTokenException",
        "InvalidSignatureException", "MissingAuthenticationToken", "UnrecognizedClientException",
        "IncompleteSignatureException" };
    constexpr std::array<std::string_view, 3> throttling_codes { "ThrottlingException",
        "RequestLimitExceeded", "ProvisionedThroughputExceededException" };

    // A missing code matches no list, which is how uncoded transport failures reach the last
    // return of the classifiers.
    bool one_of(const std::optional<std::string>& code, auto const& list)
    {
        if (!code)
            return false;
        for (auto c : list)
            if (*code == c)
                return true;
        return false;
    }

} // namespace

// The first matching group wins, so the order of the tests decides the message: "token request
// timed out" contains "token" and is reported as a credential problem, not as a transient timeout.
// The search words must be lower case because they are looked up in the lowered text.
FormattedError format_sdk_message(std::string_view text, const DynamoContext& context)
{
    const auto lower = tarvo_db_core::text::ascii_lower(text);
    auto has = [&lower](std::initializer_list<const char*> words) {
        for (const auto* w : words)
            if (lower.find(w) != std::string::npos)
                return true;
        return false;
    };
    FormattedError f;
    if (has({ "credential", "token" })) {
        f.message = "AWS credentials were not found or are invalid.";
        f.hint = "Configure credentials via AWS profile, environment, or SSO login.";
    } else if (has({ "dispatch" })) {
        f.message = "AWS SDK dispatch failure (transient error).";
        f.hint = "This is usually a temporary issue. Try the operation again, or refresh AWS "
                 "credentials if using SSO.";
        f.transient = true;
    } else if (has({ "timed out", "timeout" })) {
        f.message = "Connection to DynamoDB timed out.";
        f.hint = "Check network connectivity, endpoint reachability, and region.";
        f.transient = true;
    } else if (has({ "dns", "resolve", "endpoint", "connection refused" })) {
        f.message = "Unable to reach DynamoDB endpoint.";
        f.hint = "Check endpoint override and region configuration.";
    } else {
        // Unrecognised text is shown as it came, without a hint.
        f.message = std::string(text);
    }
    f.detail = context_line(context);
    return f;
}

// The service's message is kept as given and the code only adds a hint; an absent or unlisted code
// adds none. An empty optional compares unequal to every literal, so the comparisons need no check
// for it.
FormattedError format_from_code(
    const std::optional<std::string>& code, std::string message, const DynamoContext& context)
{
    FormattedError f;
    f.message = std::move(message);
    f.code = code;
    if (code == "ValidationException")
        f.hint = "Review request fields (region, endpoint, table/key names) and try again.";
    else if (one_of(code, throttling_codes)) {
        f.hint = "Request was throttled. Retry with backoff or reduce request rate.";
        f.transient = true;
    } else if (one_of(code, credential_codes))
        f.hint = "Check AWS credentials (environment, profile, or SSO session) and retry.";
    else if (code == "AccessDeniedException")
        f.hint = "Check IAM permissions for dynamodb:ListTables in the selected region.";
    else if (code == "ResourceNotFoundException")
        f.hint = "Check resource names and ensure you are using the intended AWS region/account.";
    else if (code == "ConditionalCheckFailedException")
        f.hint = "Conditional update check failed. Verify key identity and condition assumptions "
                 "before retrying.";
    f.detail = context_line(context);
    return f;
}

FormattedError format_failure(const ServiceFailure& failure, const DynamoContext& context)
{
    if (failure.kind == ServiceFailure::Kind::Service)
        return format_from_code(
            failure.code, failure.message.value_or("DynamoDB service error"), context);
    return format_sdk_message(failure.transport_text(), context);
}

// Codes outside these three groups, and errors without a code, count as connection failures. A
// throttled call ends there too and keeps the transient flag that format_from_code set.
DbError classify_connection_error(FormattedError error)
{
    if (one_of(error.code, credential_codes))
        return DbError::authentication(std::move(error));
    if (error.code == "AccessDeniedException")
        return DbError::permission_denied(std::move(error));
    if (error.code == "ResourceNotFoundException")
        return DbError::object_not_found(std::move(error));
    return DbError::connection(std::move(error));
}

DbError request_error(const ServiceFailure& failure, const DynamoContext& context)
{
    // Both conditions matter: a timeout before sending cannot have changed any data and stays an
    // ordinary query error, while a timeout after sending leaves the outcome unknown.
    const bool unanswered = failure.sent
        && (failure.kind == ServiceFailure::Kind::Timeout
            || failure.kind == ServiceFailure::Kind::Dispatch);
    if (unanswered)
        return DbError::unanswered(format_failure(failure, context));
    return classify_query_error(format_failure(failure, context));
}

DbError classify_query_error(FormattedError error)
{
    if (one_of(error.code, credential_codes))
        return DbError::authentication(std::move(error));
    if (error.code == "AccessDeniedException")
        return DbError::permission_denied(std::move(error));
    if (error.code == "ResourceNotFoundException")
        return DbError::object_not_found(std::move(error));
    // Set here as well, so that a throttling error is marked transient even when it was not built
    // by format_from_code.
    if (one_of(error.code, throttling_codes))
        error.transient = true;
    return DbError::query(std::move(error));
}

} // namespace tarvo_db_dynamodb::driver
