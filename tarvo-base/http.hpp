#pragma once

// The request loop of every HTTP client of the application (the AWS clients, the database
// drivers that speak HTTP, the updater, crash reports): one blocking HTTP exchange on the
// calling thread over libcurl. A client keeps its idle curl handles, so that later requests reuse
// their open connections (keep-alive); several threads may use one client at once, each with a
// handle of its own. Bodies stream: an upload is read from its source while it is sent, and
// the body of a successful answer can go to a sink chunk by chunk instead of into memory.
// A request has no overall time limit, so that large transfers finish: it fails when the
// connection is not made within the connect time-out, or when no byte moves for the stall
// time-out.
// Threading: thread-safe; the handle pool is locked only to take or return a handle.

#include "tarvo-base/result.hpp"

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
#include <vector>

namespace tarvo_base::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    /// The Host header: the host name, and ":port" when the port is not the scheme's own.
    std::string host;
    /// The encoded path as sent ("/bucket/a%20b"); "/" at least.
    std::string path = "/";
    /// Raw names and values.
    Fields query;
    /// Headers besides Host, as sent.
    Fields headers;
};

/// Keeps the ASCII letters, digits and "-", ".", "_", "~"; every other byte becomes "%"
/// and two upper-case hexadecimal digits. With `keep_slash` a "/" also stays.
std::string uri_encode(std::string_view text, bool keep_slash = false);

/// The query as it goes on the wire: names and values encoded, sorted by encoded name and then
/// value, joined by "&" (the order AWS signs too).
std::string encode_query(const Fields& query);

struct Options {
    std::chrono::milliseconds connect_timeout { 10000 };
    std::chrono::milliseconds stall_timeout { 60000 };
    /// The most of an answer's body held in memory; larger answers fail as unreadable.
    std::uint64_t max_body_bytes = 32ull << 20;
    std::string user_agent = "torvane-1.1.1";
    /// A limit on the whole exchange (connect, send, answer head and body); none by default,
    /// so that large transfers finish.
    std::optional<std::chrono::milliseconds> total_timeout;
    /// libcurl connect-to entries ("host:port:connect-host:connect-port"): the request names
    /// the first pair (Host, TLS name) and connects to the second. Tests reach production host
    /// names on 127.0.0.1 this way.
    std::vector<std::string> connect_to;
    /// A CA bundle to trust instead of the system's (tests' own CA).
    std::string ca_file;
    /// Once set from another thread, every exchange of the client stops within about a second
    /// and its connection is closed: a connect or test the user cancelled ends there.
    std::shared_ptr<const std::atomic<bool>> abort;
};

struct Response {
    long status = 0;
    /// Names in lower case, in arrival order.
    Fields headers;
    /// Empty when the body went to a sink.
    std::string body;

    const std::string* header(std::string_view lower_name) const;
};

struct Failure {
    enum class Kind : std::uint8_t {
        /// The request could not be built (a malformed address, an unknown scheme).
        Construct,
        Timeout,
        /// Nothing or not all came back: refused, unreachable, name resolution, TLS, reset.
        Dispatch,
        /// An answer came but could not be read.
        Response,
    };
    Kind kind = Kind::Dispatch;
    /// libcurl's own words.
    std::string text;
    /// The status of the answer when one had begun to arrive.
    std::optional<long> status;
    /// The sink, the receiver, its abort flag or the upload source stopped the transfer.
    bool stopped_by_caller = false;
    /// The request's head had gone out on the connection: the server may have acted on it.
    bool sent = false;
};

/// Supplies an upload's bytes; answers how many were written into the buffer, 0 at the end,
/// none to abort.
using BodySource = std::function<std::optional<std::size_t>(char* buffer, std::size_t size)>;
/// Takes a chunk of a successful answer's body; false aborts.
using BodySink = std::function<bool(std::string_view chunk)>;

/// Takes every answer as it arrives, whatever its status: `head` once, when the final answer's
/// status and headers are complete; `body` per chunk. Either returning false stops the transfer.
/// Once `abort` is set from another thread the transfer stops too, also while nothing arrives
/// (libcurl looks at it at least once a second).
struct Receiver {
    std::function<bool(long status, const Fields& headers)> head;
    BodySink body;
    const std::atomic<bool>* abort = nullptr;
};

struct Upload {
    std::uint64_t length = 0;
    BodySource read;
    /// The bytes, when they are held in memory for the whole exchange: a small POST then goes
    /// out with its head in one write.
    std::optional<std::string_view> bytes;
};

/// Whether libcurl could be set up for this process (done once, by the first caller or Client).
bool available();

/// An upload of bytes held in memory.
Upload upload_of(std::string_view bytes);

class Client {
public:
    explicit Client(Options options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// Sends `request` (its method, path, query and headers; Host is taken from `base`) to
    /// `base` ("http://host:port"). `sink` takes the body of a 2xx answer; other answers
    /// are read into the response's body. Once `abort` is set from another thread the
    /// transfer stops, also while nothing arrives (within about a second).
    tarvo_base::Result<Response, Failure> perform(std::string_view base, const Request& request,
        const Upload* upload = nullptr, const BodySink* sink = nullptr,
        const std::atomic<bool>* abort = nullptr) const;

    /// Sends `request`'s method and headers to `url` exactly as written (its query is not
    /// re-encoded); the request's host, path and query are not used. Redirects are never
    /// followed.
    tarvo_base::Result<Response, Failure> perform_url(
        std::string_view url, const Request& request, const Upload* upload = nullptr) const;

    /// Sends `request` to `url` as perform_url does and hands the answer to `receiver` as it
    /// arrives; the response then holds the status and headers, and no body.
    tarvo_base::Result<Response, Failure> receive(std::string_view url, const Request& request,
        const Upload* upload, const Receiver& receiver) const;

    const Options& options() const { return options_; }

private:
    struct Handle;
    std::unique_ptr<Handle> take() const;
    tarvo_base::Result<Response, Failure> exchange(const std::string& url,
        const std::string* host_header, const Request& request, const Upload* upload,
        const BodySink* sink, const Receiver* receiver = nullptr,
        const std::atomic<bool>* abort = nullptr) const;
    void give_back(std::unique_ptr<Handle> handle) const;

    Options options_;
    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<Handle>> idle_;
};

} // namespace tarvo_base::http
