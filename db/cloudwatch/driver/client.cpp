/*
 * Sends signed JSON requests to the CloudWatch Logs or monitoring endpoint and turns the outcome
 * into a JSON object or a CallFailure. ServiceClient fixes base_ and host_ at construction; call()
 * then refuses without credentials, serialises and signs the body, performs the exchange and hands
 * an HTTP answer to read_answer, while transport failures become a CallFailure on the spot.
 * Callers pass a failure to from_logs_err, which goes through classify_cw for the message, the
 * hint and the transient mark and adds the debug text when the service gave no code.
 */
#include "db/cloudwatch/driver/client.hpp"

#include "tarvo-aws/encoding.hpp"
#include "tarvo-base/json_bounded.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_db_cloudwatch::driver {

namespace {

    using FE = tarvo_db_core::core::FormattedError;

    constexpr const char* throttle_hint
        = "Request was throttled. Retry with exponential back-off or reduce request rate.";
    constexpr const char* session_hint
        = "Re-authenticate or refresh your AWS SSO / credential session and retry.";
    constexpr const char* session_expired = "AWS session expired \u2014 please re-login";

} // namespace

// Picks the hint by the exact service code when there is one, and searches the lower-cased message
// only when there is none; a code that matches no branch keeps its message and gets no hint.
// settings may be null, which leaves out the region line; an endpoint override is named ahead of a
// profile when both are set.
FE classify_cw(
    const std::optional<std::string>& code, std::string message, const CloudWatchSettings* settings)
{
    FE e = FE::create(std::move(message));
    if (code) {
        e.code = *code;
        const auto& c = *code;
        if (c == "ThrottlingException" || c == "ServiceUnavailableException") {
            e.hint = throttle_hint;
            e.transient = true;
        } else if (c == "ExpiredTokenException" || c == "InvalidSignatureException"
            || c == "MissingAuthenticationToken" || c == "UnrecognizedClientException"
            || c == "IncompleteSignatureException") {
            // The service's own message is replaced here, but e.code still carries the code, so
            // the cause can be told apart later.
            e.message = session_expired;
            e.hint = session_hint;
        } else if (c == "AccessDeniedException") {
            e.hint = "Check IAM permissions for the requested CloudWatch/CloudWatchLogs action in "
                     "the selected region.";
        } else if (c == "MalformedQueryException" || c == "InvalidParameterException") {
            e.hint = "Check the query syntax and parameter values. Refer to the CloudWatch Logs "
                     "Insights query syntax documentation.";
        } else if (c == "ResourceNotFoundException") {
            e.hint = "Verify the log group, metric, or resource name and the AWS region.";
        }
    } else {
        // The order of this search matters: a text with both "token" and "throttl" counts as an
        // expired session and is not marked transient.
        const auto l = tarvo_base::text::ascii_lower(e.message);
        if (l.find("expired") != std::string::npos || l.find("token") != std::string::npos
            || l.find("credential") != std::string::npos) {
            e.message = session_expired;
            e.hint = session_hint;
        } else if (l.find("throttl") != std::string::npos) {
            e.hint = throttle_hint;
            e.transient = true;
        }
    }
    if (settings) {
        if (settings->endpoint)
            e.detail = fmt::format(
                "region={}, endpoint_override={}", settings->region, *settings->endpoint);
        else if (settings->profile)
            e.detail = fmt::format("region={}, profile={}", settings->region, *settings->profile);
        else
            e.detail = "region=" + settings->region;
    }
    return e;
}

FE from_logs_err(const CallFailure& failure, const CloudWatchSettings* settings)
{
    if (failure.code)
        return classify_cw(failure.code,
            failure.message.empty() ? "CloudWatch Logs service error" : failure.message, settings);
    auto e = classify_cw(std::nullopt, failure.message, settings);
    // With settings the detail reads like "region=eu-west-1; debug=..."; without them there may be
    // no detail to append to, so the debug text stands alone.
    e.detail = e.detail ? *e.detail + "; debug=" + failure.debug : "debug=" + failure.debug;
    return e;
}

bool is_local_endpoint(std::string_view url)
{
    if (url.starts_with("http://"))
        url.remove_prefix(7);
    else if (url.starts_with("https://"))
        url.remove_prefix(8);
    url = url.substr(0, url.find('/'));
    std::string_view host;
    if (url.starts_with("["))
        host = url.substr(
            0, url.find(']') == std::string_view::npos ? url.size() : url.find(']') + 1);
    else
        host = url.substr(0, url.find(':'));
    return tarvo_base::text::ascii_lower(host) == "localhost" || host == "127.0.0.1"
        || host == "[::1]";
}

ServiceClient::ServiceClient(CloudWatchSettings settings,
    tarvo_base::Result<tarvo_aws::Credentials, std::string> credentials,
    tarvo_base::http::Options options, AwsService service)
    : settings_(std::move(settings))
    , service_(service)
    , credentials_(std::move(credentials))
    , http_(std::move(options))
{
    const char* host = service_ == AwsService::Logs ? "logs." : "monitoring.";
    // An override replaces the public address whole; the region still enters the signature in
    // call().
    base_ = settings_.endpoint
        ? *settings_.endpoint
        : "https://" + std::string(host) + settings_.region + ".amazonaws.com";
    while (!base_.empty() && base_.back() == '/')
        base_.pop_back();
    std::string_view rest = base_;
    const bool https = rest.starts_with("https://");
    if (auto s = rest.find("://"); s != std::string_view::npos)
        rest.remove_prefix(s + 3);
    host_ = std::string(rest.substr(0, rest.find('/')));
    if ((https && host_.ends_with(":443")) || (!https && host_.ends_with(":80")))
        host_.resize(host_.size() - (https ? 4 : 3));
}

