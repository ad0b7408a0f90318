#pragma once

// The small encodings of AWS requests: percent-encoding of URL parts, hexadecimal SHA-256
// digests, HMAC-SHA256 and the compact UTC time stamp.
// Threading: pure functions.

#include "tarvo-base/http.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvo_aws {

/// Percent-encoding of URL parts (tarvo-base/http.hpp).
using tarvo_base::http::uri_encode;

std::string hex(std::span<const std::uint8_t> bytes);

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::string_view data);
std::string sha256_hex(std::string_view data);
Digest hmac_sha256(std::span<const std::uint8_t> key, std::string_view data);

/// "20150830T123600Z".
std::string amz_timestamp(std::chrono::system_clock::time_point time);

/// The SHA-256 of nothing.
inline constexpr std::string_view empty_sha256
    = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

} // namespace tarvo_aws

namespace tarvo_aws {

/// SHA-256 over data that arrives in pieces.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void update(std::string_view data);
    /// The hex digest; the stream is spent.
    std::string hex_final();

private:
    void* ctx_;
};

/// The base64 of the MD5 of `data`, as the Content-MD5 header carries it.
std::string content_md5(std::string_view data);

} // namespace tarvo_aws
