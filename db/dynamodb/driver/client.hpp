#pragma once

// Our DynamoDB client: one JSON 1.0 request ("X-Amz-Target: DynamoDB_20120810.<Operation>")
// signed with SigV4 for the region's "dynamodb" service and sent through tarvo-aws's request
// loop, blocking the calling thread (the driver's calls come from the blocking pool; there is
// no runtime of its own). Time-outs: 10 s to connect, 30 s without a byte.
// Threading: thread-safe; the credentials and address never change.

#include "tarvo-aws/sigv4.hpp"
#include "tarvo-base/http.hpp"
#include "tarvo-base/result.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_db_dynamodb::driver {

/// A failed call: the service's error, or one of the transport failures by its fixed text.
struct ServiceFailure {
    enum class Kind : std::uint8_t { Service, Construct, Timeout, Dispatch, Response };
    Kind kind = Kind::Service;
    std::optional<std::string> code;
    std::optional<std::string> message;
    /// What was wrong with the answer, for the log: for `Response` "the answer is nested more
    /// than 128 levels deep", the transport's words for a head past its limits; for a service
    /// error whose body names neither code nor message, "HTTP status N". Empty when nothing is
    /// known. The user's text never carries it.
    std::string detail = {};
    /// The request had gone out before the transport failed: the service may have acted on it.
    bool sent = false;

    /// "failed to construct request", "request has timed out", "dispatch failure",
    /// "response error"; empty for a service error.
    std::string transport_text() const;
};

class DynamoClient {
public:
    /// `endpoint` absent: the region's public address over HTTPS.
    /// `abort`, once set, stops every call of the client (a connect being cancelled).
    DynamoClient(std::string region, std::optional<std::string> endpoint,
        tarvo_aws::Credentials credentials, std::shared_ptr<const std::atomic<bool>> abort = {});

    tarvo_base::Result<nlohmann::json, ServiceFailure> call(
        std::string_view operation, const nlohmann::json& body) const;

    const std::string& region() const { return region_; }

private:
    std::string region_;
    std::string base_;
    std::string host_;
    tarvo_aws::Credentials credentials_;
    std::unique_ptr<tarvo_base::http::Client> http_;
};

/// An answer as the service sent it: a JSON object for a status of 2xx, else the service's
/// error code and message, either absent when the body does not name it; exposed for fuzzing.
tarvo_base::Result<nlohmann::json, ServiceFailure> read_reply(long status, std::string_view body);

/// The service's error code from its "__type" ("com.amazonaws.dynamodb.v20120810#Code").
std::optional<std::string> error_code_of(std::string_view type);

} // namespace tarvo_db_dynamodb::driver
