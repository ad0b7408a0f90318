#pragma once

// The one HTTP transport of the InfluxDB driver: addresses, the Authorization header, one
// blocking request per exchange over the shared libcurl loop, and the one place where an
// error answer becomes user text. A status of 400 or more is an ordinary answer here; only a
// request that is not sent or a body that is not read fails.
// Threading: an HttpClient never changes once made; any number of threads may use it.

#include "db/core/core/error_formatter.hpp"
#include "tarvo-base/http.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo_db_influxdb::driver {

struct AuthCreds {
    enum class Kind : std::uint8_t { None, Token, Basic };
    Kind kind = Kind::None;
    std::string user;
    /// The API token or the password.
    tarvo_base::SecretString secret;
};

struct HttpResponse {
    std::string body;
    /// Absent when missing or holding bytes outside visible ASCII and tab.
    std::optional<std::string> content_type;
    std::uint16_t status = 0;
    /// The X-Influxdb-Version header, when the server sent one.
    std::optional<std::string> version;
};

struct HttpError {
    enum class Kind : std::uint8_t { Request, Status, Body };
    Kind kind = Kind::Request;
    /// The client's own words (Request, Body).
    std::string text;
    /// A Request that had gone out before it failed: the server may have acted on it.
    bool sent = false;
    std::uint16_t status = 0;
    std::string body;

    std::string display() const;
};

using HttpResult = tarvo_base::Result<HttpResponse, HttpError>;

/// The base address without its trailing "/".
std::string trimmed_base(std::string_view base_url);
/// Percent-encoding of a query value: letters, digits and "-._~" stay, other bytes "%XX".
std::string encode(std::string_view text);
std::string build_v1_influxql_url(
    std::string_view base_url, std::string_view database, std::string_view query);
/// The header to send, name and value; none without credentials.
std::optional<std::pair<std::string, std::string>> auth_header(const AuthCreds& auth);
/// The JSON body of a Flux request.
std::string flux_request_body(std::string_view script);

/// The user text of an error answer: the status's message and the server's own message.
tarvo_db_core::core::FormattedError format_http_error(std::uint16_t status, std::string_view body);

/// How long a request may wait for a byte, including the reading of its body.
inline constexpr std::chrono::seconds request_timeout { 30 };
/// The largest answer held in memory; a larger one fails as unreadable. (Streamed answers are
/// read as they arrive and are not held.)
inline constexpr std::uint64_t max_answer_bytes = 64ull << 20;

tarvo_base::http::Options transport_options(bool with_user_agent = true);

class HttpClient {
public:
    HttpClient(std::string base_url, AuthCreds auth, tarvo_base::http::Options options);

    const std::string& base_url() const { return base_url_; }
    const AuthCreds& auth() const { return auth_; }

    /// GET of a complete address. Every request stops once its `abort` flag is set from another
    /// thread.
    HttpResult get(std::string_view url, const std::atomic<bool>* abort = nullptr) const;
    /// The same, the body of a successful answer handed to `sink` as it arrives (the response
    /// then holds no body); an error answer's body is read whole.
    HttpResult get_streamed(std::string_view url, const tarvo_base::http::BodySink& sink,
        const std::atomic<bool>* abort = nullptr) const;
    /// GET of the base address, "/" and `path` without its leading "/".
    HttpResult get_path(std::string_view path) const;
    /// POSTs a Flux script to /api/v2/query for `org`; with a sink, the body of a successful
    /// answer is handed to it as it arrives, as `get_streamed` does.
    HttpResult execute_flux_v2(std::string_view org, std::string_view script,
        const tarvo_base::http::BodySink* sink = nullptr,
        const std::atomic<bool>* abort = nullptr) const;
    /// GET through a client made for this request alone, without the User-Agent header.
    HttpResult get_raw(std::string_view url) const;

private:
    HttpResult send(const tarvo_base::http::Client& client, std::string method,
        std::string_view url, std::string body, tarvo_base::http::Fields headers,
        const tarvo_base::http::BodySink* sink = nullptr,
        const std::atomic<bool>* abort = nullptr) const;

    std::string base_url_;
    AuthCreds auth_;
    std::shared_ptr<const tarvo_base::http::Client> client_;
};

} // namespace tarvo_db_influxdb::driver
