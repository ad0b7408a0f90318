/*
 * Turns a failed S3 request into a FormattedError, and that error into a DbError, in two separate
 * steps. format_service_error sends an answer of the service to format_from_code, which picks the
 * hint by exact code, and gives the other failure kinds to format_sdk_message as a phrase matched
 * by the words in it. Both finish by writing the target and the connection into the detail. The
 * classifiers then look at nothing but the code stored in the error, so an error without one takes
 * their last case: query for an operation, connection for a probe.
 */
#include "db/s3/error_formatter/error_formatter.hpp"

#include <algorithm>
#include <array>

namespace tarvo_db_s3::error_formatter {

namespace {

    // Shared by the hint choice and both classifiers, so a code added here changes all three. The
    // size must match the list: a spare element would be an empty view, and that equals the ""
    // used for a missing code.
    constexpr std::array<std::string_view, 6> credential_codes
        = { "ExpiredToken", "InvalidToken", "InvalidAccessKeyId", "TokenRefreshRequired",
              "SignatureDoesNotMatch", "AuthorizationHeaderMalformed" };

    bool is_credential_code(std::string_view code)
    {
        return std::find(credential_codes.begin(), credential_codes.end(), code)
            != credential_codes.end();
    }

    // Folds ASCII letters alone, whatever the locale; other bytes, UTF-8 included, pass unchanged.
    std::string lower(std::string_view s)
    {
        std::string out(s);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }

