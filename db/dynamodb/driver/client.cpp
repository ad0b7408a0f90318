/*
 * Sends one signed JSON request to DynamoDB and turns the answer into a JSON object or a
 * ServiceFailure. The constructor fixes the address, host and HTTP limits, and call then
 * serializes the body, signs the request and performs it. Failures before a usable response are
 * mapped from the HTTP layer's kinds, while a received status and body go through read_reply. Both
 * paths log a failure only when it carries a detail.
 */
#include "db/dynamodb/driver/client.hpp"

#include "tarvo-aws/encoding.hpp"
#include "tarvo-base/json_bounded.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_db_dynamodb::driver {

using tarvo_base::fail;
using json = nlohmann::json;

std::string ServiceFailure::transport_text() const
{
    switch (kind) {
    case Kind::Construct:
        return "failed to construct request";
    case Kind::Timeout:
        return "request has timed out";
    case Kind::Dispatch:
        return "dispatch failure";
    case Kind::Response:
        return "response error";
    case Kind::Service:
        break;
    }
    return {};
}

std::optional<std::string> error_code_of(std::string_view type)
{
    if (type.empty())
        return std::nullopt;
    // Cuts at the last '#'; a type without one is taken whole as the code.
    const auto hash = type.rfind('#');
    return std::string(hash == std::string_view::npos ? type : type.substr(hash + 1));
}

namespace {

    /// "host[:port]" of "scheme://host[:port][/path]".
    std::string host_of(std::string_view base)
    {
        if (const auto sep = base.find("://"); sep != std::string_view::npos)
            base.remove_prefix(sep + 3);
        return std::string(base.substr(0, base.find('/')));
    }

    /// The user sees the fixed text of a failure; what was wrong with the answer goes to the
    /// log, where it helps to tell a proxy's page from a broken answer.
    void log_detail(std::string_view operation, const ServiceFailure& f)
    {
        spdlog::warn("[tarvo_db_dynamodb::client] {} failed: {}", operation, f.detail);
    }

} // namespace

DynamoClient::DynamoClient(std::string region, std::optional<std::string> endpoint,
    tarvo_aws::Credentials credentials, std::shared_ptr<const std::atomic<bool>> abort)
    : region_(std::move(region))
    , credentials_(std::move(credentials))
{
    // Reads the member, since the region parameter has already been moved from. A given endpoint
    // is used as it stands, scheme included.
    base_ = endpoint ? *endpoint : "https://dynamodb." + region_ + ".amazonaws.com";
    host_ = host_of(base_);
    tarvo_base::http::Options options;
    options.connect_timeout = std::chrono::milliseconds(10000);
    options.stall_timeout = std::chrono::milliseconds(30000);
    // 64 * 2^20 = 67,108,864 bytes.
    options.max_body_bytes = 64ull << 20;
    options.abort = std::move(abort);
    http_ = std::make_unique<tarvo_base::http::Client>(options);
}

tarvo_base::Result<json, ServiceFailure> DynamoClient::call(
    std::string_view operation, const json& body) const
{
    // Compact output. The replace handler swaps invalid UTF-8 for the replacement character, where
    // the default handler would throw. The text is kept in a variable because the bytes that are
    // hashed for the signature must be the bytes that are sent.
    const std::string payload = body.dump(-1, ' ', false, json::error_handler_t::replace);
    tarvo_aws::Request request;
    request.method = "POST";
    request.host = host_;
    request.path = "/";
    request.headers = { { "Content-Type", "application/x-amz-json-1.0" },
        { "X-Amz-Target", "DynamoDB_20120810." + std::string(operation) } };
    // Must come after the host, path and headers are filled in and the payload is final: a SigV4
    // signature covers the request, so changing a signed part afterwards makes the service reject
    // it.
    tarvo_aws::sign(request, credentials_, { region_, "dynamodb" }, tarvo_aws::sha256_hex(payload),
        std::chrono::system_clock::now(), tarvo_aws::PathMode::Normalized);
    const auto upload = tarvo_base::http::upload_of(payload);
    auto response = http_->perform(base_, request, &upload);
    if (!response) {
        using F = tarvo_base::http::Failure::Kind;
        ServiceFailure f;
        // Once a status has arrived the service has answered, so the flag is kept for requests
        // that went out and got no status back.
        f.sent = response.error().sent && !response.error().status;
        switch (response.error().kind) {
        case F::Construct:
            f.kind = ServiceFailure::Kind::Construct;
            break;
        case F::Timeout:
            f.kind = ServiceFailure::Kind::Timeout;
            break;
        case F::Dispatch:
            f.kind = ServiceFailure::Kind::Dispatch;
            break;
        // This kind alone brings a detail, so it is the only one of the four that gets logged
        // below.
        case F::Response:
            f.kind = ServiceFailure::Kind::Response;
            f.detail = response.error().text;
            break;
        }
        if (!f.detail.empty())
            log_detail(operation, f);
        return fail(std::move(f));
    }
    auto reply = read_reply(response->status, response->body);
    if (!reply && !reply.error().detail.empty())
        log_detail(operation, reply.error());
    return reply;
}

tarvo_base::Result<json, ServiceFailure> read_reply(long status, std::string_view body)
{
    // Parsed before the status is looked at, because error answers carry JSON too.
    tarvo_base::json_bounded::Outcome outcome;
    auto doc = tarvo_base::json_bounded::parse(body, &outcome);
    if (status < 200 || status >= 300) {
        ServiceFailure f;
        if (doc.is_object()) {
            if (auto t = doc.find("__type"); t != doc.end() && t->is_string())
                f.code = error_code_of(t->get<std::string>());
            // Accepts either spelling; if a body has both, "Message" is read last and wins.
            for (const char* key : { "message", "Message" })
                if (auto m = doc.find(key); m != doc.end() && m->is_string())
                    f.message = m->get<std::string>();
        }
        // Covers bodies that are not the service's own, such as a proxy's HTML page: a 502 of that
        // sort yields "HTTP status 502" as the detail.
        if (!f.code && !f.message)
            f.detail = "HTTP status " + std::to_string(status);
        return fail(std::move(f));
    }
    // A 2xx status alone is not enough, since callers are promised an object: "[]" is valid JSON
    // and still fails here as "no object".
    if (doc.is_discarded() || !doc.is_object()) {
        ServiceFailure f { ServiceFailure::Kind::Response, std::nullopt, std::nullopt, {} };
        if (outcome.failure == tarvo_base::json_bounded::Failure::TooDeep)
            f.detail = "the answer is " + tarvo_base::json_bounded::nested_text();
        else
            f.detail = doc.is_discarded() ? "the answer is not JSON" : "the answer is no object";
        return fail(std::move(f));
    }
    return doc;
}

} // namespace tarvo_db_dynamodb::driver
