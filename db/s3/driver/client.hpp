#pragma once

// The S3 client of one connection: where requests go (the endpoint override or the
// region's AWS address, path-style or virtual-hosted), how they are signed, and one
// blocking exchange per request on the calling thread through the shared AWS request loop,
// whose curl handles the client keeps so that later requests reuse their connections.
// There is no runtime of its own: each request runs on the thread that calls it, a thread
// of the blocking pool. An error answer becomes a failure with the service's code and
// message; a 2xx body can stream to a sink.
// Threading: immutable after construction; any number of threads may send at once.

#include "db/s3/driver/settings.hpp"
#include "db/s3/error_formatter/error_formatter.hpp"
#include "tarvo-aws/credentials.hpp"
#include "tarvo-base/http.hpp"
#include "tarvo-base/result.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_s3::driver {

using error_formatter::S3Failure;
using tarvo_aws::Fields;

/// One S3 request before it is addressed and signed.
struct S3Call {
    std::string method = "GET";
    /// Empty for requests to the service (ListBuckets).
    std::string bucket;
    /// Absent for requests to a bucket.
    std::optional<std::string> key;
    Fields query;
    Fields headers;
};

/// A request body: bytes in memory, or a stream of known length with its hash (or
/// "UNSIGNED-PAYLOAD").
struct S3Body {
    tarvo_base::http::Upload upload;
    std::string payload_hash;
    static S3Body of(std::string_view bytes);
};

class S3Client {
public:
    S3Client(S3ProfileConfig settings,
        tarvo_base::Result<tarvo_aws::Credentials, std::string> credentials,
        tarvo_base::http::Options options = {});

    tarvo_base::Result<tarvo_base::http::Response, S3Failure> send(const S3Call& call,
        const S3Body* body = nullptr, const tarvo_base::http::BodySink* sink = nullptr) const;

    /// The address of a presigned request, valid for `expires_seconds` from `now`.
    tarvo_base::Result<std::string, S3Failure> presign(const S3Call& call,
        std::int64_t expires_seconds, std::chrono::system_clock::time_point now) const;

    const S3ProfileConfig& settings() const { return settings_; }
    /// The same client whose requests `abort`, once set, stops within about a second.
    std::shared_ptr<const S3Client> stopped_by(
        std::shared_ptr<const std::atomic<bool>> abort) const;
    /// True when bodies travel over TLS, so that a streamed upload may skip hashing.
    bool secure() const;

private:
    struct Address {
        std::string base;
        std::string host;
        std::string path;
    };
    tarvo_base::Result<Address, S3Failure> address(const S3Call& call) const;

    S3ProfileConfig settings_;
    tarvo_base::Result<tarvo_aws::Credentials, std::string> credentials_;
    tarvo_base::http::Client http_;
};

/// Builds the client of a connection. Credentials come from the named profile, else from
/// the access key id with `secret`, else from the default chain; when none are found the
/// reason shows at the first request.
std::shared_ptr<const S3Client> build_client(const S3ProfileConfig& settings,
    const tarvo_base::SecretString* secret, tarvo_base::http::Options options = {},
    const tarvo_aws::Environment& env = tarvo_aws::process_environment());

/// Reads an error answer: its code and message, or a failure to read it.
S3Failure failure_of(const tarvo_base::http::Response& response, bool has_key);

} // namespace tarvo_db_s3::driver