    bool contains(std::string_view text, std::string_view word)
    {
        return text.find(word) != std::string_view::npos;
    }

} // namespace

std::string with_target_prefix(const S3ErrorTarget& target, const driver::S3ProfileConfig& settings)
{
    std::string context = "region=" + settings.region;
    if (settings.endpoint)
        context += ", endpoint_override=" + *settings.endpoint;
    // A key without a bucket is left out: the detail is then just the connection's part.
    if (!target.bucket)
        return context;
    std::string out = "bucket=\"" + *target.bucket + "\", ";
    if (target.key)
        out += "key=\"" + *target.key + "\", ";
    return out + context;
}

FormattedError S3ErrorFormatter::format_from_code(const std::optional<std::string>& code,
    std::string message, const driver::S3ProfileConfig& settings, const S3ErrorTarget& target)
{
    FormattedError e = FormattedError::create(std::move(message));
    e.code = code;
    // A missing code becomes "", which matches no branch below: no hint, not transient. The
    // comparison is exact, so "slowdown" gets nothing either.
    const std::string c = code.value_or("");
    if (c == "SlowDown" || c == "InternalError" || c == "RequestTimeout"
        || c == "ServiceUnavailable") {
        e.hint = "Request was throttled or the service is temporarily unavailable. Retry with "
                 "backoff.";
        e.transient = true;
    } else if (c == "NoSuchKey") {
        e.hint = "Check the object key — it may have been moved or deleted.";
    } else if (c == "NoSuchBucket") {
        e.hint = "Check the bucket name and the configured region — bucket names are "
                 "region-scoped.";
    } else if (c == "AccessDenied") {
        e.hint = "Check IAM permissions for this bucket or object, and the bucket policy.";
    } else if (is_credential_code(c)) {
        e.hint = "Check AWS credentials (static access key, profile, or SSO session) and retry.";
    } else if (c == "BucketNotEmpty") {
        e.hint = "Empty the bucket (delete every object and version) before deleting it.";
    } else if (c == "PermanentRedirect") {
        e.hint = "This bucket lives in a different region than the one configured. Update the "
                 "connection's region.";
    } else if (c == "BucketAlreadyExists") {
        e.hint = "Bucket names are globally unique across all AWS accounts. Choose a different "
                 "name.";
    } else if (c == "BucketAlreadyOwnedByYou") {
        e.hint = "A bucket with this name already exists in your account in another region.";
    }
    e.detail = with_target_prefix(target, settings);
    return e;
}

FormattedError S3ErrorFormatter::format_sdk_message(
    std::string_view text, const driver::S3ProfileConfig& settings, const S3ErrorTarget& target)
{
    // Matching runs on the lowered copy; the caller's text keeps its case for the last branch.
    const auto l = lower(text);
    FormattedError e;
    // The first match wins, so the order decides. A text naming both credentials and an endpoint
    // is reported as a credentials problem.
    if (contains(l, "credential") || contains(l, "token")) {
        e = FormattedError::create("AWS credentials were not found or are invalid.");
        e.hint = "Configure credentials via a static access key, an AWS profile, or SSO login.";
    } else if (contains(l, "dispatch")) {
        e = FormattedError::create("AWS SDK dispatch failure (transient error).");
        e.hint = "This is usually a temporary issue. Try the operation again, or refresh AWS "
                 "credentials if using SSO.";
        e.transient = true;
    } else if (contains(l, "timed out") || contains(l, "timeout")) {
        e = FormattedError::create("Connection to S3 timed out.");
        e.hint = "Check network connectivity, endpoint reachability, and region.";
        e.transient = true;
    } else if (contains(l, "dns") || contains(l, "resolve") || contains(l, "endpoint")
        || contains(l, "connection refused")) {
        e = FormattedError::create("Unable to reach the S3 endpoint.");
        e.hint = "Check the endpoint override, path-style setting, and region configuration.";
    } else {
        // "failed to construct request" and "response error" contain none of the words above and
        // come through here unchanged, without a hint.
        e = FormattedError::create(std::string(text));
    }
    e.detail = with_target_prefix(target, settings);
    return e;
}

FormattedError S3ErrorFormatter::format_service_error(
    const S3Failure& failure, const driver::S3ProfileConfig& settings, const S3ErrorTarget& target)
{
    using K = S3Failure::Kind;
    switch (failure.kind) {
    case K::Service:
        // An empty message counts as a missing one, so the user text does not start blank.
        return format_from_code(failure.code,
            failure.message && !failure.message->empty() ? *failure.message : "S3 service error",
            settings, target);
    case K::Construct:
        return format_sdk_message("failed to construct request", settings, target);
    case K::Timeout:
        return format_sdk_message("request has timed out", settings, target);
    case K::Dispatch:
        return format_sdk_message("dispatch failure", settings, target);
    // The transport's own text is not passed on; the message stays the fixed phrase.
    case K::Response:
        return format_sdk_message("response error", settings, target);
    // Here the text itself is matched, so it needs "credential" or "token" in it to get the
    // credentials hint.
    case K::Credentials:
        return format_sdk_message(failure.text, settings, target);
    }
    // Each enumerator returns above; this covers a value outside them and gives the function a
    // result on that path.
    return format_sdk_message("dispatch failure", settings, target);
}

DbError classify_query_error(FormattedError error)
{
    const std::string c = error.code.value_or("");
    if (c == "NoSuchKey" || c == "NoSuchBucket")
        return DbError::object_not_found(std::move(error));
    if (c == "BucketNotEmpty" || c == "BucketAlreadyExists" || c == "BucketAlreadyOwnedByYou")
        return DbError::constraint_violation(std::move(error));
    if (is_credential_code(c))
        return DbError::authentication(std::move(error));
    if (c == "AccessDenied")
        return DbError::permission_denied(std::move(error));
    // Throttling ends here as well: its kind is query, and the transient flag tells it apart.
    return DbError::query(std::move(error));
}

DbError classify_probe_error(FormattedError error)
{
    const std::string c = error.code.value_or("");
    if (is_credential_code(c))
        return DbError::authentication(std::move(error));
    if (c == "AccessDenied")
        return DbError::permission_denied(std::move(error));
    // NoSuchBucket has no case of its own here, unlike in classify_query_error, and becomes a
    // connection error.
    return DbError::connection(std::move(error));
}

} // namespace tarvo_db_s3::error_formatter
