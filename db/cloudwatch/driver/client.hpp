#pragma once

// A CloudWatch service client of one connection: the JSON protocol (a POST of a JSON body
// naming its operation in X-Amz-Target), signed with Signature Version 4 for the service
// ("logs" or "monitoring"), one blocking exchange per call through the shared AWS request loop.
// Also the one classifier that turns every failed call into user text with a hint. Threading:
// immutable after construction; any number of threads may call at once.

#include "db/core/core/error_formatter.hpp"
#include "tarvo-aws/credentials.hpp"
#include "tarvo-base/http.hpp"
#include "tarvo-base/result.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_cloudwatch::driver {

struct CloudWatchSettings {
    std::string region;
    std::optional<std::string> profile;
    std::optional<std::string> endpoint;
    /// The endpoint came from the environment or the shared config, not from the connection.
    bool endpoint_configured = false;
};

/// A failed call: the service's code and message, or a transport failure's text.
struct CallFailure {
    /// How the call failed: not built, timed out, not sent or not answered, answered
    /// unreadably, or answered with the service's error.
    enum class Kind : std::uint8_t { Construct, Timeout, Dispatch, Response, Service };
    /// Absent when the call never reached the service or its answer was unreadable.
    std::optional<std::string> code;
    std::string message;
    /// The transport's own rendering, for the detail of transport failures.
    std::string debug;
    Kind kind = Kind::Dispatch;
};

/// Every failure of a call as user text: the message, a hint by the code, the context line.
tarvo_db_core::core::FormattedError classify_cw(const std::optional<std::string>& code,
    std::string message, const CloudWatchSettings* settings);
tarvo_db_core::core::FormattedError from_logs_err(
    const CallFailure& failure, const CloudWatchSettings* settings);

/// An answer of the service as a call returns it: the JSON object of a success; else the
/// failure named by the body's __type (or the x-amzn-errortype header) with its message.
tarvo_base::Result<nlohmann::json, CallFailure> read_answer(
    std::string_view operation, long status, std::string_view body, const std::string* error_type);

/// Whether an endpoint override points at this machine.
bool is_local_endpoint(std::string_view endpoint);

/// The two services of a connection: CloudWatch Logs (JSON 1.1, "logs") and CloudWatch
/// metrics and dashboards (JSON 1.0, "monitoring").
enum class AwsService : std::uint8_t { Logs, Metrics };

class ServiceClient {
public:
    ServiceClient(CloudWatchSettings settings,
        tarvo_base::Result<tarvo_aws::Credentials, std::string> credentials,
        tarvo_base::http::Options options = {}, AwsService service = AwsService::Logs);

    /// Calls `operation` (DescribeLogGroups, StartQuery, GetMetricData, …) with `request`;
    /// once `abort` is set from another thread the request stops within about a second.
    tarvo_base::Result<nlohmann::json, CallFailure> call(std::string_view operation,
        const nlohmann::json& request, const std::atomic<bool>* abort = nullptr) const;

    const CloudWatchSettings& settings() const { return settings_; }
    const tarvo_base::Result<tarvo_aws::Credentials, std::string>& credentials() const
    {
        return credentials_;
    }

private:
    CloudWatchSettings settings_;
    AwsService service_;
    tarvo_base::Result<tarvo_aws::Credentials, std::string> credentials_;
    std::string base_;
    std::string host_;
    tarvo_base::http::Client http_;
};

} // namespace tarvo_db_cloudwatch::driver