tarvo_base::Result<nlohmann::json, CallFailure> read_answer(
    std::string_view operation, long status, std::string_view body, const std::string* error_type)
{
    tarvo_base::json_bounded::Outcome outcome;
    auto doc = tarvo_base::json_bounded::parse(body, &outcome);
    // The status is checked ahead of the body's shape, so an error page that is not JSON still
    // ends as a Service failure and not as an unreadable answer.
    if (status >= 300) {
        CallFailure f;
        f.kind = CallFailure::Kind::Service;
        if (doc.is_object()) {
            std::string type;
            if (auto t = doc.find("__type"); t != doc.end() && t->is_string())
                type = t->get<std::string>();
            // "prefix#ThrottlingException" is cut to "ThrottlingException", the bare form
            // classify_cw compares with. If nothing follows the last '#', the code is left to the
            // header.
            if (auto hash = type.rfind('#'); hash != std::string::npos)
                type = type.substr(hash + 1);
            if (!type.empty())
                f.code = type;
            for (const char* key : { "message", "Message" })
                if (doc.contains(key) && doc[key].is_string())
                    f.message = doc[key].get<std::string>();
        }
        if (!f.code) {
            // The header is cut at its first colon, so "ThrottlingException:more" gives the bare
            // name too. With neither source the failure has no code, and from_logs_err then shows
            // debug, hence the copy of the text there.
            if (error_type)
                f.code = error_type->substr(0, error_type->find(':'));
            else {
                f.message = fmt::format("{} answered HTTP {}", operation, status);
                f.debug = f.message;
            }
        }
        return tarvo_base::fail(std::move(f));
    }
    if (outcome.failure == tarvo_base::json_bounded::Failure::TooDeep)
        return tarvo_base::fail(CallFailure { std::nullopt,
            fmt::format(
                "{} returned an answer {}", operation, tarvo_base::json_bounded::nested_text()),
            fmt::format("{} body of {} bytes is {}", operation, body.size(),
                tarvo_base::json_bounded::nested_text()),
            CallFailure::Kind::Response });
    if (doc.is_discarded() || !doc.is_object())
        return tarvo_base::fail(
            CallFailure { std::nullopt, fmt::format("{} returned an unreadable answer", operation),
                fmt::format("{} body of {} bytes is not a JSON object", operation, body.size()),
                CallFailure::Kind::Response });
    return doc;
}

tarvo_base::Result<nlohmann::json, CallFailure> ServiceClient::call(
    std::string_view operation, const nlohmann::json& request, const std::atomic<bool>* abort) const
{
    if (!credentials_)
        return tarvo_base::fail(CallFailure {
            std::nullopt, credentials_.error(), "no credentials", CallFailure::Kind::Construct });
    // Bytes that are not valid UTF-8 are replaced in the output; the strict default of dump would
    // throw on them.
    const std::string body = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    tarvo_aws::Request r;
    r.method = "POST";
    r.host = host_;
    r.path = "/";
    const bool logs = service_ == AwsService::Logs;
    r.headers = {
        { "Content-Type", logs ? "application/x-amz-json-1.1" : "application/x-amz-json-1.0" },
        { "X-Amz-Target",
            (logs ? "Logs_20140328." : "GraniteServiceVersion20100801.") + std::string(operation) }
    };
    // Signing comes after the headers are set and uses the hash of the very string uploaded below,
    // so neither may change between here and perform.
    tarvo_aws::sign(r, *credentials_, { settings_.region, logs ? "logs" : "monitoring" },
        tarvo_aws::sha256_hex(body), std::chrono::system_clock::now(),
        tarvo_aws::PathMode::Normalized);
    const auto upload = tarvo_base::http::upload_of(body);
    auto answer = http_.perform(base_, r, &upload, nullptr, abort);
    if (!answer) {
        const auto& f = answer.error();
        // The server answered, but not so that it can be read (a head past its limits).
        if (f.kind == tarvo_base::http::Failure::Kind::Response)
            return tarvo_base::fail(CallFailure { std::nullopt,
                fmt::format("{} returned an unreadable answer: {}", operation, f.text),
                fmt::format("{} failed: {}", operation, f.text), CallFailure::Kind::Response });
        // Response was handled above, so this sorts the rest, with Dispatch as the fallback.
        const auto kind = f.kind == tarvo_base::http::Failure::Kind::Construct
            ? CallFailure::Kind::Construct
            : f.kind == tarvo_base::http::Failure::Kind::Timeout ? CallFailure::Kind::Timeout
                                                                 : CallFailure::Kind::Dispatch;
        return tarvo_base::fail(CallFailure {
            std::nullopt, f.text, fmt::format("{} failed: {}", operation, f.text), kind });
    }
    return read_answer(operation, answer->status, answer->body, answer->header("x-amzn-errortype"));
}

} // namespace tarvo_db_cloudwatch::driver
