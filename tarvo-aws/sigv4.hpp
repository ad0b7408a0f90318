#pragma once

// AWS Signature Version 4: the canonical request, the string to sign, the derived signing
// key, and the two ways of carrying the signature (an Authorization header, or the query of
// a presigned address).
// A request names its path as it goes on the wire, already percent-encoded. S3 signs that
// path unchanged; the other services sign it normalised and encoded once more, as the
// protocol asks. Query names and values are held raw and encoded here, once, in the
// canonical order; that order is also the order on the wire.
// Threading: pure functions over plain values.

#include "tarvo-base/http.hpp"
#include "tarvo-base/secret.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_aws {

struct Credentials {
    std::string access_key_id;
    tarvo_base::SecretString secret_access_key;
    /// Temporary credentials carry a session token.
    std::optional<tarvo_base::SecretString> session_token;
};

/// The request types of the HTTP loop (tarvo-base/http.hpp); SigV4 signs every header.
using Fields = tarvo_base::http::Fields;
using Request = tarvo_base::http::Request;

struct Scope {
    std::string region;
    std::string service;
};

enum class PathMode : std::uint8_t {
    /// S3: the path as sent.
    AsSent,
    /// Every other service: dot segments and repeated "/" removed, then encoded again.
    Normalized,
};

/// What signing produced, kept for tests and debugging.
struct Signature {
    std::string canonical_request;
    std::string string_to_sign;
    std::string signature;
};

inline constexpr std::string_view unsigned_payload = "UNSIGNED-PAYLOAD";
/// The longest validity of a presigned address: seven days.
inline constexpr std::int64_t max_presign_seconds = 604800;

/// The query as it goes on the wire and into the canonical request: names and values
/// encoded, sorted by encoded name and then value, joined by "&".
std::string canonical_query(const Fields& query);

/// Signs `request` in place: adds X-Amz-Date, X-Amz-Security-Token when the credentials
/// carry one, and Authorization. `payload_hash` is the hex SHA-256 of the body or
/// "UNSIGNED-PAYLOAD"; it is signed as given and not added as a header here.
Signature sign(Request& request, const Credentials& credentials, const Scope& scope,
    std::string_view payload_hash, std::chrono::system_clock::time_point now, PathMode mode);

/// The query of a presigned address for `request` (which must carry no Authorization):
/// its own query, then the X-Amz-* parameters, then X-Amz-Signature. Only Host and the
/// request's headers are signed.
std::string presign_query(const Request& request, const Credentials& credentials,
    const Scope& scope, std::int64_t expires_seconds, std::chrono::system_clock::time_point now,
    PathMode mode, std::string_view payload_hash = unsigned_payload);

} // namespace tarvo_aws
