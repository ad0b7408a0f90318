#pragma once

// The wire side of the ClickHouse driver: one POST per statement to the server's HTTP
// interface, the answer read whole (JSONCompact) or line by line with a row limit
// (JSONCompactEachRowWithNamesAndTypes, its row lines handed on as they arrive), within fixed
// byte limits, with the server's three ways of reporting an error recognised: the status, the
// exception-code header and an exception written into a body that began with status 200. The
// exchanges go through tarvo-base's HTTP client, which keeps the idle connections. Threading:
// thread-safe; the client is immutable.

#include "tarvo-base/product.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_base::http {
class Client;
}

namespace tarvo_db_clickhouse::driver::http {

inline constexpr std::uint64_t MAX_RESPONSE_BYTES = 134217728;
inline constexpr std::uint64_t MAX_ERROR_BODY_BYTES = 65536;
inline constexpr const char* user_agent = tarvo_base::product_agent;

/// Response headers in arrival order; names compared without regard to ASCII case.
struct HeaderMap {
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string* find(std::string_view name) const;
};

struct HttpResponse {
    std::uint16_t status = 0;
    HeaderMap headers;
    std::string body;
};

struct LimitedResponse {
    HeaderMap headers;
    std::vector<std::string> names;
    std::vector<std::string> types;
    /// The row lines the caller's reader took.
    std::size_t rows = 0;
    bool truncated = false;
};

/// Takes the row lines of a row-limited answer as they arrive, those of one received piece at
/// a time, each with its line feed; gives how many of them, from the first, are rows. The line
/// after those is no row: the rest of the body is read as the error it begins. Called only
/// after the names and types lines were read into the response.
using RowLines = std::function<std::size_t(
    const LimitedResponse& head, const std::vector<std::string_view>& lines)>;

struct ClickHouseHttpError {
    struct InvalidEndpoint {
        std::string text;
    };
    struct Request {
        std::string text;
        /// The request had gone out: the server may have run it.
        bool sent = false;
    };
    struct Status {
        std::string message;
        std::optional<std::string> code;
        std::uint16_t status = 0;
    };
    struct ResponseTooLarge {
        std::uint64_t limit = 0;
    };
    struct Read {
        std::string text;
    };
    std::variant<InvalidEndpoint, Request, Status, ResponseTooLarge, Read> error;

    /// "invalid ClickHouse endpoint: ...", "ClickHouse returned HTTP 500: ...", ...
    std::string text() const;
};

template <typename T> using HttpResult = tarvo_base::Result<T, ClickHouseHttpError>;

/// An endpoint the driver accepts: http or https, a host, no credentials, query or fragment.
struct Endpoint {
    /// scheme://host[:port][/path], as the requests are sent to it.
    std::string base;
    std::string scheme;
    /// The host as written, IPv6 addresses in brackets.
    std::string host;
};

HttpResult<Endpoint> parse_endpoint(std::string_view text);

using Settings = std::vector<std::pair<std::string, std::string>>;

/// What a caller attaches to one request: the identifier the server runs the statement under
/// (sent as the "query_id" setting when not empty), and a flag that, once set from another
/// thread, stops the transfer and closes its connection.
struct RequestControl {
    std::string query_id;
    const std::atomic<bool>* abort = nullptr;
};

/// The exception code header's value, trimmed; none when absent, empty or not visible ASCII.
std::optional<std::string> exception_code(const HeaderMap& headers);
/// At most 64 KiB of `bytes` from `start`, decoded as UTF-8 with replacements and trimmed.
std::string error_excerpt(std::string_view bytes, std::size_t start);
/// The exception a server wrote into a successful answer's body after some of it was sent
/// ("Code: 395, e.displayText() = DB::Exception: ..." or "Code: 395. DB::Exception: ..."):
/// older servers mark it no other way, so it is looked for in the last bytes of a body that did
/// not read as an answer. The first such text in `tail`, as a status error of `status`.
std::optional<ClickHouseHttpError> in_band_exception(std::string_view tail, std::uint16_t status);

class ClickHouseHttpClient {
public:
    ClickHouseHttpClient(Endpoint endpoint, std::string user, std::string default_database,
        std::chrono::seconds timeout, std::optional<tarvo_base::SecretString> password);
    ~ClickHouseHttpClient();
    ClickHouseHttpClient(const ClickHouseHttpClient&) = delete;
    ClickHouseHttpClient& operator=(const ClickHouseHttpClient&) = delete;

    /// The whole answer in JSONCompact; blocks until it is read.
    HttpResult<HttpResponse> execute_with_settings(std::string_view sql,
        const std::optional<std::string>& database, bool first_row,
        std::optional<std::uint32_t> offset, const Settings& extra,
        const RequestControl& control = {}) const;
    /// The body of a successful answer a piece at a time, as it arrives; false stops the
    /// transfer (the sink keeps its own reason).
    using BodySink = std::function<bool(std::string_view)>;
    /// The request of `execute_with_settings` (JSONCompact, first-row switch off) without
    /// asking the server to finish the statement first: its successful body is handed to
    /// `sink` as the server writes it; error answers are read whole as there, an exception
    /// written into the body after a marked line ends it as an error. One written after some
    /// rows without a mark reaches the sink (see `in_band_exception`). Gives the response
    /// headers.
    HttpResult<HeaderMap> execute_streamed(std::string_view sql,
        const std::optional<std::string>& database, std::optional<std::uint32_t> offset,
        const Settings& extra, const BodySink& sink, const RequestControl& control = {}) const;
    /// At most `limit` rows in JSONCompactEachRowWithNamesAndTypes, handed to `rows` as they
    /// arrive; the rest is never read.
    HttpResult<LimitedResponse> execute_row_limited(std::string_view sql,
        const std::optional<std::string>& database, std::uint32_t limit,
        std::optional<std::uint32_t> offset, const Settings& extra, const RowLines& rows,
        const RequestControl& control = {}) const;

    const std::string& default_database() const { return default_database_; }
    std::chrono::seconds timeout() const { return timeout_; }

private:
    /// The Basic authorization header's value; the caller wipes it after use.
    std::string authorization() const;
    std::string url(const std::optional<std::string>& database, const Settings& settings,
        const RequestControl& control) const;
    Endpoint endpoint_;
    std::string user_;
    std::string default_database_;
    std::chrono::seconds timeout_;
    std::optional<tarvo_base::SecretString> password_;
    std::unique_ptr<tarvo_base::http::Client> client_;
};

} // namespace tarvo_db_clickhouse::driver::http
